// The machine's time zone as Outlook keeps it beside a recurring
// appointment. The zone is the one libc's localtime uses (the TZ variable
// or the system setting), the same rules every local time of this program
// is converted with.
//
// TZREG, 48 bytes, little-endian (PidLidTimeZoneStruct):
//    0 i32 lBias            UTC = local time + lBias (minutes)
//    4 i32 lStandardBias    added to lBias in standard time (0)
//    8 i32 lDaylightBias    added to lBias in daylight-saving time
//   12 u16 wStandardYear    0
//   14 SYSTEMTIME stStandardDate   when daylight-saving time ends
//   30 u16 wDaylightYear    0
//   32 SYSTEMTIME stDaylightDate   when it begins
// SYSTEMTIME, 16 bytes: u16 wYear (0: every year), wMonth, wDayOfWeek
// (0 Sunday), wDay (the n-th such weekday of the month, 5 = the last),
// wHour, wMinute, wSecond, wMilliseconds; the time is the local time in
// force before the change. A zone without daylight saving has both dates 0.
//
// TZDEFINITION:
//    0 u8  major version 2, u8 minor version 1
//    2 u16 cbHeader          bytes from here to the first rule
//    4 u16 reserved          2
//    6 u16 cchKeyName, then the key name in UTF-16 without terminator
//      u16 cRules, then the rules
// TZRULE, 66 bytes:
//    0 u8  major version 2, u8 minor version 1
//    2 u16 reserved          62, the bytes of the rule after this field
//    4 u16 flags             1: the rule of the series' TZREG, 2: in force
//    6 u16 wYear             first year the rule holds
//    8 14 bytes zero
//   22 i32 lBias, i32 lStandardBias, i32 lDaylightBias
//   34 SYSTEMTIME stStandardDate, SYSTEMTIME stDaylightDate
#include "TimeZoneDefinition.h"

#include <QFileInfo>
#include <QTimeZone>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint16_t kRuleRecurCurrent = 0x0001;
constexpr uint16_t kRuleEffective = 0x0002;

// A change of the zone's offset: the moment (UTC seconds) and the local
// time in force just before it.
struct TTransition {
    bool Found = false;
    std::tm LocalBefore{};
};

struct TZoneYear {
    int StandardOffset = 0;  // seconds east of UTC
    int DaylightOffset = 0;
    TTransition ToDaylight;
    TTransition ToStandard;
};

bool LocalAt(std::time_t moment, std::tm& out) {
    return localtime_r(&moment, &out) != nullptr;
}

// The first second after `from` (whose daylight flag is `dst`) at which
// the flag differs, knowing it differs at `to`.
std::time_t FindChange(std::time_t from, std::time_t to, int dst) {
    while (to - from > 1) {
        const std::time_t middle = from + (to - from) / 2;
        std::tm local{};
        LocalAt(middle, local);
        if ((local.tm_isdst > 0) == (dst > 0))
            from = middle;
        else
            to = middle;
    }
    return to;
}

std::time_t UtcMidnight(int year) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
    return timegm(&fields);
}

