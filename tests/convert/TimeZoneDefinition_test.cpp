// The machine's time zone in Outlook's forms, for zones of both
// hemispheres, without daylight saving, and UTC.
#include "TimeZoneDefinition.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Reads a little-endian signed 32-bit value at byte offset `at`. There is no bounds check, so
// callers assert the buffer's size before reading.
int32_t I32At(const QByteArray& value, int at) {
    return qFromLittleEndian<int32_t>(value.constData() + at);
}

// Same as I32At for an unsigned 16-bit field. It is used for the SYSTEMTIME words and for the
// definition's header and length fields.
uint16_t U16At(const QByteArray& value, int at) {
    return qFromLittleEndian<uint16_t>(value.constData() + at);
}

// Sets TZ for the life of the object and restores what was there.
class TZoneScope {
public:
    // Keeps the previous TZ, if one was set, so the destructor can put it back. tzset makes the C
    // library take up the new zone at once, before any local-time conversion runs.
    explicit TZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the saved TZ, or removes TZ if none was set, and calls tzset again so later tests
    // run in the original zone.
    ~TZoneScope() {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that exactly one destructor restores TZ.
    TZoneScope(const TZoneScope&) = delete;
    TZoneScope& operator=(const TZoneScope&) = delete;

private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> FOld;
};

// A SYSTEMTIME of a yearly rule: month, weekday (0 Sunday), week (5 last),
// hour, minute.
struct TRuleDate {
    uint16_t Month, DayOfWeek, Week, Hour, Minute;
};

// Checks one 16-byte SYSTEMTIME at `at`: year 0, then month, weekday, week, hour and minute, with
// seconds and milliseconds zero. For example, Berlin's standard date {10, 0, 5, 3, 0} means the
// last Sunday of October at 03:00.
void ExpectRuleDate(const QByteArray& value, int at, const TRuleDate& want) {
    EXPECT_EQ(U16At(value, at), 0);  // every year
    EXPECT_EQ(U16At(value, at + 2), want.Month);
    EXPECT_EQ(U16At(value, at + 4), want.DayOfWeek);
    EXPECT_EQ(U16At(value, at + 6), want.Week);
    EXPECT_EQ(U16At(value, at + 8), want.Hour);
    EXPECT_EQ(U16At(value, at + 10), want.Minute);
    EXPECT_EQ(U16At(value, at + 12), 0);
    EXPECT_EQ(U16At(value, at + 14), 0);
}

}  // namespace

