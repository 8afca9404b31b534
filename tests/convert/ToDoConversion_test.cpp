// Reading Outlook tasks into PIM to-dos and writing PIM to-dos as Outlook
// tasks, in a real personal folders file and a real database: whole-day
// dates in any time zone, completion, status and percent, importance,
// reminders, private flag, categories, the recurrence rule, what an update
// leaves alone, damaged values, the comparable content of both sides, and
// what the independent readers make of what we wrote.
#include "ToDoConversion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>

#include "Category.h"
#include "ConvertTestEnv.h"
#include "ItemAccess.h"
#include "PropReaders.h"
#include "PstTestUtil.h"
#include "RecurrencePattern.h"
#include "ToDo.h"

namespace {

// The property tag the tests use for a task's importance. The cases below read it as 0, 1 and 2
// for low, normal and high.
constexpr ULONG kImportance = 0x00170003;

// Sets TZ for the life of the object and restores what was there.
class TZoneScope {
public:
    // Keeps any previous TZ and calls tzset, so the conversions under test see the new zone at
    // once.
    explicit TZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the previous TZ, or unsets it, and calls tzset again so the next test runs in the
    // original zone.
    ~TZoneScope() {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that only one destructor restores TZ.
    TZoneScope(const TZoneScope&) = delete;
    TZoneScope& operator=(const TZoneScope&) = delete;

private:
    std::optional<std::string> FOld;
};

// FILETIME of 00:00 UTC of a date.
int64_t MidnightUTC(TDateTime date) {
    // The date goes to FileTimeOf with no local-time shift. A whole-day date therefore compares as
    // 00:00 UTC of that same calendar day, whatever TZ is set.
    return FileTimeOf(date);
}

// Only Double is set. The property maps pick the member that matches the tag's type.
TTestValue DoubleValue(double value) {
    TTestValue v;
    v.Double = value;
    return v;
}

class ToDoConversionTest : public ConvertTest {
protected:
    // Category editing is switched on because reading a task and Category() can both create
    // categories in the database. `future` is local midnight 40 days ahead, so reminders set on it
    // are always still to come.
    void SetUp() override {
        ConvertTest::SetUp();
        UserRights.EditCategory = true;
        toDos = std::make_unique<TToDoList>(db.get());
        categories = std::make_unique<TCategoryList>(db.get());
        categories->Load();
        folder = msgStore->OpenFolder(msgStore->GetDefaultFolder(olFolderTasks));
        future = Today() + 40;
    }
    // The folder and both lists hold the store and the database, so they are released before the
    // base class tears those down.
    void TearDown() override {
        folder.Reset();
        categories.reset();
        toDos.reset();
        ConvertTest::TearDown();
    }

    // A zero start or due date leaves that date unset on the new to-do.
    TToDo* NewToDo(const QString& title, TDateTime start = 0, TDateTime due = 0) {
        TToDo* toDo = toDos->AddNew();
        toDo->SetTitle(title);
        if (start != 0) toDo->SetStartTime(start);
        if (due != 0) toDo->SetDueDate(due);
        return toDo;
    }
    // Weekly on Mondays (and with `mask` other days), `count` times.
    static void WeeklyRule(TToDo& toDo, TDateTime start, int mask, int count) {
        // In the PIM mask Monday is bit 0, so 1 | 4 means Monday and Wednesday. Outlook's pattern
        // uses bit 0 for Sunday, as RecurrenceWrittenAndRead checks.
        TToDoRepeatInfo& rule = toDo.RepeatInfo();
        rule.SetStartDate(start);
        rule.SetRepeatType(rtWeekly);
        rule.SetWeekMask(mask);
        rule.SetOccurCount(count);
    }
    QByteArray AddOutlookTask(TTestProps props) {
        // The class defaults to IPM.Task, but a caller's own class is kept.
        if (!props.count(PR_MESSAGE_CLASS_W)) props[PR_MESSAGE_CLASS_W].Text = "IPM.Task";
        return AddMessage(folder.Get(), props);
    }
    // An empty id creates a new message, while a given id rewrites that message. The hex entry ID
    // returned is turned back into raw bytes.
    QByteArray Write(TToDo& toDo, const QByteArray& id = QByteArray()) {
        return HexToEntryID(WriteToDo(toDo, *msgStore, folder.Get(), id));
    }
    // Passing `into` reads over an existing to-do, so a test can see which of its values reading
    // replaces and which it keeps.
    TToDo* Read(const QByteArray& id, TToDo* into = nullptr) {
        TToDo* toDo = into ? into : toDos->AddNew();
        ReadToDo(*msgStore, folder.Get(), id, *toDo, *categories);
        return toDo;
    }
    QString OutlookContent(const QByteArray& id) {
        return OutlookToDoContent(*msgStore, folder.Get(), id);
    }
    // Gives the id for the name. Asking again for the same name gives the same id, which
    // FirstCategoryAndPrivateFlag relies on.
    int32_t Category(const QString& name) { return categories->FindCategory(name, true); }
    void SetCategory(TToDo& toDo, const QString& name) {
        toDo.Category().Assign(categories->FindCategory(Category(name)), false);
    }
    // The rule of a to-do as one text of what travels.
    static QString RuleOf(TToDo& toDo) {
        if (!toDo.IsRepeating()) return "none";
        const TToDoRepeatInfo& r = toDo.RepeatInfo();
        return QString("%1/%2/%3/%4/%5/%6")
            .arg(r.RepeatType())
            .arg(r.Number())
            .arg(r.WeekMask())
            .arg(r.RepeatEndType())
            .arg(r.OccurCount())
            .arg(r.StartDate());
    }

