// The machine's time zone in the forms Outlook keeps beside a recurring
// appointment, so that a series stays at its local time of day across
// daylight-saving changes: PidLidTimeZoneStruct (the 48-byte TZREG
// structure), PidLidAppointmentTimeZoneDefinitionRecur and ...StartDisplay
// (the TZDEFINITION structure) and PidLidTimeZoneDescription.
#pragma once

#include <QByteArray>
#include <QString>

struct TOutlookTimeZone {
    QByteArray TimeZoneStruct;
    QByteArray Definition;
    QString Description;
};

// The zone the machine's local times are in (the zone rules the date
// conversions use), with the rule in force in `year`.
TOutlookTimeZone MachineTimeZone(int year);
