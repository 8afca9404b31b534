// Synchronisation records: one row of SyncInfo ties a PIM item to one record
// of a partner store (sync type, device, store) and remembers when the pair
// was last written. Rows are per user; SyncInfoView shows the current user's.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "DateTime.h"

class TDB;
class TSQL;
class TSyncInfoList;

// Partner kinds. Other values up to 30 belong to other synchronisers that
// share the table; every statement here is restricted to its own type.
enum TSyncType : int16_t {
    stUnknown = 0,
    stOutlook = 1,
};

class TSyncInfo {
public:
    explicit TSyncInfo(TSyncInfoList* list) : FList(list) {}
    virtual ~TSyncInfo() = default;
    TSyncInfo(const TSyncInfo&) = delete;
    TSyncInfo& operator=(const TSyncInfo&) = delete;

    TSyncInfoList* List() const { return FList; }
    bool IsNew() const { return FIsNew; }
    bool IsChanged() const { return FChanged; }

    // Setters mark the record changed only when the value differs.
    int64_t idRecord() const { return FidRecord; }
    void SetidRecord(int64_t value);
    int32_t Hash() const { return FHash; }
    void SetHash(int32_t value);
    int64_t idLocalRecord() const { return FidLocalRecord; }
    void SetidLocalRecord(int64_t value);
    const QString& IDStr() const { return FIDStr; }
    void SetIDStr(const QString& value);
    void SetChanged(bool value) { FChanged = value; }
    // As loaded; the table's value is the time the row was last written.
    TDateTime LastChanged() const { return FLastChanged; }

    // The run's objects for this pair; not stored.
    void* PLocalRecord = nullptr;
    void* PRecord = nullptr;

    // Writes this record alone in a transaction of its own on channel 1.
    // idDatabase other than 0 is the store to insert into, or to move an
    // existing row to.
    void Store(int32_t idDatabase);

private:
    friend class TSyncInfoList;
    bool FIsNew = false;
    bool FChanged = false;
    int32_t FHash = 0;
    TDateTime FLastChanged = 0;
    QString FIDStr;
    TSyncInfoList* FList;
    int64_t FidRecord = 0;
    int64_t FidLocalRecord = 0;
};

class TSyncInfoList {
public:
    TSyncInfoList(TDB* db, TSyncType syncType) : FDB(db), FSyncType(syncType) {}
    virtual ~TSyncInfoList() = default;
    TSyncInfoList(const TSyncInfoList&) = delete;
    TSyncInfoList& operator=(const TSyncInfoList&) = delete;

    TDB* DB() const { return FDB; }
    TSyncType SyncType() const { return FSyncType; }
    int32_t idDevice() const { return FidDevice; }
    int32_t idDatabase() const { return FidDatabase; }
    int Count() const { return int(FItems.size()); }
    TSyncInfo* Get(int index) const { return FItems[size_t(index)].get(); }
    void Clear() { FItems.clear(); }

    // A new record of the list's record class, marked new and appended.
    virtual TSyncInfo* AddNew();
    int Add(int64_t aidRecord, int64_t aidLocalRecord, int32_t aHash, const QString& aIDStr);
    int Add(int64_t aidRecord, int64_t aidLocalRecord, const QString& aIDStr) {
        return Add(aidRecord, aidLocalRecord, 0, aIDStr);
    }

    // Remembers device and store, clears the list and loads their rows.
    void Load(int32_t idDevice, int32_t idDatabase);
    // Inserts the new records, then updates the changed ones. With
    // changeStatus the calling thread's status advances one step and shows
    // the progress over both passes.
    void Store(bool changeStatus, bool inTransaction);

    // Deletes one record's row and frees it; -1 does nothing.
    void Delete(int index, bool inTransaction);
    // Deletes every row of this sync type for the device and store (current
    // user only), in a transaction of its own; the list is not touched.
    void Delete(int32_t idDevice, int32_t idDatabase);
    // Deletes the record of each listed local id (comma-separated) found here.
    void Delete(const QString& ids, bool inTransaction);

    // Index of the last record matching; -1 when none.
    int IndexOfSyncInfo(int64_t idRecord, bool local) const;
    int IndexOfSyncInfo(int32_t idRecord) const;   // partner id, sign-extended
    int IndexOfSyncInfo(const QString& id) const;  // IDStr, exact

    // From the first record on: local id1 gives its partner id; unless
    // onlyLocal, partner id1 gives its local id. False when none.
    bool FindID(int64_t id1, int64_t& id2, bool onlyLocal) const;
    // IDStr of the first record whose local id is id1.
    bool FindID(int64_t id1, QString& id2) const;
    // True when both are 0 or a record links them in either direction.
    bool FindIDs(int64_t id1, int64_t id2) const;

protected:
    virtual std::unique_ptr<TSyncInfo> CreateRecord() { return std::make_unique<TSyncInfo>(this); }

private:
    friend class TSyncInfo;
    QString InsertSQL() const;
    QString UpdateSQL(const QString& moveTo) const;
    // With prepared: the statement of InsertSQL, prepared by the caller.
    void Insert(TSyncInfo& info, int32_t idDatabase, TSQL* prepared = nullptr);
    void Update(TSyncInfo& info, int32_t newDatabase);

    TDB* FDB;
    TSyncType FSyncType;
    int32_t FidDevice = 0;
    int32_t FidDatabase = 0;
    std::vector<std::unique_ptr<TSyncInfo>> FItems;
};
