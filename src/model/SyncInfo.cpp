/*
 * Keeps sync records for one sync type, device and database in SyncInfoView; each record pairs a
 * device record id and its string id with a local record id and a hash. TSyncInfoList::Load fills
 * the list from the view, and Add or AddNew append records flagged as new. The setters of
 * TSyncInfo flag a record as changed only when a value really differs. Store inserts the new
 * records and updates the changed ones, clearing both flags, so a repeated Store writes nothing
 * more for them. Lookups scan the in-memory list, while the Delete overloads remove rows and, for
 * a single index, the record too.
 */
#include "SyncInfo.h"

#include "DB.h"
#include "ItemKinds.h"
#include "Status.h"

// Each setter marks the record changed only on a real change, so Store skips records whose values
// were set to what they already held.
void TSyncInfo::SetidRecord(int64_t value) {
    if (value == FidRecord) return;
    FidRecord = value;
    FChanged = true;
}

void TSyncInfo::SetHash(int32_t value) {
    if (value == FHash) return;
    FHash = value;
    FChanged = true;
}

void TSyncInfo::SetidLocalRecord(int64_t value) {
    if (value == FidLocalRecord) return;
    FidLocalRecord = value;
    FChanged = true;
}

void TSyncInfo::SetIDStr(const QString& value) {
    if (value == FIDStr) return;
    FIDStr = value;
    FChanged = true;
}

// Stores one record in its own transaction on channel 1. A new record is inserted into idDatabase,
// or into the list's database when that is 0. A changed record is updated, and a non-zero
// idDatabase moves its row there. A record that is neither new nor changed still opens and commits
// an empty transaction.
void TSyncInfo::Store(int32_t idDatabase) {
    TDB* db = FList->FDB;
    db->StartTransaction(1);
    if (FIsNew)
        FList->Insert(*this, idDatabase != 0 ? idDatabase : FList->FidDatabase);
    else if (FChanged)
        FList->Update(*this, idDatabase);
    db->CommitTransaction(1);
}

TSyncInfo* TSyncInfoList::AddNew() {
    // The list owns the record through unique_ptr. The returned pointer stays valid as the vector
    // grows, until the record is erased.
    std::unique_ptr<TSyncInfo> info = CreateRecord();
    info->FIsNew = true;
    FItems.push_back(std::move(info));
    return FItems.back().get();
}

int TSyncInfoList::Add(int64_t aidRecord, int64_t aidLocalRecord, int32_t aHash,
                       const QString& aIDStr) {
    TSyncInfo* info = AddNew();
    info->FidRecord = aidRecord;
    info->FidLocalRecord = aidLocalRecord;
    info->FHash = aHash;
    info->FIDStr = aIDStr;
    // The index of the new record, which is always the last one.
    return Count() - 1;
}

void TSyncInfoList::Load(int32_t idDevice, int32_t idDatabase) {
    FidDevice = idDevice;
    FidDatabase = idDatabase;
    // The device and database are kept before clearing, because the later Insert, Update and
    // Delete statements target this pair.
    Clear();
    TSQL* sql = FDB->PrepareReadSQL(
        QString("select idRecord,Hash,idLocalRecord,LastChanged,IDStr from SyncInfoView "
                "where SyncType=%1 and idDevice=%2 and idDatabase=:P0")
            .arg(int(FSyncType))
            .arg(idDevice));
    sql->Param(0).SetInteger(idDatabase);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        TSyncInfo* info = AddNew();
        info->FidRecord = sql->Field(0).AsInt64();
        info->FHash = sql->Field(1).AsInteger();
        info->FidLocalRecord = sql->Field(2).AsInt64();
        info->FLastChanged = sql->Field(3).AsDateTime();
        info->FIDStr = sql->Field(4).AsUTF8String();
        // Loaded records match their rows, so Store skips them until a setter changes one.
        info->FIsNew = false;
        info->FChanged = false;
    }
}