    std::unique_ptr<TToDoList> toDos;
    std::unique_ptr<TCategoryList> categories;
    TMapiPtr<IMAPIFolder> folder;
    TDateTime future = 0;  // local midnight of a day in the future
};

TEST_F(ToDoConversionTest, ToDoTravelsBothWays) {
    const TDateTime start = EncodeDate(2030, 3, 4), due = EncodeDate(2030, 3, 8);
    // The angle brackets check that the title travels as plain text, both when written and when
    // read back.
    TToDo* toDo = NewToDo("Tax <return>", start, due);
    toDo->SetText("Receipts\r\nand the letter");
    toDo->SetPriority(3);
    toDo->SetCompletion(40);
    toDo->SetStatus(isPrivate);
    // The reminder is at 09:00 local time on the future day. It is written shifted to UTC and read
    // back as local time.
    toDo->Reminder().SetTime(future + 9 / 24.0);
    toDo->Reminder().SetSoundType(2);
    toDo->Reminder().SetSoundFile("bell.wav");
    SetCategory(*toDo, "Money");
    const QByteArray id = Write(*toDo);

    TTestProps w = OutlookProps(id, {PR_MESSAGE_CLASS_W,
                                     Named(npTaskStartDate),
                                     Named(npTaskDueDate),
                                     Named(npCommonStart),
                                     Named(npCommonEnd),
                                     PR_SUBJECT_W,
                                     PR_BODY_W,
                                     kImportance,
                                     Named(npTaskStatus),
                                     Named(npTaskPercentCompl),
                                     Named(npTaskComplete),
                                     Named(npTaskDateCompleted),
                                     Named(npReminderSet),
                                     Named(npReminderTime),
                                     Named(npReminderSignalTime),
                                     Named(npReminderPlaySound),
                                     Named(npReminderSoundFile),
                                     Named(npReminderMinBefore),
                                     Named(npPrivate),
                                     PR_SENSITIVITY,
                                     Named(npCategories),
                                     Named(npTaskIsRecurring),
                                     Named(npTaskRecurrenceState),
                                     Named(npTaskState),
                                     Named(npTaskOwnership),
                                     Named(npToDoOrdinalDate)});
    EXPECT_EQ(w[PR_MESSAGE_CLASS_W].Text, "IPM.Task");
    // Whole-day dates are stored as midnight UTC of the same date, in both the task properties and
    // the common start and end properties.
    EXPECT_EQ(w[Named(npTaskStartDate)].Int, MidnightUTC(start));
    EXPECT_EQ(w[Named(npCommonStart)].Int, MidnightUTC(start));
    EXPECT_EQ(w[Named(npTaskDueDate)].Int, MidnightUTC(due));
    EXPECT_EQ(w[Named(npCommonEnd)].Int, MidnightUTC(due));
    EXPECT_EQ(w[PR_SUBJECT_W].Text, "Tax <return>");
    EXPECT_EQ(w[PR_BODY_W].Text, "Receipts\r\nand the letter");
    // Priority 3 is above high, so it is written as importance 2.
    EXPECT_EQ(w[kImportance].Int, 2);
    // A completion of 40 gives status 1 (in progress), a percent of 0.4 and a complete flag of 0,
    // and no completed date is written.
    EXPECT_EQ(w[Named(npTaskStatus)].Int, 1);
    EXPECT_DOUBLE_EQ(w[Named(npTaskPercentCompl)].Double, 0.4);
    EXPECT_EQ(w[Named(npTaskComplete)].Int, 0);
    EXPECT_EQ(w.count(Named(npTaskDateCompleted)), 0u);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 1);
    EXPECT_EQ(w[Named(npReminderTime)].Int, FileTimeOf(ShiftToUTC(future + 9 / 24.0)));
    // The signal time is written with the same value as the reminder time.
    EXPECT_EQ(w[Named(npReminderSignalTime)].Int, w[Named(npReminderTime)].Int);
    // Sound type 2 with a file is written as play-sound 1 plus the file name.
    EXPECT_EQ(w[Named(npReminderPlaySound)].Int, 1);
    EXPECT_EQ(w[Named(npReminderSoundFile)].Text, "bell.wav");
    // No minutes-before property is written.
    EXPECT_EQ(w.count(Named(npReminderMinBefore)), 0u);
    EXPECT_EQ(w[Named(npPrivate)].Int, 1);
    // A private to-do gets both the private flag and a sensitivity of 2.
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 2);
    EXPECT_EQ(w[Named(npCategories)].Texts, QStringList{"Money"});
    EXPECT_EQ(w[Named(npTaskIsRecurring)].Int, 0);
    EXPECT_EQ(w.count(Named(npTaskRecurrenceState)), 0u);
    // A new task is written with state 1 and ownership 0. UpdateKeepsWhatItDoesNotOwn shows that a
    // later update leaves both as they are.
    EXPECT_EQ(w[Named(npTaskState)].Int, 1);
    ASSERT_EQ(w.count(Named(npTaskOwnership)), 1u);
    EXPECT_EQ(w[Named(npTaskOwnership)].Int, 0);
    // 600000000 FILETIME ticks of 100 ns are 60 seconds, so the ordinal date must be within a
    // minute of the time of writing.
    EXPECT_LT(std::llabs(w[Named(npToDoOrdinalDate)].Int - FileTimeOf(NowUTC())), 600000000LL);

