// Notes between the PIM database and Outlook: an Outlook note
// ("IPM.StickyNote") is one text whose first line is its title; a PIM note
// has a title and tabs. The title and the first tab travel; other tabs,
// formatting and colours stay in the PIM database.
#pragma once

#include <QByteArray>
#include <QString>

#include "DateTime.h"
#include "OrvaLink.h"
#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"

class TMsgStore;
class TNote;

// Longest Outlook note body written, in UTF-16 characters.
inline constexpr int kMaxNoteBody = 65536;

// Opens the Outlook note `entryID` in `folder` and fills `note`: Created,
// the title (the body's first line) and the first tab's text (the rest after
// the line break; a tab is added when the note has none), and the private
// status.
void ReadNote(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TNote& note);

// Writes `note` into the Outlook note `entryID`, or into a new note of
// `folder` when `entryID` is empty, in one save. Returns the entry ID string
// of the note written.
QString WriteNote(TNote& note, TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);

// What a new Outlook note is paired by: its PR_CREATION_TIME (local time, 0
// when absent) and the link it carries when we wrote it.
struct TNotePairing {
    TDateTime Created = 0;
    TOrvaLink Link;
};
TNotePairing ReadNotePairing(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);

// Everything a note carries to Outlook besides its creation time, in one
// text: equal for a PIM note and an Outlook note exactly when writing the
// one into the other would change nothing that travels.
QString NoteContent(TNote& note);
QString OutlookNoteContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);
