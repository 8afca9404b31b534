// The rows of an appointment series written by its rule: regeneration keeps
// one generated row per date and the changed occurrences, copies reminders
// (moved with their occurrence) and participants, obeys the bounds of the
// dates, and deleting the rule takes the generated rows away.
#include "Calendar.h"
#include "ModelTest.h"
#include "Task.h"

namespace {
class TaskRepeatInfoTest : public ModelTest {
protected:
    // A stored master at 9:00-9:30 of `start` with the rule `rule` set up by
    // the caller, stored through the rule and then the list.
    TTask* Master(TTaskList& list, TDateTime start) {
        TTask* master = list.AddNew();
        master->SetTitle("Review");
        master->SetStartTime(start + 0.375);
        master->SetEndTime(start + 0.375 + 1 / 48.0);
        return master;
    }
    void StoreSeries(TTaskList& list, TTask* master) {
        master->RepeatInfo().Store(false);
        list.Store(false, false);
    }
    // A stored series of `count` days from kDay.
    TTask* DailySeries(TTaskList& list, int count) {
        TTask* master = Master(list, kDay);
        TTaskRepeatInfo& rule = master->RepeatInfo();
        rule.SetStartDate(kDay);
        rule.SetRepeatType(rtDaily);
        rule.SetOccurCount(count);
        StoreSeries(list, master);
        return master;
    }
    int Generated(int64_t master) {
        return ReadInt(
            "select count(*) from Tasks where idParent=:P0 and idTask<>idParent and Repeating=1",
            master);
    }
    int GeneratedDays(int64_t master) {
        return ReadInt(
            "select count(distinct cast(StartTime as date)) from Tasks where idParent=:P0 and "
            "idTask<>idParent",
            master);
    }
    static constexpr TDateTime kDay = 46000;
};
}  // namespace

TEST_F(TaskRepeatInfoTest, RegeneratingKeepsOneRowPerDateAndTheChangedOccurrences) {
    TTaskList list(db.get());
    TTask* master = DailySeries(list, 5);
    const int64_t id = master->idItem();
    EXPECT_EQ(Generated(id), 4);
    EXPECT_EQ(ReadInt("select idParent from Tasks where idTask=:P0", id), id);
    EXPECT_EQ(ReadInt("select Repeating from Tasks where idTask=:P0", id), 1);
    EXPECT_EQ(ReadInt("select OccurCount from RepeatInfo where idTask=:P0", id), 5);

    // Change the third date's occurrence on its own, then store the rule again
    // twice: generated rows are replaced, the changed one stays and stands
    // for its date.
    TTaskList series(db.get());
    series.LoadSerie(id);
    ASSERT_EQ(series.Count(), 5);
    TTask* changed = series.Get(2);
    EXPECT_DOUBLE_EQ(changed->StartTime(), kDay + 2 + 0.375);
    EXPECT_DOUBLE_EQ(changed->EndTime(), kDay + 2 + 0.375 + 1 / 48.0);
    changed->SetLocation("Room 9");
    series.Store(false, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        master->SetTitle("Review " + QString::number(round));
        StoreSeries(list, master);
        EXPECT_EQ(Generated(id), 3);
        EXPECT_EQ(GeneratedDays(id), 4);
        EXPECT_EQ(ReadText("select Location from Tasks where idTask=:P0", changed->idItem()),
                  "Room 9");
        EXPECT_EQ(ReadInt("select count(*) from Tasks where idParent=:P0 and Title=:P0", id), 0);
    }
    EXPECT_EQ(ReadInt("select count(*) from Tasks where idParent=:P0 and Repeating=1 and Title "
                      "starting with 'Review 1'",
                      id),
              4);  // master and the three generated rows
}

// A rule read back and stored with other dates (as a read from Outlook does)
// replaces the rows of its old dates and writes those of its new ones; the
// rows of another series on the same days stay.
TEST_F(TaskRepeatInfoTest, ARuleStoredWithOtherDatesReplacesTheRowsOfBothSpans) {
    TTaskList list(db.get());
    const int64_t id = DailySeries(list, 5)->idItem();
    const int64_t other = DailySeries(list, 3)->idItem();
    TTaskList again(db.get());
    again.Load(QString::number(id));
    TTask* master = again.FindTask(id);
    ASSERT_TRUE(master);
    TTaskRepeatInfo& rule = master->RepeatInfo();
    master->SetStartTime(kDay + 30 + 0.375);
    rule.SetOccurCount(4);
    rule.Store(false);
    again.Store(false, false);
    EXPECT_EQ(Generated(id), 3);
    EXPECT_DOUBLE_EQ(ReadTime("select min(StartTime) from Tasks where idParent=:P0", id),
                     kDay + 30 + 0.375);
    EXPECT_EQ(Generated(other), 2);
}

