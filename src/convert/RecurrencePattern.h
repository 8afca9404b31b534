// Recurrence of Outlook appointments and tasks: the binary recurrence
// pattern Outlook keeps in npAppRecurrenceState / npTaskRecurrenceState,
// an intermediate pattern record, and the mappings between that record and
// the PIM rule (TRepeatInfo).
//
// Writing always gives a 94-byte value without exceptions. Reading takes
// the rule, the series dates with the times of day of an appointment's
// value, and on request the dates of its deleted and changed occurrences;
// a value that is cut short, runs its counts past its end, names an unknown
// kind or a calendar whose months are not the Gregorian ones, or holds
// dates out of range reads as no recurrence at all. Updating a stored value
// keeps its exceptions where the new rule still has their dates.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "DateTime.h"

class TRepeatInfo;

// Pattern kinds of TRecurrencePattern::Kind.
enum TPatternKind : uint8_t {
    pkDaily = 0,
    pkWeekly = 1,
    pkMonthlyDay = 2,
    pkMonthlyNth = 3,
    pkYearlyDate = 4,
    pkYearlyNth = 5,
};

// TRecurrencePattern::EndKind.
enum TPatternEnd : uint8_t { peDate = 0, peCount = 1, peNever = 2 };

struct TRecurrencePattern {
    uint8_t Kind = pkDaily;
    // Every n days, weeks, months or (the yearly kinds) years.
    int32_t Interval = 0;
    uint8_t EndKind = peDate;
    // Occurrences of an EndKind peCount pattern.
    int32_t Count = 0;
    // Day of the month (pkMonthlyDay, pkYearlyDate) or the weekday mask in
    // Outlook's bit order, bit 0 Sunday (the weekly and n-th kinds).
    uint32_t DayOrMask = 0;
    // 1-12, the yearly kinds (read from the value, but not applied to a
    // rule: the rule takes its month from its start).
    int32_t Month = 0;
    // The n of an n-th weekday rule, 1-5 (5 = last).
    int32_t WeekNumber = 0;
    // First occurrence: date, with the start time of day for appointments.
    TDateTime Start = 0;
    // Last day of the series, with the end time of day for appointments.
    TDateTime End = 0;
    // Length of one occurrence (appointments; 0 for tasks).
    TDateTime Duration = 0;
};

// The exception lists a stored value carries beside its rule: the original
// dates (local midnight) of deleted and of changed occurrences.
struct TPatternExceptions {
    std::vector<TDateTime> Deleted;
    std::vector<TDateTime> Modified;
};

// Weekday masks: PIM bit 0 Monday .. bit 6 Sunday; Outlook bit 0 Sunday.
uint32_t PIMToOutlookWeekMask(int pimMask);
int OutlookToPIMWeekMask(uint32_t outlookMask);

// Whole days since 1601-01-01 times 1440, and back (plus the hours and
// minutes of the remainder).
int64_t DateToMinutes(TDateTime date);
TDateTime MinutesToDate(int64_t minutes);

TRecurrencePattern RepeatInfoToPattern(const TRepeatInfo& rule, TDateTime start, TDateTime end,
                                       TDateTime duration);
// The 94-byte property value.
QByteArray PatternToBlob(const TRecurrencePattern& pattern);
// False (and `pattern` zeroed) for a value that is not a readable pattern;
// `exceptions`, when given, receives the deleted and changed dates.
bool BlobToPattern(const QByteArray& value, TRecurrencePattern& pattern,
                   TPatternExceptions* exceptions = nullptr);
// Applies `pattern` to `rule` through its setters.
void PatternToRepeatInfo(const TRecurrencePattern& pattern, TRepeatInfo& rule);

// True when `value` holds the same rule as `pattern` would write (kind,
// interval, days, end, start and end dates, times of day): writing the
// pattern would change nothing that travels, so the stored value, with its
// exceptions, can stay.
bool SamePattern(const QByteArray& value, const TRecurrencePattern& pattern);

// The value for `pattern` keeping those exceptions of `oldValue` whose
// original date is still an occurrence of the new rule (deleted and changed
// ones, with the changed occurrences' details as they were); the others go.
// Without a readable old value or exceptions to keep, PatternToBlob.
QByteArray MergePatternExceptions(const QByteArray& oldValue, const TRecurrencePattern& pattern);
