// The per-kind synchronisation for appointments against a real database and
// a real personal folders file through the provider. The engine's decision
// rules are proven on notes; these tests prove what appointments add: a
// series is one Outlook item and its occurrence rows stay in the PIM
// database, all-day events, reminders, private items and categories travel
// both ways, the calendar that takes part, deleting a whole series, and an
// Outlook time ahead of the clock counting as one change only.
#include "AppointmentSync.h"

#include <array>

#include "AppointmentConversion.h"
#include "Calendar.h"
#include "OrvaLink.h"
#include "Params.h"
#include "SyncTestEnv.h"

namespace {

// 2027-03-01 is a Monday.
const TDateTime kMonday = EncodeDate(2027, 3, 1);

TDateTime At(int day, int hour, int minute = 0) {
    return kMonday + day + EncodeTime(hour, minute, 0);
}

enum TRule { ruNone, ruWeekly, ruLastFriday };

// What an appointment is made of in these tests.
struct TAppointment {
    QString Title;
    TDateTime Start = 0, End = 0;
    bool AllDay = false;
    int ReminderMinutes = -1;  // -1: none
    bool Private = false;
    QString Category;
    TRule Rule = ruNone;
    int Count = 0;  // occurrences of a series
};

// The six appointments of the tests: a weekly series, a monthly one on the
// last Friday, an all-day event, one with a reminder, a private one and one
// with a category.
// Title, start, end, all-day, reminder, private, category, rule, count.
const TAppointment kWeekly{"Team meeting", At(0, 9), At(0, 9, 30), false, -1,
                           false,          "",       ruWeekly,     10};
const TAppointment kLastFriday{"Book club", At(25, 19), At(25, 21),   false, -1,
                               false,       "",         ruLastFriday, 6};
const TAppointment kAllDay{"Company picnic", At(5, 0), At(6, 0), true, -1, false, "", ruNone, 0};
const TAppointment kReminder{"Dentist", At(2, 10), At(2, 10, 45), false, 15, false, "", ruNone, 0};
const TAppointment kPrivate{"Private lunch", At(3, 12), At(3, 13), false, -1, true, "", ruNone, 0};
const TAppointment kCategory{"Review", At(4, 14), At(4, 15), false, -1, false, "Work", ruNone, 0};

QString TimeText(TDateTime t) {
    return DateTimeToQDateTime(t).toString("yyyy-MM-dd hh:mm");
}

QString RuleText(TTask& task) {
    if (!task.IsMaster()) return QString();
    const TTaskRepeatInfo& r = task.RepeatInfo();
    QString text;
    switch (r.RepeatType()) {
        case rtWeekly:
            text = QString("weekly %1 mask %2").arg(r.Number()).arg(r.WeekMask());
            break;
        case rtMonthly2:
            text = QString("monthly %1 week %2 day %3")
                       .arg(r.Number())
                       .arg(r.WeekNumber())
                       .arg(r.WeekDay());
            break;
        default:
            text = QString("type %1").arg(int(r.RepeatType()));
    }
    if (r.RepeatEndType() == retOccurrence) text += QString(" count %1").arg(r.OccurCount());
    return "|" + text;
}

// "Title|start|end|all-day|reminder 15|private|Work|weekly 1 mask 1 count 10",
// the parts that do not apply left out.
QString Describe(TTask& task) {
    QString text = task.Title() + '|' + TimeText(task.StartTime()) + '|' + TimeText(task.EndTime());
    if (task.AllDay()) text += "|all-day";
    if (task.Reminder().Time() != 0)
        text += QString("|reminder %1")
                    .arg(SecondsBetween(task.Reminder().Time(), task.StartTime()) / 60);
    if (task.Status() == isPrivate) text += "|private";
    if (task.Category().idCategory() != 0) text += '|' + task.Category().Name();
    return text + RuleText(task);
}

QString Describe(const TAppointment& a) {
    QString text = a.Title + '|' + TimeText(a.Start) + '|' + TimeText(a.End);
    if (a.AllDay) text += "|all-day";
    if (a.ReminderMinutes >= 0) text += QString("|reminder %1").arg(a.ReminderMinutes);
    if (a.Private) text += "|private";
    if (!a.Category.isEmpty()) text += '|' + a.Category;
    if (a.Rule == ruWeekly) text += QString("|weekly 1 mask 1 count %1").arg(a.Count);
    if (a.Rule == ruLastFriday) text += QString("|monthly 1 week 5 day 5 count %1").arg(a.Count);
    return text;
}

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList Describe(std::initializer_list<TAppointment> list) {
    QStringList texts;
    for (const TAppointment& a : list) texts << Describe(a);
    return Sorted(texts);
}

class AppointmentSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        Params.idCalendar = 0;
        UserRights.EditCategory = true;
        calendarID = msgStore->GetDefaultFolder(olFolderCalendar);
        ASSERT_FALSE(calendarID.isEmpty());
        calendarFolder = msgStore->OpenFolder(calendarID);
    }
    void TearDown() override {
        appointmentRows.clear();
        appointments.reset();
        calendarFolder.Reset();
        Params.idCalendar = 0;
        SyncTest::TearDown();
    }

    TKindCounts RunAppointments() {
        appointmentRows.clear();
        appointments.reset();
        appointments = std::make_unique<TAppointmentSync>(*db, *msgStore, calendarFolder.Get(),
                                                          BytesToHex(calendarID));
        appointments->Load();
        SyncAppointments(*appointments, options, appointmentRows);
        return appointments->Counts;
    }
    void ApplyAppointmentRows() { ApplyAppointments(*appointments, appointmentRows); }

    // A stored appointment of the synchronised calendar; its id.
    int64_t AddPIM(const TAppointment& a) {
        TTaskList list(db.get());
        list.SetDefaultidCalendar(SyncCalendar(*db));
        TTask* task = list.AddNew();
        task->SetidCalendar(list.DefaultidCalendar());  // before the status
        task->SetTitle(a.Title);
        task->SetStartTime(a.Start);
        task->SetEndTime(a.End);
        task->SetAllDay(a.AllDay);
        if (a.ReminderMinutes >= 0) task->Reminder().SetTime(a.Start - a.ReminderMinutes / 1440.0);
        if (a.Private) task->SetStatus(isPrivate);
        if (!a.Category.isEmpty()) {
            TCategoryList categories(db.get());
            categories.Load();
            const int32_t id = categories.FindCategory(a.Category, true);
            categories.Store(false);
            task->Category().SetidCategory(id);
        }
        list.Store(false, false);
        if (a.Rule != ruNone) {
            TTaskRepeatInfo& rule = task->RepeatInfo();
            rule.SetStartDate(a.Start);
            if (a.Rule == ruWeekly) {
                rule.SetRepeatType(rtWeekly);
                rule.SetWeekMask(1);
            } else {
                rule.SetRepeatType(rtMonthly2);
                rule.SetWeekNumber(5);
                rule.SetWeekDay(5);
            }
            rule.SetOccurCount(a.Count);
            rule.Store(false);
            list.Store(false, false);
        }
        return task->idItem();
    }
    // The live appointments of the synchronised calendar as a run sees
    // them (series as their masters), described and sorted.
    QStringList PIMAppointments() {
        TTaskList list(db.get());
        list.LoadCalendar(SyncCalendar(*db));
        list.LoadRepeating(true);
        QStringList texts;
        for (int i = 0; i < list.Count(); ++i) texts << Describe(*list.Get(i));
        return Sorted(texts);
    }
    // The appointments of the Outlook calendar, read by the conversion.
    QStringList OutlookAppointments() {
        QStringList texts;
        TCategoryList categories(db.get());
        categories.Load();
        for (const QByteArray& id : MessageIDs(calendarFolder.Get())) {
            TTaskList list(db.get());
            TTask* task = list.AddNew();
            ReadAppointment(*msgStore, calendarFolder.Get(), id, *task, categories, false);
            texts << Describe(*task);
        }
        return Sorted(texts);
    }
    // The live rows of a series: master and occurrences.
    int SeriesRows(int64_t master) {
        return int(ReadInt("select count(*) from Tasks where idParent=:P0 and Status=0", master));
    }
    int64_t IdOf(const QString& title) {
        return ReadInt(QString("select first 1 idTask from Tasks where Status=0 and (idParent=0 or "
                               "idParent=idTask) and Title='%1' and idTask<>:P0")
                           .arg(title),
                       0);
    }
    QByteArray OutlookOf(int64_t id) { return OutlookNoteOf(id, calendarID); }

    void ChangePIM(int64_t id, const QString& title) {
        TTaskList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        list.Get(0)->SetTitle(title);
        list.Store(false, false);
    }
    // Gives one occurrence of the series its own title.
    void ChangeOccurrence(int64_t master, const QString& title) {
        const int64_t id = ReadInt(
            "select first 1 idTask from Tasks where idParent=:P0 and idTask<>idParent", master);
        ChangePIM(id, title);
    }
    void DeletePIM(int64_t id) {
        TTaskList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        list.DeleteAppointment(list.Get(0), dsSeries, true, false);
    }
    // Gives the Outlook item of `id` another subject, modified at `utc`
    // (0: `seconds` after the item's record was written).
    void ChangeOutlook(int64_t id, const QString& subject, double seconds, TDateTime utc = 0) {
        if (utc == 0) utc = ShiftToUTC(RecordTime(id, calendarID) + seconds / 86400.0);
        ChangeMessage(msgStore->MsgStore(), OutlookOf(id),
                      {{PR_SUBJECT_W, subject}, {PR_LAST_MODIFICATION_TIME, FileTimeOf(utc)}});
    }
    // The records and appointments a minute back and the linked Outlook
    // items to their records' times, so that every change made after this
    // lies later than the records.
    void MoveIntoThePast() {
        for (const char* table : {"SyncInfo", "Tasks"})
            db->ExecWriteSQL(
                1,
                QStringLiteral("update %1 set LastChanged=dateadd(-60 second to LastChanged)")
                    .arg(table),
                false);
        TOutlSyncInfoList records(db.get());
        records.Load(BytesToHex(calendarID));
        for (int i = 0; i < records.Count(); ++i) {
            const QByteArray id = OutlookOf(records.Get(i)->idLocalRecord());
            if (!id.isEmpty())
                ChangeMessage(msgStore->MsgStore(), id,
                              {{PR_LAST_MODIFICATION_TIME,
                                FileTimeOf(ShiftToUTC(records.Get(i)->LastChanged()))}});
        }
    }

    QByteArray calendarID;
    TMapiPtr<IMAPIFolder> calendarFolder;
    std::unique_ptr<TAppointmentSync> appointments;
    TSyncChangeList appointmentRows;
};