// Scans the year day by day for the changes between standard and
// daylight-saving time, then narrows each down to the second.
TZoneYear ScanYear(int year) {
    TZoneYear zone;
    // Local years start up to 14 hours before or after the UTC ones.
    const std::time_t first = UtcMidnight(year) - 14 * 3600;
    const std::time_t last = UtcMidnight(year + 1) + 14 * 3600;
    std::tm previous{};
    LocalAt(first, previous);
    bool haveStandard = false, haveDaylight = false;
    std::time_t at = first;
    while (at < last) {
        std::tm local{};
        const std::time_t next = std::min<std::time_t>(at + 86400, last);
        LocalAt(next, local);
        if ((local.tm_isdst > 0) != (previous.tm_isdst > 0)) {
            const std::time_t change = FindChange(at, next, previous.tm_isdst);
            std::tm before{}, after{};
            LocalAt(change - 1, before);
            LocalAt(change, after);
            // The local time of the change, read on the clock before it.
            const std::time_t wall = change + before.tm_gmtoff;
            std::tm wallFields{};
            gmtime_r(&wall, &wallFields);
            if (wallFields.tm_year + 1900 == year) {
                TTransition& transition = after.tm_isdst > 0 ? zone.ToDaylight : zone.ToStandard;
                if (!transition.Found) {
                    transition.Found = true;
                    transition.LocalBefore = wallFields;
                }
            }
        }
        if (local.tm_isdst > 0 && !haveDaylight) {
            zone.DaylightOffset = int(local.tm_gmtoff);
            haveDaylight = true;
        }
        if (local.tm_isdst <= 0) {
            // The offset in force at the end of the year wins: a zone that
            // changed its standard time keeps the new one.
            zone.StandardOffset = int(local.tm_gmtoff);
            haveStandard = true;
        }
        previous = local;
        at = next;
    }
    if (!haveStandard) {
        // Daylight saving all year: read it as the standard time.
        zone.StandardOffset = zone.DaylightOffset;
    }
    if (!zone.ToDaylight.Found || !zone.ToStandard.Found) {
        zone.ToDaylight = {};
        zone.ToStandard = {};
        zone.DaylightOffset = zone.StandardOffset;
    }
    return zone;
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

void PutU16(QByteArray& out, uint16_t value) {
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

void PutI32(QByteArray& out, int32_t value) {
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A yearly rule's SYSTEMTIME: the n-th weekday of the month, 5 when it is
// the month's last such weekday.
void PutRuleDate(QByteArray& out, const TTransition& transition) {
    if (!transition.Found) {
        out.append(16, '\0');
        return;
    }
    const std::tm& t = transition.LocalBefore;
    const int year = t.tm_year + 1900;
    const int month = t.tm_mon + 1;
    const int week = t.tm_mday + 7 > MonthLength(year, month) ? 5 : (t.tm_mday - 1) / 7 + 1;
    PutU16(out, 0);  // every year
    PutU16(out, uint16_t(month));
    PutU16(out, uint16_t(t.tm_wday));
    PutU16(out, uint16_t(week));
    PutU16(out, uint16_t(t.tm_hour));
    PutU16(out, uint16_t(t.tm_min));
    PutU16(out, uint16_t(t.tm_sec));
    PutU16(out, 0);
}

// lBias, lStandardBias, lDaylightBias and the two dates, in the order
// both structures share after their own leading fields.
struct TBiases {
    int32_t Bias;
    int32_t StandardBias;
    int32_t DaylightBias;
};

TBiases BiasesOf(const TZoneYear& zone) {
    return {-zone.StandardOffset / 60, 0, -(zone.DaylightOffset - zone.StandardOffset) / 60};
}

// The zone's name as the TZ variable or the system gives it.
QString ZoneId() {
    const char* tz = std::getenv("TZ");
    if (tz && *tz) {
        QString id = QString::fromLocal8Bit(tz);
        if (id.startsWith(QLatin1Char(':'))) id.remove(0, 1);
        // A path into the zone database names the zone by its tail.
        const int at = id.indexOf(QLatin1String("zoneinfo/"));
        if (at >= 0) id = id.mid(at + 9);
        if (!id.isEmpty()) return id;
    }
    const QByteArray system = QTimeZone::systemTimeZoneId();
    return system.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(system);
}

QString OffsetText(int seconds) {
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("(UTC%1%2:%3)")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

TOutlookTimeZone MachineTimeZone(int year) {
    // The rule's year is a u16; the zone database has nothing to say
    // outside these years anyway.
    year = std::clamp(year, 1601, 9999);
    // localtime_r does not look at TZ again by itself.
    tzset();
    const TZoneYear zone = ScanYear(year);
    const TBiases biases = BiasesOf(zone);

    TOutlookTimeZone result;
    QByteArray& tzreg = result.TimeZoneStruct;
    PutI32(tzreg, biases.Bias);
    PutI32(tzreg, biases.StandardBias);
    PutI32(tzreg, biases.DaylightBias);
    PutU16(tzreg, 0);
    PutRuleDate(tzreg, zone.ToStandard);
    PutU16(tzreg, 0);
    PutRuleDate(tzreg, zone.ToDaylight);

    const QString id = ZoneId();
    QString keyName = id;
    const QByteArray windowsId = QTimeZone::ianaIdToWindowsId(id.toUtf8());
    if (!windowsId.isEmpty()) keyName = QString::fromUtf8(windowsId);
    // The key name is counted in 16-bit units; keep it within reason.
    keyName.truncate(260);

    QByteArray& definition = result.Definition;
    definition.append(char(2));
    definition.append(char(1));
    PutU16(definition, uint16_t(6 + 2 * keyName.size()));
    PutU16(definition, 2);
    PutU16(definition, uint16_t(keyName.size()));
    for (QChar c : keyName) PutU16(definition, c.unicode());
    PutU16(definition, 1);  // one rule
    definition.append(char(2));
    definition.append(char(1));
    PutU16(definition, 62);
    PutU16(definition, kRuleRecurCurrent | kRuleEffective);
    PutU16(definition, uint16_t(year));
    definition.append(14, '\0');
    PutI32(definition, biases.Bias);
    PutI32(definition, biases.StandardBias);
    PutI32(definition, biases.DaylightBias);
    PutRuleDate(definition, zone.ToStandard);
    PutRuleDate(definition, zone.ToDaylight);

    result.Description = OffsetText(zone.StandardOffset) + QLatin1Char(' ') + id;
    return result;
}
