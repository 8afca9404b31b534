// The recurrence pattern Outlook keeps beside a recurring appointment or
// task, and its mappings to and from the PIM rule.
//
// Layout (little-endian; minutes are counted from 1601-01-01 00:00 local):
//
//   0  u16 ReaderVersion      0x3004
//   2  u16 WriterVersion      0x3004
//   4  u16 RecurFrequency     0x200A daily, 0x200B weekly, 0x200C monthly, 0x200D yearly
//   6  u16 PatternType        0 day, 1 week, 2 month, 3 n-th weekday, 4 month end,
//                             0xA-0xC the Hijri forms of 2, 3 and 4
//   8  u16 CalendarType       0 = the default (Gregorian) calendar
//  10  u32 FirstDateTime      phase of the period, see FirstDateTime() below
//  14  u32 Period             minutes (daily), weeks (weekly), months (monthly, yearly)
//  18  u32 SlidingFlag        0 (tasks only: regenerating)
//  22  S   type-specific      week: weekday mask (4); month: day (4);
//                             n-th: weekday mask (4) + n (4), 5 = last; day: none
//   P  u32 EndType            0x2021 by date, 0x2022 after a count, 0x2023 or ~0 never
//  +4  u32 OccurrenceCount
//  +8  u32 FirstDOW           first day of the week, 0 = Sunday
// +12  u32 DeletedInstanceCount, then that many u32 dates (midnight, minutes)
//      u32 ModifiedInstanceCount, then that many u32 dates
//      u32 StartDate          midnight of the first occurrence
//      u32 EndDate            midnight of the last one (0x5AE980DF: never ends)
// Appointments continue:
//      u32 ReaderVersion2, u32 WriterVersion2
//      u32 StartTimeOffset    minutes after midnight of each occurrence's start
//      u32 EndTimeOffset      StartTimeOffset + the occurrence's length in minutes
//      u16 ExceptionCount, then that many ExceptionInfo records
//      u32 ReservedBlock1Size + block
//      ExceptionCount ExtendedException records
//      u32 ReservedBlock2Size + block
//
// The weekday masks have bit 0 = Sunday ... bit 6 = Saturday. The deleted
// list holds the original dates of deleted and of changed occurrences; the
// modified list the dates the changed ones were moved to.
#include "RecurrencePattern.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "RepeatInfo.h"

namespace {

constexpr uint16_t kPatternVersion = 0x3004;
constexpr uint32_t kAppointmentVersion2 = 0x3005;
// WriterVersion2 from which every ExtendedException starts with a
// ChangeHighlight block.
constexpr uint32_t kChangeHighlightVersion = 0x3009;

constexpr uint16_t kFreqDaily = 0x200A;
constexpr uint16_t kFreqWeekly = 0x200B;
constexpr uint16_t kFreqMonthly = 0x200C;
constexpr uint16_t kFreqYearly = 0x200D;

constexpr uint16_t kTypeDay = 0x0;
constexpr uint16_t kTypeWeek = 0x1;
constexpr uint16_t kTypeMonth = 0x2;
constexpr uint16_t kTypeMonthNth = 0x3;
constexpr uint16_t kTypeMonthEnd = 0x4;
constexpr uint16_t kTypeHjMonth = 0xA;
constexpr uint16_t kTypeHjMonthNth = 0xB;
constexpr uint16_t kTypeHjMonthEnd = 0xC;

constexpr uint32_t kEndByDate = 0x2021;
constexpr uint32_t kEndAfterCount = 0x2022;
constexpr uint32_t kEndNever = 0x2023;
constexpr uint32_t kEndNeverOld = 0xFFFFFFFF;

// EndDate of a series without end: 4500-08-31 23:59.
constexpr uint32_t kNeverEndDate = 0x5AE980DF;

constexpr int64_t kMinutesPerDay = 1440;
constexpr int64_t kMinutesPerWeek = 7 * kMinutesPerDay;
// Days from 1601-01-01 to 1899-12-30, the day 0 of TDateTime.
constexpr int64_t kDays1601 = 109205;
// Readable dates: 1601-01-01 up to the end of 4501.
constexpr int kLastYear = 4501;

constexpr int kPatternSize = 94;

// Calendars whose months are the Gregorian ones (other year numbering
// only): monthly and yearly patterns in them mean the same dates here.
bool GregorianMonths(uint16_t calendarType) {
    switch (calendarType) {
        case 0:   // default
        case 1:   // Gregorian (localised)
        case 2:   // Gregorian (US English)
        case 3:   // Japanese era
        case 4:   // Taiwan
        case 5:   // Korean Tangun era
        case 7:   // Thai Buddhist
        case 9:   // Gregorian (Middle East French)
        case 10:  // Gregorian (Arabic)
        case 11:  // Gregorian (transliterated English)
        case 12:  // Gregorian (transliterated French)
            return true;
        default:
            return false;
    }
}

// Reads little-endian values from a byte span; every read checks the
// length first and a failed read leaves the reader failed.
class TPatternReader {
public:
    explicit TPatternReader(const QByteArray& value)
        : FData(reinterpret_cast<const uchar*>(value.constData())), FSize(size_t(value.size())) {}

