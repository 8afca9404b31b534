// What an independent reader makes of the recurrence pattern values this
// program writes: appointments carrying them in a real personal folders
// file, turned into iCalendar rules by readpst.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "MAPILoader.h"
#include "MAPISession.h"
#include "MsgStore.h"
#include "PstTestUtil.h"
#include "RecurrencePattern.h"
#include "RepeatInfo.h"
#include "TestPst.h"

namespace fs = std::filesystem;

namespace {

// Gives every test a fresh temporary configuration directory and a loaded MAPI, and takes MAPI
// down again afterwards so nothing started in one test outlives it.
class RecurrencePatternReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FConfig.isValid());
        // XDG_CONFIG_HOME is pointed at the temporary directory before LoadMAPI, so configuration
        // looked up from here on is found there and not in the user's own directory.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
    }
    // StopMAPI is called once per start still counted by MAPIStartCount, so a test that started
    // MAPI more than once, or failed before stopping it, still leaves none running before
    // UnloadMAPI.
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        UnloadMAPI();
    }

private:
    // Lives as long as the fixture, so the directory set in SetUp exists until after TearDown; an
    // invalid one fails SetUp.
    QTemporaryDir FConfig;
};

// The lines of the event whose summary is `subject` in readpst's output.
std::string EventOf(const std::string& calendar, const std::string& subject) {
    // The newline after the subject makes the whole SUMMARY line match, so one subject is not
    // found inside a longer one.
    const size_t at = calendar.find("SUMMARY:" + subject + "\n");
    // An empty result means no such event; the caller asserts against it and prints the whole
    // output.
    if (at == std::string::npos) return {};
    // The event is cut from the BEGIN:VEVENT before its summary to the END:VEVENT after it.
    const size_t begin = calendar.rfind("BEGIN:VEVENT", at);
    const size_t end = calendar.find("END:VEVENT", at);
    return calendar.substr(begin, end - begin);
}

}  // namespace

// readpst writes the rules in its own dialect: days joined by ';', the n
// of an n-th weekday as stored (5 = the last), and of a yearly rule only
// the day (its month it takes from elsewhere, its interval not at all).
TEST_F(RecurrencePatternReadersTest, ReadpstSeesTheRules) {
    // A negative result from running readpst -V is taken as readpst being absent, which skips the
    // test rather than failing it.
    if (pst::test::RunQuiet("readpst -V") < 0) GTEST_SKIP() << "readpst is not installed";
    struct TCase {
        const char* Subject;
        TDateTime Start;
        std::function<void(TRepeatInfo&)> Rule;
        const char* RRule;  // the start of readpst's line
    };
    const TCase cases[] = {
        {"Every 3 days", EncodeDate(2024, 3, 4),
         [](TRepeatInfo& r) {
             r.SetNumber(3);
             r.SetOccurCount(5);
         },
         "RRULE:FREQ=DAILY;COUNT=5;INTERVAL=3"},
        {"Mondays and Wednesdays", EncodeDate(2024, 3, 4),
         [](TRepeatInfo& r) {
             r.SetRepeatType(rtWeekly);
             r.SetWeekMask(0x05);
             r.SetNumber(2);
             r.SetRepeatEndType(retNoEnd);
         },
         "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO;WE"},
        {"Work days", EncodeDate(2024, 3, 4),
         [](TRepeatInfo& r) {
             r.SetRepeatType(rtWorkDays);
             r.SetOccurCount(10);
         },
         "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO;TU;WE;TH;FR"},
        {"On the 15th", EncodeDate(2024, 3, 15),
         [](TRepeatInfo& r) {
             r.SetRepeatType(rtMonthly1);
             r.SetOccurCount(6);
         },
         "RRULE:FREQ=MONTHLY;COUNT=6;BYMONTHDAY=15"},
        {"Last Friday", EncodeDate(2024, 3, 29),
         [](TRepeatInfo& r) {
             r.SetRepeatType(rtMonthly2);
             r.SetWeekNumber(5);
             r.SetRepeatEndType(retNoEnd);
         },
         "RRULE:FREQ=MONTHLY;BYSETPOS=5;BYDAY=FR"},
        {"Every 2 years", EncodeDate(2024, 3, 15),
         [](TRepeatInfo& r) {
             r.SetRepeatType(rtYearly1);
             r.SetNumber(2);
             r.SetOccurCount(4);
         },
         "RRULE:FREQ=YEARLY;COUNT=4;BYMONTHDAY=15;"},
    };

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString file = out.filePath(QStringLiteral("Recurring.pst"));
    {
        TTestPst pst;
        TMsgStore& store = pst.Store();
        TMapiPtr<IMAPIFolder> calendar = store.OpenFolder(store.GetDefaultFolder(olFolderCalendar));
        ASSERT_TRUE(calendar);
        for (const TCase& c : cases) {
            TRepeatInfo rule(nullptr, nullptr);
            rule.SetStartDate(c.Start);
            c.Rule(rule);
            // Each appointment runs 09:00 to 10:00, one hour being 1/24 of a day; the pattern's
            // end is the rule's last date at 10:00.
            const TDateTime start = rule.StartDate() + EncodeTime(9, 0, 0);
            const TRecurrencePattern pattern =
                RepeatInfoToPattern(rule, start, rule.EndDate() + EncodeTime(10, 0, 0), 1.0 / 24);
            TTestProps props;
            props[PR_MESSAGE_CLASS_W] = "IPM.Appointment";
            props[PR_SUBJECT_W] = c.Subject;
            props[store.GetPropertyID(npAppointmentStart)] = FileTimeOf(start);
            props[store.GetPropertyID(npAppointmentEnd)] = FileTimeOf(start + 1.0 / 24);
            // The recurring flag and the written value go to named properties whose IDs the store
            // resolves.
            props[store.GetPropertyID(npAppIsRecurring)] = 1;
            props[store.GetPropertyID(npAppRecurrenceState)] = PatternToBlob(pattern);
            AddMessage(calendar.Get(), props);
        }
        calendar.Reset();
        ASSERT_EQ(pst.MsgStore()->SaveChanges(0), S_OK);
        // The file is copied inside the block, while the test store still exists; readpst then
        // reads the copy.
        ASSERT_TRUE(QFile::copy(pst.FilePath(), file));
    }

    const fs::path rp = fs::path(out.path().toStdString()) / "readpst";
    fs::create_directories(rp);
    // Paths are single-quoted so a directory with spaces stays one argument; the test stops if
    // readpst exits with anything but 0.
    ASSERT_EQ(pst::test::RunQuiet("readpst -q -o '" + rp.string() + "' -D -j0 -ta '" +
                                  file.toStdString() + "'"),
              0);
    // All text under the output directory is read as one string, so the events are found by
    // subject whatever file names readpst chose.
    const std::string calendarText = pst::test::AllText(rp);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Subject);
        const std::string event = EventOf(calendarText, c.Subject);
        ASSERT_FALSE(event.empty()) << calendarText;
        const size_t at = event.find("RRULE:");
        ASSERT_NE(at, std::string::npos) << event;
        const std::string line = event.substr(at, event.find('\n', at) - at);
        // A yearly rule's line goes on with readpst's own month.
        EXPECT_EQ(line.substr(0, std::strlen(c.RRule)), c.RRule);
        // Cases whose expected start ends in ';' are the yearly ones, where readpst appends its
        // own month; only those are checked by prefix, the rest must equal the whole line.
        if (c.RRule[std::strlen(c.RRule) - 1] != ';') {
            EXPECT_EQ(line, c.RRule);
        }
    }
}
