// The date computation of recurrence rules: the dates of each rule type,
// the bounds, the setters and what they do to the owner, the start move,
// the description, and rows with values out of range.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <tuple>

#include "LngConst.h"
#include "Params.h"
#include "RepeatTestOwner.h"

namespace {

TDateTime D(int y, int m, int d) {
    return EncodeDate(y, m, d);
}

using TDateTexts = std::vector<std::string>;

TDateTexts Texts(const std::vector<TDateTime>& dates, size_t count = SIZE_MAX) {
    TDateTexts texts;
    for (size_t i = 0; i < dates.size() && i < count; ++i)
        texts.push_back(FormatDate("yyyy-mm-dd", dates[i]).toStdString());
    return texts;
}

// A fixed today, so that the 20-year bound does not move with the clock.
const TDateTime kToday = D(2026, 12, 13);

// A rule as the editor builds it: type first, then the details. 0 leaves a
// detail at the value the start gives it.
struct TRule {
    TRepeatType type = rtDaily;
    int number = 1;
    int mask = 0;
    int weekNumber = 0;
    int weekDay = 0;
    int day = 0;
    int month = 0;
    TRepeatEndType endType = retOccurrence;
    int count = 10;
    TDateTime end = 0;
    TDateTime start = 0;
};

void Apply(TRepeatInfo& rule, const TRule& r) {
    rule.SetStartDate(r.start);
    rule.SetRepeatType(r.type);
    rule.SetNumber(r.number);
    if (r.mask) rule.SetWeekMask(r.mask);
    if (r.weekNumber) rule.SetWeekNumber(r.weekNumber);
    if (r.weekDay) rule.SetWeekDay(r.weekDay);
    if (r.day) rule.SetDay(r.day);
    if (r.month) rule.SetMonth(r.month);
    // Every setter recomputes, and that moves the start to the first date: a
    // detail set on its own can push the start past dates of the finished
    // rule. The start set again gives the rule as meant (a weekly mask would
    // turn with it, so weekly cases start on one of their days).
    if (r.type != rtWeekly) rule.SetStartDate(r.start);
    if (r.endType == retOccurrence) rule.SetOccurCount(r.count);
    if (r.endType == retDate) rule.SetEndDate(r.end);
    rule.SetRepeatEndType(r.endType);
    rule.Recompute(kToday);
}

constexpr int kMon = 1, kTue = 2, kThu = 8, kFri = 16, kSun = 64;

}  // namespace

