// Times between the system's local date-time values (days since
// 1899-12-30, local time) and the UTC FILETIME values MAPI stores.
#pragma once

#include "DateTime.h"
#include "mapi/MapiDefs.h"

// Minutes to add to UTC to get local time at `time`, from the system's
// time-zone database (TZ). The wall-clock value is evaluated as given,
// whether it is meant as UTC or local; no correction is made for that.
int LocalOffsetMinutes(TDateTime time);

// 0 stays 0.
TDateTime ShiftToLocal(TDateTime time);
TDateTime ShiftToUTC(TDateTime time);

// Calendar conversion only, no zone shift.
FILETIME DateTimeToFileTime(TDateTime time);
TDateTime FileTimeToDateTime(const FILETIME& fileTime);

// A stored UTC time as local time. A year above 3000 (Outlook's "no date"
// 4501-01-01 and the like) gives 0.
TDateTime FileTimeToLocal(const FILETIME& fileTime);
