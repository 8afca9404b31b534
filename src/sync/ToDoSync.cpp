/*
 * Provides the to-do hooks that SyncKind and ApplyKind call for one Outlook tasks folder:
 * summaries and items of the synchronised list, reading and writing tasks, compare and content
 * keys for pairing, and deletion. Load must run first, because it resets the state, picks FidList,
 * loads categories it owns and hands over completed series records. Deleted to-dos wait in FGone
 * until StoreLists trashes them with their descendants, then stores the categories and the to-dos.
 */
#include "ToDoSync.h"

#include <QSet>
#include <cmath>

#include "Calendar.h"
#include "DB.h"
#include "OutlItemInfo.h"
#include "OutlSyncInfo.h"
#include "ToDoConversion.h"

namespace {

// One millisecond in days.
constexpr double kOneMs = 1.0 / 86400000.0;

bool SameTime(TDateTime a, TDateTime b) {
    // Tolerance of one millisecond either way: starts 0.4 ms apart match, starts 1 ms apart do
    // not.
    return std::fabs(a - b) < kOneMs;
}

// The compare key: the start's whole second and the title. A start near a
// second's border may equal starts of the neighbouring second, so an Outlook
// task looks up the keys of both ends of the tolerance.
QString StartKey(TDateTime start, const QString& title) {
    // Whole seconds since the TDateTime epoch, floored, so 10.1 s and 10.9 s both give "10". The
    // 0x1F separator keeps the number from running into a title that starts with digits.
    return QString::number(static_cast<int64_t>(std::floor(start * 86400.0))) + QChar(0x1F) + title;
}

}  // namespace

bool TToDoCompareInfo::Matches(TToDo& toDo) const {
    // All three must hold; the title compares exactly, with no tolerance.
    return SameTime(toDo.StartTime(), StartTime) && SameTime(toDo.DueDate(), EndTime) &&
           toDo.Title() == Title;
}

TToDoSync::TToDoSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr,
                     TCategoryList* categories)
    : TSyncKind(db, store, folder, folderIDStr), FToDos(&db), FCategories(categories) {
    // Without a shared list the kind owns one, and Load fills it.
    if (!FCategories) {
        FOwnCategories = std::make_unique<TCategoryList>(&db);
        FCategories = FOwnCategories.get();
    }
}

void TToDoSync::Load() {
    // Both are cleared so that a repeated Load starts over and no deletion from an earlier pass is
    // stored.
    FGone.clear();
    FToDos.Clear();
    FidList = SyncToDoList(DB());
    // New to-dos (read from Outlook) go to the synchronised list.
    FToDos.SetDefaultidList(FidList);
    // A shared category list was already loaded by the kind that passed it in.
    if (FOwnCategories) FCategories->Load();
    // Runs last, because its queries filter on FidList set above.
    HandOverCompletedSeries();
}