TEST(TimeZoneDefinition, MachineZones) {
    struct TCase {
        const char* Zone;
        int Year;
        int32_t Bias;
        int32_t DaylightBias;
        TRuleDate Standard;  // end of daylight saving
        TRuleDate Daylight;  // its start
        const char* KeyName;
        const char* Description;
    };
    const TCase cases[] = {
        {"Europe/Berlin",
         2024,
         -60,
         -60,
         {10, 0, 5, 3, 0},
         {3, 0, 5, 2, 0},
         "W. Europe Standard Time",
         "(UTC+01:00) Europe/Berlin"},
        {"America/New_York",
         2024,
         300,
         -60,
         {11, 0, 1, 2, 0},
         {3, 0, 2, 2, 0},
         "Eastern Standard Time",
         "(UTC-05:00) America/New_York"},
        {"Australia/Sydney",
         2024,
         -600,
         -60,
         {4, 0, 1, 3, 0},
         {10, 0, 1, 2, 0},
         "AUS Eastern Standard Time",
         "(UTC+10:00) Australia/Sydney"},
        {"Asia/Tokyo",
         2024,
         -540,
         0,
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         "Tokyo Standard Time",
         "(UTC+09:00) Asia/Tokyo"},
        {"UTC", 2024, 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "UTC", "(UTC+00:00) UTC"},
        // Half-hour offset, no daylight saving, a name Qt does not map: the
        // key name is the zone database name.
        {"Asia/Kolkata",
         2023,
         -330,
         0,
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         "Asia/Kolkata",
         "(UTC+05:30) Asia/Kolkata"},
    };
    // Each zone is run separately, and SCOPED_TRACE names the zone in any failure.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Zone);
        TOutlookTimeZone zone;
        {
            // The scope sits in its own block, so TZ is restored as soon as MachineTimeZone
            // returns and before any checks run.
            TZoneScope scope(c.Zone);
            zone = MachineTimeZone(c.Year);
        }
        const QByteArray& tzreg = zone.TimeZoneStruct;
        // The 48 bytes are laid out as bias, standard bias and daylight bias (4 bytes each), then
        // a zero word, the 16-byte standard date, another zero word and the 16-byte daylight date.
        // The bias is given in minutes west of UTC, so Berlin is -60 and New York is 300.
        ASSERT_EQ(tzreg.size(), 48);
        EXPECT_EQ(I32At(tzreg, 0), c.Bias);
        EXPECT_EQ(I32At(tzreg, 4), 0);
        EXPECT_EQ(I32At(tzreg, 8), c.DaylightBias);
        EXPECT_EQ(U16At(tzreg, 12), 0);
        EXPECT_EQ(U16At(tzreg, 30), 0);
        // A zone without daylight saving has a daylight bias of 0, and both of its dates are
        // written as all zeros.
        if (c.DaylightBias == 0) {
            EXPECT_EQ(tzreg.mid(14, 16), QByteArray(16, '\0'));
            EXPECT_EQ(tzreg.mid(32, 16), QByteArray(16, '\0'));
        } else {
            ExpectRuleDate(tzreg, 14, c.Standard);
            ExpectRuleDate(tzreg, 32, c.Daylight);
        }

        const QByteArray& def = zone.Definition;
        const QString key = QString::fromLatin1(c.KeyName);
        // The definition has 6 header bytes, a 2-byte key length, the key in UTF-16, a 2-byte rule
        // count and one 66-byte rule. For "UTC" that is 6+2+6+2+66 = 82.
        ASSERT_EQ(def.size(), 6 + 2 + 2 * key.size() + 2 + 66);
        EXPECT_EQ(uint8_t(def[0]), 2);
        EXPECT_EQ(uint8_t(def[1]), 1);
        // This header field holds 6 plus the key's byte length; for "UTC" it is 6+6 = 12.
        EXPECT_EQ(U16At(def, 2), 6 + 2 * key.size());
        EXPECT_EQ(U16At(def, 4), 2);
        EXPECT_EQ(U16At(def, 6), key.size());
        EXPECT_EQ(
            QString::fromUtf16(reinterpret_cast<const char16_t*>(def.constData() + 8), key.size()),
            key);
        // The rule count follows the key directly, at offset 8 plus twice the key's length in
        // characters.
        const int rules = 8 + 2 * int(key.size());
        EXPECT_EQ(U16At(def, rules), 1);
        const int rule = rules + 2;
        EXPECT_EQ(uint8_t(def[rule]), 2);
        EXPECT_EQ(uint8_t(def[rule + 1]), 1);
        // The rule's size field is 62, which is its 66 bytes minus the four bytes before and
        // including this field.
        EXPECT_EQ(U16At(def, rule + 2), 62);
        EXPECT_EQ(U16At(def, rule + 4), 0x0003);
        EXPECT_EQ(U16At(def, rule + 6), c.Year);
        // The year is followed by 14 zero bytes, and then the biases start at rule+22.
        EXPECT_EQ(def.mid(rule + 8, 14), QByteArray(14, '\0'));
        // The rule carries the same biases and dates as the TZREG.
        EXPECT_EQ(def.mid(rule + 22, 12), tzreg.mid(0, 12));
        EXPECT_EQ(def.mid(rule + 34, 16), tzreg.mid(14, 16));
        EXPECT_EQ(def.mid(rule + 50, 16), tzreg.mid(32, 16));

        EXPECT_EQ(zone.Description, QString::fromLatin1(c.Description));
    }
}

// The zone rules are read for the year asked: the United States moved its
// daylight-saving dates in 2007.
TEST(TimeZoneDefinition, RuleOfTheYear) {
    // The same process and zone are asked for two years, so only the year passed in can account
    // for the different dates.
    TZoneScope scope("America/New_York");
    const QByteArray before = MachineTimeZone(2006).TimeZoneStruct;
    ExpectRuleDate(before, 14, {10, 0, 5, 2, 0});
    ExpectRuleDate(before, 32, {4, 0, 1, 2, 0});
    const QByteArray after = MachineTimeZone(2007).TimeZoneStruct;
    ExpectRuleDate(after, 14, {11, 0, 1, 2, 0});
    ExpectRuleDate(after, 32, {3, 0, 2, 2, 0});
}
