#include "OutlookKinds.h"  // first: before OutlookTypes.h and ItemId.h

#include "NoteSync.h"

#include <cmath>

#include "NoteConversion.h"

bool SameCreationTime(TDateTime a, TDateTime b) {
    constexpr double kOneMs = 1.0 / 86400000.0;  // in days
    return std::fabs(a - b) < kOneMs;
}

TNoteSync::TNoteSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr)
    : TSyncKind(db, store, folder, folderIDStr), FNotes(&db) {}

void TNoteSync::Load() {
    FNotes.LoadAccount(1);
    // Only the plain text travels; the formatted text is not needed.
    FNotes.LoadTabs(false);
}

TOrvaItem* TNoteSync::AddNewItem() {
    return FNotes.AddNew();
}

void TNoteSync::ReadItem(const QByteArray& entryID, TOrvaItem& item) {
    ReadNote(Store(), Folder(), entryID, static_cast<TNote&>(item));
}

QString TNoteSync::WriteItem(TOrvaItem& item, const QByteArray& entryID) {
    return WriteNote(static_cast<TNote&>(item), Store(), Folder(), entryID);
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