void TToDoSync::HandOverCompletedSeries() {
    const int32_t folderKey = OutlFolderKey(FolderIDStr());
    // SQL fragment that is true when to-do t has an Outlook record in this folder. The successor
    // query uses it negated, the twin query as it stands.
    const QString recorded =
        QStringLiteral(
            "exists(select 1 from SyncInfoView s where s.SyncType=%1 and s.idDevice=%2 and "
            "s.idDatabase=%3 and s.idLocalRecord=t.idToDo)")
            .arg(int(stOutlook))
            .arg(kOutlDevice)
            .arg(folderKey);
    // The successors: live repeating to-dos of the list without a record.
    QStringList successorIDs;
    {
        TSQL* sql = DB().PrepareReadSQL(
            "select t.idToDo from ToDos t where t.idList=:P0 and t.Status=0 and "
            "t.idToDo in (select idTask from RepeatInfo) and not " +
            recorded);
        sql->Param(0).SetInteger(FidList);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) successorIDs << QString::number(sql->Field(0).AsInt64());
    }
    // Without a successor nothing is loaded from Outlook.
    if (successorIDs.isEmpty()) return;

    TToDoList successors(&DB());
    successors.Load(successorIDs.join(','));
    std::unique_ptr<TOutlSyncInfoList> records;
    std::unique_ptr<TOutlItemInfoList> tasks;
    QSet<int64_t> handedOver;
    for (int i = 0; i < successors.Count(); ++i) {
        TToDo& successor = *successors.Get(i);
        // A successor that is already complete is not the series' next open occurrence.
        if (successor.Completion() >= 100) continue;
        // Its completed twin: same title and parent, no rule, linked.
        std::vector<int64_t> twins;
        {
            TSQL* sql = DB().PrepareReadSQL(
                "select t.idToDo from ToDos t where t.idList=:P0 and t.Status=0 and "
                "t.Completion=100 and t.Title=:P1 and coalesce(t.idParent,0)=:P2 and "
                "t.idToDo not in (select idTask from RepeatInfo) and " +
                recorded);
            sql->Param(0).SetInteger(FidList);
            sql->Param(1).SetUTF8String(successor.Title());
            // The twin query compares coalesce(idParent,0) with this value, so a twin without a
            // parent matches a successor whose idParent is 0.
            sql->Param(2).SetInt64(successor.idParent());
            sql->ExecQuery();
            TResultSetGuard rows(*sql);
            for (; !sql->Eof(); sql->Next()) twins.push_back(sql->Field(0).AsInt64());
        }
        for (int64_t twin : twins) {
            // The twin's record already went to another successor, so it is skipped rather than
            // claimed twice.
            if (handedOver.contains(twin)) continue;
            // The records and the Outlook folder listing are read at most once, and only when some
            // successor has a twin.
            if (!records) {
                records = std::make_unique<TOutlSyncInfoList>(&DB());
                records->Load(FolderIDStr());
                tasks = std::make_unique<TOutlItemInfoList>();
                tasks->LoadFromFolder(Store(), Folder(), OutlookItemSet(OutlookItemType()));
            }
            const int r = records->IndexOfSyncInfo(twin, true);
            uint32_t key = 0;
            // Skipped when the twin has no record or its record yields no key.
            if (r < 0 || !records->Get(r)->KeyValue(key)) continue;
            const int t = tasks->IndexOfKey(key);
            // The task is no longer in the folder, so nothing moved on.
            if (t < 0) continue;
            // The series' task moved on to the successor's dates: Outlook
            // completed the occurrence too.
            const TToDoPairing task = ReadToDoPairing(Store(), Folder(), tasks->Get(t)->ItemID);
            const TToDoCompareInfo compare{task.StartTime, task.DueDate, task.Title};
            // The task must now sit on the successor's dates and title. Otherwise the record stays
            // with the twin.
            if (!compare.Matches(successor)) continue;
            // Joins a transaction 1 that is already running; otherwise it opens and commits its
            // own around the update.
            const bool own = !DB().InTransaction(1);
            if (own) DB().StartTransaction(1);
            TSQL* sql = DB().PrepareWriteSQL(
                1, QStringLiteral("update SyncInfoView set idLocalRecord=:P0 where SyncType=%1 "
                                  "and idDevice=%2 and idDatabase=:P1 and idLocalRecord=:P2")
                       .arg(int(stOutlook))
                       .arg(kOutlDevice));
            sql->Param(0).SetInt64(successor.idItem());
            sql->Param(1).SetInteger(folderKey);
            sql->Param(2).SetInt64(twin);
            sql->ExecQuery();
            if (own) DB().CommitTransaction(1);
            handedOver.insert(twin);
            // At most one twin is handed over per successor.
            break;
        }
    }
}

std::vector<TItemSummary> TToDoSync::LoadSummaries() {
    std::vector<TItemSummary> summaries = FToDos.LoadListSummaries(FidList);
    // Kept for LoadMissingItems, which receives it in LoadItems.
    FSummaryCount = summaries.size();
    return summaries;
}

void TToDoSync::LoadItems(const std::vector<int64_t>& ids) {
    LoadMissingItems(ids, FSummaryCount, [&] { FToDos.LoadListItems(FidList, ids); });
}

TOrvaItem* TToDoSync::AddNewItem() {
    TToDo* toDo = FToDos.AddNew();
    toDo->SetidList(FidList);
    return toDo;
}

void TToDoSync::ReadItem(const QByteArray& entryID, TOrvaItem& item) {
    ReadToDo(Store(), Folder(), entryID, static_cast<TToDo&>(item), *FCategories);
}

QString TToDoSync::WriteItem(TOrvaItem& item, const QByteArray& entryID) {
    return WriteToDo(static_cast<TToDo&>(item), Store(), Folder(), entryID);
}

QString TToDoSync::CompareKey(TOrvaItem& item) {
    const TToDo& toDo = static_cast<TToDo&>(item);
    return StartKey(toDo.StartTime(), toDo.Title());
}

