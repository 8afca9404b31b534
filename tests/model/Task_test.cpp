// Appointments against a real database: time rules, value limits, the row
// round trip, reminders, participants, series rows in a loaded calendar,
// changes of occurrences and deletion with each scope.
#include "Task.h"

#include "Calendar.h"
#include "ModelTest.h"

namespace {
// Fixture for the appointment tests: SetUp calls the base first so that `db` exists, then keeps
// the id of account 1's default calendar from DefaultCalendar in `calendar`. A stored appointment
// with no calendar of its own is expected to end up with this id.
class TaskTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        calendar = DefaultCalendar(*db, 1);
    }
    // A stored series: master plus `occurrences` generated rows, one a day
    // from day 46000 at 9:00, all in calendar `in` (0: the default).
    struct TSeries {
        int64_t Master;
        std::vector<int64_t> Occurrences;
    };
    // The master's Series is set to its own id, and each occurrence's Series is set to the master.
    // The occurrences always go to `calendar`, even when `in` names another one. For example,
    // StoreSeries(3) gives a master at kDay + 0.375 (9:00) to kDay + 0.4 (9:36), and occurrences
    // on kDay + 1, + 2 and + 3 at the same hours.
    TSeries StoreSeries(int occurrences, int32_t in = 0) {
        TTaskList list(db.get());
        TTask* master = list.AddNew();
        master->SetTitle("Standup");
        master->SetStartTime(kDay + 0.375);
        master->SetEndTime(kDay + 0.4);
        master->SetidCalendar(in ? in : calendar);
        master->SetSeries(master->idItem());
        master->SetRepeating(1);
        TSeries series{master->idItem(), {}};
        for (int i = 1; i <= occurrences; ++i) {
            TTask* o = list.AddNew();
            o->SetTitle("Standup");
            o->SetStartTime(kDay + i + 0.375);
            o->SetEndTime(kDay + i + 0.4);
            o->SetidCalendar(calendar);
            o->SetSeries(series.Master);
            o->SetRepeating(1);
            series.Occurrences.push_back(o->idItem());
        }
        // After the rows are stored, a RepeatInfo row for the master is added with raw SQL. The
        // master-only deletion test later checks whether that row stays with the master or moves
        // to the next occurrence.
        list.Store(false, false);
        db->ExecWriteSQL(1,
                         QString("insert into RepeatInfo (idTask,StartDate,RepeatType) "
                                 "values(%1,'now',0)")
                             .arg(series.Master),
                         false);
        return series;
    }
    // Stores an empty calendar and returns its id, for a series whose master lives outside the
    // default calendar.
    int32_t InsertCalendarForTest() {
        TCalendarList list(db.get());
        TCalendar* other = list.AddNew();
        list.Store(false);
        return other->idCalendar();
    }
    // LiveRows counts only rows with Status 0. Rows counts rows of any status, so the gap between
    // them is the rows that a move to the trash kept. Both paste `where` into the SQL text as it
    // is.
    int LiveRows(const QString& where) {
        return db->ReadFieldAsInteger("select count(*) from Tasks where Status=0 and " + where);
    }
    int Rows(const QString& where) {
        return db->ReadFieldAsInteger("select count(*) from Tasks where " + where);
    }
    // TDateTime counts days, so a fraction is a time of day: kDay + 0.375 is 9:00 and kDay + 1 is
    // the next midnight.
    static constexpr TDateTime kDay = 46000;  // 2025-12-09
    int32_t calendar = 0;
};
}  // namespace