    TToDo* back = Read(id);
    EXPECT_EQ(back->StartTime(), start);
    EXPECT_EQ(back->DueDate(), due);
    EXPECT_EQ(back->Title(), "Tax <return>");
    EXPECT_EQ(back->Text(), toDo->Text());
    // Importance 2 reads back as priority 2, not as the 3 that was written.
    EXPECT_EQ(back->Priority(), 2);
    EXPECT_EQ(back->Completion(), 40);
    EXPECT_EQ(back->Status(), isPrivate);
    // EXPECT_NEAR allows for the rounding that comes with going through FILETIME and back.
    EXPECT_NEAR(back->Reminder().Time(), future + 9 / 24.0, 1e-6);
    EXPECT_EQ(back->Reminder().SoundType(), 2);
    EXPECT_EQ(back->Reminder().SoundFile(), "bell.wav");
    EXPECT_EQ(back->Category().idCategory(), toDo->Category().idCategory());
    EXPECT_FALSE(back->IsRepeating());
    // Both the original and the read-back to-do must give the same comparable content as the
    // Outlook item.
    EXPECT_EQ(ToDoContent(*toDo), OutlookContent(id));
    EXPECT_EQ(ToDoContent(*back), OutlookContent(id));

    // Each value that travels makes the contents differ; writing the to-do
    // again puts it right.
    const QString content = OutlookContent(id);
    TTestValue other;
    other.Texts = QStringList{"Other"};
    const std::vector<TTestProps> changes = {
        {{PR_SUBJECT_W, "Tax"}},
        {{PR_BODY_W, "Receipts"}},
        {{kImportance, 1}},
        {{Named(npTaskPercentCompl), DoubleValue(0.5)}},
        {{Named(npTaskStartDate), MidnightUTC(start + 1)}},
        {{Named(npTaskDueDate), MidnightUTC(due + 1)}},
        {{Named(npReminderTime), FileTimeOf(ShiftToUTC(future + 10 / 24.0))}},
        {{Named(npReminderPlaySound), 0}},
        {{Named(npPrivate), 0}},
        {{Named(npCategories), other}},
    };
    // Each change is made on its own and then undone by writing. This shows that every field
    // listed is part of the content and is also rewritten on update.
    for (const TTestProps& change : changes) {
        // The trace shows the tag of the changed property.
        SCOPED_TRACE(change.begin()->first);
        ChangeMessage(msgStore->MsgStore(), id, change);
        EXPECT_NE(OutlookContent(id), content);
        Write(*toDo, id);
        EXPECT_EQ(OutlookContent(id), content);
    }
}

TEST_F(ToDoConversionTest, CompletionStatusAndPercentWritten) {
    struct TCase {
        int completion;
        int status;
        double percent;  // < 0: no percent property
        bool complete;
        int readBack;
    };
    // Completions of -1 and 0 both give status 0 with no percent property. Values 1 to 99 give
    // status 1 and completion/100. A completion of 100 gives status 2, the complete flag and a
    // completed date.
    const TCase cases[] = {
        {-1, 0, -1, false, 0},   {0, 0, -1, false, 0},     {1, 1, 0.01, false, 1},
        {50, 1, 0.5, false, 50}, {99, 1, 0.99, false, 99}, {100, 2, 1.0, true, 100},
    };
    TToDo* toDo = NewToDo("Progress", future, future + 2);
    QByteArray id;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.completion);
        toDo->SetCompletion(c.completion);
        // Written over the previous case: what one case leaves must go.
        id = Write(*toDo, id);
        TTestProps w = OutlookProps(id, {Named(npTaskStatus), Named(npTaskPercentCompl),
                                         Named(npTaskComplete), Named(npTaskDateCompleted)});
        EXPECT_EQ(w[Named(npTaskStatus)].Int, c.status);
        if (c.percent < 0) {
            EXPECT_EQ(w.count(Named(npTaskPercentCompl)), 0u);
        } else {
            EXPECT_DOUBLE_EQ(w[Named(npTaskPercentCompl)].Double, c.percent);
        }
        EXPECT_EQ(w[Named(npTaskComplete)].Int, c.complete ? 1 : 0);
        EXPECT_EQ(w.count(Named(npTaskDateCompleted)), c.complete ? 1u : 0u);
        if (c.complete) {
            // The completed date is today's local date, stored as midnight UTC.
            EXPECT_EQ(w[Named(npTaskDateCompleted)].Int, MidnightUTC(DateOf(Now())));
        }
        EXPECT_EQ(Read(id)->Completion(), c.readBack);
        EXPECT_EQ(ToDoContent(*toDo), OutlookContent(id));
    }
    // A task that stays complete keeps the day it was completed on.
    const int64_t earlier = MidnightUTC(EncodeDate(2029, 1, 15));
    // The earlier date is planted on an item that is still complete, and the next write must not
    // move it to today.
    ChangeMessage(msgStore->MsgStore(), id, {{Named(npTaskDateCompleted), earlier}});
    Write(*toDo, id);
    EXPECT_EQ(OutlookProps(id, {Named(npTaskDateCompleted)})[Named(npTaskDateCompleted)].Int,
              earlier);
}