TEST(RepeatInfoDates, EachTypeFromItsStart) {
    struct Case {
        const char* name;
        TRule rule;
        TDateTexts dates;
    };
    const Case cases[] = {
        {"monthly on the 31st: the last day of shorter months",
         {.type = rtMonthly1, .count = 5, .start = D(2023, 1, 31)},
         {"2023-01-31", "2023-02-28", "2023-03-31", "2023-04-30", "2023-05-31"}},
        {"monthly on the 31st in a leap year",
         {.type = rtMonthly1, .count = 3, .start = D(2024, 1, 31)},
         {"2024-01-31", "2024-02-29", "2024-03-31"}},
        {"monthly on the 15th, start after it: Number months on",
         {.type = rtMonthly1, .number = 2, .day = 15, .count = 3, .start = D(2024, 1, 20)},
         {"2024-03-15", "2024-05-15", "2024-07-15"}},
        {"fifth Friday: the fourth where a month has four",
         {.type = rtMonthly2, .weekNumber = 5, .weekDay = 5, .count = 4, .start = D(2024, 3, 29)},
         {"2024-03-29", "2024-04-26", "2024-05-31", "2024-06-28"}},
        {"second Tuesday, start after this month's",
         {.type = rtMonthly2, .weekNumber = 2, .weekDay = 2, .count = 3, .start = D(2024, 1, 20)},
         {"2024-02-13", "2024-03-12", "2024-04-09"}},
        // RFC 5545 would count the interval from the start's month and give
        // March; here the first is the next month's, then every Number months.
        {"second Tuesday every 2 months, start after this month's",
         {.type = rtMonthly2,
          .number = 2,
          .weekNumber = 2,
          .weekDay = 2,
          .count = 3,
          .start = D(2024, 1, 20)},
         {"2024-02-13", "2024-04-09", "2024-06-11"}},
        {"every 2 weeks on Monday and Thursday from a Thursday",
         {.type = rtWeekly, .number = 2, .mask = kMon | kThu, .count = 5, .start = D(2024, 1, 4)},
         {"2024-01-04", "2024-01-15", "2024-01-18", "2024-01-29", "2024-02-01"}},
        {"every 2 weeks on Sunday from a Monday",
         {.type = rtWeekly, .number = 2, .mask = kSun, .count = 3, .start = D(2024, 1, 1)},
         {"2024-01-07", "2024-01-21", "2024-02-04"}},
        {"yearly on 29 February: 28 February in common years",
         {.type = rtYearly1, .count = 5, .start = D(2024, 2, 29)},
         {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
        {"every 2 years on 31 December",
         {.type = rtYearly1, .number = 2, .count = 3, .start = D(2024, 12, 31)},
         {"2024-12-31", "2026-12-31", "2028-12-31"}},
        {"yearly on the last Sunday of March (a daylight-saving change)",
         {.type = rtYearly2,
          .weekNumber = 5,
          .weekDay = 7,
          .month = 3,
          .count = 3,
          .start = D(2024, 1, 1)},
         {"2024-03-31", "2025-03-30", "2026-03-29"}},
        {"every 3 days over the end of February",
         {.type = rtDaily, .number = 3, .count = 4, .start = D(2024, 2, 27)},
         {"2024-02-27", "2024-03-01", "2024-03-04", "2024-03-07"}},
        {"work days from a Saturday",
         {.type = rtWorkDays, .count = 6, .start = D(2024, 6, 1)},
         {"2024-06-03", "2024-06-04", "2024-06-05", "2024-06-06", "2024-06-07", "2024-06-10"}},
        {"work days every 2 weeks from a Wednesday",
         {.type = rtWorkDays, .number = 2, .count = 5, .start = D(2024, 6, 5)},
         {"2024-06-05", "2024-06-06", "2024-06-07", "2024-06-17", "2024-06-18"}},
        {"daily up to an end date, which counts",
         {.type = rtDaily, .endType = retDate, .end = D(2024, 2, 2), .start = D(2024, 1, 30)},
         {"2024-01-30", "2024-01-31", "2024-02-01", "2024-02-02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRepeatInfo rule(nullptr, nullptr);
        Apply(rule, c.rule);
        EXPECT_EQ(Texts(rule.Dates()), c.dates);
        // The start follows the first date; the end and count follow the dates.
        EXPECT_EQ(rule.StartDate(), rule.GetDate(0));
        if (c.rule.endType != retDate) {
            EXPECT_EQ(rule.EndDate(), rule.Dates().back());
        }
        EXPECT_EQ(rule.OccurCount(), rule.Count());
    }
}

TEST(RepeatInfoDates, Bounds) {
    TRepeatInfo rule(nullptr, nullptr);

    // At most 4,000 dates, whatever the count asks for.
    Apply(rule, {.count = 5000, .start = D(2020, 1, 1)});
    EXPECT_EQ(rule.Count(), kMaxRepeatDates);
    EXPECT_EQ(rule.OccurCount(), 5000);
    EXPECT_EQ(rule.Dates().back(), D(2020, 1, 1) + kMaxRepeatDates - 1);

    // No end: up to 20 years from today, and the count becomes the number of dates.
    Apply(rule, {.type = rtWeekly, .endType = retNoEnd, .start = kToday});
    EXPECT_EQ(rule.Count(), 1044);  // 20 years of Sundays from a Sunday
    EXPECT_EQ(rule.Dates().back(), D(2046, 12, 9));
    EXPECT_EQ(rule.OccurCount(), rule.Count());
    EXPECT_EQ(rule.EndDate(), rule.Dates().back());

    // Every third day reaches the bound itself (7,305 days on), which counts.
    Apply(rule, {.number = 3, .endType = retNoEnd, .start = kToday});
    EXPECT_EQ(rule.Count(), 2436);
    EXPECT_EQ(rule.Dates().back(), D(2046, 12, 13));
    // Every day stops at 4,000 dates first.
    Apply(rule, {.endType = retNoEnd, .start = kToday});
    EXPECT_EQ(rule.Dates().back(), kToday + kMaxRepeatDates - 1);

    // And at most 130 years from the first date, even long ago.
    Apply(rule, {.type = rtYearly1, .endType = retNoEnd, .start = D(1900, 1, 1)});
    EXPECT_EQ(rule.Count(), 131);
    EXPECT_EQ(rule.Dates().back(), D(2030, 1, 1));

    // A start past the 20 years yields nothing; the end falls back to the start.
    Apply(rule, {.count = 3, .start = D(2050, 1, 1)});
    EXPECT_EQ(rule.Count(), 0);
    EXPECT_EQ(rule.EndDate(), D(2050, 1, 1));
    EXPECT_EQ(rule.StartDate(), D(2050, 1, 1));
}

TEST(RepeatInfoDates, EndNormalisedBeforeCounting) {
    TRepeatInfo rule(nullptr, nullptr);
    // An end before the start becomes the start + 9 days.
    Apply(rule, {.endType = retDate, .end = D(2024, 5, 1), .start = D(2024, 5, 10)});
    EXPECT_EQ(rule.EndDate(), D(2024, 5, 19));
    EXPECT_EQ(rule.Count(), 10);

    // A negative count becomes 0: no dates.
    Apply(rule, {.count = -3, .start = D(2024, 5, 10)});
    EXPECT_EQ(rule.OccurCount(), 0);
    EXPECT_EQ(rule.Count(), 0);
    EXPECT_EQ(rule.EndDate(), D(2024, 5, 10));
}

TEST(RepeatInfoDates, NthWeekDay) {
    struct Case {
        int year, month, n, weekDay;
        TDateTime expected;
    };
    const Case cases[] = {
        {2024, 2, 1, 4, D(2024, 2, 1)},   // the 1st is that weekday
        {2024, 2, 1, 3, D(2024, 2, 7)},   // the weekday comes before the 1st's
        {2024, 2, 5, 4, D(2024, 2, 29)},  // a fifth Thursday in a leap February
        {2023, 2, 5, 4, D(2023, 2, 23)},  // none in a common one: the fourth
        {2024, 12, 5, 2, D(2024, 12, 31)}, {2024, 12, 5, 3, D(2024, 12, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << " n=" << c.n);
        EXPECT_EQ(TRepeatInfo::NthWeekDay(c.year, c.month, c.n, c.weekDay), c.expected);
    }
}

TEST(RepeatInfoDates, MovedStartTurnsWeekMask) {
    struct Case {
        const char* name;
        int mask;
        TDateTime from, to;
        int expected;
    };
    const Case cases[] = {
        {"Monday rule moved to Wednesday", kMon, D(2024, 1, 1), D(2024, 1, 3), 4},
        {"Wednesday rule moved a day back", 4, D(2024, 1, 3), D(2024, 1, 2), kTue},
        {"Sunday wraps to Monday", kSun, D(2024, 1, 7), D(2024, 1, 8), kMon},
        {"Monday and Friday three days on", kMon | kFri, D(2024, 1, 1), D(2024, 1, 4), kThu | kMon},
        {"a whole week keeps the mask", kMon | kThu, D(2024, 1, 1), D(2024, 1, 8), kMon | kThu},
        {"eight days back is one back", kTue, D(2024, 1, 9), D(2024, 1, 1), kMon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRepeatInfo rule(nullptr, nullptr);
        rule.SetStartDate(c.from);
        rule.SetRepeatType(rtWeekly);
        rule.SetWeekMask(c.mask);
        rule.SetStartDate(c.to + 0.75);  // the time of day is dropped
        EXPECT_EQ(rule.WeekMask(), c.expected);
        EXPECT_EQ(rule.StartDate(), rule.GetDate(0));
    }
}

TEST(RepeatInfoSetters, ChangesStampTheOwner) {
    TTestRepeatOwner owner;
    TRepeatInfo rule(&owner, &owner);
    rule.SetStartDate(D(2024, 3, 13));  // a Wednesday
    // The first start resets the details from it.
    EXPECT_EQ(rule.Day(), 13);
    EXPECT_EQ(rule.WeekMask(), 4);
    EXPECT_EQ(rule.WeekNumber(), 2);
    EXPECT_EQ(rule.WeekDay(), 3);
    EXPECT_EQ(rule.Month(), 3);

    const TDateTime old = D(2000, 1, 1);
    auto stamped = [&](auto&& change) {
        owner.SetLastChanged(old);
        owner.SetModified(false);
        change();
        return owner.LastChanged() > old && owner.Modified();
    };
    EXPECT_TRUE(stamped([&] { rule.SetNumber(3); }));
    EXPECT_FALSE(stamped([&] { rule.SetNumber(3); }));  // unchanged
    EXPECT_TRUE(stamped([&] { rule.SetDay(20); }));
    EXPECT_TRUE(stamped([&] { rule.SetStartDate(D(2024, 3, 14)); }));
    EXPECT_FALSE(stamped([&] { rule.SetStartDate(D(2024, 3, 14) + 0.5); }));

    EXPECT_TRUE(stamped([&] { rule.SetOccurCount(4); }));
    EXPECT_EQ(rule.RepeatEndType(), retOccurrence);
    EXPECT_EQ(rule.Count(), 4);
    EXPECT_TRUE(stamped([&] { rule.SetEndDate(D(2024, 3, 20) + 0.3); }));
    EXPECT_EQ(rule.RepeatEndType(), retDate);
    EXPECT_EQ(rule.EndDate(), D(2024, 3, 20));

    // A new type starts the details again from the start.
    rule.SetRepeatType(rtMonthly1);
    EXPECT_EQ(rule.Number(), 1);
    EXPECT_EQ(rule.Day(), 14);

    // An interval below 1 is 1.
    rule.SetNumber(0);
    EXPECT_EQ(rule.Number(), 1);
    rule.SetNumber(-4);
    EXPECT_EQ(rule.Number(), 1);

    EXPECT_EQ(rule.GetDate(-1), 0);
    EXPECT_EQ(rule.GetDate(rule.Count()), 0);
}

TEST(RepeatInfoSetters, AssignCopiesEveryProperty) {
    TRepeatInfo source(nullptr, nullptr);
    Apply(source, {.type = rtYearly2,
                   .number = 2,
                   .weekNumber = 3,
                   .weekDay = 6,
                   .month = 9,
                   .endType = retDate,
                   .end = D(2031, 1, 1),
                   .start = D(2024, 2, 2)});
    TRepeatInfo copy(nullptr, nullptr);
    copy.Assign(source);
    EXPECT_EQ(copy.StartDate(), source.StartDate());
    EXPECT_EQ(copy.RepeatType(), rtYearly2);
    EXPECT_EQ(copy.RepeatEndType(), retDate);
    EXPECT_EQ(copy.EndDate(), D(2031, 1, 1));
    EXPECT_EQ(copy.Number(), 2);
    EXPECT_EQ(copy.WeekNumber(), 3);
    EXPECT_EQ(copy.WeekDay(), 6);
    EXPECT_EQ(copy.Month(), 9);
    EXPECT_EQ(copy.Dates(), source.Dates());
    EXPECT_EQ(Texts(copy.Dates()),
              TDateTexts({"2024-09-21", "2026-09-19", "2028-09-16", "2030-09-21"}));
}

TEST(RepeatInfoSetters, ToDoRegeneratingStartsOnTheDayItself) {
    // A Wednesday start of a Monday rule: the Monday after, unless the to-do
    // regenerates after completion, which makes the day itself the first.
    for (int regenerate : {0, 2}) {
        SCOPED_TRACE(regenerate);
        TToDoRepeatInfo rule(nullptr, nullptr);
        rule.SetStartDate(D(2024, 1, 3));
        rule.SetRepeatType(rtWeekly);
        rule.SetRegenerate(regenerate);
        rule.SetWeekMask(kMon);
        rule.Recompute(kToday);
        EXPECT_EQ(rule.GetDate(0), regenerate ? D(2024, 1, 3) : D(2024, 1, 8));
    }
}

TEST(RepeatInfoText, DescribesEachType) {
    Params.LanguageFile = "English.lng";
    ASSERT_TRUE(LoadLanguages());
    SetShortDateFormat("dd.mm.yyyy");
    struct Case {
        TRule rule;
        int regenerate;
        QString expected;
    };
    const Case cases[] = {
        {{.type = rtWeekly, .number = 2, .mask = kMon | kThu, .count = 3, .start = D(2024, 1, 4)},
         0,
         "Every 2 week(s) on Monday, Thursday. From 04.01.2024 to 18.01.2024"},
        {{.type = rtDaily, .number = 3, .endType = retNoEnd, .start = D(2024, 1, 4)},
         0,
         "Every 3 day(s). No end date"},
        {{.type = rtMonthly1, .count = 2, .start = D(2024, 1, 31)},
         0,
         "Every 1 month(s) on day 31. From 31.01.2024 to 29.02.2024"},
        {{.type = rtMonthly2,
          .weekNumber = 5,
          .weekDay = 5,
          .endType = retNoEnd,
          .start = D(2024, 3, 29)},
         0,
         "Every 1 month(s) on last Friday. No end date"},
        {{.type = rtYearly1, .endType = retNoEnd, .start = D(2024, 2, 29)},
         0,
         "Every February 29. No end date"},
        {{.type = rtYearly2,
          .weekNumber = 2,
          .weekDay = 7,
          .month = 5,
          .endType = retNoEnd,
          .start = D(2024, 1, 1)},
         0,
         "Every second Sunday of May. No end date"},
        {{.type = rtWorkDays, .endType = retNoEnd, .start = D(2024, 1, 1)},
         0,
         "Every workday. No end date"},
        {{.type = rtWeekly, .endType = retNoEnd, .start = D(2024, 1, 1)},
         3,
         "Repeats 3 week(s) after completion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TRepeatInfo rule(nullptr, nullptr);
        Apply(rule, c.rule);
        rule.SetRegenerate(c.regenerate);
        EXPECT_EQ(rule.ToString(), c.expected);
    }
}

// Rows the program did not write: every value out of range. The computation
// clamps for itself and keeps the stored values; nothing loops, nothing
// exceeds the bounds, and the dates always rise.
TEST(RepeatInfoBadInput, OutOfRangeValuesStayBounded) {
    struct Case {
        const char* name;
        TRule rule;
        TDateTexts firstDates;  // empty: only the bounds are checked
    };
    const Case cases[] = {
        {"unknown type: the start alone",
         {.type = TRepeatType(9), .endType = retNoEnd, .start = D(2024, 1, 1)},
         {"2024-01-01"}},
        {"negative type",
         {.type = TRepeatType(-1), .endType = retNoEnd, .start = D(2024, 1, 1)},
         {"2024-01-01"}},
        {"day 45 is the last day",
         {.type = rtMonthly1, .day = 45, .count = 3, .start = D(2024, 1, 31)},
         {"2024-01-31", "2024-02-29", "2024-03-31"}},
        {"day -5 is the 1st",
         {.type = rtMonthly1, .day = -5, .count = 2, .start = D(2024, 1, 1)},
         {"2024-01-01", "2024-02-01"}},
        {"week number 9 is the last",
         {.type = rtMonthly2, .weekNumber = 9, .weekDay = 5, .count = 2, .start = D(2024, 3, 1)},
         {"2024-03-29", "2024-04-26"}},
        {"week number -3 is the first",
         {.type = rtMonthly2, .weekNumber = -3, .weekDay = 1, .count = 2, .start = D(2024, 3, 1)},
         {"2024-03-04", "2024-04-01"}},
        {"weekday 8 is Sunday",
         {.type = rtYearly2,
          .weekNumber = 1,
          .weekDay = 8,
          .month = 1,
          .count = 2,
          .start = D(2024, 1, 1)},
         {"2024-01-07", "2025-01-05"}},
        {"month 13 is December",
         {.type = rtYearly1, .day = 25, .month = 13, .count = 2, .start = D(2024, 1, 1)},
         {"2024-12-25", "2025-12-25"}},
        {"month -2 is January",
         {.type = rtYearly1, .day = 2, .month = -2, .count = 2, .start = D(2024, 1, 1)},
         {"2024-01-02", "2025-01-02"}},
        {"weekly without a weekday: every day of the week",
         {.type = rtWeekly, .number = 1, .mask = 0x80, .count = 3, .start = D(2024, 1, 6)},
         {"2024-01-06", "2024-01-07", "2024-01-08"}},
        {"all mask bits",
         {.type = rtWeekly,
          .number = 3,
          .mask = 0xFFFF,
          .endType = retNoEnd,
          .start = D(2024, 1, 1)},
         {}},
        {"huge interval",
         {.type = rtYearly2, .number = 32767, .endType = retNoEnd, .start = D(2024, 1, 1)},
         {"2024-01-01"}},
        {"huge monthly interval",
         {.type = rtMonthly1,
          .number = 32767,
          .day = 1,
          .endType = retNoEnd,
          .start = D(2024, 1, 2)},
         {}},
        {"start 0: from 31 December 1899",
         {.count = 3, .start = 0},
         {"1899-12-31", "1900-01-01", "1900-01-02"}},
        {"start before 1900", {.endType = retNoEnd, .start = -700000}, {}},
        {"start at the end of the calendar",
         {.type = rtYearly1, .endType = retNoEnd, .start = D(9999, 12, 31)},
         {}},
        {"end far before the start", {.endType = retDate, .end = -1e6, .start = D(2024, 1, 1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TRepeatInfo> rules[] = {
            std::make_unique<TRepeatInfo>(nullptr, nullptr),
            std::make_unique<TToDoRepeatInfo>(nullptr, nullptr)};
        for (auto& rule : rules) {
            if (c.rule.start == 0) {
                // A rule that never got a start; its type set directly.
                rule->SetRepeatType(c.rule.type);
                rule->SetOccurCount(c.rule.count);
                rule->Recompute(kToday);
            } else {
                Apply(*rule, c.rule);
            }
            const auto& dates = rule->Dates();
            ASSERT_LE(dates.size(), size_t(kMaxRepeatDates));
            for (size_t i = 1; i < dates.size(); ++i) ASSERT_LT(dates[i - 1], dates[i]) << i;
            for (TDateTime date : dates) ASSERT_LE(date, D(2046, 12, 13));
            if (!c.firstDates.empty()) {
                EXPECT_EQ(Texts(dates, c.firstDates.size()), c.firstDates);
            }
            EXPECT_EQ(rule->GetDate(0), dates.empty() ? 0 : dates.front());
            rule->ToString();  // no text part is out of reach
        }
        // The stored values are kept as given.
        TRepeatInfo rule(nullptr, nullptr);
        Apply(rule, c.rule);
        if (c.rule.day) {
            EXPECT_EQ(rule.Day(), c.rule.day);
        }
        if (c.rule.month) {
            EXPECT_EQ(rule.Month(), c.rule.month);
        }
        EXPECT_EQ(rule.RepeatType(), c.rule.type);
    }
}

// The dates of a grid of rules (every type, intervals, weekday masks, days
// at month ends, leap days, end kinds, starts around month ends, leap years
// and daylight-saving changes) against python-dateutil's rrule, through
// rrule_dates.py. The script expresses the rules' own choices in RFC 5545
// terms: a day past the month's end is its last day (BYMONTHDAY 28..day with
// BYSETPOS -1), and the fifth weekday is the last (BYDAY -1). What RFC 5545
// has no term for is given to it as numbers: at most 4,000 dates, none
// after 20 years from today. From a start that is not an occurrence, a rule
// with an interval above 1 begins at the next matching day (weekly within
// 7 days, the n-th weekday in the next month, yearly in the next year)
// where RFC 5545 counts the interval from the start: the table above checks
// those first dates, and dateutil starts at the rule's first date here.
// dateutil computes each series in a zone of the tz database at a time of
// day, in and across daylight-saving changes (including times that the
// change skips or repeats): the occurrences keep their local time, which is
// what the PIM database stores, the date plus the series' time of day.
TEST(RepeatInfoDates, MatchDateutil) {
    struct TClock {
        const char* time;
        const char* zone;
    };
    const TClock clocks[] = {{"09:00", "Europe/Berlin"},
                             {"02:30", "Europe/Berlin"},
                             {"23:30", "America/New_York"},
                             {"00:00", "Australia/Sydney"},
                             {"12:00", "UTC"}};
    const TDateTime starts[] = {D(2023, 1, 31),  D(2024, 2, 29), D(2024, 3, 30), D(2024, 10, 26),
                                D(2024, 12, 31), D(2025, 11, 1), D(2027, 6, 15)};
    std::vector<TRule> details;
    details.push_back({.type = rtDaily});
    details.push_back({.type = rtWorkDays});
    for (int mask : {kMon | 4 | kFri, kSun, 32 | kSun, kWeekMaskAll})
        details.push_back({.type = rtWeekly, .mask = mask});
    for (int day : {1, 15, 29, 30, 31}) details.push_back({.type = rtMonthly1, .day = day});
    for (auto [n, w] : {std::pair{1, 1}, {2, 2}, {4, 7}, {5, 5}, {5, 7}})
        details.push_back({.type = rtMonthly2, .weekNumber = n, .weekDay = w});
    for (auto [m, d] : {std::pair{2, 29}, {4, 31}, {12, 31}, {3, 30}, {1, 1}})
        details.push_back({.type = rtYearly1, .day = d, .month = m});
    // The daylight-saving Sundays of Europe and the United States, and a Thursday.
    for (auto [n, w, m] : {std::tuple{5, 7, 3}, {5, 7, 10}, {1, 7, 11}, {2, 7, 3}, {4, 4, 11}})
        details.push_back({.type = rtYearly2, .weekNumber = n, .weekDay = w, .month = m});

    const TDateTime horizon = D(2046, 12, 13);  // 20 years after kToday
    struct TChecked {
        std::string name;
        TDateTexts ours;
    };
    std::vector<TChecked> checked;
    QString input;
    for (const TRule& detail : details)
        for (int number : {1, 2, 3})
            for (size_t s = 0; s < std::size(starts); ++s) {
                // Each end kind for every detail and interval, a third of the starts each.
                const auto endType = TRepeatEndType((s + size_t(number)) % 3);
                TRule r = detail;
                r.number = number;
                r.start = starts[s];
                r.endType = endType;
                r.count = 40;
                r.end = starts[s] + 900;
                const TClock& clock = clocks[checked.size() % std::size(clocks)];
                TRepeatInfo rule(nullptr, nullptr);
                Apply(rule, r);

                TChecked c;
                c.name = QString(
                             "type %1 every %2 from %3 end %4 at %5 %6 (mask %7 day %8 "
                             "week %9/%10 month %11)")
                             .arg(r.type)
                             .arg(number)
                             .arg(FormatDate("yyyy-mm-dd", r.start))
                             .arg(endType)
                             .arg(clock.time, clock.zone)
                             .arg(rule.WeekMask())
                             .arg(rule.Day())
                             .arg(rule.WeekNumber())
                             .arg(rule.WeekDay())
                             .arg(rule.Month())
                             .toStdString();
                // The series' times are local: the same wall clock on every date.
                for (TDateTime date : rule.Dates())
                    c.ours.push_back(
                        (FormatDate("yyyy-mm-dd", date) + 'T' + clock.time).toStdString());
                checked.push_back(std::move(c));

                const bool fromFirst =
                    number > 1 && r.type != rtDaily && r.type != rtMonthly1 && rule.Count() > 0;
                const int count =
                    endType == retOccurrence ? std::min(r.count, kMaxRepeatDates) : kMaxRepeatDates;
                const TDateTime until = endType == retDate ? std::min(r.end, horizon) : horizon;
                input +=
                    QStringList{QString::number(r.type),
                                QString::number(number),
                                QString::number(rule.WeekMask()),
                                QString::number(rule.WeekNumber()),
                                QString::number(rule.WeekDay()),
                                QString::number(rule.Day()),
                                QString::number(rule.Month()),
                                QString::number(count),
                                FormatDate("yyyy-mm-dd", until),
                                FormatDate("yyyy-mm-dd", fromFirst ? rule.GetDate(0) : r.start),
                                clock.time,
                                clock.zone}
                        .join('\t') +
                    '\n';
            }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile rules(dir.filePath("rules.txt"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(input.toUtf8());
    rules.close();
    QProcess python;
    python.start("python3", {QString(ORVA_MODEL_TEST_DIR) + "/rrule_dates.py", rules.fileName()});
    ASSERT_TRUE(python.waitForFinished(300000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(checked.size()));

    int failures = 0;
    for (size_t i = 0; i < checked.size() && failures < 20; ++i) {
        TDateTexts theirs;
        for (const QByteArray& text : lines[qsizetype(i)].split(' '))
            if (!text.isEmpty()) theirs.push_back(text.toStdString());
        const TDateTexts& ours = checked[i].ours;
        if (ours == theirs) continue;
        ++failures;
        size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        ADD_FAILURE() << checked[i].name << ": " << ours.size() << " dates, dateutil "
                      << theirs.size() << "; first difference at " << at << ": "
                      << (at < ours.size() ? ours[at] : "none") << " / dateutil "
                      << (at < theirs.size() ? theirs[at] : "none");
    }
}
