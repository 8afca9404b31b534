#include "DateTime.h"

#include <gtest/gtest.h>

#include "Errors.h"

TEST(DateTime, EncodeDecodeRoundTrip) {
    struct Case {
        int y, m, d, h, n, s, ms;
        double serial;  // whole-day part expected
    };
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
    EXPECT_THROW(EncodeDate(2023, 2, 29), EOrvaError);
}

TEST(DateTime, PartsCompareAndUnixTime) {
    TDateTime v = EncodeDateTime(2024, 3, 10, 18, 0, 0);
    EXPECT_EQ(DateOf(v), EncodeDate(2024, 3, 10));
    EXPECT_DOUBLE_EQ(TimeOf(v), 0.75);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 10)), 1);  // a Sunday
    EXPECT_EQ(CompareDateTime(v, v + kOneMillisecond / 4), 0);
    EXPECT_EQ(CompareDateTime(v, v + kOneSecond), -1);
    EXPECT_EQ(SecondsBetween(v, IncSecond(v, 11)), 11);
    EXPECT_EQ(DateTimeToUnixMs(EncodeDate(1970, 1, 2)), 86400000);
    EXPECT_DOUBLE_EQ(UnixMsToDateTime(DateTimeToUnixMs(v)), v);
    TDateTime now = Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    EXPECT_EQ(DateOf(now), Today());
}

TEST(DateTime, ShortDateFormatShowsFourDigitYears) {
    EXPECT_EQ(WidenedDateFormat("dd.mm.yy"), "dd.mm.yyyy");
    EXPECT_EQ(WidenedDateFormat("m/d/yy"), "m/d/yyyy");
    EXPECT_EQ(WidenedDateFormat("yyyy-mm-dd"), "yyyy-mm-dd");
    EXPECT_EQ(WidenedDateFormat("dd.mm."), "dd.mm.");
    SetShortDateFormat("dd.mm.yy");
    WidenShortDateFormat();
    EXPECT_EQ(DateToStr(EncodeDate(2026, 3, 7)), "07.03.2026");
    EXPECT_EQ(DateToStr(0), "");
}
