/*
 * Converts between TDateTime day counts and FILETIME ticks by way of Unix milliseconds, and shifts
 * values between UTC and local time. The shifts use the C library's zone rules through mktime and
 * localtime_r.
 */
#include "MAPITime.h"

#include <ctime>

namespace {

// FILETIME counts 100 ns from 1601-01-01; Unix time starts 11644473600 s later.
constexpr int64_t kFileTimeUnixOffsetMs = 11644473600000LL;
// FILETIME ticks per millisecond.
constexpr int64_t kTicksPerMs = 10000;

}  // namespace

int LocalOffsetMinutes(TDateTime time) {
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(time, year, month, day, hour, minute, second, msec);
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // let the zone rules decide
    // -1 is also the valid moment 1969-12-31 23:59:59 UTC; either way the
    // offset of that moment is a sound answer.
    std::time_t moment = std::mktime(&fields);
    std::tm local{};
    if (!localtime_r(&moment, &local)) return 0;
    // tm_gmtoff is in seconds east of UTC, so 7200 gives 120 minutes.
    return static_cast<int>(local.tm_gmtoff / 60);
}

TDateTime ShiftToLocal(TDateTime time) {
    if (time == 0) return 0;
    // Minutes divided by 1440 give a fraction of a day: 120 minutes add about 0.0833 days.
    return time + LocalOffsetMinutes(time) / 1440.0;
}

TDateTime ShiftToUTC(TDateTime time) {
    return time - LocalOffsetMinutes(time) / 1440.0;
}

FILETIME DateTimeToFileTime(TDateTime time) {
    const uint64_t ticks =
        static_cast<uint64_t>(DateTimeToUnixMs(time) + kFileTimeUnixOffsetMs) * kTicksPerMs;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

TDateTime FileTimeToDateTime(const FILETIME& fileTime) {
    const uint64_t ticks =
        (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    // The integer division drops any part of a millisecond.
    return UnixMsToDateTime(static_cast<int64_t>(ticks / kTicksPerMs) - kFileTimeUnixOffsetMs);
}

TDateTime FileTimeToLocal(const FILETIME& fileTime) {
    const TDateTime time = FileTimeToDateTime(fileTime);
    int year, month, day;
    DecodeDate(time, year, month, day);
    if (year > 3000) return 0;
    return ShiftToLocal(time);
}