QString TSyncInfoList::InsertSQL() const {
    return QString(
               "insert into SyncInfoView (SyncType,idDevice,idDatabase,idRecord,Hash,"
               "idLocalRecord,LastChanged,IDStr) values(%1,%2,:P0,:P1,:P2,:P3,:P4,:P5)")
        .arg(int(FSyncType))
        .arg(FidDevice);
}

QString TSyncInfoList::UpdateSQL(const QString& moveTo) const {
    return QString(
               "update SyncInfoView set Hash=:P0,idRecord=:P1,LastChanged=:P2,IDStr=:P3%1 "
               "where SyncType=%2 and idDevice=:P4 and idDatabase=:P5 and idLocalRecord=:P6")
        .arg(moveTo)
        .arg(int(FSyncType));
}

// Store passes one prepared statement that is reused for every insert; a single call prepares its
// own. LastChanged in the row is always now.
void TSyncInfoList::Insert(TSyncInfo& info, int32_t idDatabase, TSQL* prepared) {
    TSQL* sql = prepared ? prepared : FDB->PrepareWriteSQL(1, InsertSQL());
    sql->Param(0).SetInteger(idDatabase);
    sql->Param(1).SetInt64(info.FidRecord);
    sql->Param(2).SetInteger(info.FHash);
    sql->Param(3).SetInt64(info.FidLocalRecord);
    sql->Param(4).SetDateTime(Now());
    sql->Param(5).SetUTF8String(info.FIDStr);
    sql->ExecQuery();
    // Clearing both flags keeps the update pass of Store, which follows the insert pass, from
    // writing the record a second time.
    info.FIsNew = false;
    info.FChanged = false;
}

void TSyncInfoList::Update(TSyncInfo& info, int32_t newDatabase) {
    // The new store is a number formatted in, never outside text.
    const QString moveTo =
        newDatabase != 0 ? ",idDatabase=" + QString::number(newDatabase) : QString();
    TSQL* sql = FDB->PrepareWriteSQL(1, UpdateSQL(moveTo));
    sql->Param(0).SetInteger(info.FHash);
    sql->Param(1).SetInt64(info.FidRecord);
    sql->Param(2).SetDateTime(Now());
    sql->Param(3).SetUTF8String(info.FIDStr);
    // The row is found by the list's device and database and the local record id, so a changed
    // device record id is written as a value.
    sql->Param(4).SetInteger(FidDevice);
    sql->Param(5).SetInteger(FidDatabase);
    sql->Param(6).SetInt64(info.FidLocalRecord);
    sql->ExecQuery();
    info.FChanged = false;
}

