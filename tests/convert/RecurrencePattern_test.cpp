// The recurrence pattern value: its bytes, the round trip through the PIM
// rule, values written by Outlook and other software, and damaged values.
#include "RecurrencePattern.h"

#include <gtest/gtest.h>

#include <functional>

#include "RecurrencePatternTestUtil.h"
#include "RepeatInfo.h"

using namespace recurrence_test;

// Week masks convert between the PIM's order and Outlook's by moving each day to its other bit:
// PIM 0x01 Monday becomes 0x02, PIM 0x40 Sunday 0x01, and Monday to Friday 0x1F becomes 0x3E.
TEST(RecurrencePattern, WeekMasksAndMinutes) {
    // PIM: bit 0 Monday .. bit 6 Sunday; Outlook: bit 0 Sunday.
    EXPECT_EQ(PIMToOutlookWeekMask(0x01), 0x02u);
    EXPECT_EQ(PIMToOutlookWeekMask(0x40), 0x01u);
    EXPECT_EQ(PIMToOutlookWeekMask(0x1F), 0x3Eu);
    // Every 7-bit mask comes back unchanged, so the two conversions undo each other for all 128
    // day sets.
    for (int mask = 0; mask < 128; ++mask)
        EXPECT_EQ(OutlookToPIMWeekMask(PIMToOutlookWeekMask(mask)), mask);
    // Minute 0 is midnight of 1 January 1601.
    EXPECT_EQ(DateToMinutes(EncodeDate(1601, 1, 1)), 0);
    // DateToMinutes keeps only the day: 23:59 on 2 August 2016 gives that day's midnight, and
    // adding 08:30 in minutes leads MinutesToDate back to 08:30 of the same day.
    EXPECT_EQ(DateToMinutes(EncodeDateTime(2016, 8, 2, 23, 59, 0)), 0x0d073520);
    EXPECT_DOUBLE_EQ(MinutesToDate(0x0d073520 + 8 * 60 + 30), EncodeDateTime(2016, 8, 2, 8, 30, 0));
    // A date before 1899-12-30 is checked against the Minutes helper, which computes its minutes
    // apart from the code under test; converting back again drops the 06:00.
    EXPECT_DOUBLE_EQ(MinutesToDate(Minutes(1850, 6, 1, 6)), EncodeDateTime(1850, 6, 1, 6, 0, 0));
    EXPECT_EQ(DateToMinutes(MinutesToDate(Minutes(1850, 6, 1, 6))), Minutes(1850, 6, 1));
}

// The first and last days a value can hold keep their times of day (before
// 1899-12-30 a time lies below its date's value).
TEST(RecurrencePattern, EdgeDatesKeepTheirTimes) {
    // The three starts are 08:45 on the day minute 0 counts from, 23:59 on a day before
    // 1899-12-30, and a start built 1439 minutes below 0x5AE980DF plus 600 minutes.
    const TDateTime starts[] = {MinutesToDate(8 * 60 + 45), EncodeDateTime(1850, 6, 1, 23, 59, 0),
                                MinutesToDate(0x5AE980DF - 1439 + 600)};
    for (TDateTime start : starts) {
        SCOPED_TRACE(start);
        TRecurrencePattern pattern;
        // The pattern is filled in directly, without a PIM rule: weekly on all seven days, never
        // ending, starting and ending at the same moment and lasting 1.5 days.
        pattern.Kind = pkWeekly;
        pattern.Interval = 1;
        pattern.DayOrMask = 0x7F;
        pattern.EndKind = peNever;
        pattern.Start = start;
        pattern.End = start;
        pattern.Duration = 1.5;
        const QByteArray value = PatternToBlob(pattern);
        TRecurrencePattern read;
        ASSERT_TRUE(BlobToPattern(value, read));
        // Start is compared with its time of day, so a time lost or moved across the date's
        // boundary fails here.
        EXPECT_DOUBLE_EQ(read.Start, start);
        EXPECT_DOUBLE_EQ(read.Duration, 1.5);
        EXPECT_TRUE(SamePattern(value, pattern));
    }
}