TEST_F(AppointmentSyncTest, FirstRunWritesEveryKindOfAppointmentThenNothingToDo) {
    const int64_t weekly = AddPIM(kWeekly);
    AddPIM(kLastFriday);
    for (const TAppointment& a : {kAllDay, kReminder, kPrivate, kCategory}) AddPIM(a);
    const QStringList all =
        Describe({kWeekly, kLastFriday, kAllDay, kReminder, kPrivate, kCategory});
    ASSERT_EQ(PIMAppointments(), all);
    ASSERT_EQ(SeriesRows(weekly), 10);

    const TKindCounts first = RunAppointments();
    EXPECT_EQ(first.CreatedInOutlook, 6);  // one item per series
    EXPECT_EQ(first.Total(), 6);
    EXPECT_EQ(OutlookAppointments(), all);
    EXPECT_EQ(RecordCount(calendarID), 6);

    const TKindCounts again = RunAppointments();
    EXPECT_EQ(again.Total(), 0);
    EXPECT_EQ(SeriesRows(weekly), 10);
    EXPECT_EQ(PIMAppointments(), all);
}

TEST_F(AppointmentSyncTest, OutlookToPIMTakesInSeriesWithTheirOccurrenceRows) {
    for (const TAppointment& a : {kWeekly, kLastFriday, kAllDay, kReminder, kPrivate, kCategory})
        AddPIM(a);
    RunAppointments();
    // The PIM side starts empty: rows, records and categories gone.
    for (const char* table : {"Tasks", "RepeatInfo", "SyncInfo", "Categories"})
        db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
    ASSERT_TRUE(PIMAppointments().isEmpty());

    options.SyncMode = smToPIM;
    const TKindCounts in = RunAppointments();
    EXPECT_EQ(in.CreatedInPIM, 6);
    const QStringList all =
        Describe({kWeekly, kLastFriday, kAllDay, kReminder, kPrivate, kCategory});
    EXPECT_EQ(PIMAppointments(), all);
    EXPECT_EQ(SeriesRows(IdOf(kWeekly.Title)), 10);
    EXPECT_EQ(SeriesRows(IdOf(kLastFriday.Title)), 6);
    EXPECT_EQ(RunAppointments().Total(), 0);
}

