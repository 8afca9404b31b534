#include "ToDoSync.h"

#include <QSet>
#include <cmath>

#include "Calendar.h"
#include "DB.h"
#include "ToDoConversion.h"

namespace {

// One millisecond in days.
constexpr double kOneMs = 1.0 / 86400000.0;

bool SameTime(TDateTime a, TDateTime b) {
    return std::fabs(a - b) < kOneMs;
}

// The compare key: the start's whole second and the title. A start near a
// second's border may equal starts of the neighbouring second, so an Outlook
// task looks up the keys of both ends of the tolerance.
QString StartKey(TDateTime start, const QString& title) {
    return QString::number(static_cast<int64_t>(std::floor(start * 86400.0))) + QChar(0x1F) + title;
}

}  // namespace

bool TToDoCompareInfo::Matches(TToDo& toDo) const {
    return SameTime(toDo.StartTime(), StartTime) && SameTime(toDo.DueDate(), EndTime) &&
           toDo.Title() == Title;
}

TToDoSync::TToDoSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr,
                     TCategoryList* categories)
    : TSyncKind(db, store, folder, folderIDStr), FToDos(&db), FCategories(categories) {
    if (!FCategories) {
        FOwnCategories = std::make_unique<TCategoryList>(&db);
        FCategories = FOwnCategories.get();
    }
}

void TToDoSync::Load() {
    FGone.clear();
    FToDos.Clear();
    FidList = SyncToDoList(DB());
    // New to-dos (read from Outlook) go to the synchronised list.
    FToDos.SetDefaultidList(FidList);
    if (FOwnCategories) FCategories->Load();
}

std::vector<TItemSummary> TToDoSync::LoadSummaries() {
    std::vector<TItemSummary> summaries = FToDos.LoadListSummaries(FidList);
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
    if (item.ReadOnly()) return;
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
        trash.LoadListItems(FidList, ids);
        for (int64_t id : ids)
            if (TToDo* toDo = trash.FindToDo(id)) trash.DeleteItem(toDo, true, true);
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
    FCategories->Store(true);
    for (TOrvaItem* item : items) {
        item->Store(true);
        FToDos.Extract(item);
    }
}

void TToDoSync::PrepareConflict(TOrvaItem& item) {
    TToDo& toDo = static_cast<TToDo&>(item);
    if (toDo.Reminder().Time() != 0) toDo.Reminders();
    toDo.Assignees();
    if (toDo.IsRepeating()) toDo.RepeatInfo();
}

void TToDoSync::OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) {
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
    SyncKind(toDos, options, changeList);
}

void ApplyToDos(TToDoSync& toDos, TSyncChangeList& changeList) {
    ApplyKind(toDos, changeList);
}
