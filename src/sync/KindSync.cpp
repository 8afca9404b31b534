#include "KindSync.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>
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

// PIM items read from new Outlook items that are stored and let go at once.
constexpr size_t kStoreBatch = 500;

// New PIM items whose conversion is read ahead at once (see PrepareItems).
constexpr size_t kPrepareBatch = 256;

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

std::vector<TItemSummary> TSyncKind::LoadSummaries() {
    std::vector<TItemSummary> summaries;
    summaries.reserve(size_t(Items().Count()));
    for (int i = 0; i < Items().Count(); ++i)
        summaries.push_back({Items().Get(i)->idItem(), PIMChangeTime(*Items().Get(i))});
    return summaries;
}

void TSyncKind::LoadMissingItems(const std::vector<int64_t>& ids, size_t total,
                                 const std::function<void()>& onePass) {
    if (ids.size() > 64 && ids.size() * 8 >= total) {
        onePass();
        return;
    }
    QStringList keys;
    for (int64_t id : ids)
        if (!Items().FindItem(id)) keys << QString::number(id);
    if (!keys.isEmpty()) Items().Load(keys.join(','));
}

void TSyncKind::DeleteItem(TOrvaItem& item) {
    Items().DeleteItem(&item, true, true);
}

void TSyncKind::StoreNewItems(const std::vector<TOrvaItem*>& items) {
    for (TOrvaItem* item : items) {
        item->Store(true);
        Items().Extract(item);
    }
}

void TSyncKind::OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) {
    TOrvaItem* temp = AddNewItem();
    // The temporary item never stays in the list, also when reading fails.
    const auto remove = qScopeGuard([&] { Items().Extract(temp); });
    ReadItem(entryID, *temp);
    shortText = temp->ShortText();
    fullText = temp->FullText();
}

