/*
 * Tests the date-time serial values, which count days from 1899-12-30 with the time of day as a
 * fraction. It checks encoding against decoding, day and time parts, comparison, Unix millisecond
 * conversion, widening of the short date format, and parsing of date text with or without a year.
 * SetShortDateFormat changes what DateToStr, ParseDateText, DateText and NoYearDateFormat use, so
 * each test sets the format it needs before relying on it.
 */
#include "DateTime.h"

#include <gtest/gtest.h>

#include "Errors.h"

TEST(DateTime, EncodeDecodeRoundTrip) {
    struct Case {
        int y, m, d, h, n, s, ms;
        double serial;  // whole-day part expected
    };
    // 1900-01-01 is serial 2, since 1899-12-30 is 0 and 12-31 is 1. 1899-12-29 06:00 is -1.25, and
    // int64_t truncates that toward zero to -1, the expected whole-day part.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0},          {1900, 1, 1, 0, 0, 0, 0, 2},
        {1899, 12, 29, 6, 0, 0, 0, -1},         {2000, 2, 29, 12, 30, 15, 250, 36585},
        {4501, 1, 1, 0, 0, 0, 0, 949998},       {1, 1, 1, 0, 0, 0, 0, -693593},
        {2026, 12, 31, 23, 59, 59, 999, 46387},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        TDateTime v = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        EXPECT_EQ(int64_t(v), int64_t(c.serial));
        int y, m, d, h, n, s, ms;
        DecodeDateTime(v, y, m, d, h, n, s, ms);
        EXPECT_EQ(std::make_tuple(y, m, d, h, n, s, ms),
                  std::make_tuple(c.y, c.m, c.d, c.h, c.n, c.s, c.ms));
    }
    // Before 1899-12-30 the time of day is subtracted.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    // 2023 is no leap year, so the invalid day throws rather than rolling over.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EOrvaError);
}

TEST(DateTime, PartsCompareAndUnixTime) {
    TDateTime v = EncodeDateTime(2024, 3, 10, 18, 0, 0);
    EXPECT_EQ(DateOf(v), EncodeDate(2024, 3, 10));
    // 18:00 is three quarters of a day.
    EXPECT_DOUBLE_EQ(TimeOf(v), 0.75);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 10)), 1);  // a Sunday
    // A quarter millisecond apart compares equal, a whole second does not.
    EXPECT_EQ(CompareDateTime(v, v + kOneMillisecond / 4), 0);
    EXPECT_EQ(CompareDateTime(v, v + kOneSecond), -1);
    EXPECT_EQ(SecondsBetween(v, IncSecond(v, 11)), 11);
    // One day past the Unix epoch is 86 400 000 ms.
    EXPECT_EQ(DateTimeToUnixMs(EncodeDate(1970, 1, 2)), 86400000);
    EXPECT_DOUBLE_EQ(UnixMsToDateTime(DateTimeToUnixMs(v)), v);
    TDateTime now = Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    EXPECT_EQ(DateOf(now), Today());
}

TEST(DateTime, ShortDateFormatShowsFourDigitYears) {
    // Only a two-digit yy becomes yyyy; four-digit and yearless formats stay as they are.
    EXPECT_EQ(WidenedDateFormat("dd.mm.yy"), "dd.mm.yyyy");
    EXPECT_EQ(WidenedDateFormat("m/d/yy"), "m/d/yyyy");
    EXPECT_EQ(WidenedDateFormat("yyyy-mm-dd"), "yyyy-mm-dd");
    EXPECT_EQ(WidenedDateFormat("dd.mm."), "dd.mm.");
    SetShortDateFormat("dd.mm.yy");
    WidenShortDateFormat();
    EXPECT_EQ(DateToStr(EncodeDate(2026, 3, 7)), "07.03.2026");
    // Date 0 means no date and shows as empty text.
    EXPECT_EQ(DateToStr(0), "");
}

TEST(DateTime, DateTextWithAndWithoutYear) {
    struct Case {
        const char* format;
        const char* text;
        int year, month, day;  // 0: no date
        const char* shown;     // DateText of the result
    };
    const int thisYear = [] {
        int y, m, d;
        DecodeDate(Today(), y, m, d);
        return y;
    }();
    // Text without a year parses into 1900, which DateText shows without a year. An overlong year
    // is dropped, and the date is read as yearless.
    const Case cases[] = {
        {"dd.mm.yyyy", "12.05", 1900, 5, 12, "12.05"},
        {"dd.mm.yyyy", " 1.2. ", 1900, 2, 1, "01.02"},
        {"dd.mm.yyyy", "12.05.1980", 1980, 5, 12, "12.05.1980"},
        {"dd.mm.yyyy", "29.02.2024", 2024, 2, 29, "29.02.2024"},
        {"dd.mm.yyyy", "29.02.2023", 0, 0, 0, ""},  // no such day, and 1900 has none either
        {"dd.mm.yyyy", "31.04", 0, 0, 0, ""},
        {"dd.mm.yyyy", "birthday", 0, 0, 0, ""},
        {"dd.mm.yyyy", "", 0, 0, 0, ""},
        {"m/d/yyyy", "5/12", 1900, 5, 12, "5/12"},
        {"m/d/yyyy", "5/12/1980", 1980, 5, 12, "5/12/1980"},
        {"yyyy-mm-dd", "1980-05-12", 1980, 5, 12, "1980-05-12"},
        {"yyyy-mm-dd", "05-12", 1900, 5, 12, "05-12"},  // month first, as in the format
        {"dd.mm.yyyy", "12.05.99999999999", 1900, 5, 12, "12.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.text);
        SetShortDateFormat(c.format);
        const TDateTime date = ParseDateText(c.text);
        // Year 0 marks text that must not parse, so the result is date 0.
        if (c.year == 0 || c.month == 0) {
            EXPECT_EQ(date, 0);
        } else {
            EXPECT_EQ(date, EncodeDate(c.year, c.month, c.day));
        }
        EXPECT_EQ(DateText(date), c.shown);
    }
    // Two-digit years lie within 50 years of today.
    SetShortDateFormat("dd.mm.yyyy");
    int y, m, d;
    // With thisYear 2026, "36" reads as 2036, but "86" reads as 1986, because 2086 lies more than
    // 50 years ahead.
    DecodeDate(ParseDateText(QString("01.01.%1").arg((thisYear + 10) % 100, 2, 10, QChar('0'))), y,
               m, d);
    EXPECT_EQ(y, thisYear + 10);
    DecodeDate(ParseDateText(QString("01.01.%1").arg((thisYear + 60) % 100, 2, 10, QChar('0'))), y,
               m, d);
    EXPECT_EQ(y, thisYear - 40);
}

TEST(DateTime, NoYearFormatDropsTheYearAndItsSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"dd.mm.yyyy", "dd.mm"}, {"yyyy-mm-dd", "mm-dd"}, {"m/d/yyyy", "m/d"}, {"dd.mm.", "dd.mm"}};
    // The yyyy part goes with the separator next to it, and "dd.mm." also loses its trailing dot.
    for (auto [format, expected] : cases) {
        SetShortDateFormat(format);
        EXPECT_EQ(NoYearDateFormat(), expected) << format;
    }
}