// Changes and deletions of a linked single appointment and series, in each
// mode: what the run did and what both sides hold afterwards.
enum TChange {
    chPIMSingle,      // the single appointment's title changed
    chOutlookSingle,  // its Outlook subject changed 11 s after the record
    chPIMOccurrence,  // one occurrence of the series changed: the series did
    chPIMSeriesGone,  // the series to the trash
    chOutlookSeriesGone,
};

struct TChangeCase {
    TChange Change;
    TSyncMode Mode;
    const char* Counts;
    QStringList PIM;      // titles of the live masters and singles
    QStringList Outlook;  // subjects
    int SeriesRows;       // live rows of the series afterwards
};

const QStringList kBoth{"Dentist", "Team meeting"};

const TChangeCase kChangeCases[] = {
    {chPIMSingle,
     smTwoWay,
     "ChangedInOutlook 1",
     {"PIM", "Team meeting"},
     {"PIM", "Team meeting"},
     10},
    {chPIMSingle,
     smToOutlook,
     "ChangedInOutlook 1",
     {"PIM", "Team meeting"},
     {"PIM", "Team meeting"},
     10},
    {chPIMSingle, smToPIM, "ChangedInPIM 1", kBoth, kBoth, 10},  // undone
    {chOutlookSingle,
     smTwoWay,
     "ChangedInPIM 1",
     {"Outlook", "Team meeting"},
     {"Outlook", "Team meeting"},
     10},
    {chOutlookSingle, smToOutlook, "ChangedInOutlook 1", kBoth, kBoth, 10},  // undone
    {chOutlookSingle,
     smToPIM,
     "ChangedInPIM 1",
     {"Outlook", "Team meeting"},
     {"Outlook", "Team meeting"},
     10},
    // The master was stamped: the series is written again, as one item.
    {chPIMOccurrence, smTwoWay, "ChangedInOutlook 1", kBoth, kBoth, 10},
    {chPIMOccurrence, smToOutlook, "ChangedInOutlook 1", kBoth, kBoth, 10},
    // Read back, the series' generated rows are written anew; the changed
    // occurrence stays.
    {chPIMOccurrence, smToPIM, "ChangedInPIM 1", kBoth, kBoth, 10},
    {chPIMSeriesGone, smTwoWay, "DeletedInOutlook 1", {"Dentist"}, {"Dentist"}, 0},
    {chPIMSeriesGone, smToOutlook, "DeletedInOutlook 1", {"Dentist"}, {"Dentist"}, 0},
    {chPIMSeriesGone, smToPIM, "CreatedInPIM 1", kBoth, kBoth, 0},  // a new series comes in
    {chOutlookSeriesGone, smTwoWay, "DeletedInPIM 1", {"Dentist"}, {"Dentist"}, 0},
    {chOutlookSeriesGone, smToOutlook, "CreatedInOutlook 1", kBoth, kBoth, 10},
    {chOutlookSeriesGone, smToPIM, "DeletedInPIM 1", {"Dentist"}, {"Dentist"}, 0},
};