TEST_F(TaskTest, TimesFollowTheAllDayAndOrderRules) {
    const TDateTime d = kDay;
    struct Case {
        const char* Name;
        bool AllDay;
        TDateTime Start, End;
        TDateTime WantStart, WantEnd;
    } cases[] = {
        {"all-day within one day", true, d + 10 / 24.0, d + 10.5 / 24.0, d, d + 1},
        {"all-day over three days", true, d + 0.5, d + 2.25, d, d + 2},
        {"all-day ending before it starts", true, d + 0.5, d - 3, d, d + 1},
        {"timed end before start", false, d + 0.5, d + 0.25, d + 0.5, d + 0.5},
        {"timed", false, d + 0.5, d + 0.75, d + 0.5, d + 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int64_t id;
        {
            TTaskList list(db.get());
            TTask* task = list.AddNew();
            task->SetStartTime(c.Start);
            task->SetEndTime(c.End);
            task->SetAllDay(c.AllDay);
            id = task->idItem();
            list.Store(false, false);
        }
        TTaskList list(db.get());
        // Load takes the ids as text.
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_DOUBLE_EQ(list.Get(0)->StartTime(), c.WantStart);
        EXPECT_DOUBLE_EQ(list.Get(0)->EndTime(), c.WantEnd);
        EXPECT_EQ(list.Get(0)->AllDay(), c.AllDay);
        // No calendar was set, so storing is expected to fill in the default one.
        EXPECT_EQ(list.Get(0)->idCalendar(), calendar);  // the default one
    }
    // A later start written to an all-day appointment drags its end along.
    TTaskList list(db.get());
    // Worked numbers: with all-day set, the start d + 0.3 becomes d and the end stays d + 1.
    // Moving the start to d + 5.7 cuts it to d + 5 and shifts the end by the same five days, to d
    // + 6.
    TTask* task = list.AddNew();
    task->SetAllDay(true);
    task->SetStartTime(d + 0.3);
    task->SetEndTime(d + 1);
    task->SetStartTime(d + 5.7);
    EXPECT_DOUBLE_EQ(task->StartTime(), d + 5);
    EXPECT_DOUBLE_EQ(task->EndTime(), d + 6);
    // Shown as all-day: a timed appointment over whole days, from midnight
    // to a later date's midnight; a single day from midnight to midnight is not.
    task->SetAllDay(false);
    EXPECT_FALSE(task->AsAllDay());
    task->SetEndTime(d + 7);
    EXPECT_TRUE(task->AsAllDay());
    task->SetEndTime(d + 5.5);
    EXPECT_FALSE(task->AsAllDay());
}

// Completion starts at -1. Priority is clamped to -3 to 3, and completion to -1 to 100.
TEST_F(TaskTest, PriorityAndCompletionAreKeptInRange) {
    TTaskList list(db.get());
    TTask* task = list.AddNew();
    EXPECT_EQ(task->Completion(), -1);
    task->SetPriority(5);
    EXPECT_EQ(task->Priority(), 3);
    task->SetPriority(-9);
    EXPECT_EQ(task->Priority(), -3);
    task->Reminder().SetTime(kDay);
    // Completion 100 stamps Completed with about the current time (a second of slack is allowed
    // for the clock) and clears the reminder time. A completion below 100 resets Completed to 0.
    const TDateTime before = Now();
    task->SetCompletion(150);
    EXPECT_EQ(task->Completion(), 100);
    EXPECT_GE(task->Completed(), before - kOneSecond);
    EXPECT_EQ(task->Reminder().Time(), 0);
    task->SetCompletion(40);
    EXPECT_EQ(task->Completed(), 0);
    // Going the other way, a non-zero Completed forces completion to 100, and a Completed of 0
    // brings completion back to 0.
    task->SetCompleted(kDay);
    EXPECT_EQ(task->Completion(), 100);
    EXPECT_EQ(task->Completed(), kDay);
    task->SetCompleted(0);
    EXPECT_EQ(task->Completion(), 0);
    task->SetCompletion(-5);
    EXPECT_EQ(task->Completion(), -1);
}

// Stores an appointment with many fields set and checks each field after a reload. The text is
// 1999 'x' characters plus a two-byte character at the cut, so the Text column is expected to hold
// exactly 2000 characters while the full HTML still comes back.
TEST_F(TaskTest, RowRoundTripsWithTextOverTwoColumns) {
    // 1999 ASCII bytes, then a two-byte character across the 2000-byte cut.
    const QString text = QString(1999, 'x') + QString::fromUtf8("\u00e9 and <b>more</b>");
    int64_t id;
    {
        TTaskList list(db.get());
        TTask* task = list.AddNew();
        // The tab becomes one space and the CR LF pair becomes two, so "Line\tone\r\nbreak" reads
        // "Line one  break". TitleHTML escapes the angle brackets.
        task->SetTitle("Line\tone\r\nbreak <b>");
        EXPECT_EQ(task->Title(), "Line one  break <b>");
        EXPECT_EQ(task->TitleHTML(), "Line one  break &lt;b&gt;");
        task->SetTextHTML(text);
        task->SetLocation("Room\n4");
        task->SetStartTime(kDay + 0.5);
        task->SetEndTime(kDay + 0.6);
        task->SetExclusive(true);
        task->SetGoogleMeeting("https://meet.example/abc");
        // Both ';' and ' ' act as tag separators, so "a;b c" reads back as "a, b, c".
        task->SetTags("a;b c");
        task->Category().SetidCategory(3);
        task->SetIndex(7);
        id = task->idItem();
        list.Store(false, false);
        // A store clears the Modified flag, and a fresh load starts unmodified.
        EXPECT_FALSE(task->Modified());
    }
    EXPECT_EQ(ReadInt("select char_length(Text) from Tasks where idTask=:P0", id), 2000);
    TTaskList list(db.get());
    list.Load(QString::number(id));
    ASSERT_EQ(list.Count(), 1);
    TTask* task = list.Get(0);
    EXPECT_FALSE(task->Modified());
    EXPECT_TRUE(task->IsStored());
    EXPECT_EQ(task->TextHTML(), text);
    // Text is the HTML with its tags removed.
    EXPECT_EQ(task->Text(), QString(1999, 'x') + QString::fromUtf8("\u00e9 and more"));
    EXPECT_EQ(task->Title(), "Line one  break <b>");
    EXPECT_EQ(task->Location(), "Room 4");
    EXPECT_TRUE(task->Exclusive());
    EXPECT_EQ(task->GoogleMeeting(), "https://meet.example/abc");
    EXPECT_EQ(task->Tags(), "a, b, c");
    EXPECT_EQ(task->Index(), 7);
    EXPECT_EQ(task->Category().idCategory(), 3);
    EXPECT_EQ(task->Category().Color(), 6545061u);  // the database's category 3
    // This appointment has no series, so Repeating reads 0.
    EXPECT_EQ(task->Repeating(), 0);
    // Without a title the first line of the text stands in.
    task->SetTitle("");
    task->SetText("First\rSecond");
    EXPECT_EQ(task->Title(), "First");
}

// Clearing idParent cuts the occurrence loose from its master. The stored Repeating column still
// holds 1, yet the loaded object reads 0, because Repeating counts only while the row is linked to
// a series.
TEST_F(TaskTest, RepeatingReadsZeroWithoutASeries) {
    const TSeries series = StoreSeries(1);
    db->ExecWriteSQL(
        1, QString("update Tasks set idParent=0 where idTask=%1").arg(series.Occurrences[0]),
        false);
    TTaskList list(db.get());
    list.Load(QString::number(series.Occurrences[0]));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(ReadInt("select Repeating from Tasks where idTask=:P0", series.Occurrences[0]), 1);
    EXPECT_EQ(list.Get(0)->Repeating(), 0);
}

// The program and the email address share the RunProgram column, joined by a tab, and split apart
// again on load.
TEST_F(TaskTest, RemindersRoundTripAndFollowTheirList) {
    int64_t id;
    {
        TTaskList list(db.get());
        TTask* task = list.AddNew();
        task->SetStartTime(kDay + 0.5);
        task->SetEndTime(kDay + 0.6);
        task->Reminder().SetTime(kDay + 0.45);
        task->Reminder().SetSoundType(2);
        task->Reminder().SetSoundFile("ding.wav");
        task->Reminder().SetRunProgram("notify");
        task->Reminder().SetEmail("me@example.org");
        id = task->idItem();
        list.Store(false, false);
    }
    EXPECT_EQ(ReadText("select RunProgram from Reminders where idTask=:P0", id),
              "notify\tme@example.org");
    TTaskList list(db.get());
    list.Load(QString::number(id));
    TTask* task = list.Get(0);
    EXPECT_DOUBLE_EQ(task->Reminder().Time(), kDay + 0.45);
    EXPECT_EQ(task->Reminder().SoundType(), 2);
    EXPECT_EQ(task->Reminder().SoundFile(), "ding.wav");
    EXPECT_EQ(task->Reminder().RunProgram(), "notify");
    EXPECT_EQ(task->Reminder().Email(), "me@example.org");

    // A second reminder through the list; a change of a list entry is the
    // item's change and reaches its first reminder.
    TReminderList& reminders = task->Reminders();
    // Asking for Reminders() builds the list from the one stored reminder without marking the
    // appointment modified. Adding a reminder to that list does mark it.
    ASSERT_EQ(reminders.Count(), 1);
    EXPECT_FALSE(task->Modified());
    reminders.AddNew()->SetTime(kDay + 0.3);
    EXPECT_TRUE(task->Modified());
    const TDateTime stamped = task->LastChanged();
    // Tick moves the clock forward, so the new LastChanged stamp is strictly greater. Entry 0 of
    // the list is the same reminder that Reminder() returns.
    Tick();
    reminders.Get(0)->SetSoundFile("bell.wav");
    EXPECT_GT(task->LastChanged(), stamped);
    EXPECT_EQ(task->Reminder().SoundFile(), "bell.wav");
    list.Store(false, false);
    EXPECT_EQ(ReadInt("select count(*) from Reminders where idTask=:P0", id), 2);

    // The load row carries the earliest reminder.
    list.Clear();
    list.Load(QString::number(id));
    EXPECT_DOUBLE_EQ(list.Get(0)->Reminder().Time(), kDay + 0.3);
    EXPECT_EQ(list.Get(0)->Reminder().SoundType(), 0);

    // Completing the appointment drops its reminders, the loaded list too.
    list.Get(0)->Reminders();
    list.Get(0)->SetCompletion(100);
    EXPECT_EQ(list.Get(0)->LoadedReminders(), nullptr);
    list.Store(false, false);
    EXPECT_EQ(ReadInt("select count(*) from Reminders where idTask=:P0", id), 0);
    // Un-completing and setting a time gives the appointment exactly one reminder row again.
    list.Get(0)->SetCompletion(0);
    list.Get(0)->Reminder().SetTime(kDay + 0.2);
    list.Store(false, false);
    EXPECT_EQ(ReadInt("select count(*) from Reminders where idTask=:P0", id), 1);

    // No time: every reminder row of the item goes.
    list.Get(0)->Reminder().SetTime(0);
    list.Store(false, false);
    EXPECT_EQ(ReadInt("select count(*) from Reminders where idTask=:P0", id), 0);
    list.Clear();
    list.Load(QString::number(id));
    // A reloaded appointment without reminders has time 0, sound type 0 and message type 1.
    const TReminder& reset = list.Get(0)->Reminder();
    EXPECT_EQ(reset.Time(), 0);
    EXPECT_EQ(reset.SoundType(), 0);
    EXPECT_EQ(reset.MessageType(), 1);
}

// The organizer is stored as a third Participants row (3 rows, 2 entries in the list) and is read
// back through OrganizerName and OrganizerEMail. Exactly one stored row has Status 4.
TEST_F(TaskTest, ParticipantsKeepTheOrganizerOutOfTheList) {
    int64_t id;
    {
        TTaskList list(db.get());
        TTask* task = list.AddNew();
        task->SetStartTime(kDay);
        task->SetEndTime(kDay + 0.1);
        TParticipant* p = task->Participants().AddNew();
        p->SetName("Smith, Ann");
        p->SetEmail("ann@example.org");
        p->SetStatus(tpsAccepted);
        p->SetOptional(true);
        task->Participants().AddNew()->SetEmail("bob@example.org");
        task->SetOrganizerName("Carl");
        task->SetOrganizerEMail("carl@example.org");
        id = task->idItem();
        list.Store(false, false);
    }
    EXPECT_EQ(ReadInt("select count(*) from Participants where idItem=:P0", id), 3);
    EXPECT_EQ(ReadInt("select count(*) from Participants where idItem=:P0 and Status=4", id), 1);
    TTaskList list(db.get());
    list.Load(QString::number(id));
    TTask* task = list.Get(0);
    TParticipantList& participants = task->Participants();
    ASSERT_EQ(participants.Count(), 2);
    EXPECT_EQ(task->OrganizerName(), "Carl");
    EXPECT_EQ(task->OrganizerEMail(), "carl@example.org");
    EXPECT_FALSE(task->OrganizerCancelled());
    // AsText drops the comma from "Smith, Ann" and wraps the address in angle brackets. An entry
    // without a name is the bare address, and entries are joined by ','.
    EXPECT_EQ(participants.AsText(), "Smith Ann <ann@example.org>,bob@example.org");
    // FindByAddress ignores letter case in the address.
    EXPECT_EQ(participants.FindByAddress("ANN@example.org"), participants.Get(0));
    EXPECT_TRUE(participants.Get(0)->Optional());
    EXPECT_EQ(participants.Get(0)->Status(), tpsAccepted);
    EXPECT_FALSE(task->Modified());

    Tick();
    const TDateTime before = task->LastChanged();
    // Removing a participant stamps the appointment's LastChanged. After the store, Bob's row is
    // gone, leaving 2 rows, and the Status 4 row now reads Status 5 once the organizer is
    // cancelled.
    participants.Remove(participants.Get(1));
    EXPECT_GT(task->LastChanged(), before);
    task->SetOrganizerCancelled(true);
    list.Store(false, false);
    EXPECT_EQ(ReadInt("select count(*) from Participants where idItem=:P0", id), 2);
    EXPECT_EQ(ReadInt("select count(*) from Participants where idItem=:P0 and Status=5", id), 1);
}

// In `away`, the master is in the other calendar but its two occurrences are in the default one.
TEST_F(TaskTest, ALoadedCalendarHoldsEachSeriesOnceByItsMaster) {
    const TSeries here = StoreSeries(3);
    const int32_t elsewhere = InsertCalendarForTest();
    const TSeries away = StoreSeries(2, elsewhere);  // only the occurrences are here
    // A changed occurrence whose master is here is dropped with the others.
    db->ExecWriteSQL(
        1, QString("update Tasks set Repeating=2 where idTask=%1").arg(here.Occurrences[1]), false);
    TTaskList list(db.get());
    list.AddNew();  // a single appointment not yet stored stays
    // LoadCalendar clears the list first, so the unstored appointment goes. What remains is here's
    // master and 3 occurrences plus away's 2 occurrences, 6 in all.
    list.LoadCalendar(calendar);
    EXPECT_EQ(list.Count(), 6);  // cleared first, then master + 3 + 2 occurrences
    list.AddNew();
    // LoadRepeating(true) leaves 3 entries: the two masters, including away's from the other
    // calendar, and the unstored appointment just added. All occurrences are gone, even the one
    // changed on its own.
    list.LoadRepeating(true);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_NE(list.FindItem(here.Master), nullptr);
    EXPECT_NE(list.FindItem(away.Master), nullptr);
    EXPECT_TRUE(list.FindTask(away.Master)->IsMaster());
}

// Changing an occurrence sets its Repeating to 2 and stamps the series master's LastChanged.
TEST_F(TaskTest, ChangingAnOccurrenceMarksItAndStampsTheSeries) {
    const TSeries series = StoreSeries(2);
    const TDateTime stored =
        ReadTime("select LastChanged from Tasks where idTask=:P0", series.Master);
    // Master not loaded: its row is stamped in the database.
    {
        TTaskList list(db.get());
        list.Load(QString::number(series.Occurrences[0]));
        TTask* occurrence = list.Get(0);
        Tick();
        occurrence->SetTitle("Moved standup");
        EXPECT_EQ(occurrence->Repeating(), 2);
        list.Store(false, false);
        EXPECT_GT(ReadTime("select LastChanged from Tasks where idTask=:P0", series.Master),
                  stored);
        EXPECT_EQ(ReadInt("select Repeating from Tasks where idTask=:P0", series.Occurrences[0]),
                  2);
    }
    // Master loaded: the object is stamped and stored with the list.
    TTaskList list(db.get());
    // LoadSerie brings in the master and both occurrences, 3 entries.
    list.LoadSerie(series.Master);
    ASSERT_EQ(list.Count(), 3);
    TTask* master = list.FindTask(series.Master);
    TTask* occurrence = list.FindTask(series.Occurrences[1]);
    EXPECT_FALSE(master->Modified());
    Tick();
    // With the master in the list, the stamp lands on the master object, which turns Modified and
    // is stored with the list.
    occurrence->Category().SetidCategory(2);
    EXPECT_TRUE(master->Modified());
    EXPECT_EQ(occurrence->Repeating(), 2);
    // A calendar set for the first time is no change of an occurrence.
    TTaskList fresh(db.get());
    TTask* single = fresh.AddNew();
    single->SetidCalendar(calendar);
    EXPECT_EQ(single->Repeating(), 0);
}

// Each case builds a new series of master plus 3, deletes one target with a scope, and counts what
// is left. `all` also takes rows whose parent is the first occurrence, which catches the series
// once it passes to that occurrence. Traces: this and later from the second occurrence leaves the
// master and the first (2). This and later from the master leaves none. Deleting only the master
// leaves 3. With the trash, all 4 rows remain with a non-zero status.
TEST_F(TaskTest, DeletingTakesWhatTheScopeSays) {
    enum TTarget { tMaster, tSecond };
    struct Case {
        const char* Name;
        TDeleteScope Scope;
        TTarget Target;
        bool ToTrash;
        int LiveLeft;  // of master + 3 occurrences
    } cases[] = {
        {"series from an occurrence, to the trash", dsSeries, tSecond, true, 0},
        {"series, deleted", dsSeries, tMaster, false, 0},
        {"this and later from the second", dsThisAndLater, tSecond, true, 2},
        {"this and later from the master", dsThisAndLater, tMaster, false, 0},
        {"only an occurrence", dsThis, tSecond, false, 3},
        {"only the master", dsThis, tMaster, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSeries series = StoreSeries(3);
        // The first occurrence was changed on its own; it goes with its series.
        db->ExecWriteSQL(
            1, QString("update Tasks set Repeating=2 where idTask=%1").arg(series.Occurrences[0]),
            false);
        TTaskList list(db.get());
        list.LoadSerie(series.Master);
        ASSERT_EQ(list.Count(), 4);
        const int64_t target = c.Target == tMaster ? series.Master : series.Occurrences[1];
        std::vector<int64_t> deleted;
        // OnDelete is called for each item the list removes. The test checks only that it fired at
        // least once.
        list.OnDelete = [&](TOrvaItem* item) { deleted.push_back(item->idItem()); };
        list.DeleteAppointment(list.FindTask(target), c.Scope, c.ToTrash, false);
        const QString all = QString("(idParent in(%1,%2) or idTask=%1)")
                                .arg(series.Master)
                                .arg(series.Occurrences[0]);
        EXPECT_EQ(LiveRows(all), c.LiveLeft);
        EXPECT_EQ(Rows(all), c.ToTrash ? 4 : c.LiveLeft);
        EXPECT_FALSE(deleted.empty());
        EXPECT_EQ(list.FindItem(target), nullptr);
        // Empties the whole Tasks table so the next case starts from its own series.
        db->ExecWriteSQL(1, "delete from Tasks", false);
    }
}

// Expected outcome: the master goes to Status 1 and the first occurrence becomes its own parent.
// The other occurrence now points to it, the RepeatInfo row moves with it, and the list keeps
// those two entries.
TEST_F(TaskTest, DeletingOnlyTheMasterHandsTheSeriesToItsNextOccurrence) {
    const TSeries series = StoreSeries(2);
    const int64_t next = series.Occurrences[0];
    TTaskList list(db.get());
    list.LoadSerie(series.Master);
    list.DeleteAppointment(list.FindTask(series.Master), false, true, false);
    EXPECT_EQ(ReadInt("select idParent from Tasks where idTask=:P0", next), next);
    EXPECT_EQ(ReadInt("select idParent from Tasks where idTask=:P0", series.Occurrences[1]), next);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", next), 1);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", series.Master), 0);
    EXPECT_EQ(ReadInt("select Status from Tasks where idTask=:P0", series.Master), 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.FindTask(next)->IsMaster());
    EXPECT_EQ(list.FindTask(series.Occurrences[1])->idParent(), next);
}

// DeleteItems takes the ids as comma-separated text. The unknown id 12345 and the non-number "x"
// are skipped. Only the second occurrence's row goes, leaving the 2 rows whose idParent is the
// master, and the master's row in the database is stamped.
TEST_F(TaskTest, DeleteItemsTakesListedAppointmentsAloneAndSkipsOthers) {
    const TSeries series = StoreSeries(2);
    TTaskList list(db.get());
    list.LoadSerie(series.Master);
    const TDateTime stamped =
        ReadTime("select LastChanged from Tasks where idTask=:P0", series.Master);
    Tick();
    list.DeleteItems(QString("%1,12345,x").arg(series.Occurrences[1]), false, false);
    EXPECT_EQ(Rows(QString("idParent=%1").arg(series.Master)), 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_GT(ReadTime("select LastChanged from Tasks where idTask=:P0", series.Master), stamped);
}
