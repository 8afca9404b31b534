#include "NoteSync.h"

// clang-format off
#include "OutlookKinds.h"  // before OutlookTypes.h and ItemId.h
// clang-format on

#include <cmath>

#include "NoteConversion.h"

bool SameCreationTime(TDateTime a, TDateTime b) {
    constexpr double kOneMs = 1.0 / 86400000.0;  // in days
    return std::fabs(a - b) < kOneMs;
}

TNoteSync::TNoteSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr)
    : TSyncKind(db, store, folder, folderIDStr), FNotes(&db) {}

void TNoteSync::Load() {
    FTabsLoaded.clear();
    FNotes.LoadAccount(1);
}

void TNoteSync::EnsureTabs(TNote& note) {
    if (!FTabsLoaded.insert(&note).second) return;
    // Only the plain text travels; the formatted text is not needed.
    if (note.IsStored()) note.LoadTabs(false);
}

TOrvaItem* TNoteSync::AddNewItem() {
    TNote* note = FNotes.AddNew();
    FTabsLoaded.insert(note);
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
    return WriteNote(note, Store(), Folder(), entryID);
}

std::function<bool(TOrvaItem& item)> TNoteSync::ReadCompareInfo(const QByteArray& entryID) {
    const TDateTime created = ReadCreationTime(Folder(), entryID);
    return [created](TOrvaItem& item) { return SameCreationTime(item.Created(), created); };
}

void TNoteSync::StoreLists(bool inTransaction) {
    FNotes.Store(inTransaction);
}

void SyncNotes(TNoteSync& notes, const TSyncOptions& options, TSyncChangeList& changeList) {
    SyncKind(notes, options, changeList);
}

void ApplyNotes(TNoteSync& notes, TSyncChangeList& changeList) {
    ApplyKind(notes, changeList);
}