QString CountsText(const TKindCounts& c) {
    QStringList parts;
    const std::pair<const char*, int> all[] = {{"CreatedInPIM", c.CreatedInPIM},
                                               {"ChangedInPIM", c.ChangedInPIM},
                                               {"DeletedInPIM", c.DeletedInPIM},
                                               {"CreatedInOutlook", c.CreatedInOutlook},
                                               {"ChangedInOutlook", c.ChangedInOutlook},
                                               {"DeletedInOutlook", c.DeletedInOutlook},
                                               {"Linked", c.Linked},
                                               {"Conflicts", c.Conflicts}};
    for (const auto& [name, n] : all)
        if (n != 0) parts << QString("%1 %2").arg(name).arg(n);
    return parts.join(", ");
}

QString ModeName(TSyncMode mode) {
    return mode == smTwoWay ? "two-way" : mode == smToOutlook ? "to Outlook" : "to PIM";
}

TEST_F(AppointmentSyncTest, ChangesAndDeletionsOnEachSideInEachMode) {
    for (const TChangeCase& c : kChangeCases) {
        SCOPED_TRACE(
            QString("change %1, %2").arg(int(c.Change)).arg(ModeName(c.Mode)).toStdString());
        for (const char* table : {"Tasks", "RepeatInfo", "SyncInfo"})
            db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
        for (const QByteArray& id : MessageIDs(calendarFolder.Get()))
            DeleteMessage(calendarFolder.Get(), id);
        options = TSyncOptions{};
        const int64_t single = AddPIM(kReminder);
        const int64_t series = AddPIM(kWeekly);
        ASSERT_EQ(RunAppointments().CreatedInOutlook, 2);
        MoveIntoThePast();

        switch (c.Change) {
            case chPIMSingle:
                ChangePIM(single, "PIM");
                break;
            case chOutlookSingle:
                ChangeOutlook(single, "Outlook", 11);
                break;
            case chPIMOccurrence:
                ChangeOccurrence(series, "Moved once");
                break;
            case chPIMSeriesGone:
                DeletePIM(series);
                break;
            case chOutlookSeriesGone:
                // A changed occurrence goes with its series as well.
                ChangeOccurrence(series, "Moved once");
                DeleteMessage(calendarFolder.Get(), OutlookOf(series));
                break;
        }
        options.SyncMode = c.Mode;
        EXPECT_EQ(CountsText(RunAppointments()), c.Counts);
        QStringList pim, outlook;
        for (const QString& text : PIMAppointments()) pim << text.section('|', 0, 0);
        for (const QString& text : OutlookAppointments()) outlook << text.section('|', 0, 0);
        EXPECT_EQ(pim, c.PIM);
        EXPECT_EQ(outlook, c.Outlook);
        EXPECT_EQ(SeriesRows(series), c.SeriesRows);
        EXPECT_EQ(RunAppointments().Total(), 0) << "a second run";
    }
}