TPairingInfo TToDoSync::ReadPairingInfo(const QByteArray& entryID) {
    const TToDoPairing task = ReadToDoPairing(Store(), Folder(), entryID);
    TPairingInfo pairing;
    pairing.Link = task.Link;
    const TToDoCompareInfo compare{task.StartTime, task.DueDate, task.Title};
    pairing.Keys << StartKey(compare.StartTime - kOneMs, compare.Title);
    const QString upper = StartKey(compare.StartTime + kOneMs, compare.Title);
    if (upper != pairing.Keys.front()) pairing.Keys << upper;
    pairing.Matches = [compare](TOrvaItem& item) {
        return compare.Matches(static_cast<TToDo&>(item));
    };
    return pairing;
}

QString TToDoSync::ContentKey(TOrvaItem& item) {
    return ToDoContent(static_cast<TToDo&>(item));
}

QString TToDoSync::OutlookContentKey(const QByteArray& entryID) {
    return OutlookToDoContent(Store(), Folder(), entryID);
}

void TToDoSync::DeleteItem(TOrvaItem& item) {
    // Read-only to-dos are never queued for the trash.
    if (item.ReadOnly()) return;
    // Extract takes the to-do out of the list; FGone keeps it alive until StoreLists.
    FGone.push_back(FToDos.Extract(&item));
}

void TToDoSync::StoreLists(bool inTransaction) {
    if (!FGone.empty()) {
        if (!inTransaction) DB().StartTransaction(1);
        // Each afresh from the database: an earlier one may have taken it
        // along as its descendant. The descendants the run holds go too.
        std::vector<int64_t> ids;
        QSet<int64_t> gone;
        for (const auto& item : FGone) {
            ids.push_back(item->idItem());
            gone.insert(item->idItem());
            TSQL* sql = DB().PrepareReadSQL("select idToDo from SelectSubToDos(:P0)");
            sql->Param(0).SetInt64(item->idItem());
            sql->ExecQuery();
            TResultSetGuard rows(*sql);
            for (; !sql->Eof(); sql->Next()) gone.insert(sql->Field(0).AsInt64());
        }
        TToDoList trash(&DB());
        // The trashed to-dos are loaded afresh, not taken from FGone. An id that FindToDo no
        // longer finds is skipped.
        trash.LoadListItems(FidList, ids);
        for (int64_t id : ids)
            if (TToDo* toDo = trash.FindToDo(id)) trash.DeleteItem(toDo, true, true);
        // Runs backwards, so that extracting does not shift the indexes still to visit.
        // Descendants held in FToDos must not be stored again after trashing.
        for (int i = FToDos.Count() - 1; i >= 0; --i)
            if (gone.contains(FToDos.Get(i)->idItem())) FToDos.Extract(FToDos.Get(i));
        if (!inTransaction) DB().CommitTransaction(1);
        FGone.clear();
    }
    // Categories first: a read may have added the one a to-do names.
    FCategories->Store(inTransaction);
    FToDos.Store(inTransaction);
}

void TToDoSync::StoreNewItems(const std::vector<TOrvaItem*>& items) {
    // The categories are stored before the items, which may name a category a read just added.
    FCategories->Store(true);
    for (TOrvaItem* item : items) {
        item->Store(true);
        // Each stored item leaves FToDos right after its own Store.
        FToDos.Extract(item);
    }
}

void TToDoSync::PrepareConflict(TOrvaItem& item) {
    TToDo& toDo = static_cast<TToDo&>(item);
    // The reminders load only when a reminder time is set and the repeat info only for a repeating
    // to-do, so the conflict view has them at hand.
    if (toDo.Reminder().Time() != 0) toDo.Reminders();
    toDo.Assignees();
    if (toDo.IsRepeating()) toDo.RepeatInfo();
}

void TToDoSync::OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) {
    // Scratch lists: the category a read adds stays out of FCategories and is never stored.
    TCategoryList categories(&DB());
    categories.Load();
    TToDoList toDos(&DB());
    toDos.SetDefaultidList(FidList);
    TToDo* toDo = toDos.AddNew();
    toDo->SetidList(FidList);
    ReadToDo(Store(), Folder(), entryID, *toDo, categories);
    shortText = toDo->ShortText();
    fullText = toDo->FullText();
}

void SyncToDos(TToDoSync& toDos, const TSyncOptions& options, TSyncChangeList& changeList) {
    // Thin wrappers that feed this kind to the shared per-kind routines.
    SyncKind(toDos, options, changeList);
}

void ApplyToDos(TToDoSync& toDos, TSyncChangeList& changeList) {
    ApplyKind(toDos, changeList);
}
