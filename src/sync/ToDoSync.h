// To-dos in the per-kind synchronisation: the live to-dos of the
// synchronised to-do list against the Outlook tasks folder. The categories
// go along to every read (shared with the appointments when they ran) and
// are stored before the to-dos.
#pragma once

#include <memory>
#include <vector>

#include "Category.h"
#include "KindSync.h"
#include "ToDo.h"

// What pairs a new Outlook task with a new PIM to-do: equal start, due date
// and title.
struct TToDoCompareInfo {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;  // the day due
    QString Title;

    // Within a millisecond: the dates pass through UTC on the Outlook side.
    bool Matches(TToDo& toDo) const;
};

class TToDoSync : public TSyncKind {
public:
    // `categories` is the list another kind of the run loaded already, or
    // nullptr for a list of its own, loaded by Load().
    TToDoSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr,
              TCategoryList* categories = nullptr);

    // Picks the synchronised to-do list (the setting while that list exists,
    // else the local account's default, written back to the setting),
    // starts over with its to-dos and loads the categories unless shared,
    // and hands the records of series completed on both sides over to their
    // successors (HandOverCompletedSeries).
    void Load();
    int32_t idList() const { return FidList; }
    TToDoList& ToDos() { return FToDos; }
    TCategoryList& Categories() { return *FCategories; }

    TItemType PIMKind() const override { return itToDo; }
    int StatusTextNumber() const override { return 1033; }
    TOutlookItemType OutlookItemType() const override { return TOutlookItemType::itTask; }
    TOrvaItemList& Items() override { return FToDos; }
    std::vector<TItemSummary> LoadSummaries() override;
    void LoadItems(const std::vector<int64_t>& ids) override;

    TOrvaItem* AddNewItem() override;
    void ReadItem(const QByteArray& entryID, TOrvaItem& item) override;
    QString WriteItem(TOrvaItem& item, const QByteArray& entryID) override;
    QString CompareKey(TOrvaItem& item) override;
    TPairingInfo ReadPairingInfo(const QByteArray& entryID) override;
    QString ContentKey(TOrvaItem& item) override;
    QString OutlookContentKey(const QByteArray& entryID) override;
    // A to-do goes to the trash with its descendants, which the run may
    // still hold: the to-do leaves the list at once but stays in memory, and
    // the trashing happens when the kind stores.
    void DeleteItem(TOrvaItem& item) override;
    // The to-dos deleted, the categories, then the to-dos.
    void StoreLists(bool inTransaction) override;
    void StoreNewItems(const std::vector<TOrvaItem*>& items) override;
    void PrepareConflict(TOrvaItem& item) override;
    // Read into a to-do of a scratch list and category list: the change list
    // shows the Outlook version without adding its category.
    void OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) override;

private:
    // A repeating to-do completed in the PIM database leaves the completed
    // to-do, still linked to the series' Outlook task, and a new successor.
    // When Outlook completed the same occurrence too, that task moved on to
    // the successor's dates and a completed copy appeared. The record then
    // goes to the successor, so that the moved task pairs with it and the
    // completed to-do with the copy, instead of a conflict and a duplicate
    // of each.
    void HandOverCompletedSeries();

    TToDoList FToDos;
    std::unique_ptr<TCategoryList> FOwnCategories;
    TCategoryList* FCategories;
    int32_t FidList = 0;
    std::vector<std::unique_ptr<TOrvaItem>> FGone;
    size_t FSummaryCount = 0;  // of the last LoadSummaries
};

// The to-do kind's run and the application of its confirmed change-list
// rows (the caller stores the to-dos afterwards).
void SyncToDos(TToDoSync& toDos, const TSyncOptions& options, TSyncChangeList& changeList);
void ApplyToDos(TToDoSync& toDos, TSyncChangeList& changeList);
