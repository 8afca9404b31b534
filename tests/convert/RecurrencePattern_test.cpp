// The recurrence pattern value: its bytes, the round trip through the PIM
// rule, values written by Outlook, damaged values, and keeping the
// exceptions of a stored value across an update.
#include "RecurrencePattern.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <set>

#include "RepeatInfo.h"

namespace {

uint16_t U16At(const QByteArray& value, int at) {
    return qFromLittleEndian<uint16_t>(value.constData() + at);
}

uint32_t U32At(const QByteArray& value, int at) {
    return qFromLittleEndian<uint32_t>(value.constData() + at);
}

void SetU32At(QByteArray& value, int at, uint32_t v) {
    qToLittleEndian(v, value.data() + at);
}

void SetU16At(QByteArray& value, int at, uint16_t v) {
    qToLittleEndian(v, value.data() + at);
}

// Minutes since 1601-01-01, computed apart from the code under test.
uint32_t Minutes(int y, int m, int d, int hour = 0, int minute = 0) {
    const TDateTime date = EncodeDate(y, m, d);
    return uint32_t((int64_t(date) + 109205) * 1440 + hour * 60 + minute);
}

QByteArray Fixture(const char* name) {
    const char* dir = std::getenv("ORVA_TESTDATA_DIR");
    QFile file(QString::fromLocal8Bit(dir ? dir : "tests/data") + "/recurrence/" + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', ""));
}

// A rule of no item, started on `start`.
struct TRule {
    TRepeatInfo Rule{nullptr, nullptr};
    explicit TRule(TDateTime start) { Rule.SetStartDate(start); }
};

struct TRuleCase {
    const char* Name;
    TRepeatType Type;
    int Number;
    // Type-specific: WeekMask (PIM order) / Day / WeekNumber+WeekDay.
    int Mask;
    int Day;
    int WeekNumber;
    int WeekDay;
    TRepeatEndType End;
    int Count;
    TDateTime EndDate;
};

void Apply(const TRuleCase& c, TRepeatInfo& rule) {
    rule.SetRepeatType(c.Type);
    rule.SetNumber(c.Number);
    if (c.Mask) rule.SetWeekMask(c.Mask);
    if (c.Day) rule.SetDay(c.Day);
    if (c.WeekNumber) rule.SetWeekNumber(c.WeekNumber);
    if (c.WeekDay) rule.SetWeekDay(c.WeekDay);
    if (c.End == retOccurrence) rule.SetOccurCount(c.Count);
    if (c.End == retDate) rule.SetEndDate(c.EndDate);
    if (c.End == retNoEnd) rule.SetRepeatEndType(retNoEnd);
}

}  // namespace

TEST(RecurrencePattern, WeekMasksAndMinutes) {
    // PIM: bit 0 Monday .. bit 6 Sunday; Outlook: bit 0 Sunday.
    EXPECT_EQ(PIMToOutlookWeekMask(0x01), 0x02u);
    EXPECT_EQ(PIMToOutlookWeekMask(0x40), 0x01u);
    EXPECT_EQ(PIMToOutlookWeekMask(0x1F), 0x3Eu);
    for (int mask = 0; mask < 128; ++mask)
        EXPECT_EQ(OutlookToPIMWeekMask(PIMToOutlookWeekMask(mask)), mask);
    EXPECT_EQ(DateToMinutes(EncodeDate(1601, 1, 1)), 0);
    EXPECT_EQ(DateToMinutes(EncodeDateTime(2016, 8, 2, 23, 59, 0)), 0x0d073520);
    EXPECT_DOUBLE_EQ(MinutesToDate(0x0d073520 + 8 * 60 + 30), EncodeDateTime(2016, 8, 2, 8, 30, 0));
    EXPECT_DOUBLE_EQ(MinutesToDate(Minutes(1850, 6, 1, 6)), EncodeDateTime(1850, 6, 1, 6, 0, 0));
    EXPECT_EQ(DateToMinutes(MinutesToDate(Minutes(1850, 6, 1, 6))), Minutes(1850, 6, 1));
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
        const TDateTime time = EncodeTime(9, 15, 0);
        const TRecurrencePattern pattern = RepeatInfoToPattern(
            source.Rule, first + time, source.Rule.EndDate() + EncodeTime(10, 0, 0), 45.0 / 1440);
        const QByteArray value = PatternToBlob(pattern);
        ASSERT_EQ(value.size(), 94);

        TRecurrencePattern read;
        TPatternExceptions exceptions;
        ASSERT_TRUE(BlobToPattern(value, read, &exceptions));
        EXPECT_TRUE(exceptions.Deleted.empty() && exceptions.Modified.empty());
        EXPECT_EQ(read.Kind, pattern.Kind);
        EXPECT_EQ(read.EndKind, pattern.EndKind);
        EXPECT_DOUBLE_EQ(read.Start, first + time);
        EXPECT_NEAR(read.Duration * 1440, 45, 1e-6);
        EXPECT_TRUE(SamePattern(value, pattern));

        TRule target(first);
        PatternToRepeatInfo(read, target.Rule);
        EXPECT_EQ(target.Rule.RepeatType(), source.Rule.RepeatType());
        EXPECT_EQ(target.Rule.RepeatEndType(), source.Rule.RepeatEndType());
        EXPECT_EQ(target.Rule.Number(), source.Rule.Number());
        EXPECT_EQ(target.Rule.Dates(), source.Rule.Dates());
        EXPECT_GT(target.Rule.Count(), 1);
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
        ASSERT_EQ(rule.Rule.StartDate(), c.Start);
        const QByteArray value = PatternToBlob(
            RepeatInfoToPattern(rule.Rule, c.Start + EncodeTime(8, 0, 0), rule.Rule.EndDate(), 0));
        ASSERT_EQ(value.size(), 94);
        EXPECT_EQ(U16At(value, 0), 0x3004);
        EXPECT_EQ(U16At(value, 2), 0x3004);
        EXPECT_EQ(U16At(value, 4), c.Frequency);
        EXPECT_EQ(U16At(value, 6), c.PatternType);
        EXPECT_EQ(U16At(value, 8), 0);
        EXPECT_EQ(U32At(value, 10), c.FirstDateTime);
        EXPECT_EQ(U32At(value, 14), c.Period);
        EXPECT_EQ(U32At(value, 18), 0u);
        const int p = c.Size - 54;
        if (p > 22) {
            EXPECT_EQ(U32At(value, 22), c.Specific);
        }
        if (c.PatternType == 3) {
            EXPECT_EQ(U32At(value, 26), uint32_t(c.Rule.WeekNumber));
        }
        EXPECT_EQ(U32At(value, p), 0x2022u);
        EXPECT_EQ(U32At(value, p + 4), 10u);
        EXPECT_EQ(U32At(value, p + 8), c.FirstDow);
        EXPECT_EQ(U32At(value, p + 12), 0u);
        EXPECT_EQ(U32At(value, p + 16), 0u);
        int y, m, d;
        DecodeDate(c.Start, y, m, d);
        EXPECT_EQ(U32At(value, p + 20), Minutes(y, m, d));
        EXPECT_EQ(U32At(value, p + 28), 0x3005u);
        EXPECT_EQ(U32At(value, p + 32), 0x3005u);
        EXPECT_EQ(U32At(value, p + 36), 480u);
        EXPECT_EQ(U32At(value, p + 40), 480u);
        EXPECT_EQ(value.mid(c.Size), QByteArray(94 - c.Size, '\0'));
    }
}

