// The per-kind synchronisation, written once for every item kind: pairs the
// PIM items of one kind with the items of one Outlook folder through the
// synchronisation records, decides per pair from the modification times
// what changed since the previous run and carries creations, changes and
// deletions over. A kind plugs in with a TSyncKind: its item list, how a new
// Outlook item is paired with a new PIM item, and its conversions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "ItemId.h"
#include "OrvaItem.h"
#include "OrvaLink.h"
#include "OutlookTypes.h"
#include "SyncItems.h"
#include "mapi/MapiPtr.h"

class TDB;
class TMsgStore;

// An Outlook item counts as changed when its modification time is later than
// the record's by more than this (days; 10 seconds).
inline constexpr double kOutlookChangeTolerance = 10.0 / 86400.0;

// An Outlook modification time ahead of the machine's clock (the item was
// changed where the clock runs ahead) would count as changed in every run
// until the clock caught up. A record that took in such a time keeps it in
// its Hash column, as whole seconds since 2000-01-01 (0: none kept; times
// up to 2068 fit), and the item counts as unchanged while it shows that time.
int32_t OutlookTimeStamp(TDateTime outlookTime, TDateTime now);
// Whether the Outlook item changed since the record was written.
bool OutlookChangedSince(TDateTime outlookTime, TDateTime recordTime, int32_t stamp);

// What a kind did in one run.
struct TKindCounts {
    int CreatedInPIM = 0;
    int ChangedInPIM = 0;
    int DeletedInPIM = 0;
    int CreatedInOutlook = 0;
    int ChangedInOutlook = 0;
    int DeletedInOutlook = 0;
    int Linked = 0;     // new on both sides and paired: by our link or equal compare properties
    int Conflicts = 0;  // rows added to the change list

    int Total() const {
        return CreatedInPIM + ChangedInPIM + DeletedInPIM + CreatedInOutlook + ChangedInOutlook +
               DeletedInOutlook + Linked + Conflicts;
    }
};

// What pairs a new Outlook item with a new PIM item (see TSyncKind).
struct TPairingInfo {
    TOrvaLink Link;    // the link it carries, if any
    QStringList Keys;  // compare keys of the PIM items it may equal
    std::function<bool(TOrvaItem& item)> Matches;
};

// Which way a run carries changes (the settings file keeps the number).
enum TSyncMode : int {
    smTwoWay = 0,
    smToOutlook = 1,  // Outlook follows the PIM database
    smToPIM = 2,      // the PIM database follows Outlook
};

// How a run synchronises (the settings of the run).
struct TSyncOptions {
    TSyncMode SyncMode = smTwoWay;
    bool DeleteItems = true;
    bool ConflictReplace = false;  // both sides changed: the newer side wins instead of a row
};

class TSyncKind {
public:
    // `folder` gets a reference of its own; `folderIDStr` is its entry ID
    // string, which selects the records.
    TSyncKind(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr);
    virtual ~TSyncKind();
    TSyncKind(const TSyncKind&) = delete;
    TSyncKind& operator=(const TSyncKind&) = delete;

    TDB& DB() const { return FDB; }
    TMsgStore& Store() const { return FStore; }
    IMAPIFolder* Folder() const { return FFolder.Get(); }
    const QString& FolderIDStr() const { return FFolderIDStr; }

    // --- what the kind is -------------------------------------------------
    virtual TItemType PIMKind() const = 0;
    // Language text shown while the kind runs.
    virtual int StatusTextNumber() const = 0;
    // The Outlook items loaded from the folder.
    virtual TOutlookItemType OutlookItemType() const = 0;
    // Whether the pass over the Outlook items skips items of other types
    // (for folders whose summaries may hold other kinds).
    virtual bool CheckOutlookType() const { return false; }
    // The kind's PIM items read so far (see LoadSummaries).
    virtual TOrvaItemList& Items() = 0;
    // The PIM items taking part, as summaries: what a run compares before it
    // reads an item whole, so that a run with few changes reads few items.
    // By default those of Items(), for a kind that loads its items whole.
    virtual std::vector<TItemSummary> LoadSummaries();
    // Reads the PIM items of these ids (of LoadSummaries) into Items(), those
    // not there yet; an item gone since is skipped. By default nothing: the
    // kind's items are all loaded.
    virtual void LoadItems(const std::vector<int64_t>& ids) { (void)ids; }