TEST_F(AppointmentSyncTest, ConflictIsListedWithTheOutlookVersionThenApplied) {
    const int64_t id = AddPIM(kReminder);
    RunAppointments();
    MoveIntoThePast();
    ChangePIM(id, "PIM side");
    ChangeOutlook(id, "Outlook side", 11);

    const TKindCounts counts = RunAppointments();
    EXPECT_EQ(CountsText(counts), "Conflicts 1");
    ASSERT_EQ(appointmentRows.size(), 1u);
    const TSyncItems& row = *appointmentRows[0];
    EXPECT_EQ(row.Kind, itTask);
    EXPECT_TRUE(row.Title2.endsWith("Outlook side")) << row.Title2.toStdString();
    EXPECT_TRUE(row.Text2.startsWith("Outlook side")) << row.Text2.toStdString();
    EXPECT_TRUE(row.ShortText().endsWith("PIM side"));
    // Nothing is written before the user decides.
    EXPECT_EQ(OutlookAppointments().front().section('|', 0, 0), "Outlook side");
    EXPECT_EQ(PIMAppointments().front().section('|', 0, 0), "PIM side");

    appointmentRows[0]->Direction = sidToPIM;
    ApplyAppointmentRows();
    EXPECT_EQ(PIMAppointments(),
              QStringList{Describe(kReminder).replace("Dentist", "Outlook side")});
    EXPECT_EQ(RunAppointments().Total(), 0);
}