// Every kind and end kind through the value and back gives the same rule
// and the same dates.
TEST(RecurrencePattern, RoundTripThroughValue) {
    const TDateTime start = EncodeDate(2024, 3, 6);  // a Wednesday
    const TDateTime until = EncodeDate(2025, 6, 30);
    const TRuleCase cases[] = {
        {"daily", rtDaily, 1, 0, 0, 0, 0, retOccurrence, 12, 0},
        {"every 3 days", rtDaily, 3, 0, 0, 0, 0, retDate, 0, until},
        {"every 2 days no end", rtDaily, 2, 0, 0, 0, 0, retNoEnd, 0, 0},
        {"weekly Mon Wed Fri", rtWeekly, 1, 0x15, 0, 0, 0, retOccurrence, 20, 0},
        {"every 3 weeks Wed Sat", rtWeekly, 3, 0x24, 0, 0, 0, retDate, 0, until},
        {"every 2 weeks Wed Sun", rtWeekly, 2, 0x44, 0, 0, 0, retOccurrence, 15, 0},
        {"monthly on the 6th", rtMonthly1, 1, 0, 6, 0, 0, retNoEnd, 0, 0},
        {"every 2 months on the 31st", rtMonthly1, 2, 0, 31, 0, 0, retOccurrence, 9, 0},
        {"first Wednesday", rtMonthly2, 1, 0, 0, 1, 3, retDate, 0, until},
        {"last Friday every 3 months", rtMonthly2, 3, 0, 0, 5, 5, retOccurrence, 6, 0},
        {"yearly 6 March", rtYearly1, 1, 0, 6, 0, 0, retOccurrence, 5, 0},
        {"yearly 29th every 2 years", rtYearly1, 2, 0, 29, 0, 0, retNoEnd, 0, 0},
        {"second Sunday of March", rtYearly2, 1, 0, 0, 2, 7, retDate, 0, EncodeDate(2030, 1, 1)},
    };
    for (const TRuleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRule source(start);
        Apply(c, source.Rule);
        const TDateTime first = source.Rule.StartDate();
        // Occurrences start at 09:15 and last 45 minutes; the end passed in is the rule's last
        // date at 10:00.
        const TDateTime time = EncodeTime(9, 15, 0);
        const TRecurrencePattern pattern = RepeatInfoToPattern(
            source.Rule, first + time, source.Rule.EndDate() + EncodeTime(10, 0, 0), 45.0 / 1440);
        const QByteArray value = PatternToBlob(pattern);
        // Whatever the kind and end kind, the written value has the same 94 bytes, the shorter
        // structures being padded with zeros.
        ASSERT_EQ(value.size(), 94);

        TRecurrencePattern read;
        TPatternExceptions exceptions;
        ASSERT_TRUE(BlobToPattern(value, read, &exceptions));
        // A value written from a rule alone carries no deleted or modified dates.
        EXPECT_TRUE(exceptions.Deleted.empty() && exceptions.Modified.empty());
        EXPECT_EQ(read.Kind, pattern.Kind);
        EXPECT_EQ(read.EndKind, pattern.EndKind);
        EXPECT_DOUBLE_EQ(read.Start, first + time);
        // Duration is in days; times 1440 gives minutes, compared with a tolerance because 45/1440
        // is not exact in binary.
        EXPECT_NEAR(read.Duration * 1440, 45, 1e-6);
        EXPECT_TRUE(SamePattern(value, pattern));

        // A fresh rule on the same first date takes the read pattern, and its whole list of dates
        // must equal the source rule's.
        TRule target(first);
        PatternToRepeatInfo(read, target.Rule);
        EXPECT_EQ(target.Rule.RepeatType(), source.Rule.RepeatType());
        EXPECT_EQ(target.Rule.RepeatEndType(), source.Rule.RepeatEndType());
        EXPECT_EQ(target.Rule.Number(), source.Rule.Number());
        EXPECT_EQ(target.Rule.Dates(), source.Rule.Dates());
        // More than one date, so the equal lists test more than the start.
        EXPECT_GT(target.Rule.Count(), 1);
    }
}

