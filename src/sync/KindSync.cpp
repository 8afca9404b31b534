#include "KindSync.h"

// clang-format off
#include "OutlookKinds.h"  // before OutlookTypes.h and ItemId.h
// clang-format on

#include <QHash>
#include <QSet>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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

namespace {

// A new Outlook item paired with a new PIM item; ByLink: by the link it
// carries rather than by equal compare properties.
struct TPair {
    TOrvaItem* Item = nullptr;
    bool ByLink = false;
};
using TPairs = std::unordered_map<const TOutlItemInfo*, TPair>;

// Pairs the Outlook items without a record with the new PIM items, and takes
// the paired ones off `newItems`. Returns false when cancelled.
bool PairNewItems(TSyncKind& kind, TOutlItemInfoList& infos, TOutlSyncInfoList& records,
                  std::vector<TOrvaItem*>& newItems, TPairs& pairs) {
    if (newItems.empty()) return true;
    std::unordered_map<int64_t, TOrvaItem*> newByID;
    newByID.reserve(newItems.size());
    for (TOrvaItem* item : newItems) newByID.emplace(item->idItem(), item);
    std::unordered_set<const TOrvaItem*> taken;
    const int32_t idDatabase = kind.DB().idDB();

    // 1: our link decides for every item that carries one of this database;
    // such an item is never paired by its compare properties. Of two items
    // with the same link (a copy made in Outlook) the first one seen wins.
    struct TCandidate {
        const TOutlItemInfo* Info;
        TPairingInfo Pairing;
        std::vector<TOrvaItem*> Items;
    };
    std::vector<TCandidate> candidates;
    for (int j = infos.Count() - 1; j >= 0; --j) {
        const TOutlItemInfo* info = infos.Get(j);
        if (kind.CheckOutlookType() && info->ItemType != kind.OutlookItemType()) continue;
        if (records.IndexOfSyncInfo(info->ItemIDStr) >= 0) continue;
        TPairingInfo pairing = kind.ReadPairingInfo(info->ItemID);
        if (StatusCancelled()) return false;
        if (pairing.Link.idItem != 0 && pairing.Link.idDatabase == idDatabase) {
            const auto found = newByID.find(pairing.Link.idItem);
            if (found != newByID.end() && taken.insert(found->second).second)
                pairs[info] = {found->second, true};
            continue;
        }
        candidates.push_back({info, std::move(pairing), {}});
    }

    // 2: equal compare properties, one to one.
    if (!candidates.empty()) {
        QHash<QString, std::vector<TOrvaItem*>> byKey;
        for (TOrvaItem* item : newItems)
            if (!taken.contains(item)) byKey[kind.CompareKey(*item)].push_back(item);
        std::unordered_map<const TOrvaItem*, int> matchCount;
        for (TCandidate& candidate : candidates) {
            for (const QString& key : candidate.Pairing.Keys) {
                const auto bucket = byKey.constFind(key);
                if (bucket == byKey.constEnd()) continue;
                for (TOrvaItem* item : *bucket)
                    if (candidate.Pairing.Matches(*item) &&
                        std::find(candidate.Items.begin(), candidate.Items.end(), item) ==
                            candidate.Items.end())
                        candidate.Items.push_back(item);
            }
            for (TOrvaItem* item : candidate.Items) ++matchCount[item];
        }
        // Where several share the compare properties, the content decides,
        // again one to one.
        std::unordered_map<const TOrvaItem*, QString> contentOf;
        std::unordered_map<const TOrvaItem*, int> contentCount;
        std::vector<std::pair<const TOutlItemInfo*, TOrvaItem*>> byContent;
        for (TCandidate& candidate : candidates) {
            if (candidate.Items.empty()) continue;
            if (candidate.Items.size() == 1 && matchCount[candidate.Items.front()] == 1) {
                pairs[candidate.Info] = {candidate.Items.front(), false};
                continue;
            }
            const QString outlookContent = kind.OutlookContentKey(candidate.Info->ItemID);
            if (StatusCancelled()) return false;
            TOrvaItem* equal = nullptr;
            int equalCount = 0;
            for (TOrvaItem* item : candidate.Items) {
                auto content = contentOf.find(item);
                if (content == contentOf.end())
                    content = contentOf.emplace(item, kind.ContentKey(*item)).first;
                if (content->second != outlookContent) continue;
                ++contentCount[item];
                equal = item;
                ++equalCount;
            }
            if (equalCount == 1) byContent.emplace_back(candidate.Info, equal);
        }
        for (const auto& [info, item] : byContent)
            if (contentCount[item] == 1) pairs[info] = {item, false};
    }

    std::unordered_set<const TOrvaItem*> paired;
    for (const auto& entry : pairs) paired.insert(entry.second.Item);
    std::erase_if(newItems, [&](TOrvaItem* item) { return paired.contains(item); });
    return true;
}

}  // namespace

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

    // 6: the Outlook items, last to first; the new ones paired first.
    TPairs pairs;
    if (!PairNewItems(kind, infos, records, newItems, pairs)) return;
    const int infoCount = infos.Count();
    for (int j = infoCount - 1; j >= 0; --j) {
        TOutlItemInfo* info = infos.Get(j);
        if (kind.CheckOutlookType() && info->ItemType != kind.OutlookItemType()) {
            SetProgress(infoCount - j, infoCount);
            if (StatusCancelled()) return;
            continue;
        }
        const TDateTime outlookTime = info->LastModificationTime;
        const int recordIndex = records.IndexOfSyncInfo(info->ItemIDStr);
        if (recordIndex < 0) {
            const auto pair = pairs.find(info);
            if (pair != pairs.end()) {
                // Paired: nothing is copied, except that an item we wrote and
                // whose pair was never recorded (a run that stopped) may have
                // been changed since on either side; the newer side wins.
                TOrvaItem* item = pair->second.Item;
                const int index = records.Add(info->ItemIDStr, item->idItem());
                ++kind.Counts.Linked;
                if (pair->second.ByLink &&
                    kind.ContentKey(*item) != kind.OutlookContentKey(info->ItemID)) {
                    const bool toOutlook =
                        mode == 1 || (mode == 0 && item->LastChanged() > outlookTime);
                    if (toOutlook) {
                        kind.WriteItem(*item, info->ItemID);
                        ++kind.Counts.ChangedInOutlook;
                    } else {
                        kind.ReadItem(info->ItemID, *item);
                        ++kind.Counts.ChangedInPIM;
                    }
                    records.Get(index)->SetChanged(true);
                }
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
                if (outlookChanged && pimChanged &&
                    kind.ContentKey(*item) == kind.OutlookContentKey(info->ItemID)) {
                    // Both sides hold the same: a run that wrote one into the
                    // other stopped before recording it. Linked anew.
                    record->SetChanged(true);
                } else if (outlookChanged && pimChanged && mode == 0) {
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

    // 9: the Outlook items go to disk first, so that a record never outlives
    // a crash that loses its item; then the items and their records in one
    // transaction, so that the PIM side never holds the one without the other.
    NextProgressStep();
    kind.Store().SaveChanges();
    kind.StoreLists(true);
    records.Store(true, true);
    transaction.Commit();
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
    TKindTransaction transaction(kind.DB());
    kind.StoreLists(true);
    records->Store(false, true);
    transaction.Commit();
}