namespace {

// The weekly series Outlook wrote in a sample file: Tuesdays from
// 2016-08-02, 08:00-08:30, no end; 9 August deleted, 23 and 30 August
// moved to 09:00 and 10:00 the same day (their bodies changed).
constexpr int kFixtureExceptionCount = 0x5a;

TDateTime Day(int y, int m, int d) {
    return EncodeDate(y, m, d);
}

// A weekly Tuesday rule like the sample's, changed by `change`.
TRecurrencePattern TuesdayPattern(const std::function<void(TRepeatInfo&)>& change = {},
                                  TDateTime time = EncodeTime(8, 0, 0)) {
    TRule rule(Day(2016, 8, 2));
    rule.Rule.SetRepeatType(rtWeekly);
    rule.Rule.SetRepeatEndType(retNoEnd);
    if (change) change(rule.Rule);
    return RepeatInfoToPattern(rule.Rule, rule.Rule.StartDate() + time,
                               rule.Rule.EndDate() + time + 30.0 / 1440, 30.0 / 1440);
}

// The deleted and modified lists of a value, with a check that it reads.
TPatternExceptions ExceptionsOf(const QByteArray& value) {
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    EXPECT_TRUE(BlobToPattern(value, pattern, &exceptions));
    return exceptions;
}

// Offset of the u32 EndType of a value written by PatternToBlob.
int EndTypeAt(const QByteArray& value) {
    const uint16_t type = U16At(value, 6);
    return 22 + (type == 0 ? 0 : type == 3 ? 8 : 4);
}

// A value as PatternToBlob writes it, with deleted and modified dates
// inserted after the counts.
QByteArray WithLists(QByteArray value, const std::vector<uint32_t>& deleted,
                     const std::vector<uint32_t>& modified) {
    const int counts = EndTypeAt(value) + 12;
    QByteArray lists;
    auto put = [&](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        lists.append(b, 4);
    };
    put(uint32_t(deleted.size()));
    for (uint32_t d : deleted) put(d);
    put(uint32_t(modified.size()));
    for (uint32_t d : modified) put(d);
    value.replace(counts, 8, lists);
    return value;
}

// A value written by PatternToBlob up to its EndTimeOffset, with the
// appointment versions of a value Outlook wrote.
QByteArray HeadOf(QByteArray value, uint32_t writerVersion2) {
    int at = EndTypeAt(value) + 12;
    at += 4 + 4 * int(U32At(value, at));
    at += 4 + 4 * int(U32At(value, at));
    at += 8;
    SetU32At(value, at, 0x3006);
    SetU32At(value, at + 4, writerVersion2);
    return value.left(at + 16);
}

}  // namespace