TEST_F(ToDoConversionTest, CompletionReadFromOutlookValues) {
    // Percent, status and complete flag as other programs leave them, the
    // damaged ones taken as the nearest sound value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* name;
        std::optional<double> percent;
        std::optional<int> status;
        std::optional<bool> complete;
        int completion;
    };
    // Worked examples: a percent of 0.336 gives 33.6, which rounds to 34. A percent of 1.7 is
    // capped at 100, while -0.3 and NaN give 0. Status 9 is ignored, so 0.6 gives 60. A negative
    // status with no percent gives 0.
    const TCase cases[] = {
        {"in progress", 0.25, 1, false, 25},
        {"rounded", 0.336, 1, false, 34},
        {"complete", 1.0, 2, true, 100},
        {"no percent", std::nullopt, 0, false, 0},
        {"no percent, status complete", std::nullopt, 2, std::nullopt, 100},
        {"no percent, complete flag", std::nullopt, std::nullopt, true, 100},
        {"percent above one", 1.7, 1, false, 100},
        {"negative percent", -0.3, 1, false, 0},
        {"percent not a number", nan, 1, false, 0},
        {"status out of range", 0.6, 9, false, 60},
        {"negative status", std::nullopt, -4, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestProps props{{PR_SUBJECT_W, c.name}};
        if (c.percent) props[Named(npTaskPercentCompl)] = DoubleValue(*c.percent);
        if (c.status) props[Named(npTaskStatus)] = *c.status;
        if (c.complete) props[Named(npTaskComplete)] = *c.complete ? 1 : 0;
        const QByteArray id = AddOutlookTask(props);
        // The to-do starts at 70, so every case has to replace the completion rather than leave
        // it.
        TToDo* toDo = NewToDo("old");
        toDo->SetCompletion(70);
        // Even damaged values must not throw while being read.
        ASSERT_NO_THROW(Read(id, toDo));
        EXPECT_EQ(toDo->Completion(), c.completion);
        EXPECT_EQ(ToDoContent(*toDo), OutlookContent(id));
    }
}

TEST_F(ToDoConversionTest, DatesAreWholeDaysInAnyZone) {
    // Zones far east and west of UTC: a shift of the date by the zone would
    // move it to the next or previous day.
    const char* zones[] = {"TOT-13", "HST10", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"};
    const TDateTime start = EncodeDate(2030, 3, 10), due = EncodeDate(2030, 7, 31);
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        const TZoneScope scope(zone);
        // The start is at 18:00, and only its date part may be written.
        TToDo* toDo = NewToDo("Zone", start + 0.75, due);
        const QByteArray id = Write(*toDo);
        TTestProps w = OutlookProps(id, {Named(npTaskStartDate), Named(npTaskDueDate)});
        EXPECT_EQ(w[Named(npTaskStartDate)].Int, MidnightUTC(start));
        EXPECT_EQ(w[Named(npTaskDueDate)].Int, MidnightUTC(due));
        TToDo* back = Read(id);
        EXPECT_EQ(back->StartTime(), start);
        EXPECT_EQ(back->DueDate(), due);
        EXPECT_EQ(ToDoContent(*back), OutlookContent(id));

        // Another program's task at a time of day: the date of its UTC value.
        const QByteArray outlook =
            AddOutlookTask({{Named(npTaskStartDate), FileTimeOf(start + 23 / 24.0)},
                            {Named(npTaskDueDate), FileTimeOf(due + 1 / 24.0)},
                            {PR_SUBJECT_W, "Theirs"}});
        TToDo* theirs = Read(outlook);
        EXPECT_EQ(theirs->StartTime(), start);
        EXPECT_EQ(theirs->DueDate(), due);
        // The pairing reader must arrive at the same whole days as the full reader.
        const TToDoPairing pairing = ReadToDoPairing(*msgStore, folder.Get(), outlook);
        EXPECT_EQ(pairing.StartTime, start);
        EXPECT_EQ(pairing.DueDate, due);
        EXPECT_EQ(pairing.Title, "Theirs");
    }
}

TEST_F(ToDoConversionTest, MissingAndDisorderedDates) {
    struct TCase {
        const char* name;
        TDateTime start, due;          // Outlook's dates, 0 absent
        TDateTime readStart, readDue;  // what the to-do gets
    };
    const TDateTime d = EncodeDate(2030, 5, 20);
    const TCase cases[] = {
        {"both", d, d + 3, d, d + 3}, {"no start", 0, d + 3, 0, d + 3},     {"no due", d, 0, d, 0},
        {"none", 0, 0, 0, 0},         {"due before start", d, d - 5, d, d},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestProps props{{PR_SUBJECT_W, c.name}};
        if (c.start != 0) props[Named(npTaskStartDate)] = MidnightUTC(c.start);
        if (c.due != 0) props[Named(npTaskDueDate)] = MidnightUTC(c.due);
        const QByteArray id = AddOutlookTask(props);
        TToDo* toDo = Read(id);
        EXPECT_EQ(toDo->StartTime(), c.readStart);
        EXPECT_EQ(toDo->DueDate(), c.readDue);
        EXPECT_EQ(ToDoContent(*toDo), OutlookContent(id));
        // And written back the same way, absent dates deleted.
        TToDo* pim = NewToDo(c.name, c.readStart, c.readDue);
        Write(*pim, id);
        TTestProps w = OutlookProps(id, {Named(npTaskStartDate), Named(npTaskDueDate)});
        EXPECT_EQ(w.count(Named(npTaskStartDate)), c.readStart != 0 ? 1u : 0u);
        EXPECT_EQ(w.count(Named(npTaskDueDate)), c.readDue != 0 ? 1u : 0u);
    }
}