    bool U16(uint16_t& out) {
        if (!Has(2)) return false;
        out = qFromLittleEndian<uint16_t>(FData + FAt);
        FAt += 2;
        return true;
    }
    bool U32(uint32_t& out) {
        if (!Has(4)) return false;
        out = qFromLittleEndian<uint32_t>(FData + FAt);
        FAt += 4;
        return true;
    }
    bool Skip(uint64_t n) {
        if (!Has(n)) return false;
        FAt += size_t(n);
        return true;
    }
    // A count of 4-byte values followed by them.
    bool List(std::vector<uint32_t>& out) {
        uint32_t count;
        if (!U32(count) || !Has(uint64_t(count) * 4)) return false;
        out.resize(count);
        for (uint32_t& item : out) U32(item);
        return true;
    }
    bool Has(uint64_t n) const { return n <= FSize - FAt; }
    size_t At() const { return FAt; }
    size_t Left() const { return FSize - FAt; }

private:
    const uchar* FData;
    size_t FSize;
    size_t FAt = 0;
};

void PutU16(QByteArray& out, uint16_t value) {
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

void PutU32(QByteArray& out, uint32_t value) {
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Everything of a stored value up to the exceptions.
struct TPatternFields {
    uint16_t RecurFrequency = 0;
    uint16_t PatternType = 0;
    uint16_t CalendarType = 0;
    uint32_t FirstDateTime = 0;
    uint32_t Period = 0;
    uint32_t Specific[2] = {0, 0};
    uint32_t EndType = 0;
    uint32_t OccurrenceCount = 0;
    std::vector<uint32_t> Deleted;
    std::vector<uint32_t> Modified;
    uint32_t StartDate = 0;
    uint32_t EndDate = 0;
    // The appointment fields; absent in a task's value.
    bool HasTimes = false;
    uint32_t ReaderVersion2 = 0;
    uint32_t WriterVersion2 = 0;
    uint32_t StartTimeOffset = 0;
    uint32_t EndTimeOffset = 0;
    // Offset of ExceptionCount (HasTimes only).
    size_t ExceptionsAt = 0;
};

// Size of the type-specific part of a pattern type, -1 for an unknown type.
int SpecificSize(uint16_t patternType) {
    switch (patternType) {
        case kTypeDay:
            return 0;
        case kTypeWeek:
        case kTypeMonth:
        case kTypeMonthEnd:
        case kTypeHjMonth:
        case kTypeHjMonthEnd:
            return 4;
        case kTypeMonthNth:
        case kTypeHjMonthNth:
            return 8;
        default:
            return -1;
    }
}

bool ReadFields(TPatternReader& in, TPatternFields& f) {
    uint16_t readerVersion, writerVersion;
    uint32_t sliding, firstDow;
    if (!in.U16(readerVersion) || !in.U16(writerVersion) || !in.U16(f.RecurFrequency) ||
        !in.U16(f.PatternType) || !in.U16(f.CalendarType) || !in.U32(f.FirstDateTime) ||
        !in.U32(f.Period) || !in.U32(sliding))
        return false;
    const int specific = SpecificSize(f.PatternType);
    if (specific < 0) return false;
    for (int i = 0; i < specific / 4; ++i)
        if (!in.U32(f.Specific[i])) return false;
    if (!in.U32(f.EndType) || !in.U32(f.OccurrenceCount) || !in.U32(firstDow) ||
        !in.List(f.Deleted) || !in.List(f.Modified) || !in.U32(f.StartDate) || !in.U32(f.EndDate))
        return false;
    // A task's value ends here; an appointment's goes on with its times.
    if (!in.Has(16)) return true;
    f.HasTimes = true;
    in.U32(f.ReaderVersion2);
    in.U32(f.WriterVersion2);
    in.U32(f.StartTimeOffset);
    in.U32(f.EndTimeOffset);
    f.ExceptionsAt = in.At();
    return true;
}

// Days since 1601-01-01 of a minute count.
int64_t DayOf(int64_t minutes) {
    return minutes / kMinutesPerDay;
}

bool ReadableDate(uint32_t minutes) {
    int y, m, d;
    DecodeDate(MinutesToDate(minutes), y, m, d);
    return y >= 1601 && y <= kLastYear;
}

// The pattern of the fields; false for what is not a pattern this program
// can take: unknown kinds, calendars whose months are not ours, values out
// of their ranges.
bool FieldsToPattern(const TPatternFields& f, TRecurrencePattern& p) {
    p = TRecurrencePattern{};
    if (f.Period == 0 || f.Period > uint32_t(std::numeric_limits<int32_t>::max())) return false;
    const uint16_t type = f.PatternType;
    const bool hijri = type == kTypeHjMonth || type == kTypeHjMonthNth || type == kTypeHjMonthEnd;
    const uint32_t mask = f.Specific[0] & 0x7F;
    switch (f.RecurFrequency) {
        case kFreqDaily:
            if (type == kTypeDay) {
                p.Kind = pkDaily;
                p.Interval = int32_t(f.Period / kMinutesPerDay);
                // Outlook offers at most 999 days; a longer period is damage.
                if (p.Interval > 1000) p.Interval = 1;
                if (p.Interval == 0) return false;
            } else if (type == kTypeWeek) {
                // "Every weekday": a weekly pattern filed under daily, its
                // period in weeks (a writer that gave it in minutes meant
                // every week).
                p.Kind = pkWeekly;
                p.Interval = f.Period >= kMinutesPerDay ? 1 : int32_t(f.Period);
                p.DayOrMask = mask;
            } else {
                return false;
            }
            break;
        case kFreqWeekly:
            if (type != kTypeWeek) return false;
            p.Kind = pkWeekly;
            p.Interval = int32_t(f.Period);
            p.DayOrMask = mask;
            break;
        case kFreqMonthly:
        case kFreqYearly: {
            if (type == kTypeDay || type == kTypeWeek || hijri || !GregorianMonths(f.CalendarType))
                return false;
            const bool yearly = f.RecurFrequency == kFreqYearly;
            if (type == kTypeMonthNth) {
                p.Kind = yearly ? pkYearlyNth : pkMonthlyNth;
                p.DayOrMask = mask;
                p.WeekNumber = int32_t(f.Specific[1]);
                if (f.Specific[1] < 1 || f.Specific[1] > 5) return false;
            } else {
                p.Kind = yearly ? pkYearlyDate : pkMonthlyDay;
                // The end of the month is day 31, clamped to each month's length.
                p.DayOrMask = type == kTypeMonthEnd ? 31 : f.Specific[0];
                if (p.DayOrMask < 1 || p.DayOrMask > 31) return false;
            }
            if (yearly) {
                if (f.Period % 12 != 0) return false;
                p.Interval = int32_t(f.Period / 12);
                // Months since 1601 modulo the period, as the minutes to the
                // first of that month: the month of the pattern.
                const TDateTime phase = MinutesToDate(f.FirstDateTime);
                int y, m, d;
                DecodeDate(phase, y, m, d);
                p.Month = m;
            } else {
                p.Interval = int32_t(f.Period);
            }
            break;
        }
        default:
            return false;
    }
    if ((p.Kind == pkWeekly || p.Kind == pkMonthlyNth || p.Kind == pkYearlyNth) && p.DayOrMask == 0)
        return false;
    switch (f.EndType) {
        case kEndByDate:
            p.EndKind = peDate;
            break;
        case kEndAfterCount:
            p.EndKind = peCount;
            if (f.OccurrenceCount < 1 ||
                f.OccurrenceCount > uint32_t(std::numeric_limits<int32_t>::max()))
                return false;
            p.Count = int32_t(f.OccurrenceCount);
            break;
        case kEndNever:
        case kEndNeverOld:
            p.EndKind = peNever;
            break;
        default:
            return false;
    }
    // The end date of a series without end says nothing; some writers leave
    // it at its largest value.
    const uint32_t endDate =
        p.EndKind == peNever && !ReadableDate(f.EndDate) ? kNeverEndDate : f.EndDate;
    if (!ReadableDate(f.StartDate) || !ReadableDate(endDate)) return false;
    if (DayOf(f.StartDate) > DayOf(endDate)) return false;
    p.Start = MinutesToDate(DayOf(f.StartDate) * kMinutesPerDay);
    p.End = MinutesToDate(DayOf(endDate) * kMinutesPerDay);
    if (f.HasTimes && f.StartTimeOffset < kMinutesPerDay && f.EndTimeOffset >= f.StartTimeOffset) {
        p.Start = MinutesToDate(DayOf(f.StartDate) * kMinutesPerDay + f.StartTimeOffset);
        p.End = MinutesToDate(DayOf(endDate) * kMinutesPerDay + f.EndTimeOffset % kMinutesPerDay);
        p.Duration = (f.EndTimeOffset - f.StartTimeOffset) / double(kMinutesPerDay);
    }
    return true;
}

// Whole minutes of the time of day of a date-time (seconds dropped).
int64_t TimeOfDayMinutes(TDateTime value) {
    int h, m, s, ms;
    DecodeTime(value, h, m, s, ms);
    return h * 60 + m;
}

int64_t MonthsSince1601(TDateTime date) {
    int y, m, d;
    DecodeDate(date, y, m, d);
    return int64_t(y - 1601) * 12 + (m - 1);
}

// Minutes from 1601-01-01 to the first of the month that many months later.
int64_t MonthStartMinutes(int64_t months) {
    TDateTime first;
    if (!TryEncodeDate(int(1601 + months / 12), int(months % 12) + 1, 1, first)) return 0;
    return DateToMinutes(first);
}

// FirstDateTime: where in its period the series starts, so that a reader
// can lay the period over the calendar. Daily: the start's minutes modulo
// the period; weekly: the Sunday that begins the start's week, modulo the
// period in minutes; monthly and yearly: the months since 1601 modulo the
// period, as the minutes to the first of that month in 1601 (or later).
uint32_t FirstDateTime(uint16_t frequency, int64_t period, TDateTime start, int firstDow) {
    const int64_t startMinutes = DateToMinutes(start);
    switch (frequency) {
        case kFreqDaily:
            return uint32_t(((startMinutes % period) + period) % period);
        case kFreqWeekly: {
            // 1601-01-01 was a Monday, so day n is weekday (n + 1) mod 7 with
            // Sunday 0.
            const int64_t day = DayOf(startMinutes);
            const int64_t weekStart = day - ((day + 1 - firstDow) % 7 + 7) % 7;
            const int64_t span = period * kMinutesPerWeek;
            return uint32_t(((weekStart * kMinutesPerDay) % span + span) % span);
        }
        default: {
            const int64_t months = MonthsSince1601(start);
            return uint32_t(MonthStartMinutes(((months % period) + period) % period));
        }
    }
}

// The fixed part of a value, up to and including EndTimeOffset, with the
// given exception date lists and appointment versions.
QByteArray PatternHead(const TRecurrencePattern& p, const std::vector<uint32_t>& deleted,
                       const std::vector<uint32_t>& modified, uint32_t readerVersion2,
                       uint32_t writerVersion2) {
    // Dates outside what the value can hold are held at its bounds.
    const TDateTime firstDay = MinutesToDate(0), lastDay = MinutesToDate(kNeverEndDate);
    // (Compared by their dates: before 1899-12-30 a time of day lies below
    // its date's value.)
    auto bounded = [&](TDateTime t) -> TDateTime {
        if (!std::isfinite(t)) return 0;
        if (DateOf(t) < firstDay) return firstDay;
        return DateOf(t) > DateOf(lastDay) ? lastDay : t;
    };
    const TDateTime start = bounded(p.Start);
    const TDateTime end = bounded(p.End);
    const int64_t interval = std::max<int64_t>(p.Interval, 1);
    uint16_t frequency = kFreqDaily;
    uint16_t patternType = kTypeDay;
    int64_t period = interval * kMinutesPerDay;
    switch (p.Kind) {
        case pkWeekly:
            frequency = kFreqWeekly;
            patternType = kTypeWeek;
            period = interval;
            break;
        case pkMonthlyDay:
        case pkMonthlyNth:
            frequency = kFreqMonthly;
            patternType = p.Kind == pkMonthlyDay ? kTypeMonth : kTypeMonthNth;
            period = interval;
            break;
        case pkYearlyDate:
        case pkYearlyNth:
            frequency = kFreqYearly;
            patternType = p.Kind == pkYearlyDate ? kTypeMonth : kTypeMonthNth;
            period = 12 * interval;
            break;
        default:
            break;
    }
    TDateTime phaseDate = DateOf(start);
    if ((p.Kind == pkYearlyDate || p.Kind == pkYearlyNth) && p.Month >= 1 && p.Month <= 12) {
        // The month of the rule decides the phase, whatever day it starts.
        int y, m, d;
        DecodeDate(phaseDate, y, m, d);
        TryEncodeDate(y, p.Month, 1, phaseDate);
    }

    // The PIM rule counts its weeks from Monday: every other week (or
    // longer) on Sunday and further days gives its dates only when
    // Outlook's weeks start on Monday too. Otherwise Sunday, Outlook's own.
    const bool sundayAndMore = (p.DayOrMask & 0x01) && (p.DayOrMask & 0x7E);
    const int firstDow = p.Kind == pkWeekly && interval > 1 && sundayAndMore ? 1 : 0;

    QByteArray out;
    out.reserve(kPatternSize);
    PutU16(out, kPatternVersion);
    PutU16(out, kPatternVersion);
    PutU16(out, frequency);
    PutU16(out, patternType);
    PutU16(out, 0);  // CalendarType: default
    PutU32(out, FirstDateTime(frequency, period, phaseDate, firstDow));
    PutU32(out, uint32_t(period));
    PutU32(out, 0);  // SlidingFlag
    switch (p.Kind) {
        case pkWeekly:
        case pkMonthlyDay:
        case pkYearlyDate:
            PutU32(out, p.DayOrMask);
            break;
        case pkMonthlyNth:
        case pkYearlyNth:
            PutU32(out, p.DayOrMask);
            PutU32(out, uint32_t(p.WeekNumber));
            break;
        default:
            break;
    }
    const uint32_t endType = p.EndKind == peCount   ? kEndAfterCount
                             : p.EndKind == peNever ? kEndNever
                                                    : kEndByDate;
    PutU32(out, endType);
    PutU32(out, uint32_t(p.Count));
    PutU32(out, uint32_t(firstDow));
    PutU32(out, uint32_t(deleted.size()));
    for (uint32_t date : deleted) PutU32(out, date);
    PutU32(out, uint32_t(modified.size()));
    for (uint32_t date : modified) PutU32(out, date);
    PutU32(out, uint32_t(DateToMinutes(start)));
    PutU32(out, p.EndKind == peNever ? kNeverEndDate : uint32_t(DateToMinutes(end)));
    PutU32(out, readerVersion2);
    PutU32(out, writerVersion2);
    const int64_t startOffset = TimeOfDayMinutes(start);
    // EndTimeOffset is a u32 like the rest: no length past its range.
    const int64_t longest = int64_t(std::numeric_limits<uint32_t>::max()) - startOffset;
    const TDateTime duration = std::isfinite(p.Duration)
                                   ? std::clamp(p.Duration, 0.0, double(longest) / kMinutesPerDay)
                                   : 0.0;
    const int64_t length = std::min(
        longest, int64_t(std::floor(duration)) * kMinutesPerDay + TimeOfDayMinutes(duration));
    PutU32(out, uint32_t(startOffset));
    PutU32(out, uint32_t(startOffset + length));
    return out;
}

// One changed occurrence: its ExceptionInfo record and its
// ExtendedException record, as byte ranges of the stored value.
struct TExceptionRecord {
    size_t InfoAt = 0;
    size_t InfoSize = 0;
    size_t ExtendedAt = 0;
    size_t ExtendedSize = 0;
    uint16_t OverrideFlags = 0;
    uint32_t StartDateTime = 0;
    uint32_t OriginalStartDate = 0;
};

// The exception part of an appointment's value, after EndTimeOffset.
struct TExceptionPart {
    std::vector<TExceptionRecord> Records;
    // ReservedBlock1Size with its block, and ReservedBlock2Size with its.
    size_t Reserved1At = 0;
    size_t Reserved1Size = 0;
    size_t Reserved2At = 0;
    size_t Reserved2Size = 0;
};

constexpr uint16_t kOverrideSubject = 0x0001;
constexpr uint16_t kOverrideLocation = 0x0010;
// The 4-byte fields of an ExceptionInfo, in their order after the subject
// (meeting type, reminder delta, reminder set) and after the location
// (busy status, attachment, subtype, colour).
constexpr uint16_t kOverrideBeforeLocation[] = {0x0002, 0x0004, 0x0008};
constexpr uint16_t kOverrideAfterLocation[] = {0x0020, 0x0040, 0x0080, 0x0100};

// A counted 8-bit string: u16 length with its terminator, u16 length
// without it, then the characters.
bool SkipAnsiString(TPatternReader& in) {
    uint16_t length, length2;
    return in.U16(length) && in.U16(length2) && in.Skip(length2);
}

// A counted UTF-16 string: u16 characters, then two bytes each.
bool SkipWideString(TPatternReader& in) {
    uint16_t length;
    return in.U16(length) && in.Skip(uint64_t(length) * 2);
}

// A u32 size followed by that many bytes.
bool SkipBlock(TPatternReader& in) {
    uint32_t size;
    return in.U32(size) && in.Skip(size);
}

bool ReadExceptionPart(TPatternReader& in, const TPatternFields& fields, TExceptionPart& part) {
    uint16_t count;
    if (!in.U16(count)) return false;
    // Each record takes at least 14 bytes: a count past the end is damage.
    if (!in.Has(uint64_t(count) * 14)) return false;
    part.Records.resize(count);
    for (TExceptionRecord& record : part.Records) {
        record.InfoAt = in.At();
        uint32_t endDateTime;
        if (!in.U32(record.StartDateTime) || !in.U32(endDateTime) ||
            !in.U32(record.OriginalStartDate) || !in.U16(record.OverrideFlags))
            return false;
        if ((record.OverrideFlags & kOverrideSubject) && !SkipAnsiString(in)) return false;
        for (uint16_t flag : kOverrideBeforeLocation)
            if ((record.OverrideFlags & flag) && !in.Skip(4)) return false;
        if ((record.OverrideFlags & kOverrideLocation) && !SkipAnsiString(in)) return false;
        for (uint16_t flag : kOverrideAfterLocation)
            if ((record.OverrideFlags & flag) && !in.Skip(4)) return false;
        record.InfoSize = in.At() - record.InfoAt;
    }
    part.Reserved1At = in.At();
    if (!SkipBlock(in)) return false;
    part.Reserved1Size = in.At() - part.Reserved1At;
    for (TExceptionRecord& record : part.Records) {
        record.ExtendedAt = in.At();
        if (fields.WriterVersion2 >= kChangeHighlightVersion) {
            // u32 size, then the u32 highlight value and size - 4 reserved bytes.
            uint32_t size;
            if (!in.U32(size) || !in.Skip(std::max<uint32_t>(size, 4))) return false;
        }
        if (!SkipBlock(in)) return false;  // ReservedBlockEE1
        if (record.OverrideFlags & (kOverrideSubject | kOverrideLocation)) {
            // Start, end and original start again, then the texts in UTF-16.
            if (!in.Skip(12)) return false;
            if ((record.OverrideFlags & kOverrideSubject) && !SkipWideString(in)) return false;
            if ((record.OverrideFlags & kOverrideLocation) && !SkipWideString(in)) return false;
            if (!SkipBlock(in)) return false;  // ReservedBlockEE2
        }
        record.ExtendedSize = in.At() - record.ExtendedAt;
    }
    part.Reserved2At = in.At();
    if (!SkipBlock(in)) return false;
    part.Reserved2Size = in.At() - part.Reserved2At;
    return true;
}

// The days (since 1601-01-01) on which the pattern's series has an
// occurrence, up to `last` at least as far as the rule's bounds allow.
std::set<int64_t> OccurrenceDays(const TRecurrencePattern& pattern, int64_t last) {
    TRepeatInfo rule(nullptr, nullptr);
    rule.SetStartDate(DateOf(pattern.Start));
    PatternToRepeatInfo(pattern, rule);
    // The rule stops 20 years after "today": reach the latest exception.
    rule.Recompute(std::max(Today(), MinutesToDate(last * kMinutesPerDay)));
    std::set<int64_t> days;
    for (TDateTime date : rule.Dates()) days.insert(DayOf(DateToMinutes(date)));
    return days;
}

}  // namespace

uint32_t PIMToOutlookWeekMask(int pimMask) {
    return uint32_t(((pimMask & 0x3F) << 1) | ((pimMask >> 6) & 1));
}

int OutlookToPIMWeekMask(uint32_t outlookMask) {
    return int(((outlookMask >> 1) | ((outlookMask & 1) << 6)) & 0xFF);
}

int64_t DateToMinutes(TDateTime date) {
    if (!std::isfinite(date)) return 0;
    return (int64_t(DateOf(date)) + kDays1601) * kMinutesPerDay;
}

TDateTime MinutesToDate(int64_t minutes) {
    int64_t days = minutes / kMinutesPerDay;
    int64_t rest = minutes % kMinutesPerDay;
    if (rest < 0) {
        --days;
        rest += kMinutesPerDay;
    }
    const TDateTime date = TDateTime(days - kDays1601);
    const TDateTime time = TDateTime(rest) / kMinutesPerDay;
    // Before 1899-12-30 the time of day counts away from zero.
    return date >= 0 ? date + time : date - time;
}

TRecurrencePattern RepeatInfoToPattern(const TRepeatInfo& rule, TDateTime start, TDateTime end,
                                       TDateTime duration) {
    TRecurrencePattern p;
    p.Start = start;
    p.End = end;
    p.Duration = duration;
    switch (rule.RepeatEndType()) {
        case retOccurrence:
            p.EndKind = peCount;
            p.Count = rule.OccurCount();
            break;
        case retNoEnd:
            p.EndKind = peNever;
            break;
        default:
            p.EndKind = peDate;
            break;
    }
    p.Interval = rule.Number();
    switch (rule.RepeatType()) {
        case rtWeekly:
            p.Kind = pkWeekly;
            p.DayOrMask = PIMToOutlookWeekMask(rule.WeekMask());
            break;
        case rtWorkDays:
            // Monday to Friday every n weeks is Outlook's weekly pattern with
            // those five days.
            p.Kind = pkWeekly;
            p.DayOrMask = PIMToOutlookWeekMask(0x1F);
            break;
        case rtMonthly1:
        case rtYearly1:
            p.Kind = rule.RepeatType() == rtMonthly1 ? pkMonthlyDay : pkYearlyDate;
            p.DayOrMask = uint32_t(rule.Day());
            break;
        case rtMonthly2:
        case rtYearly2:
            p.Kind = rule.RepeatType() == rtMonthly2 ? pkMonthlyNth : pkYearlyNth;
            p.DayOrMask = PIMToOutlookWeekMask(1 << (std::clamp(rule.WeekDay(), 1, 7) - 1));
            p.WeekNumber = rule.WeekNumber();
            break;
        default:
            p.Kind = pkDaily;
            break;
    }
    if (p.Kind == pkYearlyDate || p.Kind == pkYearlyNth) p.Month = rule.Month();
    return p;
}

QByteArray PatternToBlob(const TRecurrencePattern& pattern) {
    QByteArray out = PatternHead(pattern, {}, {}, kAppointmentVersion2, kAppointmentVersion2);
    PutU16(out, 0);  // ExceptionCount
    PutU32(out, 0);  // ReservedBlock1Size
    PutU32(out, 0);  // ReservedBlock2Size
    out.append(kPatternSize - out.size(), '\0');
    return out;
}

bool BlobToPattern(const QByteArray& value, TRecurrencePattern& pattern,
                   TPatternExceptions* exceptions) {
    if (exceptions) *exceptions = TPatternExceptions{};
    TPatternReader in(value);
    TPatternFields fields;
    if (!ReadFields(in, fields) || !FieldsToPattern(fields, pattern)) {
        pattern = TRecurrencePattern{};
        return false;
    }
    if (exceptions) {
        for (uint32_t date : fields.Deleted)
            exceptions->Deleted.push_back(MinutesToDate(DayOf(date) * kMinutesPerDay));
        for (uint32_t date : fields.Modified)
            exceptions->Modified.push_back(MinutesToDate(DayOf(date) * kMinutesPerDay));
    }
    return true;
}

void PatternToRepeatInfo(const TRecurrencePattern& pattern, TRepeatInfo& rule) {
    switch (pattern.EndKind) {
        case peDate:
            rule.SetEndDate(pattern.End);
            break;
        case peCount:
            rule.SetOccurCount(pattern.Count);
            break;
        case peNever:
            rule.SetRepeatEndType(retNoEnd);
            break;
        default:
            break;
    }
    const int pimMask = OutlookToPIMWeekMask(pattern.DayOrMask) & kWeekMaskAll;
    switch (pattern.Kind) {
        case pkDaily:
            rule.SetRepeatType(rtDaily);
            break;
        case pkWeekly:
            rule.SetRepeatType(rtWeekly);
            rule.SetWeekMask(pimMask);
            break;
        case pkMonthlyDay:
            rule.SetRepeatType(rtMonthly1);
            break;
        case pkMonthlyNth:
            rule.SetRepeatType(rtMonthly2);
            break;
        case pkYearlyDate:
            rule.SetRepeatType(rtYearly1);
            break;
        case pkYearlyNth:
            rule.SetRepeatType(rtYearly2);
            break;
        default:
            return;
    }
    // The rule keeps its interval in a byte: longer ones stay as long as it
    // can hold rather than wrapping round to a short one.
    if (pattern.Interval >= 1) rule.SetNumber(std::min(pattern.Interval, 255));
    if (pattern.Kind == pkMonthlyDay || pattern.Kind == pkYearlyDate)
        rule.SetDay(int(pattern.DayOrMask & 0xFF));
    if (pattern.Kind == pkMonthlyNth || pattern.Kind == pkYearlyNth) {
        // One weekday only: the earliest of the mask in the PIM week.
        if (pimMask != 0) {
            int day = 0;
            while (!(pimMask & (1 << day))) ++day;
            rule.SetWeekDay(day + 1);
        }
        rule.SetWeekNumber(pattern.WeekNumber & 0xFF);
    }
}

bool SamePattern(const QByteArray& value, const TRecurrencePattern& pattern) {
    TRecurrencePattern stored, wanted;
    if (!BlobToPattern(value, stored) || !BlobToPattern(PatternToBlob(pattern), wanted))
        return false;
    auto minutes = [](TDateTime t) { return DateToMinutes(t) + TimeOfDayMinutes(t); };
    if (stored.Kind != wanted.Kind || stored.Interval != wanted.Interval ||
        stored.EndKind != wanted.EndKind || stored.DayOrMask != wanted.DayOrMask ||
        stored.WeekNumber != wanted.WeekNumber || stored.Month != wanted.Month ||
        minutes(stored.Start) != minutes(wanted.Start) ||
        std::llround(stored.Duration * kMinutesPerDay) !=
            std::llround(wanted.Duration * kMinutesPerDay))
        return false;
    switch (wanted.EndKind) {
        case peCount:
            return stored.Count == wanted.Count;
        case peDate:
            return minutes(stored.End) == minutes(wanted.End);
        default:
            return true;
    }
}

QByteArray MergePatternExceptions(const QByteArray& oldValue, const TRecurrencePattern& pattern) {
    TPatternReader in(oldValue);
    TPatternFields fields;
    TRecurrencePattern old;
    TExceptionPart part;
    if (!ReadFields(in, fields) || !FieldsToPattern(fields, old) || !fields.HasTimes ||
        !ReadExceptionPart(in, fields, part) || (fields.Deleted.empty() && part.Records.empty()))
        return PatternToBlob(pattern);

    int64_t last = 0;
    for (uint32_t date : fields.Deleted) last = std::max(last, DayOf(date));
    for (const TExceptionRecord& record : part.Records)
        last = std::max(last, DayOf(record.OriginalStartDate));
    const std::set<int64_t> occurrences = OccurrenceDays(pattern, last);
    auto isOccurrence = [&](uint32_t minutes) { return occurrences.count(DayOf(minutes)) > 0; };

    std::vector<uint32_t> deleted;
    for (uint32_t date : fields.Deleted)
        if (isOccurrence(date)) deleted.push_back(date);
    std::vector<const TExceptionRecord*> kept;
    std::multiset<int64_t> keptDays;
    for (const TExceptionRecord& record : part.Records)
        if (isOccurrence(record.OriginalStartDate)) {
            kept.push_back(&record);
            keptDays.insert(DayOf(record.StartDateTime));
        }
    // The modified list names the days the kept changes now lie on.
    std::vector<uint32_t> modified;
    for (uint32_t date : fields.Modified) {
        const auto found = keptDays.find(DayOf(date));
        if (found == keptDays.end()) continue;
        keptDays.erase(found);
        modified.push_back(date);
    }
    if (deleted.empty() && kept.empty()) return PatternToBlob(pattern);

    // The records keep the layout their versions announce.
    QByteArray out =
        PatternHead(pattern, deleted, modified, fields.ReaderVersion2, fields.WriterVersion2);
    PutU16(out, uint16_t(kept.size()));
    for (const TExceptionRecord* record : kept)
        out.append(oldValue.mid(qsizetype(record->InfoAt), qsizetype(record->InfoSize)));
    out.append(oldValue.mid(qsizetype(part.Reserved1At), qsizetype(part.Reserved1Size)));
    for (const TExceptionRecord* record : kept)
        out.append(oldValue.mid(qsizetype(record->ExtendedAt), qsizetype(record->ExtendedSize)));
    out.append(oldValue.mid(qsizetype(part.Reserved2At), qsizetype(part.Reserved2Size)));
    return out;
}