TEST(RecurrencePattern, ReadsOutlookSeries) {
    const QByteArray value = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_EQ(value.size(), 152);
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    ASSERT_TRUE(BlobToPattern(value, pattern, &exceptions));
    EXPECT_EQ(pattern.Kind, pkWeekly);
    EXPECT_EQ(pattern.Interval, 1);
    EXPECT_EQ(pattern.DayOrMask, 0x04u);
    EXPECT_EQ(pattern.EndKind, peNever);
    EXPECT_DOUBLE_EQ(pattern.Start, EncodeDateTime(2016, 8, 2, 8, 0, 0));
    EXPECT_NEAR(pattern.Duration * 1440, 30, 1e-6);
    EXPECT_EQ(exceptions.Deleted,
              (std::vector<TDateTime>{Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)}));
    EXPECT_EQ(exceptions.Modified, (std::vector<TDateTime>{Day(2016, 8, 23), Day(2016, 8, 30)}));

    TRule rule(Day(2016, 8, 2));
    PatternToRepeatInfo(pattern, rule.Rule);
    EXPECT_EQ(rule.Rule.RepeatType(), rtWeekly);
    EXPECT_EQ(rule.Rule.WeekMask(), 0x02);
    EXPECT_EQ(rule.Rule.RepeatEndType(), retNoEnd);
    EXPECT_EQ(rule.Rule.GetDate(1), Day(2016, 8, 9));

    // The same rule as the PIM writes it is the same pattern: the stored
    // value with its exceptions can stay.
    EXPECT_TRUE(SamePattern(value, TuesdayPattern()));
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
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
             EXPECT_DOUBLE_EQ(p.Start, Day(2024, 3, 4));
             EXPECT_EQ(e.Deleted, (std::vector<TDateTime>{Day(2024, 3, 11), Day(2024, 3, 18)}));
         }},
        {"every weekday: daily frequency with a week pattern",
         [&] {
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
        {"daily period of more than 1000 days",
         [&] {
             QByteArray v = base;
             SetU16At(v, 4, 0x200A);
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
             v.insert(26, QByteArray("\x02\0\0\0", 4));
             return v;
         },
         [](const TRecurrencePattern& p, const TPatternExceptions&) {
             EXPECT_EQ(p.Kind, pkMonthlyNth);
             EXPECT_EQ(p.WeekNumber, 2);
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
             EXPECT_EQ(p.Kind, pkWeekly);
             EXPECT_DOUBLE_EQ(p.End, Day(2024, 6, 24));
             EXPECT_EQ(p.Duration, 0);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecurrencePattern pattern;
        TPatternExceptions exceptions;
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
        pattern.Kind = pkYearlyNth;
        pattern.Count = 7;
        TPatternExceptions exceptions;
        exceptions.Deleted = {1.0};
        EXPECT_FALSE(BlobToPattern(value, pattern, &exceptions));
        EXPECT_EQ(pattern.Kind, pkDaily);
        EXPECT_EQ(pattern.Count, 0);
        EXPECT_TRUE(exceptions.Deleted.empty());
        EXPECT_FALSE(SamePattern(value, RepeatInfoToPattern(monthly.Rule, monthly.Rule.StartDate(),
                                                            monthly.Rule.EndDate(), 0)));
    }
    // A monthly day beyond 31 and a day of 0.
    for (uint32_t day : {0u, 32u}) {
        QByteArray value = base;
        SetU16At(value, 6, 2);
        value.remove(26, 4);
        SetU32At(value, 22, day);
        TRecurrencePattern pattern;
        EXPECT_FALSE(BlobToPattern(value, pattern)) << day;
    }
}

// Every cut and every flipped bit of a real value: reading and merging
// never fail, and a merge gives a value of the new rule.
TEST(RecurrencePattern, SurvivesEveryCutAndFlip) {
    const QByteArray value = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_FALSE(value.isEmpty());
    const TRecurrencePattern daily = TuesdayPattern([](TRepeatInfo& r) {
        r.SetRepeatType(rtDaily);
        r.SetOccurCount(40);
    });
    auto check = [&](const QByteArray& damaged) {
        TRecurrencePattern pattern;
        TPatternExceptions exceptions;
        BlobToPattern(damaged, pattern, &exceptions);
        TRecurrencePattern merged;
        ASSERT_TRUE(BlobToPattern(MergePatternExceptions(damaged, daily), merged));
        EXPECT_EQ(merged.Kind, pkDaily);
        EXPECT_EQ(merged.Count, 40);
    };
    // Up to the end date the value cannot be read at all; after it the
    // rule is whole and only the exception part is cut.
    for (int size = 0; size < value.size(); ++size) {
        SCOPED_TRACE(size);
        TRecurrencePattern pattern;
        EXPECT_EQ(BlobToPattern(value.left(size), pattern), size >= 0x4a);
        check(value.left(size));
    }
    for (int bit = 0; bit < value.size() * 8; ++bit) {
        SCOPED_TRACE(bit);
        QByteArray damaged = value;
        damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        check(damaged);
    }
}

// Updating a series keeps the exceptions whose original date the new rule
// still has, byte for byte, and drops the others.
TEST(RecurrencePattern, MergeKeepsExceptionsOfRemainingDates) {
    const QByteArray old = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_EQ(old.size(), 152);
    // Record ranges of the sample: two 14-byte ExceptionInfo records from
    // 0x5c, ReservedBlock1Size at 0x78, two 12-byte ExtendedException
    // records from 0x7c, ReservedBlock2Size at 0x94.
    const QByteArray info1 = old.mid(0x5c, 14), info2 = old.mid(0x6a, 14);
    const QByteArray ext1 = old.mid(0x7c, 12), ext2 = old.mid(0x88, 12);
    const QByteArray zero4(4, '\0');

    struct TCase {
        const char* Name;
        TRecurrencePattern Pattern;
        std::vector<TDateTime> Deleted;
        std::vector<TDateTime> Modified;
        QByteArray Tail;  // from ExceptionCount on; empty: PatternToBlob
    };
    const TCase cases[] = {
        {"a later start time keeps everything",
         TuesdayPattern({}, EncodeTime(9, 0, 0)),
         {Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)},
         {Day(2016, 8, 23), Day(2016, 8, 30)},
         QByteArray("\x02\0", 2) + info1 + info2 + zero4 + ext1 + ext2 + zero4},
        {"daily keeps everything",
         TuesdayPattern([](TRepeatInfo& r) {
             r.SetRepeatType(rtDaily);
             r.SetRepeatEndType(retNoEnd);
         }),
         {Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)},
         {Day(2016, 8, 23), Day(2016, 8, 30)},
         QByteArray("\x02\0", 2) + info1 + info2 + zero4 + ext1 + ext2 + zero4},
        {"ending on 25 August drops the 30th",
         TuesdayPattern([](TRepeatInfo& r) { r.SetEndDate(Day(2016, 8, 25)); }),
         {Day(2016, 8, 9), Day(2016, 8, 23)},
         {Day(2016, 8, 23)},
         QByteArray("\x01\0", 2) + info1 + zero4 + ext1 + zero4},
        {"every other week keeps the 30th only",
         TuesdayPattern([](TRepeatInfo& r) {
             r.SetNumber(2);
             r.SetStartDate(Day(2016, 8, 16));
         }),
         {Day(2016, 8, 30)},
         {Day(2016, 8, 30)},
         QByteArray("\x01\0", 2) + info2 + zero4 + ext2 + zero4},
        {"Wednesdays drop everything",
         TuesdayPattern([](TRepeatInfo& r) { r.SetWeekMask(0x04); }),
         {},
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray merged = MergePatternExceptions(old, c.Pattern);
        if (c.Tail.isEmpty()) {
            EXPECT_EQ(merged, PatternToBlob(c.Pattern));
            continue;
        }
        const TPatternExceptions exceptions = ExceptionsOf(merged);
        EXPECT_EQ(exceptions.Deleted, c.Deleted);
        EXPECT_EQ(exceptions.Modified, c.Modified);
        TRecurrencePattern pattern;
        ASSERT_TRUE(BlobToPattern(merged, pattern));
        EXPECT_TRUE(SamePattern(merged, c.Pattern));
        // The records keep the layout of the versions they were written
        // with (0x3006, 0x3009: with change highlights).
        const int tail = int(merged.size() - c.Tail.size());
        EXPECT_EQ(U32At(merged, tail - 16), 0x3006u);
        EXPECT_EQ(U32At(merged, tail - 12), 0x3009u);
        EXPECT_EQ(merged.mid(tail), c.Tail);
        // Merging again with the same rule changes nothing.
        EXPECT_EQ(MergePatternExceptions(merged, c.Pattern), merged);
    }
    EXPECT_EQ(MergePatternExceptions(old.left(kFixtureExceptionCount), TuesdayPattern()),
              PatternToBlob(TuesdayPattern()));
    EXPECT_EQ(MergePatternExceptions(QByteArray(), TuesdayPattern()),
              PatternToBlob(TuesdayPattern()));
}

namespace {

// Builds the exception part of a value the way Outlook lays it out, for
// records with subjects and locations.
class TExceptionWriter {
public:
    explicit TExceptionWriter(uint32_t writerVersion2) : FVersion(writerVersion2) {}

    // One changed occurrence, moved by an hour, with a new subject and
    // location and a reminder delta; returns its ExceptionInfo bytes.
    QByteArray Add(uint32_t original, const QByteArray& subject, const QString& location) {
        QByteArray info;
        U32(info, original + 60);
        U32(info, original + 90);
        U32(info, original);
        U16(info, 0x0001 | 0x0004 | 0x0010 | 0x0020);
        U16(info, uint16_t(subject.size() + 1));
        U16(info, uint16_t(subject.size()));
        info += subject;
        U32(info, 15);  // reminder delta
        U16(info, uint16_t(location.size() + 1));
        U16(info, uint16_t(location.size()));
        info += location.toLatin1();
        U32(info, 1);  // busy status
        QByteArray ext;
        if (FVersion >= 0x3009) {
            U32(ext, 8);
            U32(ext, 0x11);
            U32(ext, 0xDEADBEEF);
        }
        U32(ext, 2);
        ext += QByteArray("ab");
        U32(ext, original + 60);
        U32(ext, original + 90);
        U32(ext, original);
        U16(ext, uint16_t(subject.size()));
        for (char ch : subject) U16(ext, uint16_t(uchar(ch)));
        U16(ext, uint16_t(location.size()));
        for (QChar ch : location) U16(ext, ch.unicode());
        U32(ext, 0);
        FInfos.push_back(info);
        FExtended.push_back(ext);
        return info + ext;
    }

    QByteArray Value(const QByteArray& head, const std::vector<int>& only = {}) const {
        std::vector<int> which = only;
        if (which.empty())
            for (int i = 0; i < int(FInfos.size()); ++i) which.push_back(i);
        QByteArray out = head;
        U16(out, uint16_t(which.size()));
        for (int i : which) out += FInfos[size_t(i)];
        U32(out, 3);
        out += QByteArray("r1!");
        for (int i : which) out += FExtended[size_t(i)];
        U32(out, 1);
        out += QByteArray("2");
        return out;
    }

private:
    static void U16(QByteArray& out, uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    static void U32(QByteArray& out, uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    uint32_t FVersion;
    std::vector<QByteArray> FInfos;
    std::vector<QByteArray> FExtended;
};

}  // namespace

// Records with subjects, locations and the other overrides, with and
// without change highlights, survive a merge whole.
TEST(RecurrencePattern, MergeKeepsVariableRecords) {
    TRule daily(Day(2024, 3, 4));
    daily.Rule.SetRepeatType(rtDaily);
    daily.Rule.SetOccurCount(10);  // 4 to 13 March
    const TDateTime time = EncodeTime(8, 0, 0);
    auto patternOf = [&](const TRepeatInfo& rule) {
        return RepeatInfoToPattern(rule, rule.StartDate() + time, rule.EndDate() + time, 0.25);
    };
    TRule shorter(Day(2024, 3, 4));
    shorter.Rule.SetRepeatType(rtDaily);
    shorter.Rule.SetOccurCount(6);  // 4 to 9 March
    const uint32_t sixth = Minutes(2024, 3, 6, 8), twelfth = Minutes(2024, 3, 12, 8);

    for (uint32_t version : {0x3008u, 0x3009u}) {
        SCOPED_TRACE(version);
        TExceptionWriter writer(version);
        writer.Add(sixth, "Moved", QStringLiteral("Room 1"));
        writer.Add(twelfth, "", QStringLiteral("Hall"));
        const QByteArray head = HeadOf(WithLists(PatternToBlob(patternOf(daily.Rule)),
                                                 {Minutes(2024, 3, 6), Minutes(2024, 3, 12)},
                                                 {Minutes(2024, 3, 6), Minutes(2024, 3, 12)}),
                                       version);
        const QByteArray old = writer.Value(head);
        ASSERT_EQ(ExceptionsOf(old).Deleted.size(), 2u);

        // Same rule: both records stay, and so does the whole exception part.
        const QByteArray same = MergePatternExceptions(old, patternOf(daily.Rule));
        EXPECT_EQ(same, old);

        // A shorter series keeps the 6th only.
        const QByteArray merged = MergePatternExceptions(old, patternOf(shorter.Rule));
        const TPatternExceptions exceptions = ExceptionsOf(merged);
        EXPECT_EQ(exceptions.Deleted, std::vector<TDateTime>{Day(2024, 3, 6)});
        EXPECT_EQ(exceptions.Modified, std::vector<TDateTime>{Day(2024, 3, 6)});
        const QByteArray wantHead = HeadOf(WithLists(PatternToBlob(patternOf(shorter.Rule)),
                                                     {Minutes(2024, 3, 6)}, {Minutes(2024, 3, 6)}),
                                           version);
        EXPECT_EQ(merged, writer.Value(wantHead, {0}));
    }
}

// The example values of Outlook's published format: read as the series
// they describe, and the rule part written again byte for byte.
TEST(RecurrencePattern, PublishedExamples) {
    struct TCase {
        const char* File;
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
        EXPECT_NEAR(p.Duration * 1440, 30, 1e-6);
        EXPECT_EQ(exceptions.Deleted, c.Deleted);
        EXPECT_EQ(exceptions.Modified, c.Modified);
    }

    // The PIM rules of the first and third series write the same rule part
    // (all but the occurrence count of a series with an end date, which
    // readers do not use).
    TRule weekly(Day(2007, 3, 26));
    weekly.Rule.SetRepeatType(rtWeekly);
    weekly.Rule.SetWeekMask(0x19);
    weekly.Rule.SetOccurCount(12);
    ASSERT_EQ(weekly.Rule.EndDate(), Day(2007, 4, 20));
    const TRecurrencePattern weeklyPattern =
        RepeatInfoToPattern(weekly.Rule, Day(2007, 3, 26) + EncodeTime(10, 0, 0),
                            weekly.Rule.EndDate() + EncodeTime(10, 30, 0), 30.0 / 1440);
    // Up to the end date, and the times after the appointment part's
    // versions (Outlook's are 0x3006 and 0x3009).
    const QByteArray weeklyValue = Fixture("oxocal-weekly.hex");
    EXPECT_EQ(PatternToBlob(weeklyPattern).left(54), weeklyValue.left(54));
    EXPECT_EQ(PatternToBlob(weeklyPattern).mid(62, 8), weeklyValue.mid(62, 8));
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
    SetU32At(written, 26, 10);  // the occurrence count
    EXPECT_EQ(written.left(58).toHex(' ').toStdString(),
              dailyValue.left(58).toHex(' ').toStdString());
    EXPECT_EQ(written.mid(66, 8), dailyValue.mid(66, 8));
    EXPECT_TRUE(SamePattern(dailyValue, dailyPattern));
}

// The published series with a changed occurrence (subject and location in
// both character sets): kept while its date stays, gone when it does not.
TEST(RecurrencePattern, MergePublishedException) {
    const QByteArray old = Fixture("oxocal-weekly-exception.hex");
    ASSERT_EQ(old.size(), 262);
    // ExceptionCount at 0x5e; everything from there on is the exception part.
    const QByteArray part = old.mid(0x5e);
    auto weekly = [](int mask, int count) {
        TRule rule(Day(2007, 3, 26));
        rule.Rule.SetRepeatType(rtWeekly);
        rule.Rule.SetWeekMask(mask);
        rule.Rule.SetOccurCount(count);
        return RepeatInfoToPattern(rule.Rule, Day(2007, 3, 26) + EncodeTime(10, 0, 0),
                                   rule.Rule.EndDate() + EncodeTime(10, 30, 0), 30.0 / 1440);
    };
    // Mondays only, 8 times: 16 April is still the fourth.
    const QByteArray kept = MergePatternExceptions(old, weekly(0x01, 8));
    EXPECT_EQ(kept.mid(kept.size() - part.size()), part);
    EXPECT_EQ(ExceptionsOf(kept).Deleted, std::vector<TDateTime>{Day(2007, 4, 16)});
    EXPECT_EQ(ExceptionsOf(kept).Modified, std::vector<TDateTime>{Day(2007, 4, 16)});
    EXPECT_TRUE(SamePattern(kept, weekly(0x01, 8)));
    // Mondays 3 times end before it.
    EXPECT_EQ(MergePatternExceptions(old, weekly(0x01, 3)), PatternToBlob(weekly(0x01, 3)));
    // Tuesdays never meet it.
    EXPECT_EQ(MergePatternExceptions(old, weekly(0x02, 12)), PatternToBlob(weekly(0x02, 12)));
}
