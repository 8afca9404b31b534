#include "KindSync.h"

// clang-format off
#include "OutlookKinds.h"  // before OutlookTypes.h and ItemId.h
// clang-format on

#include <QSet>

#include "DB.h"
#include "EntryIDs.h"
#include "LngConst.h"
#include "MsgStore.h"
#include "OrvaItem.h"
#include "OutlItemInfo.h"
#include "OutlSyncInfo.h"
#include "Status.h"

namespace {

// Progress steps of one kind: loading, collecting new items, the Outlook
// pass, storing the items, storing the records, and the record pass before.
constexpr int kKindProgressSteps = 6;

// Rolls the kind's transaction back unless it was committed: a cancelled or
// failed kind leaves the PIM database as it was.
class TKindTransaction {
public:
    explicit TKindTransaction(TDB& db) : FDB(db) { FDB.StartTransaction(1); }
    ~TKindTransaction() {
        if (!FCommitted && FDB.InTransaction(1)) {
            try {
                FDB.RollbackTransaction(1);
            } catch (...) {
                // The connection is closed with the run; nothing more to undo.
            }
        }
    }
    void Commit() {
        FDB.CommitTransaction(1);
        FCommitted = true;
    }

private:
    TDB& FDB;
    bool FCommitted = false;
};

}  // namespace

TSyncKind::TSyncKind(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr)
    : FDB(db), FStore(store), FFolderIDStr(folderIDStr) {
    if (folder) folder->AddRef();
    FFolder = TMapiPtr<IMAPIFolder>(folder);
}

TSyncKind::~TSyncKind() = default;

void TSyncKind::DeleteItem(TOrvaItem& item) {
    Items().DeleteItem(&item, true, true);
}

void TSyncKind::OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) {
    TOrvaItem* temp = AddNewItem();
    // The temporary item never stays in the list, also when reading fails.
    std::unique_ptr<TOrvaItem> owned;
    try {
        ReadItem(entryID, *temp);
        shortText = temp->ShortText();
        fullText = temp->FullText();
    } catch (...) {
        owned = Items().Extract(temp);
        throw;
    }
    owned = Items().Extract(temp);
}