// Rules Outlook has no exact kind for are written as one with the same
// dates: Monday to Friday as a weekly rule of those days, and a yearly
// rule with its interval.
TEST(RecurrencePattern, RulesWithoutOwnKindKeepTheirDates) {
    // ReadType is the repeat type expected back after the round trip, which differs from Type for
    // work days.
    struct TCase {
        const char* Name;
        TRepeatType Type;
        int Number;
        TRepeatType ReadType;
    };
    const TCase cases[] = {
        {"every other week's work days", rtWorkDays, 2, rtWeekly},
        {"work days", rtWorkDays, 1, rtWeekly},
        {"every 3 years", rtYearly1, 3, rtYearly1},
        {"n-th weekday every 2 years", rtYearly2, 2, rtYearly2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRule source(EncodeDate(2024, 3, 7));  // a Thursday
        source.Rule.SetRepeatType(c.Type);
        source.Rule.SetNumber(c.Number);
        source.Rule.SetOccurCount(30);
        TRecurrencePattern read;
        // The rule goes through RepeatInfoToPattern, PatternToBlob and BlobToPattern with the
        // start date at midnight and a duration of 0.
        ASSERT_TRUE(
            BlobToPattern(PatternToBlob(RepeatInfoToPattern(source.Rule, source.Rule.StartDate(),
                                                            source.Rule.EndDate(), 0)),
                          read));
        TRule target(source.Rule.StartDate());
        PatternToRepeatInfo(read, target.Rule);
        // Work days, with interval 1 or 2, come back as weekly rules; yearly rules keep their
        // type, interval included, and the dates must still match.
        EXPECT_EQ(target.Rule.RepeatType(), c.ReadType);
        EXPECT_EQ(target.Rule.Dates(), source.Rule.Dates());
    }
}

// The bytes written for rules whose values another reader would lay over
// the calendar differently if they were wrong.
TEST(RecurrencePattern, WrittenFields) {
    struct TCase {
        const char* Name;
        TRuleCase Rule;
        TDateTime Start;
        uint16_t Frequency;
        uint16_t PatternType;
        uint32_t FirstDateTime;
        uint32_t Period;
        uint32_t Specific;  // weekday mask or day
        uint32_t FirstDow;
        int Size;  // of the structure before the zero padding
    };
    // The expected numbers, traced: Period counts weeks for weekly rules (1, 8, 3, 2), minutes for
    // daily ones (1440 a day, 2880 every 2 days), and months for monthly and yearly ones (1, 2, 12
    // a year, 24 every 2 years). Specific is the Outlook mask, as 0x05 Monday and Wednesday
    // becoming 0x0A, or the day of month 15. Size is 76 for daily, 80 with one type-specific u32
    // and 84 with two.
    const TCase cases[] = {
        {"weekly Mon Wed",
         {"", rtWeekly, 1, 0x05, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 4),
         0x200B,
         1,
         8640,
         1,
         0x0A,
         0,
         80},
        {"every 8 weeks",
         {"", rtWeekly, 8, 0x01, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 4),
         0x200B,
         1,
         79200,
         8,
         0x02,
         0,
         80},
        {"every 3 weeks",
         {"", rtWeekly, 3, 0x04, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 6),
         0x200B,
         1,
         28800,
         3,
         0x08,
         0,
         80},
        // Weeks from Monday, as the PIM counts them.
        {"every 2 weeks Sun Mon",
         {"", rtWeekly, 2, 0x41, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 10),
         0x200B,
         1,
         0,
         2,
         0x03,
         1,
         80},
        {"daily",
         {"", rtDaily, 1, 0, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 5),
         0x200A,
         0,
         0,
         1440,
         0,
         0,
         76},
        {"every 2 days",
         {"", rtDaily, 2, 0, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 5),
         0x200A,
         0,
         1440,
         2880,
         0,
         0,
         76},
        {"work days",
         {"", rtWorkDays, 1, 0, 0, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 5),
         0x200B,
         1,
         8640,
         1,
         0x3E,
         0,
         80},
        {"monthly 15th",
         {"", rtMonthly1, 1, 0, 15, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 15),
         0x200C,
         2,
         0,
         1,
         15,
         0,
         80},
        {"every 2 months from April",
         {"", rtMonthly1, 2, 0, 15, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 4, 15),
         0x200C,
         2,
         44640,
         2,
         15,
         0,
         80},
        {"third Tuesday",
         {"", rtMonthly2, 1, 0, 0, 3, 2, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 19),
         0x200C,
         3,
         0,
         1,
         0x04,
         0,
         84},
        {"yearly March",
         {"", rtYearly1, 1, 0, 15, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2024, 3, 15),
         0x200D,
         2,
         84960,
         12,
         15,
         0,
         80},
        {"every 2 years March",
         {"", rtYearly1, 2, 0, 15, 0, 0, retOccurrence, 10, 0},
         EncodeDate(2025, 3, 15),
         0x200D,
         2,
         84960,
         24,
         15,
         0,
         80},
        {"last Monday of May",
         {"", rtYearly2, 1, 0, 0, 5, 1, retOccurrence, 10, 0},
         EncodeDate(2024, 5, 27),
         0x200D,
         3,
         172800,
         12,
         0x02,
         0,
         84},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRule rule(c.Start);
        Apply(c.Rule, rule.Rule);
        // Apply must leave the start date in place; the expected FirstDateTime and start date
        // field belong to c.Start.
        ASSERT_EQ(rule.Rule.StartDate(), c.Start);
        const QByteArray value = PatternToBlob(
            RepeatInfoToPattern(rule.Rule, c.Start + EncodeTime(8, 0, 0), rule.Rule.EndDate(), 0));
        ASSERT_EQ(value.size(), 94);
        EXPECT_EQ(U16At(value, 0), 0x3004);
        EXPECT_EQ(U16At(value, 2), 0x3004);
        EXPECT_EQ(U16At(value, 4), c.Frequency);
        EXPECT_EQ(U16At(value, 6), c.PatternType);
        // The u16 at 8, which the damaged values use as calendar type, is 0 here.
        EXPECT_EQ(U16At(value, 8), 0);
        EXPECT_EQ(U32At(value, 10), c.FirstDateTime);
        EXPECT_EQ(U32At(value, 14), c.Period);
        EXPECT_EQ(U32At(value, 18), 0u);
        // p is the offset of the end type, 54 bytes before the structure ends: 80 gives 26 for
        // weekly and monthly-day types, 76 gives 22 for daily, 84 gives 30 for the n-th weekday,
        // matching EndTypeAt's 22 plus 4 or 8.
        const int p = c.Size - 54;
        // A daily value has no type-specific field; its end type sits at 22.
        if (p > 22) {
            EXPECT_EQ(U32At(value, 22), c.Specific);
        }
        // Only the n-th weekday type carries a week number, after its weekday mask.
        if (c.PatternType == 3) {
            EXPECT_EQ(U32At(value, 26), uint32_t(c.Rule.WeekNumber));
        }
        // Every case ends after 10 occurrences, so the end type and the count are the same
        // throughout.
        EXPECT_EQ(U32At(value, p), 0x2022u);
        EXPECT_EQ(U32At(value, p + 4), 10u);
        EXPECT_EQ(U32At(value, p + 8), c.FirstDow);
        // Zero deleted and zero modified dates, one u32 count each.
        EXPECT_EQ(U32At(value, p + 12), 0u);
        EXPECT_EQ(U32At(value, p + 16), 0u);
        int y, m, d;
        DecodeDate(c.Start, y, m, d);
        // The start date field holds the first day's midnight in minutes, not 08:00; the end date
        // at p + 24 is not checked.
        EXPECT_EQ(U32At(value, p + 20), Minutes(y, m, d));
        EXPECT_EQ(U32At(value, p + 28), 0x3005u);
        EXPECT_EQ(U32At(value, p + 32), 0x3005u);
        // 480 is 8 × 60, the 08:00 start in minutes after midnight; the next field is 480 too
        // since the duration is 0.
        EXPECT_EQ(U32At(value, p + 36), 480u);
        EXPECT_EQ(U32At(value, p + 40), 480u);
        // All bytes from c.Size up to 94 are zero.
        EXPECT_EQ(value.mid(c.Size), QByteArray(94 - c.Size, '\0'));
    }
}

TEST(RecurrencePattern, ReadsOutlookSeries) {
    const QByteArray value = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_EQ(value.size(), 152);
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    ASSERT_TRUE(BlobToPattern(value, pattern, &exceptions));
    EXPECT_EQ(pattern.Kind, pkWeekly);
    EXPECT_EQ(pattern.Interval, 1);
    // The read mask is in Outlook order, 0x04 being Tuesday, while the PIM rule below has 0x02 for
    // Tuesday.
    EXPECT_EQ(pattern.DayOrMask, 0x04u);
    EXPECT_EQ(pattern.EndKind, peNever);
    EXPECT_DOUBLE_EQ(pattern.Start, EncodeDateTime(2016, 8, 2, 8, 0, 0));
    EXPECT_NEAR(pattern.Duration * 1440, 30, 1e-6);
    // The moved 23rd and 30th also appear among the deleted dates, so Modified is a subset of
    // Deleted here.
    EXPECT_EQ(exceptions.Deleted,
              (std::vector<TDateTime>{Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)}));
    EXPECT_EQ(exceptions.Modified, (std::vector<TDateTime>{Day(2016, 8, 23), Day(2016, 8, 30)}));

    TRule rule(Day(2016, 8, 2));
    PatternToRepeatInfo(pattern, rule.Rule);
    EXPECT_EQ(rule.Rule.RepeatType(), rtWeekly);
    EXPECT_EQ(rule.Rule.WeekMask(), 0x02);
    EXPECT_EQ(rule.Rule.RepeatEndType(), retNoEnd);
    // The second date is 9 August even though the value lists it as deleted: the rule alone gives
    // the plain series.
    EXPECT_EQ(rule.Rule.GetDate(1), Day(2016, 8, 9));

    // The same rule as the PIM writes it is the same pattern: the stored
    // value with its exceptions can stay.
    EXPECT_TRUE(SamePattern(value, TuesdayPattern()));
    // A later start time, every other week, or an end after 10 occurrences each make the rules
    // differ, so SamePattern is false.
    EXPECT_FALSE(SamePattern(value, TuesdayPattern({}, EncodeTime(9, 0, 0))));
    EXPECT_FALSE(SamePattern(value, TuesdayPattern([](TRepeatInfo& r) { r.SetNumber(2); })));
    EXPECT_FALSE(SamePattern(value, TuesdayPattern([](TRepeatInfo& r) { r.SetOccurCount(10); })));
}