namespace {

// 2000-01-01 as a date-time value.
constexpr double kStampEpoch = 36526.0;

// Whole seconds since the epoch, of the time rounded to the millisecond
// (Outlook times are whole milliseconds; the day fraction is not exact).
int64_t WholeSeconds(TDateTime time) {
    const int64_t ms = std::llround((time - kStampEpoch) * 86400000.0);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

int32_t OutlookTimeStamp(TDateTime outlookTime, TDateTime now) {
    if (outlookTime <= now + kOutlookChangeTolerance) return 0;
    const int64_t seconds = WholeSeconds(outlookTime);
    return seconds > 0 && seconds <= INT32_MAX ? static_cast<int32_t>(seconds) : 0;
}

bool OutlookChangedSince(TDateTime outlookTime, TDateTime recordTime, int32_t stamp) {
    if (outlookTime <= recordTime + kOutlookChangeTolerance) return false;
    return stamp == 0 || WholeSeconds(outlookTime) != stamp;
}

TPairAction DecideLinkedPair(TSyncMode mode, bool outlookChanged, bool pimChanged,
                             bool conflictReplace, bool pimNewer) {
    if (outlookChanged && pimChanged && mode == smTwoWay) {
        if (!conflictReplace) return paConflict;
        return pimNewer ? paToOutlook : paToPIM;
    }
    if (outlookChanged) return mode == smToOutlook ? paToOutlook : paToPIM;
    if (pimChanged) return mode == smToPIM ? paToPIM : paToOutlook;
    return paNothing;
}

namespace {

// A new Outlook item paired with a new PIM item; ByLink: by the link it
// carries rather than by equal compare properties.
struct TPair {
    TOrvaItem* Item = nullptr;
    bool ByLink = false;
};

// One kind's run, step by step (see SyncKind). Every step that may take long
// returns false when the run was cancelled.
class TKindRun {
public:
    TKindRun(TSyncKind& kind, const TSyncOptions& options, TSyncChangeList& changeList)
        : FKind(kind),
          FItems(kind.Items()),
          FOptions(options),
          FChangeList(changeList),
          FRecords(&kind.DB()) {}

    bool LoadBothSides();
    bool SettleBrokenPairs();
    void CollectNewPIMItems();
    bool PairNewItems();
    bool CarryOutlookItems();
    bool WriteNewPIMItems();
    void StoreAll();

private:
    bool Skipped(const TOutlItemInfo& info) const {
        return FKind.CheckOutlookType() && info.ItemType != FKind.OutlookItemType();
    }
    // The index of the item's record, -1 when it has none.
    int RecordOf(const TOutlItemInfo& info) {
        return info.KeyValid ? FRecords.IndexOfKey(info.KeyValue)
                             : FRecords.IndexOfSyncInfo(info.ItemIDStr);
    }
    // The PIM item of the id, read when it is not yet; nullptr when gone.
    TOrvaItem* ItemOf(int64_t id) {
        TOrvaItem* item = FItems.FindItem(id);
        if (item) return item;
        FKind.LoadItems({id});
        return FItems.FindItem(id);
    }
    void TakeNewOutlookItem(int index, TOutlItemInfo& info);
    void CarryLinkedPair(TOutlItemInfo& info, TOutlSyncInfo& record, int64_t idItem,
                         TDateTime pimTime);
    // The record now pairs the item with the Outlook item as the summary
    // shows it (taken in or left as it is), or as written by this run.
    static void Recorded(TOutlSyncInfo& record, const TOutlItemInfo& info) {
        record.SetHash(OutlookTimeStamp(info.LastModificationTime, Now()));
        record.SetChanged(true);
    }
    static void Written(TOutlSyncInfo& record) {
        record.SetHash(0);
        record.SetChanged(true);
    }
    void ToOutlook(TOrvaItem& item, const TOutlItemInfo& info);
    void ToPIM(const TOutlItemInfo& info, TOrvaItem& item);
    void ListConflict(TOrvaItem& item, const TOutlItemInfo& info);
    bool SameContent(TOrvaItem& item, const TOutlItemInfo& info) {
        return FKind.ContentKey(item) == FKind.OutlookContentKey(info.ItemID);
    }

    TSyncKind& FKind;
    TOrvaItemList& FItems;
    const TSyncOptions& FOptions;
    TSyncChangeList& FChangeList;
    TOutlItemInfoList FInfos;
    TOutlSyncInfoList FRecords;
    // The PIM items taking part, in list order, and LastChanged by id of
    // those still taking part.
    std::vector<TItemSummary> FSummaries;
    std::unordered_map<int64_t, TDateTime> FPIMTimes;
    std::unique_ptr<TKindTransaction> FTransaction;
    // PIM items without a record, in list order, less those paired.
    std::vector<TOrvaItem*> FNewItems;
    std::unordered_map<const TOutlItemInfo*, TPair> FPairs;
    // PIM items read from new Outlook items, not stored yet.
    std::vector<TOrvaItem*> FCreated;
};

// The Outlook summaries of the kind and the records of the folder; then
// the transaction of the run begins.
bool TKindRun::LoadBothSides() {
    SetStatusText(GetText(FKind.StatusTextNumber()));
    SetProgressSteps(kKindProgressSteps);
    FInfos.LoadFromFolder(FKind.Store(), FKind.Folder(), OutlookItemSet(FKind.OutlookItemType()));
    FRecords.Load(FKind.FolderIDStr());
    FSummaries = FKind.LoadSummaries();
    FPIMTimes.reserve(FSummaries.size());
    for (const TItemSummary& summary : FSummaries)
        FPIMTimes.emplace(summary.idItem, summary.LastChanged);
    NextProgressStep();
    if (StatusCancelled()) return false;
    FTransaction = std::make_unique<TKindTransaction>(FKind.DB());
    return true;
}

// Pairs of which one side is gone, last record first: the deletion is
// carried over (DeleteItems), or the survivor is forgotten or made new
// again, as the mode says.
bool TKindRun::SettleBrokenPairs() {
    const int recordCount = FRecords.Count();
    for (int i = recordCount - 1; i >= 0; --i) {
        TOutlSyncInfo* record = FRecords.Get(i);
        uint32_t key = 0;
        const int infoIndex = record->KeyValue(key)
                                  ? FInfos.IndexOfKey(key)
                                  : FInfos.IndexOfItemInfo(record->idOutlRecord());
        const int64_t idItem = record->idLocalRecord();
        const bool itemThere = FPIMTimes.contains(idItem);
        if (infoIndex < 0 && !itemThere) {
            FRecords.Delete(i, true);
        } else if (infoIndex < 0) {
            // Gone in Outlook.
            if (FOptions.SyncMode == smToOutlook) {
                // The PIM item is new again and goes to Outlook.
                FRecords.Delete(i, true);
            } else if (FOptions.DeleteItems) {
                if (TOrvaItem* item = ItemOf(idItem)) {
                    FKind.DeleteItem(*item);
                    ++FKind.Counts.DeletedInPIM;
                }
                FPIMTimes.erase(idItem);
                FRecords.Delete(i, true);
            } else {
                // Kept, and kept out of this and later runs: the row stays.
                if (TOrvaItem* item = FItems.FindItem(idItem)) FItems.Extract(item);
                FPIMTimes.erase(idItem);
                FRecords.Remove(i);
            }
        } else if (!itemThere) {
            // Gone in the PIM database.
            if (FOptions.SyncMode == smToPIM) {
                // The Outlook item is new again and comes in.
                FRecords.Delete(i, true);
            } else if (FOptions.DeleteItems) {
                FInfos.Delete(infoIndex);
                ++FKind.Counts.DeletedInOutlook;
                FRecords.Delete(i, true);
            } else {
                FRecords.Remove(i);
                FInfos.Remove(infoIndex);
            }
        }
        SetProgress(recordCount - i, recordCount);
        if (StatusCancelled()) return false;
    }
    return true;
}

void TKindRun::CollectNewPIMItems() {
    QSet<int64_t> linked;
    linked.reserve(FRecords.Count());
    for (int i = 0; i < FRecords.Count(); ++i) linked.insert(FRecords.Get(i)->idLocalRecord());
    std::vector<int64_t> ids;
    for (const TItemSummary& summary : FSummaries)
        if (FPIMTimes.contains(summary.idItem) && !linked.contains(summary.idItem))
            ids.push_back(summary.idItem);
    FKind.LoadItems(ids);
    for (int64_t id : ids)
        if (TOrvaItem* item = FItems.FindItem(id)) FNewItems.push_back(item);
    NextProgressStep();
}

// Pairs the Outlook items without a record with the new PIM items, and
// takes the paired ones off the new items.
bool TKindRun::PairNewItems() {
    if (FNewItems.empty()) return true;
    std::unordered_map<int64_t, TOrvaItem*> newByID;
    newByID.reserve(FNewItems.size());
    for (TOrvaItem* item : FNewItems) newByID.emplace(item->idItem(), item);
    std::unordered_set<const TOrvaItem*> taken;
    const int32_t idDatabase = FKind.DB().idDB();

    // Our link decides for every item that carries one of this database;
    // such an item is never paired by its compare properties. Of two items
    // with the same link (a copy made in Outlook) the first one seen wins.
    struct TCandidate {
        const TOutlItemInfo* Info;
        TPairingInfo Pairing;
        std::vector<TOrvaItem*> Items;
    };
    std::vector<TCandidate> candidates;
    for (int j = FInfos.Count() - 1; j >= 0; --j) {
        const TOutlItemInfo* info = FInfos.Get(j);
        if (Skipped(*info) || RecordOf(*info) >= 0) continue;
        TPairingInfo pairing = FKind.ReadPairingInfo(info->ItemID);
        if (StatusCancelled()) return false;
        if (pairing.Link.idItem != 0 && pairing.Link.idDatabase == idDatabase) {
            const auto found = newByID.find(pairing.Link.idItem);
            if (found != newByID.end() && taken.insert(found->second).second)
                FPairs[info] = {found->second, true};
            continue;
        }
        candidates.push_back({info, std::move(pairing), {}});
    }

    // Equal compare properties, one to one, in an order that does not depend
    // on how either side was loaded: Outlook items by entry ID, PIM items by
    // id. A match of one item alone pairs; where several share the compare
    // properties, equal content pairs first, then the rest in that order;
    // what is left over on either side is new.
    if (!candidates.empty()) {
        QHash<QString, std::vector<TOrvaItem*>> byKey;
        for (TOrvaItem* item : FNewItems)
            if (!taken.contains(item)) byKey[FKind.CompareKey(*item)].push_back(item);
        const auto byID = [](const TOrvaItem* a, const TOrvaItem* b) {
            return a->idItem() < b->idItem();
        };
        std::sort(candidates.begin(), candidates.end(),
                  [](const TCandidate& a, const TCandidate& b) {
                      return a.Info->ItemIDStr < b.Info->ItemIDStr;
                  });
        std::unordered_map<const TOrvaItem*, int> matchCount;
        for (TCandidate& candidate : candidates) {
            for (const QString& key : candidate.Pairing.Keys) {
                const auto bucket = byKey.constFind(key);
                if (bucket == byKey.constEnd()) continue;
                for (TOrvaItem* item : *bucket)
                    if (candidate.Pairing.Matches(*item)) candidate.Items.push_back(item);
            }
            std::sort(candidate.Items.begin(), candidate.Items.end(), byID);
            candidate.Items.erase(std::unique(candidate.Items.begin(), candidate.Items.end()),
                                  candidate.Items.end());
            for (TOrvaItem* item : candidate.Items) ++matchCount[item];
        }
        const auto pair = [&](const TCandidate& candidate, TOrvaItem* item) {
            FPairs[candidate.Info] = {item, false};
            taken.insert(item);
        };
        std::vector<TCandidate*> shared;
        for (TCandidate& candidate : candidates) {
            if (candidate.Items.size() == 1 && matchCount[candidate.Items.front()] == 1)
                pair(candidate, candidate.Items.front());
            else if (!candidate.Items.empty())
                shared.push_back(&candidate);
        }
        std::unordered_map<const TOrvaItem*, QString> contentOf;
        for (TCandidate* candidate : shared) {
            if (std::all_of(candidate->Items.begin(), candidate->Items.end(),
                            [&](const TOrvaItem* item) { return taken.contains(item); }))
                continue;
            const QString outlookContent = FKind.OutlookContentKey(candidate->Info->ItemID);
            if (StatusCancelled()) return false;
            for (TOrvaItem* item : candidate->Items) {
                if (taken.contains(item)) continue;
                auto content = contentOf.find(item);
                if (content == contentOf.end())
                    content = contentOf.emplace(item, FKind.ContentKey(*item)).first;
                if (content->second != outlookContent) continue;
                pair(*candidate, item);
                break;
            }
        }
        for (TCandidate* candidate : shared) {
            if (FPairs.contains(candidate->Info)) continue;
            for (TOrvaItem* item : candidate->Items)
                if (!taken.contains(item)) {
                    pair(*candidate, item);
                    break;
                }
        }
    }

    std::unordered_set<const TOrvaItem*> paired;
    for (const auto& entry : FPairs) paired.insert(entry.second.Item);
    std::erase_if(FNewItems, [&](TOrvaItem* item) { return paired.contains(item); });
    return true;
}

// The Outlook items, last to first: new ones are linked to their pair or
// taken in, linked ones carry their changes.
bool TKindRun::CarryOutlookItems() {
    const int infoCount = FInfos.Count();
    for (int j = infoCount - 1; j >= 0; --j) {
        TOutlItemInfo* info = FInfos.Get(j);
        if (!Skipped(*info)) {
            const int recordIndex = RecordOf(*info);
            if (recordIndex < 0) {
                TakeNewOutlookItem(j, *info);
            } else {
                TOutlSyncInfo* record = FRecords.Get(recordIndex);
                const auto time = FPIMTimes.find(record->idLocalRecord());
                if (time != FPIMTimes.end()) {
                    // An item read already may have changed in this run.
                    const TOrvaItem* item = FItems.FindItem(time->first);
                    CarryLinkedPair(*info, *record, time->first,
                                    item ? FKind.PIMChangeTime(*item) : time->second);
                }
            }
        }
        SetProgress(infoCount - j, infoCount);
        if (StatusCancelled()) return false;
    }
    NextProgressStep();
    return true;
}

void TKindRun::TakeNewOutlookItem(int index, TOutlItemInfo& info) {
    const auto pair = FPairs.find(&info);
    if (pair != FPairs.end()) {
        // Paired: nothing is copied, except that an item we wrote and whose
        // pair was never recorded (a run that stopped) may have been changed
        // since on either side; the newer side wins.
        TOrvaItem& item = *pair->second.Item;
        TOutlSyncInfo* record = FRecords.Get(FRecords.Add(info.ItemIDStr, item.idItem()));
        record->SetHash(OutlookTimeStamp(info.LastModificationTime, Now()));
        ++FKind.Counts.Linked;
        if (pair->second.ByLink && !SameContent(item, info)) {
            const bool pimNewer = item.LastChanged() > info.LastModificationTime;
            if (FOptions.SyncMode == smToOutlook || (FOptions.SyncMode == smTwoWay && pimNewer)) {
                ToOutlook(item, info);
                Written(*record);
            } else {
                ToPIM(info, item);
                Recorded(*record, info);
            }
        }
    } else if (FOptions.SyncMode != smToOutlook) {
        TOrvaItem* item = FKind.AddNewItem();
        FKind.ReadItem(info.ItemID, *item);
        FRecords.Get(FRecords.Add(info.ItemIDStr, item->idItem()))
            ->SetHash(OutlookTimeStamp(info.LastModificationTime, Now()));
        ++FKind.Counts.CreatedInPIM;
        // Nothing later in the run looks at the item again.
        FCreated.push_back(item);
        if (FCreated.size() >= kStoreBatch) {
            FKind.StoreNewItems(FCreated);
            FCreated.clear();
        }
    } else if (FOptions.DeleteItems) {
        FInfos.Delete(index);
        ++FKind.Counts.DeletedInOutlook;
    }
}

// The item is read only when something is to be done with it.
void TKindRun::CarryLinkedPair(TOutlItemInfo& info, TOutlSyncInfo& record, int64_t idItem,
                               TDateTime pimTime) {
    const TDateTime outlookTime = info.LastModificationTime;
    const bool outlookChanged =
        OutlookChangedSince(outlookTime, record.LastChanged(), record.Hash());
    const bool pimChanged = pimTime > record.LastChanged();
    if (!outlookChanged && !pimChanged) return;
    TOrvaItem* found = ItemOf(idItem);
    if (!found) return;
    TOrvaItem& item = *found;
    const bool itemChanged = item.LastChanged() > record.LastChanged();
    if (pimChanged && (outlookChanged || !itemChanged) && SameContent(item, info)) {
        // Both sides hold the same: a run that wrote one into the other
        // stopped before recording it, or the PIM item changed only through
        // others in a way that does not travel. Linked anew.
        Recorded(record, info);
        return;
    }
    switch (DecideLinkedPair(FOptions.SyncMode, outlookChanged, pimChanged,
                             FOptions.ConflictReplace, pimTime > outlookTime)) {
        case paNothing:
            return;
        case paToOutlook:
            ToOutlook(item, info);
            Written(record);
            return;
        case paToPIM:
            ToPIM(info, item);
            Recorded(record, info);
            return;
        case paConflict:
            ListConflict(item, info);
            return;  // the record stays as it is until the row is confirmed
    }
}

void TKindRun::ToOutlook(TOrvaItem& item, const TOutlItemInfo& info) {
    FKind.WriteItem(item, info.ItemID);
    ++FKind.Counts.ChangedInOutlook;
}

void TKindRun::ToPIM(const TOutlItemInfo& info, TOrvaItem& item) {
    FKind.ReadItem(info.ItemID, item);
    ++FKind.Counts.ChangedInPIM;
}

void TKindRun::ListConflict(TOrvaItem& item, const TOutlItemInfo& info) {
    FKind.PrepareConflict(item);
    auto row = std::make_unique<TSyncItems>();
    row->Kind = FKind.PIMKind();
    row->Item1 = &item;
    row->Direction = sidToOutlook;
    row->LastChanged2 = info.LastModificationTime;
    row->idOutlRecord = info.ItemIDStr;
    FKind.OutlookTexts(info.ItemID, row->Title2, row->Text2);
    FChangeList.push_back(std::move(row));
    ++FKind.Counts.Conflicts;
}

// The PIM items still new go to Outlook, or in the Outlook-to-PIM mode are
// deleted (DeleteItems) or left alone.
bool TKindRun::WriteNewPIMItems() {
    const int newCount = static_cast<int>(FNewItems.size());
    for (int k = 0; k < newCount; ++k) {
        TOrvaItem* item = FNewItems[size_t(k)];
        if (FOptions.SyncMode != smToPIM && size_t(k) % kPrepareBatch == 0) {
            const auto first = FNewItems.begin() + k;
            FKind.PrepareItems(std::vector<TOrvaItem*>(
                first, first + std::min<ptrdiff_t>(kPrepareBatch, FNewItems.end() - first)));
        }
        if (FOptions.SyncMode != smToPIM) {
            const QString id = FKind.WriteItem(*item, QByteArray());
            FRecords.Add(id, item->idItem());
            ++FKind.Counts.CreatedInOutlook;
        } else if (FOptions.DeleteItems) {
            FKind.DeleteItem(*item);
            ++FKind.Counts.DeletedInPIM;
        }
        SetProgress(k + 1, newCount);
        if (StatusCancelled()) return false;
    }
    return true;
}

// The Outlook items go to disk first, so that a record never outlives a
// crash that loses its item; then the items and their records in one
// transaction, so that the PIM side never holds the one without the other.
void TKindRun::StoreAll() {
    NextProgressStep();
    FKind.Store().SaveChanges();
    FKind.StoreLists(true);
    FRecords.Store(true, true);
    FTransaction->Commit();
}

}  // namespace

void SyncKind(TSyncKind& kind, const TSyncOptions& options, TSyncChangeList& changeList) {
    TKindRun run(kind, options, changeList);
    if (!run.LoadBothSides() || !run.SettleBrokenPairs()) return;
    run.CollectNewPIMItems();
    if (!run.PairNewItems() || !run.CarryOutlookItems() || !run.WriteNewPIMItems()) return;
    run.StoreAll();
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
        TOutlSyncInfo* record = records->Get(index);
        if (row->Direction == sidToPIM) {
            kind.ReadItem(entryID, *row->Item1);
            ++kind.Counts.ChangedInPIM;
            record->SetHash(OutlookTimeStamp(row->LastChanged2, Now()));
        } else {
            kind.WriteItem(*row->Item1, entryID);
            ++kind.Counts.ChangedInOutlook;
            record->SetHash(0);
        }
        record->SetChanged(true);
    }
    if (!records) return;
    kind.Store().SaveChanges();
    TKindTransaction transaction(kind.DB());
    kind.StoreLists(true);
    records->Store(false, true);
    transaction.Commit();
}