TEST_F(TaskRepeatInfoTest, OccurrencesTakeRemindersMovedWithThemAndTheParticipants) {
    TTaskList list(db.get());
    TTask* master = Master(list, kDay);
    master->Reminder().SetTime(kDay + 0.375 - 15 / 1440.0);
    master->Reminder().SetSoundFile("chime.wav");
    TParticipant* guest = master->Participants().AddNew();
    guest->SetName("Dora");
    guest->SetEmail("dora@example.org");
    master->SetOrganizerEMail("boss@example.org");
    TTaskRepeatInfo& rule = master->RepeatInfo();
    rule.SetStartDate(kDay);
    rule.SetRepeatType(rtWeekly);
    rule.SetOccurCount(3);
    StoreSeries(list, master);

    TTaskList series(db.get());
    series.LoadSerie(master->idItem());
    ASSERT_EQ(series.Count(), 3);
    for (int i = 0; i < series.Count(); ++i) {
        TTask* o = series.Get(i);
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(o->StartTime(), kDay + 7 * i + 0.375);
        EXPECT_NEAR(o->Reminder().Time(), o->StartTime() - 15 / 1440.0, kOneSecond);
        EXPECT_EQ(o->Reminder().SoundFile(), "chime.wav");
        ASSERT_EQ(o->Participants().Count(), 1);
        EXPECT_EQ(o->Participants().Get(0)->Email(), "dora@example.org");
        if (o != series.FindTask(master->idItem())) {
            EXPECT_NE(o->Participants().Get(0)->idParticipant(), guest->idParticipant());
        }
        EXPECT_EQ(o->OrganizerEMail(), "boss@example.org");
        EXPECT_EQ(ReadInt("select count(*) from Reminders where idTask=:P0", o->idItem()), 1);
    }
}

TEST_F(TaskRepeatInfoTest, SeriesWithoutEndStopAtTheDateBounds) {
    struct Case {
        TRepeatType Type;
        int Rows;
    } cases[] = {
        // Every day for 20 years would be more than 4,000 dates.
        {rtDaily, kMaxRepeatDates - 1},
        // Weekly on one day ends 20 years from today.
        {rtWeekly, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        TTaskList list(db.get());
        TTask* master = Master(list, Today());
        TTaskRepeatInfo& rule = master->RepeatInfo();
        rule.SetStartDate(Today());
        rule.SetRepeatType(c.Type);
        rule.SetRepeatEndType(retNoEnd);
        StoreSeries(list, master);
        const int64_t id = master->idItem();
        const int rows = Generated(id);
        EXPECT_EQ(rows, rule.Count() - 1);
        if (c.Rows >= 0) {
            EXPECT_EQ(rows, c.Rows);
        }
        const TDateTime last = ReadTime(
            "select max(StartTime) from Tasks where idParent=:P0 and idTask<>idParent", id);
        const QDate limit = DateTimeToQDateTime(Today()).date().addMonths(kRepeatHorizonMonths);
        EXPECT_LE(DateTimeToQDateTime(last).date(), limit);
        if (c.Type == rtWeekly) {
            EXPECT_GT(DateTimeToQDateTime(last).date(), limit.addDays(-7));
        }
        db->ExecWriteSQL(1, "delete from Tasks", false);
    }
}

TEST_F(TaskRepeatInfoTest, DeletingTheRuleRemovesOnlyGeneratedRows) {
    TTaskList list(db.get());
    TTask* master = DailySeries(list, 4);
    TTaskRepeatInfo& rule = master->RepeatInfo();
    const int64_t id = master->idItem();
    db->ExecWriteSQL(1,
                     QString("update Tasks set Repeating=2 where idParent=%1 and idTask<>idParent "
                             "and StartTime>%2")
                         .arg(id)
                         .arg("'2025-12-10 12:00'"),
                     false);
    EXPECT_EQ(Generated(id), 1);
    rule.Delete(false);
    EXPECT_EQ(rule.StartDate(), 0);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", id), 0);
    EXPECT_EQ(Generated(id), 0);
    EXPECT_EQ(ReadInt("select count(*) from Tasks where idParent=:P0", id),
              3);  // master, 2 changed
    // A stored master reads its rule back.
    TTaskList again(db.get());
    again.LoadSerie(id);
    EXPECT_EQ(again.FindTask(id)->RepeatInfo().StartDate(), 0);
}