// Patterns other software writes that this program does not write itself.
TEST(RecurrencePattern, ReadsForeignForms) {
    TRule weekly(Day(2024, 3, 4));
    weekly.Rule.SetRepeatType(rtWeekly);
    weekly.Rule.SetEndDate(Day(2024, 6, 24));
    const QByteArray base = PatternToBlob(
        RepeatInfoToPattern(weekly.Rule, weekly.Rule.StartDate(), weekly.Rule.EndDate(), 0));
    // Offset of the end type in the weekly value, used by the cases that reach past the
    // type-specific part.
    const int end = EndTypeAt(base);

    struct TCase {
        const char* Name;
        std::function<QByteArray()> Value;
        std::function<void(const TRecurrencePattern&, const TPatternExceptions&)> Check;
    };
    const TCase cases[] = {
        {"two deleted dates before the end date",
         [&] {
             return WithLists(base, {Minutes(2024, 3, 11), Minutes(2024, 3, 18)}, {});
         },
         [](const TRecurrencePattern& p, const TPatternExceptions& e) {
             // The lists replace the two zero counts, so the start and end dates move 8 bytes
             // later and must still be found.
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
             EXPECT_DOUBLE_EQ(p.Start, Day(2024, 3, 4));
             EXPECT_EQ(e.Deleted, (std::vector<TDateTime>{Day(2024, 3, 11), Day(2024, 3, 18)}));
         }},
        {"every weekday: daily frequency with a week pattern",
         [&] {
             // Daily frequency 0x200A with the weekly pattern type kept and mask 0x3E, Monday to
             // Friday in Outlook order, reads as a weekly rule.
             QByteArray v = base;
             SetU16At(v, 4, 0x200A);
             SetU32At(v, 22, 0x3E);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkWeekly);
             EXPECT_EQ(p.DayOrMask, 0x3Eu);
             EXPECT_EQ(p.Interval, 1);
         }},
        {"every weekday with its period in minutes",
         [&] {
             QByteArray v = base;
             SetU16At(v, 4, 0x200A);
             // The same with period 1440, one day in minutes: still read with interval 1.
             SetU32At(v, 14, 1440);
             SetU32At(v, 22, 0x3E);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkWeekly);
             EXPECT_EQ(p.Interval, 1);
         }},
        {"daily period of more than 1000 days",
         [&] {
             QByteArray v = base;
             SetU16At(v, 4, 0x200A);
             // Pattern type 0 and the mask removed give the daily layout; a period of 1001 days in
             // minutes is then read as interval 1, keeping the end date.
             SetU16At(v, 6, 0);
             v.remove(22, 4);
             SetU32At(v, 14, 1001 * 1440);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkDaily);
             EXPECT_EQ(p.Interval, 1);
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
         }},
        {"n-th weekday with Monday to Friday",
         [&] {
             QByteArray v = base;
             SetU16At(v, 4, 0x200C);
             SetU16At(v, 6, 3);
             SetU32At(v, 22, 0x3E);
             // Pattern type 3 needs a week number after the mask, so 2 is inserted at 26 and
             // everything after moves 4 bytes.
             v.insert(26, QByteArray("\x02\0\0\0", 4));
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkMonthlyNth);
             EXPECT_EQ(p.WeekNumber, 2);
             // With Monday to Friday and week 2, the PIM rule gets weekday 1 (Monday); from 11
             // March its next date is 8 April, the second Monday of April 2024.
             TRule rule(Day(2024, 3, 11));
             PatternToRepeatInfo(p, rule.Rule);
             EXPECT_EQ(rule.Rule.WeekDay(), 1);
             EXPECT_EQ(rule.Rule.WeekNumber(), 2);
             EXPECT_EQ(rule.Rule.GetDate(1), Day(2024, 4, 8));
         }},
        {"month end",
         [&] {
             QByteArray v = base;
             SetU16At(v, 4, 0x200C);
             // Pattern type 4 with a day of 0 reads as a monthly rule on day 31.
             SetU16At(v, 6, 4);
             SetU32At(v, 22, 0);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkMonthlyDay);
             EXPECT_EQ(p.DayOrMask, 31u);
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
         }},
        {"never ending with the largest end date",
         [&] {
             QByteArray v = base;
             // The end type and the end date at end + 24 both set to all ones read as never
             // ending.
             SetU32At(v, end, 0xFFFFFFFF);
             SetU32At(v, end + 24, 0xFFFFFFFF);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.EndKind, peNever);
         }},
        {"weekly in the Hebrew calendar (days are days)",
         [&] {
             QByteArray v = base;
             SetU16At(v, 8, 8);
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkWeekly);
         }},
        {"a task's pattern without the appointment part", [&] { return base.left(end + 28); },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             // The value is cut 28 bytes after the end type, right after the end date (end type,
             // count, first weekday, two counts, start and end, seven u32s); with no appointment
             // part the duration reads as 0.
             EXPECT_EQ(p.Kind, pkWeekly);
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
             EXPECT_EQ(p.Duration, 0);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecurrencePattern pattern;
        TPatternExceptions exceptions;
        // Each value is built only when its case runs, from the unchanged base.
        ASSERT_TRUE(BlobToPattern(c.Value(), pattern, &exceptions));
        c.Check(pattern, exceptions);
    }
}

