// Appointments between the PIM database and Outlook: times, all-day flag,
// title, description, location, priority, reminder, private flag, category
// and the recurrence rule of a series. Writing a new item marks it busy;
// updating one writes only what the conversion owns, so attendees, busy
// status, time zone and the exceptions of an Outlook series stay as they
// were unless the rule itself changed.
#pragma once

#include <QByteArray>
#include <QString>

#include "DateTime.h"
#include "OrvaLink.h"
#include "mapi/MapiInterfaces.h"

class TMsgStore;
class TTask;
class TCategoryList;

// Opens the Outlook appointment `entryID` in `folder` and fills `task`; the
// first category is looked up in `categories` (added when new). A series'
// rule goes to the task's RepeatInfo and, with `storeRule`, is stored at
// once (inside the write transaction of channel 1 when one is open), which
// writes the series' occurrences as copies of what was read; an Outlook
// item that is no series makes a PIM series a single appointment again. A
// pattern that does not read leaves the PIM recurrence as it was (a new
// appointment single). Without `storeRule` (a task made only to show the
// Outlook item) nothing goes to the database.
void ReadAppointment(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TTask& task,
                     TCategoryList& categories, bool storeRule = true);

// Writes `task` (a single appointment or a series master) into the Outlook
// appointment `entryID`, or into a new one of `folder` when `entryID` is
// empty, in one save. Returns the entry ID string of the item written.
QString WriteAppointment(TTask& task, TMsgStore& store, IMAPIFolder* folder,
                         const QByteArray& entryID);

// What a new Outlook appointment is paired by: start, end (local times),
// subject (as a PIM title keeps it: control characters as blanks), and the
// link it carries when we wrote it.
struct TAppointmentPairing {
    TDateTime StartTime = 0, EndTime = 0;
    QString Title;
    TOrvaLink Link;
};
TAppointmentPairing ReadAppointmentPairing(TMsgStore& store, IMAPIFolder* folder,
                                           const QByteArray& entryID);

// Everything an appointment carries to Outlook, as one comparable text:
// equal for a PIM appointment and an Outlook appointment exactly when
// writing the one into the other would change nothing that travels.
QString AppointmentContent(TTask& task);
QString OutlookAppointmentContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);