void TSyncInfoList::Store(bool changeStatus, bool inTransaction) {
    // The progress step advances even when the list is empty and nothing is written.
    if (changeStatus) NextProgressStep();
    if (FItems.empty()) return;
    const int count = Count();
    // Progress spans two passes. Inserts report 1 to count, and updates report count to 2*count-1;
    // with 3 records, max is 5, the insert pass reports 1, 2, 3 and the update pass 3, 4, 5.
    const int max = 2 * count - 1;
    if (!inTransaction) FDB->StartTransaction(1);
    // One statement for every new record (a first run inserts one per item).
    TSQL* insert = nullptr;
    for (int i = 0; i < count; ++i) {
        TSyncInfo& info = *FItems[size_t(i)];
        if (info.FIsNew) {
            // The statement is prepared on the first new record, so a list without new records
            // prepares no insert.
            if (!insert) insert = FDB->PrepareWriteSQL(1, InsertSQL());
            Insert(info, FidDatabase, insert);
        }
        if (changeStatus) SetProgress(i + 1, max);
    }
    for (int i = 0; i < count; ++i) {
        TSyncInfo& info = *FItems[size_t(i)];
        // The database stays as it is (0). Records inserted in the first pass had their changed
        // flag cleared by Insert, so only loaded records that changed since are updated.
        if (info.FChanged) Update(info, 0);
        if (changeStatus) SetProgress(count + i, max);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

void TSyncInfoList::Delete(int index, bool inTransaction) {
    // An index outside the list does nothing and opens no transaction.
    if (index < 0 || index >= Count()) return;
    if (!inTransaction) FDB->StartTransaction(1);
    TSQL* sql = FDB->PrepareWriteSQL(
        1, QString("delete from SyncInfoView where SyncType=%1 and idDevice=%2 and idDatabase=:P0 "
                   "and idLocalRecord=:P1")
               .arg(int(FSyncType))
               .arg(FidDevice));
    sql->Param(0).SetInteger(FidDatabase);
    sql->Param(1).SetInt64(FItems[size_t(index)]->FidLocalRecord);
    sql->ExecQuery();
    if (!inTransaction) FDB->CommitTransaction(1);
    // The record is erased after its row is deleted; later records move down one index.
    FItems.erase(FItems.begin() + index);
}

// Removes the rows of any device and database for this sync type, which need not be the list's own
// pair. The list's records are left as they are, and the deletion always runs in its own
// transaction.
void TSyncInfoList::Delete(int32_t idDevice, int32_t idDatabase) {
    FDB->StartTransaction(1);
    TSQL* sql = FDB->PrepareWriteSQL(
        1, QString("delete from SyncInfoView where SyncType=%1 and idDevice=%2 and idDatabase=:P0")
               .arg(int(FSyncType))
               .arg(idDevice));
    sql->Param(0).SetInteger(idDatabase);
    sql->ExecQuery();
    FDB->CommitTransaction(1);
}

void TSyncInfoList::Delete(const QString& ids, bool inTransaction) {
    if (!inTransaction) FDB->StartTransaction(1);
    // Each id is a local record id, and ids with no record are skipped. Delete(index, true) joins
    // this transaction. Because each call erases one record, an id that appears twice in ids
    // removes two records that share it.
    for (int64_t id : ParseIdList(ids)) {
        const int index = IndexOfSyncInfo(id, true);
        if (index >= 0) Delete(index, true);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

int TSyncInfoList::IndexOfSyncInfo(int64_t idRecord, bool local) const {
    // The search runs from the last record, so when several records share an id, the most recently
    // added one is found.
    for (int i = Count() - 1; i >= 0; --i) {
        const TSyncInfo& info = *FItems[size_t(i)];
        if ((local ? info.FidLocalRecord : info.FidRecord) == idRecord) return i;
    }
    return -1;
}

// This overload compares only the device record id.
int TSyncInfoList::IndexOfSyncInfo(int32_t idRecord) const {
    return IndexOfSyncInfo(int64_t(idRecord), false);
}

int TSyncInfoList::IndexOfSyncInfo(const QString& id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)]->FIDStr == id) return i;
    return -1;
}

// Within each record the local id is checked first. With onlyLocal false, a match on either side
// yields the other id. Unlike IndexOfSyncInfo, the first record in list order wins.
bool TSyncInfoList::FindID(int64_t id1, int64_t& id2, bool onlyLocal) const {
    for (const auto& info : FItems) {
        if (info->FidLocalRecord == id1) {
            id2 = info->FidRecord;
            return true;
        }
        if (!onlyLocal && info->FidRecord == id1) {
            id2 = info->FidLocalRecord;
            return true;
        }
    }
    return false;
}

bool TSyncInfoList::FindID(int64_t id1, QString& id2) const {
    for (const auto& info : FItems)
        if (info->FidLocalRecord == id1) {
            id2 = info->FIDStr;
            return true;
        }
    return false;
}

bool TSyncInfoList::FindIDs(int64_t id1, int64_t id2) const {
    // Two zero ids count as a known pair without looking at the list.
    if (id1 == 0 && id2 == 0) return true;
    // The pair matches in either order, local then device or device then local.
    for (const auto& info : FItems)
        if ((info->FidLocalRecord == id1 && info->FidRecord == id2) ||
            (info->FidRecord == id1 && info->FidLocalRecord == id2))
            return true;
    return false;
}