// Damaged or unknown values read as no recurrence and leave nothing behind.
TEST(RecurrencePattern, RejectsDamagedValues) {
    TRule monthly(Day(2024, 3, 15));
    monthly.Rule.SetRepeatType(rtMonthly2);
    monthly.Rule.SetOccurCount(6);
    const QByteArray base = PatternToBlob(
        RepeatInfoToPattern(monthly.Rule, monthly.Rule.StartDate(), monthly.Rule.EndDate(), 0));
    const int end = EndTypeAt(base);  // 30
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Damage;
    };
    // Offsets from end: +4 the occurrence count, +12 the deleted count, +16 the modified count (no
    // deleted dates lie between), +20 the start date, +24 the end date; the large counts would
    // need far more bytes than the value holds.
    const TCase cases[] = {
        {"empty", [](QByteArray& v) { v.clear(); }},
        {"cut in the type-specific part", [](QByteArray& v) { v.truncate(24); }},
        {"cut before the end date", [&](QByteArray& v) { v.truncate(end + 26); }},
        {"deleted count past the end", [&](QByteArray& v) { SetU32At(v, end + 12, 20); }},
        {"deleted count of 2^30", [&](QByteArray& v) { SetU32At(v, end + 12, 1u << 30); }},
        {"modified count of 2^32-1", [&](QByteArray& v) { SetU32At(v, end + 16, 0xFFFFFFFF); }},
        {"unknown frequency", [](QByteArray& v) { SetU16At(v, 4, 0x200E); }},
        {"unknown pattern type", [](QByteArray& v) { SetU16At(v, 6, 5); }},
        {"weekly frequency with a month pattern", [](QByteArray& v) { SetU16At(v, 4, 0x200B); }},
        {"Hijri n-th weekday", [](QByteArray& v) { SetU16At(v, 6, 0xB); }},
        {"Hijri calendar", [](QByteArray& v) { SetU16At(v, 8, 6); }},
        {"unknown calendar", [](QByteArray& v) { SetU16At(v, 8, 99); }},
        {"period 0", [](QByteArray& v) { SetU32At(v, 14, 0); }},
        {"no weekday", [](QByteArray& v) { SetU32At(v, 22, 0); }},
        {"sixth week", [](QByteArray& v) { SetU32At(v, 26, 6); }},
        {"unknown end type", [&](QByteArray& v) { SetU32At(v, end, 0x2024); }},
        {"zero occurrences", [&](QByteArray& v) { SetU32At(v, end + 4, 0); }},
        {"start after end", [&](QByteArray& v) { SetU32At(v, end + 20, Minutes(2030, 1, 1)); }},
        {"end after 4501", [&](QByteArray& v) { SetU32At(v, end + 24, 0xF0000000); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray value = base;
        c.Damage(value);
        TRecurrencePattern pattern;
        // The outputs start with other values so the test sees that a failed read resets them:
        // Kind back to pkDaily, Count to 0, Deleted emptied.
        pattern.Kind = pkYearlyNth;
        pattern.Count = 7;
        TPatternExceptions exceptions;
        exceptions.Deleted = {1.0};
        EXPECT_FALSE(BlobToPattern(value, pattern, &exceptions));
        EXPECT_EQ(pattern.Kind, pkDaily);
        EXPECT_EQ(pattern.Count, 0);
        EXPECT_TRUE(exceptions.Deleted.empty());
        // A value that does not read never counts as the same pattern, even against the rule it
        // was written from.
        EXPECT_FALSE(SamePattern(value, RepeatInfoToPattern(monthly.Rule, monthly.Rule.StartDate(),
                                                            monthly.Rule.EndDate(), 0)));
    }
    // A monthly day beyond 31 and a day of 0.
    for (uint32_t day : {0u, 32u}) {
        QByteArray value = base;
        // Pattern type 2 with the 4-byte week number removed puts the day alone at 22, the
        // monthly-day layout.
        SetU16At(value, 6, 2);
        value.remove(26, 4);
        SetU32At(value, 22, day);
        TRecurrencePattern pattern;
        EXPECT_FALSE(BlobToPattern(value, pattern)) << day;
    }
}

// The example values of Outlook's published format: read as the series
// they describe, and the rule part written again byte for byte.
TEST(RecurrencePattern, PublishedExamples) {
    struct TCase {
        const char* File;
        // When false, only the failing read is checked and the expected fields stay zero.
        bool Readable;
        uint8_t Kind;
        int32_t Interval;
        uint32_t DayOrMask;
        uint8_t EndKind;
        int32_t Count;
        TDateTime Start;
        TDateTime End;
        std::vector<TDateTime> Deleted;
        std::vector<TDateTime> Modified;
    };
    const TCase cases[] = {
        // Mondays, Thursdays and Fridays from 26 March 2007, 10:00-10:30,
        // 12 times.
        {"oxocal-weekly.hex",
         true,
         pkWeekly,
         1,
         0x32,
         peCount,
         12,
         EncodeDateTime(2007, 3, 26, 10, 0, 0),
         EncodeDateTime(2007, 4, 20, 10, 30, 0),
         {},
         {}},
        // The same with 16 April moved to 11:00 and a new subject and place.
        {"oxocal-weekly-exception.hex",
         true,
         pkWeekly,
         1,
         0x32,
         peCount,
         12,
         EncodeDateTime(2007, 3, 26, 10, 0, 0),
         EncodeDateTime(2007, 4, 20, 10, 30, 0),
         {Day(2007, 4, 16)},
         {Day(2007, 4, 16)}},
        // Every 3 days from 7 April 2011 to 4 May, 08:00-08:30, two deleted.
        {"oxocal-daily-deleted.hex",
         true,
         pkDaily,
         3,
         0,
         peDate,
         0,
         EncodeDateTime(2011, 4, 7, 8, 0, 0),
         EncodeDateTime(2011, 5, 4, 8, 30, 0),
         {Day(2011, 4, 19), Day(2011, 4, 22)},
         {}},
        // Yearly in the Hebrew calendar: its months are not ours.
        {"oxocal-yearly-hebrew.hex", false, 0, 0, 0, 0, 0, 0, 0, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const QByteArray value = Fixture(c.File);
        ASSERT_FALSE(value.isEmpty());
        TRecurrencePattern p;
        TPatternExceptions exceptions;
        ASSERT_EQ(BlobToPattern(value, p, &exceptions), c.Readable);
        if (!c.Readable) continue;
        EXPECT_EQ(p.Kind, c.Kind);
        EXPECT_EQ(p.Interval, c.Interval);
        EXPECT_EQ(p.DayOrMask, c.DayOrMask);
        EXPECT_EQ(p.EndKind, c.EndKind);
        EXPECT_EQ(p.Count, c.Count);
        EXPECT_DOUBLE_EQ(p.Start, c.Start);
        EXPECT_DOUBLE_EQ(p.End, c.End);
        // Every series lasts 30 minutes.
        EXPECT_NEAR(p.Duration * 1440, 30, 1e-6);
        EXPECT_EQ(exceptions.Deleted, c.Deleted);
        EXPECT_EQ(exceptions.Modified, c.Modified);
    }

    // The PIM rules of the first and third series write the same rule part
    // (all but the occurrence count of a series with an end date, which
    // readers do not use).
    TRule weekly(Day(2007, 3, 26));
    weekly.Rule.SetRepeatType(rtWeekly);
    // PIM mask 0x19 is Monday, Thursday and Friday, which in Outlook order is 0x32 as the first
    // fixture holds.
    weekly.Rule.SetWeekMask(0x19);
    weekly.Rule.SetOccurCount(12);
    // Twelve dates three a week from Monday 26 March end on Friday 20 April.
    ASSERT_EQ(weekly.Rule.EndDate(), Day(2007, 4, 20));
    const TRecurrencePattern weeklyPattern =
        RepeatInfoToPattern(weekly.Rule, Day(2007, 3, 26) + EncodeTime(10, 0, 0),
                            weekly.Rule.EndDate() + EncodeTime(10, 30, 0), 30.0 / 1440);
    // Up to the end date, and the times after the appointment part's
    // versions (Outlook's are 0x3006 and 0x3009).
    const QByteArray weeklyValue = Fixture("oxocal-weekly.hex");
    EXPECT_EQ(PatternToBlob(weeklyPattern).left(54), weeklyValue.left(54));
    EXPECT_EQ(PatternToBlob(weeklyPattern).mid(62, 8), weeklyValue.mid(62, 8));
    // SamePattern accepts both fixtures although their versions differ from the written ones and
    // the second carries an exception part.
    EXPECT_TRUE(SamePattern(weeklyValue, weeklyPattern));
    EXPECT_TRUE(SamePattern(Fixture("oxocal-weekly-exception.hex"), weeklyPattern));

    TRule daily(Day(2011, 4, 7));
    daily.Rule.SetRepeatType(rtDaily);
    daily.Rule.SetNumber(3);
    // Ten dates from the 7th end on 4 May already: the end type must change.
    daily.Rule.SetRepeatEndType(retDate);
    daily.Rule.SetEndDate(Day(2011, 5, 4));
    const TRecurrencePattern dailyPattern =
        RepeatInfoToPattern(daily.Rule, Day(2011, 4, 7) + EncodeTime(8, 0, 0),
                            Day(2011, 5, 4) + EncodeTime(8, 30, 0), 30.0 / 1440);
    const QByteArray dailyValue = Fixture("oxocal-daily-deleted.hex");
    QByteArray written =
        WithLists(PatternToBlob(dailyPattern), {Minutes(2011, 4, 19), Minutes(2011, 4, 22)}, {});
    // The daily end type is at 22, so the count sits at 26; it is set to the fixture's 10 before
    // comparing.
    SetU32At(written, 26, 10);  // the occurrence count
    // Two deleted dates move the end date to bytes 54 to 57, so 58 bytes reach through it; hex
    // with spaces makes a mismatch readable.
    EXPECT_EQ(written.left(58).toHex(' ').toStdString(),
              dailyValue.left(58).toHex(' ').toStdString());
    // Bytes 66 to 73 are the two times after the versions, 8 bytes later than in the weekly value
    // because of the lists.
    EXPECT_EQ(written.mid(66, 8), dailyValue.mid(66, 8));
    EXPECT_TRUE(SamePattern(dailyValue, dailyPattern));
}
