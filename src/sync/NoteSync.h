// Notes in the per-kind synchronisation: the account-1 notes with their
// tabs against the Outlook notes folder. A new Outlook note is the copy of a
// new PIM note created at the same moment (when it carries no link).
#pragma once

#include <unordered_set>

#include "KindSync.h"
#include "Note.h"

// PIM and Outlook creation times less than a millisecond apart are the same
// moment: Outlook times are carried in whole milliseconds while the PIM
// database keeps 100 us, and the local/UTC shift adds rounding, so a note and
// its copy differ by up to half a millisecond.
bool SameCreationTime(TDateTime a, TDateTime b);

class TNoteSync : public TSyncKind {
public:
    TNoteSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr);

    // Starts over with the live notes of account 1. The run compares their
    // summaries and reads a note whole only when it converts it or its
    // pair; its tabs are read when it is first converted, so a run that
    // converts few notes reads few notes and tabs, and let go once it was
    // written to Outlook unchanged, so that a run holds few tabs at a time.
    void Load();
    TNoteList& Notes() { return FNotes; }

    TItemType PIMKind() const override { return itNote; }
    int StatusTextNumber() const override { return 1031; }
    TOutlookItemType OutlookItemType() const override { return TOutlookItemType::itNote; }
    TOrvaItemList& Items() override { return FNotes; }
    std::vector<TItemSummary> LoadSummaries() override;
    void LoadItems(const std::vector<int64_t>& ids) override;

    TOrvaItem* AddNewItem() override;
    void ReadItem(const QByteArray& entryID, TOrvaItem& item) override;
    QString WriteItem(TOrvaItem& item, const QByteArray& entryID) override;
    QString CompareKey(TOrvaItem& item) override;
    TPairingInfo ReadPairingInfo(const QByteArray& entryID) override;
    QString ContentKey(TOrvaItem& item) override;
    QString OutlookContentKey(const QByteArray& entryID) override;
    void StoreLists(bool inTransaction) override;
    void StoreNewItems(const std::vector<TOrvaItem*>& items) override;
    void PrepareItems(const std::vector<TOrvaItem*>& items) override;
    void PrepareConflict(TOrvaItem& item) override { EnsureTabs(static_cast<TNote&>(item)); }

private:
    // Reads the note's stored tabs once (new notes have none).
    void EnsureTabs(TNote& note);

    TNoteList FNotes;
    // The ids of the notes whose tabs were read (or that are new): by id, as
    // a note read later may take the place of one let go.
    std::unordered_set<int64_t> FTabsLoaded;
    size_t FSummaryCount = 0;  // of the last LoadSummaries
};

// The note kind's run and the application of its confirmed change-list rows
// (the caller stores the notes afterwards).
void SyncNotes(TNoteSync& notes, const TSyncOptions& options, TSyncChangeList& changeList);
void ApplyNotes(TNoteSync& notes, TSyncChangeList& changeList);