    // --- what the kind does -----------------------------------------------
    // A new PIM item, added to Items().
    virtual TOrvaItem* AddNewItem() = 0;
    // Reads the Outlook item into the PIM item.
    virtual void ReadItem(const QByteArray& entryID, TOrvaItem& item) = 0;
    // Writes the PIM item into the Outlook item, or as a new item of the
    // folder when entryID is empty; returns the Outlook item's entry ID string.
    virtual QString WriteItem(TOrvaItem& item, const QByteArray& entryID) = 0;
    // Pairing a new Outlook item with a new PIM item. An Outlook item that
    // carries our link to a new PIM item of this database is that item's
    // pair. Otherwise items pair by their compare properties, and only
    // one to one: where several share them, those of equal content first,
    // then the others in the order of their ids (PIM) and entry IDs
    // (Outlook); those left over on either side count as new.
    //
    // The compare key of a PIM item: items whose compare properties are
    // equal have equal keys (the engine looks them up by it).
    virtual QString CompareKey(TOrvaItem& item) = 0;
    // Reads what pairs the Outlook item: its link, the compare keys to look
    // up and whether a PIM item's compare properties equal its own.
    virtual TPairingInfo ReadPairingInfo(const QByteArray& entryID) = 0;
    // Everything the kind carries to Outlook, as comparable text: equal for a
    // PIM item and an Outlook item exactly when writing one into the other
    // would change nothing that travels.
    virtual QString ContentKey(TOrvaItem& item) = 0;
    virtual QString OutlookContentKey(const QByteArray& entryID) = 0;
    // Deletes the PIM item to the trash within the running transaction and
    // takes it off Items().
    virtual void DeleteItem(TOrvaItem& item);
    // Stores the kind's lists (the PIM items and what goes with them).
    virtual void StoreLists(bool inTransaction) = 0;
    // Stores these items of Items(), new in this run, within the running
    // transaction, then takes them off Items() and frees them: a run that
    // takes in many items holds few at a time.
    virtual void StoreNewItems(const std::vector<TOrvaItem*>& items);
    // Reads ahead what writing these items to Outlook needs, for many at a
    // time (a kind that reads parts of its items lazily reads them here).
    virtual void PrepareItems(const std::vector<TOrvaItem*>& items) { (void)items; }
    // When the PIM item last changed as the run sees it: its LastChanged, or
    // later where a kind's items also change through others (a contact
    // through its groups). A pair that changed only through others and holds
    // the same on both sides is recorded anew, not written.
    virtual TDateTime PIMChangeTime(const TOrvaItem& item) { return item.LastChanged(); }
    // Makes the PIM item complete for the change list, which shows its full
    // text (a kind that reads parts of its items lazily reads them here).
    virtual void PrepareConflict(TOrvaItem& item) { (void)item; }
    // The short and full texts of the Outlook item, as the change list shows
    // them; by default those of a temporary PIM item read from it.
    virtual void OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText);

    TKindCounts Counts;

protected:
    // Reads the items of these ids that Items() does not hold yet, of the
    // kind's `total` items: many by onePass (a pass over all of them), a few
    // each by its key, as a pass costs about as much as keyed reads of every
    // eighth item.
    void LoadMissingItems(const std::vector<int64_t>& ids, size_t total,
                          const std::function<void()>& onePass);

private:
    TDB& FDB;
    TMsgStore& FStore;
    TMapiPtr<IMAPIFolder> FFolder;
    QString FFolderIDStr;
};

// What becomes of a linked pair, from which sides changed since the pair was
// last recorded: both changed in two-way mode is a conflict, listed for the
// user or (conflictReplace) won by the newer side; otherwise the changed
// side is carried over, and a one-way mode carries its own direction
// whatever changed.
enum TPairAction { paNothing, paToOutlook, paToPIM, paConflict };
TPairAction DecideLinkedPair(TSyncMode mode, bool outlookChanged, bool pimChanged,
                             bool conflictReplace, bool pimNewer);

// One kind's run, in these steps: load the Outlook summaries and the
// records; settle the pairs of which one side is gone; collect the PIM
// items without a record; pair the new Outlook items with them; carry the
// Outlook items over (new ones taken in, linked ones by DecideLinkedPair);
// write the PIM items still new to Outlook; store. Commits its database transaction and stores its
// records; when cancelled (checked after loading and after every record, Outlook item and new item)
// it commits nothing, stores no records and returns. Changes already made in Outlook stay. Errors
// propagate.
void SyncKind(TSyncKind& kind, const TSyncOptions& options, TSyncChangeList& changeList);

// Carries out the confirmed rows of the kind (Direction 0 or 1), then stores
// the kind's lists and the records of the rows done in one transaction. A
// row whose record is no longer there is skipped.
void ApplyKind(TSyncKind& kind, TSyncChangeList& changeList);