TEST_F(ToDoConversionTest, ImportanceAndPriorityBothWays) {
    // PIM priority -> importance written -> priority read back.
    const int cases[][3] = {{-2, 0, -1}, {-1, 0, -1}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {3, 2, 2}};
    TToDo* toDo = NewToDo("Priority", future, future);
    QByteArray id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        toDo->SetPriority(c[0]);
        id = Write(*toDo, id);
        EXPECT_EQ(OutlookProps(id, {kImportance})[kImportance].Int, c[1]);
        EXPECT_EQ(Read(id)->Priority(), c[2]);
    }
    // Importance outside low..high, and none at all.
    const int outlook[][2] = {{7, 2}, {-3, -1}};
    for (const auto& c : outlook) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(Read(AddOutlookTask({{kImportance, c[0]}}))->Priority(), c[1]);
    }
    TToDo* none = NewToDo("x");
    none->SetPriority(2);
    // With no importance at all, the to-do ends up at priority 0, replacing the 2 it had.
    EXPECT_EQ(Read(AddOutlookTask({{PR_SUBJECT_W, "plain"}}), none)->Priority(), 0);
}

TEST_F(ToDoConversionTest, ReminderTakenOnlyWhenComing) {
    // `coming` is 08:00 local on the future day and `past` is 08:00 local three days ago, both
    // converted to UTC FILETIME.
    const int64_t coming = FileTimeOf(ShiftToUTC(future + 8 / 24.0));
    const int64_t past = FileTimeOf(ShiftToUTC(Today() - 3 + 8 / 24.0));
    struct TCase {
        const char* name;
        TTestProps props;
        TDateTime time;  // the reminder time afterwards
        int soundType;
        QString soundFile;
    };
    const TDateTime kept = future + 20;  // the PIM reminder before reading
    // A reminder still to come replaces the time. Play-sound with a file gives type 2 and that
    // file, and play-sound 0 gives type 0 while the file is kept. Play-sound without a file keeps
    // type 1. A past or unset reminder changes nothing.
    const std::vector<TCase> cases = {
        {"coming with sound",
         {{Named(npReminderSet), 1},
          {Named(npReminderTime), coming},
          {Named(npReminderPlaySound), 1},
          {Named(npReminderSoundFile), "звонок.wav"}},
         future + 8 / 24.0,
         2,
         "звонок.wav"},
        {"coming without sound",
         {{Named(npReminderSet), 1},
          {Named(npReminderTime), coming},
          {Named(npReminderPlaySound), 0}},
         future + 8 / 24.0,
         0,
         "old.wav"},
        {"sound without a file keeps the PIM sound",
         {{Named(npReminderSet), 1},
          {Named(npReminderTime), coming},
          {Named(npReminderPlaySound), 1}},
         future + 8 / 24.0,
         1,
         "old.wav"},
        {"past", {{Named(npReminderSet), 1}, {Named(npReminderTime), past}}, kept, 1, "old.wav"},
        {"not set",
         {{Named(npReminderSet), 0}, {Named(npReminderTime), coming}},
         kept,
         1,
         "old.wav"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TToDo* toDo = NewToDo("Remind");
        toDo->Reminder().SetTime(kept);
        toDo->Reminder().SetSoundType(1);
        toDo->Reminder().SetSoundFile("old.wav");
        Read(AddOutlookTask(c.props), toDo);
        EXPECT_NEAR(toDo->Reminder().Time(), c.time, 1e-6);
        EXPECT_EQ(toDo->Reminder().SoundType(), c.soundType);
        EXPECT_EQ(toDo->Reminder().SoundFile(), c.soundFile);
    }
    // A to-do without a reminder clears Outlook's.
    TToDo* toDo = NewToDo("Remind");
    toDo->Reminder().SetTime(future + 1);
    const QByteArray id = Write(*toDo);
    // A time of 0 means no reminder. Writing it sets the reminder flag to 0 and deletes the
    // reminder time.
    toDo->Reminder().SetTime(0);
    Write(*toDo, id);
    TTestProps w = OutlookProps(id, {Named(npReminderSet), Named(npReminderTime)});
    EXPECT_EQ(w[Named(npReminderSet)].Int, 0);
    EXPECT_EQ(w.count(Named(npReminderTime)), 0u);
}

TEST_F(ToDoConversionTest, FirstCategoryAndPrivateFlag) {
    // Builds a multi-text value for the categories property.
    const auto names = [](QStringList list) {
        TTestValue v;
        v.Texts = list;
        return v;
    };
    // The id is saved now, so that reading "Garden" later can be shown to reuse it rather than
    // create another.
    const int32_t existing = Category("Garden");
    struct TCase {
        const char* name;
        TTestProps props;
        QString category;  // empty: none
        TItemStatus status;
    };
    const std::vector<TCase> cases = {
        {"first of two", {{Named(npCategories), names({"Garden", "Home"})}}, "Garden", isPublic},
        {"blank first", {{Named(npCategories), names({" ", " Shed "})}}, "Shed", isPublic},
        {"none", {{PR_SUBJECT_W, "x"}}, "", isPublic},
        {"private", {{Named(npPrivate), 1}}, "", isPrivate},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TToDo* toDo = NewToDo("Cat");
        // Each to-do starts as category Old and private, so every case shows what reading
        // replaces.
        SetCategory(*toDo, "Old");
        toDo->SetStatus(isPrivate);
        Read(AddOutlookTask(c.props), toDo);
        EXPECT_EQ(toDo->Category().idCategory(), c.category.isEmpty() ? 0 : Category(c.category));
        EXPECT_EQ(toDo->Status(), c.status);
    }
    EXPECT_EQ(Category("Garden"), existing);

    // Written: one category or none, the private flag with the sensitivity.
    TToDo* toDo = NewToDo("Cat");
    SetCategory(*toDo, "Garden");
    toDo->SetStatus(isPrivate);
    const QByteArray id = Write(*toDo);
    // With the category and the private flag cleared, rewriting deletes the categories and writes
    // both the flag and the sensitivity as 0.
    toDo->Category().SetidCategory(0);
    toDo->SetStatus(isPublic);
    Write(*toDo, id);
    TTestProps w = OutlookProps(id, {Named(npCategories), Named(npPrivate), PR_SENSITIVITY});
    EXPECT_EQ(w.count(Named(npCategories)), 0u);
    EXPECT_EQ(w[Named(npPrivate)].Int, 0);
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 0);
}