void SyncKind(TSyncKind& kind, const TSyncOptions& options, TSyncChangeList& changeList) {
    TOrvaItemList& items = kind.Items();
    const int mode = options.SyncMode;

    // 1-2: what both sides hold.
    SetStatusText(GetText(kind.StatusTextNumber()));
    SetProgressSteps(kKindProgressSteps);
    TOutlItemInfoList infos;
    infos.LoadFromFolder(kind.Store(), kind.Folder(), OutlookItemSet(kind.OutlookItemType()));
    TOutlSyncInfoList records(&kind.DB());
    records.Load(kind.FolderIDStr());
    NextProgressStep();
    if (StatusCancelled()) return;

    // 3
    TKindTransaction transaction(kind.DB());

    // 4: pairs of which one side is gone.
    const int recordCount = records.Count();
    for (int i = recordCount - 1; i >= 0; --i) {
        TOutlSyncInfo* record = records.Get(i);
        const int infoIndex = infos.IndexOfItemInfo(record->idOutlRecord());
        TOrvaItem* item = items.FindItem(record->idLocalRecord());
        if (infoIndex < 0 && !item) {
            records.Delete(i, true);
        } else if (infoIndex < 0) {
            // Gone in Outlook.
            if (mode == 1) {
                // The PIM item is new again and goes to Outlook below.
                records.Delete(i, true);
            } else if (options.DeleteItems) {
                kind.DeleteItem(*item);
                ++kind.Counts.DeletedInPIM;
                records.Delete(i, true);
            } else {
                // Kept, and kept out of this and later runs: the row stays.
                items.Extract(item);
                records.Remove(i);
            }
        } else if (!item) {
            // Gone in the PIM database.
            if (mode == 2) {
                // The Outlook item is new again and comes in below.
                records.Delete(i, true);
            } else if (options.DeleteItems) {
                infos.Delete(infoIndex);
                ++kind.Counts.DeletedInOutlook;
                records.Delete(i, true);
            } else {
                records.Remove(i);
                infos.Remove(infoIndex);
            }
        }
        SetProgress(recordCount - i, recordCount);
        if (StatusCancelled()) return;
    }

    // 5: PIM items without a record, in list order.
    QSet<int64_t> linked;
    linked.reserve(records.Count());
    for (int i = 0; i < records.Count(); ++i) linked.insert(records.Get(i)->idLocalRecord());
    std::vector<TOrvaItem*> newItems;
    for (int i = 0; i < items.Count(); ++i)
        if (!linked.contains(items.Get(i)->idItem())) newItems.push_back(items.Get(i));
    NextProgressStep();

    // 6: the Outlook items, last to first.
    const int infoCount = infos.Count();
    for (int j = infoCount - 1; j >= 0; --j) {
        TOutlItemInfo* info = infos.Get(j);
        if (kind.CheckOutlookType() && info->ItemType != kind.OutlookItemType()) {
            SetProgress(infoCount - j, infoCount);
            if (StatusCancelled()) return;
            continue;
        }
        const int recordIndex = records.IndexOfSyncInfo(info->ItemIDStr);
        if (recordIndex < 0) {
            // New in Outlook: a copy of a new PIM item is linked, nothing copied.
            TOrvaItem* match = nullptr;
            if (!newItems.empty()) {
                const auto isCopy = kind.ReadCompareInfo(info->ItemID);
                for (auto it = newItems.rbegin(); it != newItems.rend(); ++it)
                    if (isCopy(**it)) {
                        match = *it;
                        newItems.erase(std::next(it).base());
                        break;
                    }
            }
            if (match) {
                records.Add(info->ItemIDStr, match->idItem());
                ++kind.Counts.Linked;
            } else if (mode != 1) {
                TOrvaItem* item = kind.AddNewItem();
                kind.ReadItem(info->ItemID, *item);
                records.Add(info->ItemIDStr, item->idItem());
                ++kind.Counts.CreatedInPIM;
            } else if (options.DeleteItems) {
                infos.Delete(j);
                ++kind.Counts.DeletedInOutlook;
            }
        } else {
            TOutlSyncInfo* record = records.Get(recordIndex);
            TOrvaItem* item = items.FindItem(record->idLocalRecord());
            if (item) {
                const TDateTime outlookTime = info->LastModificationTime;
                const bool outlookChanged =
                    outlookTime > record->LastChanged() + kOutlookChangeTolerance;
                const bool pimChanged = item->LastChanged() > record->LastChanged();
                auto toOutlook = [&] {
                    kind.WriteItem(*item, info->ItemID);
                    ++kind.Counts.ChangedInOutlook;
                    record->SetChanged(true);
                };
                auto toPIM = [&] {
                    kind.ReadItem(info->ItemID, *item);
                    ++kind.Counts.ChangedInPIM;
                    record->SetChanged(true);
                };
                if (outlookChanged && pimChanged && mode == 0) {
                    if (options.ConflictReplace) {
                        if (item->LastChanged() > outlookTime)
                            toOutlook();
                        else
                            toPIM();
                    } else {
                        kind.PrepareConflict(*item);
                        auto row = std::make_unique<TSyncItems>();
                        row->Kind = kind.PIMKind();
                        row->Item1 = item;
                        row->Direction = sidToOutlook;
                        row->LastChanged2 = outlookTime;
                        row->idOutlRecord = info->ItemIDStr;
                        kind.OutlookTexts(info->ItemID, row->Title2, row->Text2);
                        changeList.push_back(std::move(row));
                        ++kind.Counts.Conflicts;
                    }
                } else if (outlookChanged) {
                    if (mode == 1)
                        toOutlook();
                    else
                        toPIM();
                } else if (pimChanged) {
                    if (mode == 2)
                        toPIM();  // the Outlook version wins over the PIM change
                    else
                        toOutlook();
                }
            }
        }
        SetProgress(infoCount - j, infoCount);
        if (StatusCancelled()) return;
    }

    // 7-8: the PIM items still new.
    NextProgressStep();
    const int newCount = static_cast<int>(newItems.size());
    for (int k = 0; k < newCount; ++k) {
        TOrvaItem* item = newItems[size_t(k)];
        if (mode != 2) {
            const QString id = kind.WriteItem(*item, QByteArray());
            records.Add(id, item->idItem());
            ++kind.Counts.CreatedInOutlook;
        } else if (options.DeleteItems) {
            kind.DeleteItem(*item);
            ++kind.Counts.DeletedInPIM;
        }
        SetProgress(k + 1, newCount);
        if (StatusCancelled()) return;
    }

    // 9: the items first, then the records in a transaction of their own,
    // so that each record is written after its items. The Outlook items go
    // to disk first: a record must not outlive a crash that loses its item.
    NextProgressStep();
    kind.Store().SaveChanges();
    kind.StoreLists(true);
    transaction.Commit();
    records.Store(true, false);
}

void ApplyKind(TSyncKind& kind, TSyncChangeList& changeList) {
    std::unique_ptr<TOutlSyncInfoList> records;
    for (const auto& row : changeList) {
        if (row->Kind != kind.PIMKind() || !row->Item1 || row->Direction == sidSkip) continue;
        if (!records) {
            SetStatusText(GetText(kind.StatusTextNumber()));
            records = std::make_unique<TOutlSyncInfoList>(&kind.DB());
            records->Load(kind.FolderIDStr());
        }
        const QByteArray entryID = HexToEntryID(row->idOutlRecord);
        const int index = records->IndexOfSyncInfo(row->idOutlRecord);
        if (index < 0) continue;
        if (row->Direction == sidToPIM) {
            kind.ReadItem(entryID, *row->Item1);
            ++kind.Counts.ChangedInPIM;
        } else {
            kind.WriteItem(*row->Item1, entryID);
            ++kind.Counts.ChangedInOutlook;
        }
        records->Get(index)->SetChanged(true);
    }
    if (!records) return;
    kind.Store().SaveChanges();
    records->Store(false, false);
}
