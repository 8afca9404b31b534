/*
 * Runs the account-1 notes through the generic per-kind synchronisation, turning each callback of
 * TSyncKind into work on FNotes and the Outlook notes folder. Load resets the state. LoadSummaries
 * and LoadItems fetch notes only when the run asks for them. ReadItem, WriteItem and the content
 * keys convert through the note conversion functions. FTabsLoaded is the shared state: EnsureTabs,
 * PrepareItems and AddNewItem add an id to it, and WriteItem and StoreNewItems remove it again, so
 * tabs are read from the database only when a note has none in memory. Pairing uses whole-second
 * creation keys, and SameCreationTime makes the final match.
 */
#include "NoteSync.h"

#include <cmath>

#include "NoteConversion.h"

// One millisecond in days.
constexpr double kOneMs = 1.0 / 86400000.0;

// TDateTime counts days, so kOneMs is one millisecond in those units. The test is strict: times
// 0.4 ms apart match, but times exactly 1 ms apart do not.
bool SameCreationTime(TDateTime a, TDateTime b) {
    return std::fabs(a - b) < kOneMs;
}

TNoteSync::TNoteSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr)
    : TSyncKind(db, store, folder, folderIDStr), FNotes(&db) {}

namespace {

// The account whose notes take part.
constexpr int32_t kNoteAccount = 1;

}  // namespace

void TNoteSync::Load() {
    FTabsLoaded.clear();
    FNotes.Clear();
    FNotes.SetDefaultidAccount(kNoteAccount);
}

// The count is remembered because LoadItems passes it on to LoadMissingItems.
std::vector<TItemSummary> TNoteSync::LoadSummaries() {
    std::vector<TItemSummary> summaries = FNotes.LoadAccountSummaries(kNoteAccount);
    FSummaryCount = summaries.size();
    return summaries;
}

void TNoteSync::LoadItems(const std::vector<int64_t>& ids) {
    // The lambda loads the requested ids of account 1 in one call, and LoadMissingItems decides
    // whether to run it.
    LoadMissingItems(ids, FSummaryCount, [&] { FNotes.LoadAccountNotes(kNoteAccount, ids); });
}

void TNoteSync::EnsureTabs(TNote& note) {
    // insert returns false for an id already present, so a note's tabs are read at most once until
    // WriteItem or StoreNewItems erases its id. A new, unstored note is marked here but nothing is
    // read for it.
    if (!FTabsLoaded.insert(note.idItem()).second) return;
    // Only the plain text travels; the formatted text is not needed.
    if (note.IsStored()) note.LoadTabs(false);
}

void TNoteSync::PrepareItems(const std::vector<TOrvaItem*>& items) {
    std::vector<TNote*> notes;
    for (TOrvaItem* item : items) {
        auto* note = static_cast<TNote*>(item);
        // Only stored notes whose tabs are not yet in memory are collected. The whole batch is
        // then read by one LoadTabsOf call instead of one read per note, and the ids are marked
        // only after that read.
        if (!FTabsLoaded.contains(note->idItem()) && note->IsStored()) notes.push_back(note);
    }
    FNotes.LoadTabsOf(notes, false);
    for (const TNote* note : notes) FTabsLoaded.insert(note->idItem());
}

TOrvaItem* TNoteSync::AddNewItem() {
    TNote* note = FNotes.AddNew();
    // A new note is marked at once, so EnsureTabs never tries to read tabs that a note without a
    // row cannot have.
    FTabsLoaded.insert(note->idItem());
    return note;
}

void TNoteSync::ReadItem(const QByteArray& entryID, TOrvaItem& item) {
    TNote& note = static_cast<TNote&>(item);
    EnsureTabs(note);
    ReadNote(Store(), Folder(), entryID, note);
}

QString TNoteSync::WriteItem(TOrvaItem& item, const QByteArray& entryID) {
    TNote& note = static_cast<TNote&>(item);
    EnsureTabs(note);
    const QString id = WriteNote(note, Store(), Folder(), entryID);
    // Read again from the database when needed.
    if (!note.NeedsStore() && note.IsStored()) {
        note.ReleaseTabs();
        FTabsLoaded.erase(note.idItem());
    }
    return id;
}

namespace {

// The compare key of a creation time: its whole second. A time within the
// tolerance of a second's border may equal times of the neighbouring second,
// so an Outlook note looks up the keys of both ends of its tolerance.
QString CreationKey(TDateTime created) {
    // Days times 86400 gives seconds, and floor rounds toward the earlier second even for negative
    // times, so every time in one second gets the same key.
    return QString::number(static_cast<int64_t>(std::floor(created * 86400.0)));
}

}  // namespace

QString TNoteSync::CompareKey(TOrvaItem& item) {
    return CreationKey(item.Created());
}

TPairingInfo TNoteSync::ReadPairingInfo(const QByteArray& entryID) {
    const TNotePairing note = ReadNotePairing(Store(), Folder(), entryID);
    TPairingInfo pairing;
    pairing.Link = note.Link;
    // Example: created at second 10.0004 gives keys "9" (from 9.9994) and "10" (from 10.0014).
    // Created at 10.5 gives "10" at both ends, so only one key is added.
    pairing.Keys << CreationKey(note.Created - kOneMs);
    if (CreationKey(note.Created + kOneMs) != pairing.Keys.front())
        pairing.Keys << CreationKey(note.Created + kOneMs);
    const TDateTime created = note.Created;
    // The creation time is captured by value, because the closure is called after this function
    // has returned.
    pairing.Matches = [created](TOrvaItem& item) {
        return SameCreationTime(item.Created(), created);
    };
    return pairing;
}

QString TNoteSync::ContentKey(TOrvaItem& item) {
    TNote& note = static_cast<TNote&>(item);
    EnsureTabs(note);
    return NoteContent(note);
}

QString TNoteSync::OutlookContentKey(const QByteArray& entryID) {
    return OutlookNoteContent(Store(), Folder(), entryID);
}

void TNoteSync::StoreLists(bool inTransaction) {
    FNotes.Store(inTransaction);
}

void TNoteSync::StoreNewItems(const std::vector<TOrvaItem*>& items) {
    for (TOrvaItem* item : items) {
        auto* note = static_cast<TNote*>(item);
        // Each new note is stored together with its tabs before it is extracted from FNotes. Its
        // id is dropped because the tabs it loaded no longer belong to a note in the list.
        note->StoreWithTabs();
        FTabsLoaded.erase(note->idItem());
        FNotes.Extract(note);
    }
}

void SyncNotes(TNoteSync& notes, const TSyncOptions& options, TSyncChangeList& changeList) {
    SyncKind(notes, options, changeList);
}

void ApplyNotes(TNoteSync& notes, TSyncChangeList& changeList) {
    ApplyKind(notes, changeList);
}