TEST_F(ToDoConversionTest, RecurrenceWrittenAndRead) {
    const TDateTime monday = EncodeDate(2030, 6, 3);
    struct TCase {
        const char* name;
        TDateTime start, due;
        TDateTime patternStart;
    };
    const TCase cases[] = {
        {"from the start date", monday, monday + 4, monday},
        {"without a start, from the due date", 0, monday + 7, monday + 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TToDo* toDo = NewToDo(c.name, c.start, c.due);
        WeeklyRule(*toDo, monday, 1 | 4, 6);  // Monday and Wednesday
        const QByteArray id = Write(*toDo);
        TTestProps w = OutlookProps(id, {Named(npTaskIsRecurring), Named(npTaskRecurrenceState),
                                         Named(npTaskRecurrCreated)});
        EXPECT_EQ(w[Named(npTaskIsRecurring)].Int, 1);
        // The recurrence-created flag is written as 0. RecurrenceRemovedOrKeptOnReading shows that
        // 1 drops the rule on reading.
        EXPECT_EQ(w[Named(npTaskRecurrCreated)].Int, 0);
        const QByteArray value = w[Named(npTaskRecurrenceState)].Binary;
        // A weekly pattern with a count is written as exactly 94 bytes.
        ASSERT_EQ(value.size(), 94);
        TRecurrencePattern pattern;
        ASSERT_TRUE(BlobToPattern(value, pattern));
        EXPECT_EQ(pattern.Kind, pkWeekly);
        EXPECT_EQ(DateOf(pattern.Start), c.patternStart);
        EXPECT_EQ(pattern.Count, 6);
        EXPECT_EQ(pattern.DayOrMask, 0x2u | 0x8u);  // Monday, Wednesday (bit 0 Sunday)
        // The writer leaves the PIM rule as it was.
        EXPECT_EQ(toDo->RepeatInfo().StartDate(), monday);

        TToDo* back = Read(id);
        ASSERT_TRUE(back->IsRepeating());
        EXPECT_EQ(back->RepeatInfo().RepeatType(), rtWeekly);
        EXPECT_EQ(back->RepeatInfo().WeekMask(), 1 | 4);
        EXPECT_EQ(back->RepeatInfo().OccurCount(), 6);
        EXPECT_EQ(ToDoContent(*toDo), OutlookContent(id));
        EXPECT_EQ(ToDoContent(*back), OutlookContent(id));

        // An unchanged rule keeps the stored value byte for byte (here with
        // a reserved byte of Outlook's own); a changed one is rewritten.
        QByteArray theirs = value;
        // The last byte is altered, but SamePattern must still see the same pattern, so the write
        // has to leave the stored bytes alone.
        theirs[theirs.size() - 1] = char(0x5A);
        ChangeMessage(msgStore->MsgStore(), id, {{Named(npTaskRecurrenceState), theirs}});
        ASSERT_TRUE(SamePattern(theirs, pattern));
        Write(*toDo, id);
        EXPECT_EQ(
            OutlookProps(id, {Named(npTaskRecurrenceState)})[Named(npTaskRecurrenceState)].Binary,
            theirs);
        // A changed count no longer matches the stored value, so the value is rewritten with 9.
        toDo->RepeatInfo().SetOccurCount(9);
        Write(*toDo, id);
        TRecurrencePattern changed;
        ASSERT_TRUE(BlobToPattern(
            OutlookProps(id, {Named(npTaskRecurrenceState)})[Named(npTaskRecurrenceState)].Binary,
            changed));
        EXPECT_EQ(changed.Count, 9);

        // No rule any more: the recurrence goes.
        toDo->RepeatInfo().SetStartDate(0);
        Write(*toDo, id);
        w = OutlookProps(id, {Named(npTaskIsRecurring), Named(npTaskRecurrenceState)});
        EXPECT_EQ(w[Named(npTaskIsRecurring)].Int, 0);
        EXPECT_EQ(w.count(Named(npTaskRecurrenceState)), 0u);
    }
}

TEST_F(ToDoConversionTest, RecurrenceRemovedOrKeptOnReading) {
    const TDateTime monday = EncodeDate(2030, 6, 3);
    TToDo* source = NewToDo("Weekly", monday, monday);
    // Mask 1 with a count of 4 gives a pattern that can be told apart from the to-dos' own rule
    // below.
    WeeklyRule(*source, monday, 1, 4);
    const QByteArray weekly =
        OutlookProps(Write(*source), {Named(npTaskRecurrenceState)})[Named(npTaskRecurrenceState)]
            .Binary;
    ASSERT_EQ(weekly.size(), 94);
    // Same property id, but of Unicode type, so the reader finds no binary pattern under the usual
    // tag.
    const ULONG wrongKind = PROP_TAG(PT_UNICODE, PROP_ID(Named(npTaskRecurrenceState)));
    struct TCase {
        const char* name;
        TTestProps props;
        bool repeating;  // afterwards; the to-do repeated before
    };
    const std::vector<TCase> cases = {
        {"recurring",
         {{Named(npTaskIsRecurring), 1}, {Named(npTaskRecurrenceState), weekly}},
         true},
        {"not recurring", {{Named(npTaskIsRecurring), 0}}, false},
        {"no flag", {{PR_SUBJECT_W, "x"}}, false},
        {"dead occurrence",
         {{Named(npTaskIsRecurring), 1},
          {Named(npTaskRecurrenceState), weekly},
          {Named(npTaskRecurrCreated), 1}},
         false},
        // A value that is no pattern tells nothing: the rule stays.
        {"damaged value",
         {{Named(npTaskIsRecurring), 1},
          {Named(npTaskRecurrenceState), QByteArray("\x04\x30\x04\x30garbage", 11)}},
         true},
        {"value of another kind",
         {{Named(npTaskIsRecurring), 1}, {wrongKind, "every Monday"}},
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A stored to-do: the rule row itself goes or stays.
        TToDo* toDo = NewToDo(c.name, monday, monday);
        // The to-do's own rule (mask 2, count 3) differs from Outlook's, so the checks can tell a
        // kept rule from one that was read.
        WeeklyRule(*toDo, monday, 2, 3);
        // Storing creates the RepeatInfo row, which the database count then checks.
        toDos->Store(false, false);
        ASSERT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", toDo->idItem()), 1);
        ASSERT_NO_THROW(Read(AddOutlookTask(c.props), toDo));
        EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", toDo->idItem()),
                  c.repeating ? 1 : 0);
        // Only a sound recurring pattern replaces the rule with Outlook's, which is Monday ×4.
        if (QString(c.name) == "recurring") {
            EXPECT_EQ(toDo->RepeatInfo().WeekMask(), 1);
            EXPECT_EQ(toDo->RepeatInfo().OccurCount(), 4);
        }
        // And a new one the same way, in memory.
        TToDo* fresh = NewToDo(c.name, monday, monday);
        WeeklyRule(*fresh, monday, 2, 3);
        Read(AddOutlookTask(c.props), fresh);
        EXPECT_EQ(fresh->IsRepeating(), c.repeating);
    }
}

TEST_F(ToDoConversionTest, UpdateKeepsWhatItDoesNotOwn) {
    TToDo* toDo = NewToDo("Own", future, future + 1);
    toDo->SetText("Plain");
    const QByteArray id = Write(*toDo);
    const int64_t ordinal =
        OutlookProps(id, {Named(npToDoOrdinalDate)})[Named(npToDoOrdinalDate)].Int;
    // Class, state, ownership, ordinal date, RTF body and an unrelated Unicode property are all
    // set by another program. The writer must carry every one of them through an update whose text
    // has not changed.
    ChangeMessage(msgStore->MsgStore(), id,
                  {{PR_MESSAGE_CLASS_W, "IPM.Task.Custom"},
                   {Named(npTaskState), 3},
                   {Named(npTaskOwnership), 2},
                   {Named(npToDoOrdinalDate), ordinal - 1000},
                   {PR_RTF_COMPRESSED, QByteArray("rtf")},
                   {PROP_TAG(PT_UNICODE, 0x6601), "kept"}});
    Write(*toDo, id);
    TTestProps w = OutlookProps(
        id, {PR_MESSAGE_CLASS_W, Named(npTaskState), Named(npTaskOwnership),
             Named(npToDoOrdinalDate), PR_RTF_COMPRESSED, PROP_TAG(PT_UNICODE, 0x6601)});
    EXPECT_EQ(w[PR_MESSAGE_CLASS_W].Text, "IPM.Task.Custom");
    EXPECT_EQ(w[Named(npTaskState)].Int, 3);
    EXPECT_EQ(w[Named(npTaskOwnership)].Int, 2);
    EXPECT_EQ(w[Named(npToDoOrdinalDate)].Int, ordinal - 1000);
    EXPECT_EQ(w[PR_RTF_COMPRESSED].Binary, "rtf");  // the text did not change
    EXPECT_EQ(w[PROP_TAG(PT_UNICODE, 0x6601)].Text, "kept");
    // A new text drops the formatted body that would hide it.
    toDo->SetText("New text");
    Write(*toDo, id);
    EXPECT_EQ(OutlookProps(id, {PR_RTF_COMPRESSED}).count(PR_RTF_COMPRESSED), 0u);
}

TEST_F(ToDoConversionTest, PairingByDatesTitleAndLink) {
    TToDo* toDo = NewToDo("Paired", EncodeDate(2030, 2, 1), EncodeDate(2030, 2, 3));
    // The to-do is stored first so it has an idItem, which the pairing's link must carry.
    toDos->Store(false, false);
    const QByteArray id = Write(*toDo);
    const TToDoPairing pairing = ReadToDoPairing(*msgStore, folder.Get(), id);
    EXPECT_EQ(pairing.StartTime, EncodeDate(2030, 2, 1));
    EXPECT_EQ(pairing.DueDate, EncodeDate(2030, 2, 3));
    EXPECT_EQ(pairing.Title, "Paired");
    EXPECT_EQ(pairing.Link.idItem, toDo->idItem());
}

// The lines pst-extractor prints of the file's tasks, by subject.
std::map<QString, QJsonObject> ExtractorTasks(const std::filesystem::path& file) {
    // Each output line is parsed as JSON. A line that is not JSON gives an empty object whose
    // class is not IPM.Task, so it is skipped. For equal subjects the last line wins.
    std::map<QString, QJsonObject> rows;
    std::istringstream lines(pst::test::PstExtractorDump(file));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("messageClass").toString() == "IPM.Task")
            rows[o.value("subject").toString()] = o;
    }
    return rows;
}

}  // namespace

