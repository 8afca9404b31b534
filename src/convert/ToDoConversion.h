// To-dos between the PIM database and Outlook tasks: start and due dates
// (whole days), title, description, priority, completion and status,
// reminder, private flag, category and the recurrence rule. Updating an
// Outlook task writes only what the conversion owns.
#pragma once

#include <QByteArray>
#include <QString>

#include "DateTime.h"
#include "OrvaLink.h"
#include "mapi/MapiInterfaces.h"

class TMsgStore;
class TToDo;
class TCategoryList;

// Opens the Outlook task `entryID` in `folder` and fills `toDo`; the first
// category is looked up in `categories` (added when new).
void ReadToDo(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TToDo& toDo,
              TCategoryList& categories);

// Writes `toDo` into the Outlook task `entryID`, or into a new one of
// `folder` when `entryID` is empty, in one save. Returns the entry ID string
// of the item written.
QString WriteToDo(TToDo& toDo, TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);

// What a new Outlook task is paired by: start and due date, subject, and
// the link it carries when we wrote it.
struct TToDoPairing {
    TDateTime StartTime = 0, DueDate = 0;
    QString Title;
    TOrvaLink Link;
};
TToDoPairing ReadToDoPairing(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);

// Everything a to-do carries to Outlook, as one comparable text: equal for a
// PIM to-do and an Outlook task exactly when writing the one into the other
// would change nothing that travels.
QString ToDoContent(TToDo& toDo);
QString OutlookToDoContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);