TEST_F(AppointmentSyncTest, OutlookTimeAheadOfTheClockCountsAsOneChange) {
    const int64_t id = AddPIM(kReminder);
    RunAppointments();
    // Changed where the clock runs an hour ahead.
    const TDateTime ahead = NowUTC() + 1.0 / 24;
    ChangeOutlook(id, "From the future", 0, ahead);
    EXPECT_EQ(CountsText(RunAppointments()), "ChangedInPIM 1");
    for (int run = 0; run < 2; ++run) EXPECT_EQ(RunAppointments().Total(), 0) << "run " << run;
    EXPECT_EQ(PIMAppointments().front().section('|', 0, 0), "From the future");

    // A later change there is a change again; one here still goes out.
    ChangeOutlook(id, "Later still", 0, ahead + 1.0 / 1440);
    EXPECT_EQ(CountsText(RunAppointments()), "ChangedInPIM 1");
    EXPECT_EQ(RunAppointments().Total(), 0);
    Tick();
    ChangePIM(id, "Here");
    EXPECT_EQ(CountsText(RunAppointments()), "ChangedInOutlook 1");
    EXPECT_EQ(OutlookAppointments().front().section('|', 0, 0), "Here");
    EXPECT_EQ(RunAppointments().Total(), 0);
}

TEST_F(AppointmentSyncTest, NewOnBothSidesPairByStartEndAndTitle) {
    AddPIM(kReminder);
    AddPIM(kCategory);
    RunAppointments();
    // As if made in Outlook: no link of ours, and no records.
    const std::array<ULONG, 2> link = OrvaLinkTags(*msgStore);
    for (const QByteArray& id : MessageIDs(calendarFolder.Get()))
        ChangeMessage(msgStore->MsgStore(), id, {}, {link[0], link[1]});
    for (const char* table : {"Tasks", "RepeatInfo", "SyncInfo"})
        db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
    // The same appointment made in the PIM database, and one that differs
    // only in its end.
    AddPIM(kReminder);
    TAppointment longer = kCategory;
    longer.End = At(4, 16);
    AddPIM(longer);

    const TKindCounts counts = RunAppointments();
    EXPECT_EQ(CountsText(counts), "CreatedInPIM 1, CreatedInOutlook 1, Linked 1");
    const QStringList all = Describe({kReminder, kCategory, longer});
    EXPECT_EQ(PIMAppointments(), all);
    EXPECT_EQ(OutlookAppointments(), all);
    EXPECT_EQ(RunAppointments().Total(), 0);
}

TEST_F(AppointmentSyncTest, CalendarChoiceAndAChangedCalendar) {
    // No setting: the local account's first writable calendar of appointments,
    // written back to the setting.
    const int32_t first = SyncCalendar(*db);
    ASSERT_NE(first, 0);
    EXPECT_EQ(Params.idCalendar, first);
    // A setting naming a calendar that is gone is replaced alike.
    Params.idCalendar = 987654;
    EXPECT_EQ(SyncCalendar(*db), first);
    EXPECT_EQ(Params.idCalendar, first);

    AddPIM(kReminder);
    AddPIM(kWeekly);
    RunAppointments();
    EXPECT_EQ(appointments->idCalendar(), first);

    // Another calendar chosen: what was linked in the first counts as
    // deleted on the PIM side, and the second's appointments go out.
    TCalendarList calendars(db.get());
    calendars.LoadAccount(1);
    TCalendar* second = calendars.AddNew();
    calendars.Store(false);
    Params.idCalendar = second->idCalendar();
    AddPIM(kAllDay);
    const TKindCounts counts = RunAppointments();
    EXPECT_EQ(appointments->idCalendar(), second->idCalendar());
    EXPECT_EQ(counts.DeletedInOutlook, 2);
    EXPECT_EQ(counts.CreatedInOutlook, 1);
    EXPECT_EQ(OutlookAppointments(), Describe({kAllDay}));
    // The first calendar's appointments stay in the PIM database.
    Params.idCalendar = first;
    EXPECT_EQ(PIMAppointments(), Describe({kReminder, kWeekly}));
}

}  // namespace