TEST_F(ToDoConversionTest, IndependentReadersSeeWrittenTasks) {
    namespace fs = std::filesystem;
    // Under UTC+13, any local shift of the whole-day dates would show up in what the outside
    // readers print.
    const TZoneScope scope("TOT-13");
    const TDateTime start = EncodeDate(2030, 9, 2), due = EncodeDate(2030, 9, 6);
    TToDo* open = NewToDo("Paint fence", start, due);
    open->SetCompletion(50);
    open->SetPriority(2);
    open->Reminder().SetTime(future + 0.5);
    SetCategory(*open, "Garden");
    Write(*open);
    TToDo* done = NewToDo("File taxes", 0, due);
    done->SetCompletion(100);
    done->SetStatus(isPrivate);
    Write(*done);
    TToDo* idle = NewToDo("Read book");
    Write(*idle);
    // The changes are saved so that the outside tools read them from the file.
    msgStore->SaveChanges();
    const fs::path file = pst->FilePath().toStdString();
    // The form pst-extractor is expected to print for a date stored as midnight UTC.
    const auto iso = [](TDateTime d) { return FormatDate("yyyy-mm-dd", d) + "T00:00:00.000Z"; };

    // The pst-extractor checks run only when the tool is installed. Without pffexport, by
    // contrast, the test fails.
    if (pst::test::HavePstExtractor()) {
        const std::map<QString, QJsonObject> rows = ExtractorTasks(file);
        ASSERT_EQ(rows.size(), 3u);
        const QJsonObject& paint = rows.at("Paint fence");
        EXPECT_EQ(paint.value("taskStatus").toInt(), 1);
        EXPECT_DOUBLE_EQ(paint.value("percentComplete").toDouble(), 0.5);
        EXPECT_FALSE(paint.value("isTaskComplete").toBool());
        EXPECT_EQ(paint.value("startDate").toString(), iso(start));
        EXPECT_EQ(paint.value("dueDate").toString(), iso(due));
        EXPECT_TRUE(paint.value("reminderSet").toBool());
        EXPECT_EQ(paint.value("importance").toInt(), 2);
        EXPECT_EQ(paint.value("categories").toArray(), QJsonArray{"Garden"});
        const QJsonObject& taxes = rows.at("File taxes");
        EXPECT_EQ(taxes.value("taskStatus").toInt(), 2);
        EXPECT_DOUBLE_EQ(taxes.value("percentComplete").toDouble(), 1.0);
        EXPECT_TRUE(taxes.value("isTaskComplete").toBool());
        // "File taxes" has no start date, so the tool prints null.
        EXPECT_TRUE(taxes.value("startDate").isNull());
        EXPECT_FALSE(taxes.value("reminderSet").toBool());
        EXPECT_EQ(taxes.value("sensitivity").toInt(), 2);
        const QJsonObject& book = rows.at("Read book");
        EXPECT_EQ(book.value("taskStatus").toInt(), 0);
        EXPECT_DOUBLE_EQ(book.value("percentComplete").toDouble(), 0);
        EXPECT_FALSE(book.value("isTaskComplete").toBool());
        EXPECT_TRUE(book.value("categories").toArray().isEmpty());
    }

    if (pst::test::HavePffexport()) {
        pst::test::TTempDir out;
        const fs::path tasksDir = pst::test::RunPffexport(file, out.Path(), "windows-1252") /
                                  "Top of Personal Folders" / "Tasks";
        std::map<QString, pst::test::TPffValues> items;
        for (const auto& e : fs::directory_iterator(tasksDir)) {
            if (!e.is_directory()) continue;
            pst::test::TPffValues values = pst::test::PffItemValues(e.path() / "ItemValues.txt");
            const auto& subject = values[PROP_ID(PR_SUBJECT_W)].second;
            // The subject value holds UTF-16 bytes, so half its byte count is its length in code
            // units.
            items[QString::fromUtf16(reinterpret_cast<const char16_t*>(subject.data()),
                                     qsizetype(subject.size() / 2))] = values;
        }
        ASSERT_EQ(items.size(), 3u);
        // Returns -1 when the property is missing. Otherwise it copies at most eight bytes of the
        // raw value into n, which starts at zero.
        const auto number = [](const pst::test::TPffValues& values, ULONG tag) {
            int64_t n = 0;
            const auto it = values.find(PROP_ID(tag));
            if (it == values.end()) return int64_t(-1);
            std::memcpy(&n, it->second.second.data(),
                        std::min<size_t>(8, it->second.second.size()));
            return n;
        };
        auto& paint = items["Paint fence"];
        EXPECT_EQ(number(paint, Named(npTaskStartDate)), MidnightUTC(start));
        EXPECT_EQ(number(paint, Named(npTaskDueDate)), MidnightUTC(due));
        EXPECT_EQ(number(paint, Named(npTaskStatus)), 1);
        EXPECT_EQ(number(paint, Named(npTaskComplete)), 0);
        EXPECT_EQ(number(paint, kImportance), 2);
        auto& taxes = items["File taxes"];
        EXPECT_EQ(number(taxes, Named(npTaskStatus)), 2);
        EXPECT_EQ(number(taxes, Named(npTaskComplete)), 1);
        // -1 means the start-date property was never written.
        EXPECT_EQ(number(taxes, Named(npTaskStartDate)), -1);
        EXPECT_EQ(number(taxes, PR_SENSITIVITY), 2);
        // "Read book" never had a completion set, so no percent property is written for it.
        EXPECT_EQ(number(items["Read book"], Named(npTaskPercentCompl)), -1);
    } else {
        ADD_FAILURE() << "pffexport is not installed";
    }
}
