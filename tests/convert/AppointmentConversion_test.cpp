// Reading Outlook appointments into PIM appointments and writing PIM
// appointments and series as Outlook appointments, in a real personal
// folders file and a real database: times and all-day, texts, importance,
// reminders, private flag, categories, the series rule and its occurrences,
// what an update leaves alone, the comparable content of both sides, and
// what the independent readers make of what we wrote.
#include "AppointmentConversion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "Category.h"
#include "ConvertTestEnv.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "PstTestUtil.h"
#include "RecurrencePattern.h"
#include "Task.h"
#include "TimeZoneDefinition.h"
#include "mapi/MapiGuids.h"

namespace {

constexpr ULONG kImportance = 0x00170003;
constexpr ULONG kStartDate = 0x00600040;
constexpr ULONG kEndDate = 0x00610040;

// Little-endian pieces of a recurrence value built by hand.
void Put16(QByteArray& bytes, uint32_t value) {
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}
void Put32(QByteArray& bytes, uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// Local 2030-06-03 (a Monday) and the weekly series on it that the Outlook
// samples below hold: every Monday 9:00-9:30, ten times.
const TDateTime kMonday = EncodeDate(2030, 6, 3);

// The value Outlook keeps for that series after the user deleted the
// occurrence of 10 June and moved the one of 17 June to 18 June 10:00 with
// a subject of its own: the deleted list holds both original dates, the
// modified list the new date, and the moved one has an exception record in
// both the 8-bit and the Unicode part.
QByteArray ExceptionSeriesValue() {
    const auto minutes = [](TDateTime local) { return uint32_t(DateToMinutes(local)); };
    const auto at = [&](TDateTime day, int hour, int minute) {
        return minutes(day) + uint32_t(hour * 60 + minute);
    };
    const TDateTime jun10 = kMonday + 7, jun17 = kMonday + 14, jun18 = kMonday + 15;
    const TDateTime last = kMonday + 63;
    const QByteArray subject = "Moved review";
    QByteArray v;
    Put16(v, 0x3004);
    Put16(v, 0x3004);
    Put16(v, 0x200B);  // weekly
    Put16(v, 1);
    Put16(v, 0);
    // The Sunday before the start, modulo one week.
    Put32(v, (minutes(kMonday) - 1440) % 10080);
    Put32(v, 1);
    Put32(v, 0);
    Put32(v, 0x02);  // Monday
    Put32(v, 0x2022);
    Put32(v, 10);
    Put32(v, 0);
    Put32(v, 2);
    Put32(v, minutes(jun10));
    Put32(v, minutes(jun17));
    Put32(v, 1);
    Put32(v, minutes(jun18));
    Put32(v, minutes(kMonday));
    Put32(v, minutes(last));
    Put32(v, 0x3006);
    Put32(v, 0x3009);
    Put32(v, 540);
    Put32(v, 570);
    Put16(v, 1);  // one exception record
    Put32(v, at(jun18, 10, 0));
    Put32(v, at(jun18, 10, 30));
    Put32(v, at(jun17, 9, 0));
    Put16(v, 0x0001);  // the subject is its own
    Put16(v, uint32_t(subject.size() + 1));
    Put16(v, uint32_t(subject.size()));
    v.append(subject);
    Put32(v, 0);  // reserved block 1
    Put32(v, 4);  // change highlight
    Put32(v, 0);
    Put32(v, 0);  // reserved block EE1
    Put32(v, at(jun18, 10, 0));
    Put32(v, at(jun18, 10, 30));
    Put32(v, at(jun17, 9, 0));
    Put16(v, uint32_t(subject.size()));
    for (char c : subject) Put16(v, uint8_t(c));
    Put32(v, 0);  // reserved block EE2
    Put32(v, 0);  // reserved block 2
    return v;
}

class AppointmentConversionTest : public ConvertTest {
protected:
    explicit AppointmentConversionTest(TStoreKind storeKind = skPst) : ConvertTest(storeKind) {}
    void SetUp() override {
        ConvertTest::SetUp();
        SetShortDateFormat("dd.mm.yyyy");
        tasks = std::make_unique<TTaskList>(db.get());
        categories = std::make_unique<TCategoryList>(db.get());
        categories->Load();
        calendar = msgStore->OpenFolder(msgStore->GetDefaultFolder(olFolderCalendar));
        future = Today() + 40;
    }
    void TearDown() override {
        calendar.Reset();
        categories.reset();
        tasks.reset();
        ConvertTest::TearDown();
    }

    TTask* NewTask(const QString& title, TDateTime start, TDateTime end) {
        TTask* task = tasks->AddNew();
        task->SetTitle(title);
        task->SetStartTime(start);
        task->SetEndTime(end);
        return task;
    }
    // A stored weekly series on Mondays from kMonday 9:00-9:30, `count` times.
    TTask* MondaySeries(const QString& title, int count) {
        TTask* master = NewTask(title, kMonday + 0.375, kMonday + 0.375 + 1 / 48.0);
        TTaskRepeatInfo& rule = master->RepeatInfo();
        rule.SetStartDate(kMonday);
        rule.SetRepeatType(rtWeekly);
        rule.SetWeekMask(1);
        rule.SetOccurCount(count);
        rule.Store(false);
        tasks->Store(false, false);
        return master;
    }
    QByteArray AddOutlookAppointment(TTestProps props) {
        if (!props.count(PR_MESSAGE_CLASS_W))
            props[PR_MESSAGE_CLASS_W].Text = QStringLiteral("IPM.Appointment");
        return AddMessage(calendar.Get(), props);
    }
    // The Outlook props of a series on kMonday 9:00-9:30 local with `value`.
    TTestProps SeriesProps(const QByteArray& value) {
        return {{Named(npAppointmentStart), FileTimeOf(ShiftToUTC(kMonday + 0.375))},
                {Named(npAppointmentEnd), FileTimeOf(ShiftToUTC(kMonday + 0.375 + 1 / 48.0))},
                {PR_SUBJECT_W, "Review"},
                {Named(npAppIsRecurring), 1},
                {Named(npAppRecurrenceState), value}};
    }
    QByteArray Write(TTask& task, const QByteArray& id = QByteArray()) {
        return HexToEntryID(WriteAppointment(task, *msgStore, calendar.Get(), id));
    }
    TTask* Read(const QByteArray& id, TTask* into = nullptr) {
        TTask* task = into ? into : tasks->AddNew();
        ReadAppointment(*msgStore, calendar.Get(), id, *task, *categories);
        return task;
    }
    QString OutlookContent(const QByteArray& id) {
        return OutlookAppointmentContent(*msgStore, calendar.Get(), id);
    }
    // The tag of a named property the conversion does not know, made in the
    // store on first use.
    ULONG OtherNamed(const GUID& set, LONG id, ULONG type) {
        GUID guid = set;
        MAPINAMEID name{&guid, MNID_ID, {}};
        name.Kind.lID = id;
        LPMAPINAMEID names[1] = {&name};
        TMAPIBuffer<SPropTagArray> tags;
        CheckMAPIError(msgStore->MsgStore()->GetIDsFromNames(1, names, MAPI_CREATE, tags.Put()));
        return PROP_TAG(type, PROP_ID(tags->aulPropTag[0]));
    }
    int Occurrences(int64_t master) {
        return int(ReadInt("select count(*) from Tasks where idParent=:P0 and idTask<>idParent",
                           master));
    }

    std::unique_ptr<TTaskList> tasks;
    std::unique_ptr<TCategoryList> categories;
    TMapiPtr<IMAPIFolder> calendar;
    TDateTime future = 0;  // a day in the future, local midnight
};

TEST_F(AppointmentConversionTest, AppointmentTravelsBothWays) {
    const TDateTime start = future + 14.5 / 24, end = future + 16.0 / 24;
    TTask* task = NewTask("Dentist <check>", start, end);
    task->SetText("Bring the card\r\nand the letter");
    task->SetLocation("Main St. 5");
    task->SetPriority(2);
    task->SetStatus(isPrivate);
    task->Reminder().SetTime(start - 15 / 1440.0);
    task->Reminder().SetSoundType(2);
    task->Reminder().SetSoundFile("bell.wav");
    task->Category().Assign(categories->FindCategory(categories->FindCategory("Health", true)),
                            false);
    const QByteArray id = Write(*task);

    const QList<ULONG> tags{PR_MESSAGE_CLASS_W,
                            Named(npAppointmentStart),
                            Named(npAppointmentEnd),
                            Named(npAppAllDayEvent),
                            PR_SUBJECT_W,
                            PR_BODY_W,
                            kImportance,
                            Named(npAppBusyStatus),
                            Named(npReminderSet),
                            Named(npReminderMinBefore),
                            Named(npReminderTime),
                            Named(npReminderSignalTime),
                            Named(npReminderPlaySound),
                            Named(npReminderSoundFile),
                            Named(npAppIsRecurring),
                            Named(npPrivate),
                            PR_SENSITIVITY,
                            Named(npAppLocation),
                            Named(npCategories),
                            Named(npAppDuration),
                            Named(npAppSubType),
                            Named(npCommonStart),
                            Named(npCommonEnd),
                            kStartDate,
                            kEndDate,
                            Named(npAppClipStart),
                            Named(npAppClipEnd),
                            Named(npAppStateFlags),
                            Named(npGlobalObjectID),
                            Named(npCleanGlobalObjectID),
                            Named(npAppRecurrenceState)};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[PR_MESSAGE_CLASS_W].Text, "IPM.Appointment");
    const int64_t startUTC = FileTimeOf(ShiftToUTC(start)), endUTC = FileTimeOf(ShiftToUTC(end));
    for (ULONG tag : {Named(npAppointmentStart), Named(npCommonStart), kStartDate,
                      Named(npAppClipStart)})
        EXPECT_EQ(w[tag].Int, startUTC) << std::hex << tag;
    for (ULONG tag : {Named(npAppointmentEnd), Named(npCommonEnd), kEndDate, Named(npAppClipEnd)})
        EXPECT_EQ(w[tag].Int, endUTC) << std::hex << tag;
    EXPECT_EQ(w[Named(npAppAllDayEvent)].Int, 0);
    EXPECT_EQ(w[Named(npAppSubType)].Int, 0);
    EXPECT_EQ(w[Named(npAppDuration)].Int, 90);
    EXPECT_EQ(w[PR_SUBJECT_W].Text, "Dentist <check>");
    EXPECT_EQ(w[PR_BODY_W].Text, "Bring the card\r\nand the letter");
    EXPECT_EQ(w[kImportance].Int, 2);
    EXPECT_EQ(w[Named(npAppBusyStatus)].Int, 2);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 1);
    EXPECT_EQ(w[Named(npReminderMinBefore)].Int, 15);
    EXPECT_EQ(w[Named(npReminderTime)].Int, FileTimeOf(ShiftToUTC(start - 15 / 1440.0)));
    EXPECT_EQ(w[Named(npReminderSignalTime)].Int, w[Named(npReminderTime)].Int);
    EXPECT_EQ(w[Named(npReminderPlaySound)].Int, 1);
    EXPECT_EQ(w[Named(npReminderSoundFile)].Text, "bell.wav");
    EXPECT_EQ(w[Named(npAppIsRecurring)].Int, 0);
    EXPECT_EQ(w.count(Named(npAppRecurrenceState)), 0u);
    EXPECT_EQ(w[Named(npPrivate)].Int, 1);
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 2);
    EXPECT_EQ(w[Named(npAppLocation)].Text, "Main St. 5");
    EXPECT_EQ(w[Named(npCategories)].Texts, QStringList{"Health"});
    ASSERT_EQ(w.count(Named(npAppStateFlags)), 1u);
    EXPECT_EQ(w[Named(npAppStateFlags)].Int, 0);
    // A global object id of the published form: the fixed head, no instance
    // date, the creation time, then 16 bytes of its own.
    const QByteArray globalID = w[Named(npGlobalObjectID)].Binary;
    ASSERT_EQ(globalID.size(), 56);
    EXPECT_EQ(globalID.left(16).toHex(), "040000008200e00074c5b7101a82e008");
    EXPECT_EQ(globalID.mid(16, 4), QByteArray(4, '\0'));
    int64_t created = 0;
    std::memcpy(&created, globalID.constData() + 20, 8);
    EXPECT_LT(std::llabs(created - FileTimeOf(NowUTC())), 600000000LL);
    EXPECT_EQ(globalID.mid(36, 4), QByteArray::fromHex("10000000"));
    EXPECT_EQ(w[Named(npCleanGlobalObjectID)].Binary, globalID);
    // Every new item has an id of its own.
    const QByteArray other = Write(*NewTask("Other", start, end));
    EXPECT_NE(OutlookProps(other, {Named(npGlobalObjectID)})[Named(npGlobalObjectID)].Binary,
              globalID);

    TTask* back = Read(id);
    EXPECT_FALSE(back->AllDay());
    EXPECT_TRUE(SameDateTime(back->StartTime(), start));
    EXPECT_TRUE(SameDateTime(back->EndTime(), end));
    EXPECT_EQ(back->Title(), "Dentist <check>");
    EXPECT_EQ(back->Text(), task->Text());
    EXPECT_EQ(back->Location(), "Main St. 5");
    EXPECT_EQ(back->Priority(), 2);
    EXPECT_EQ(back->Status(), isPrivate);
    EXPECT_TRUE(SameDateTime(back->Reminder().Time(), start - 15 / 1440.0));
    EXPECT_EQ(back->Reminder().SoundType(), 2);
    EXPECT_EQ(back->Reminder().SoundFile(), "bell.wav");
    EXPECT_EQ(back->Category().idCategory(), task->Category().idCategory());
    EXPECT_EQ(back->Repeating(), 0);
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    EXPECT_EQ(AppointmentContent(*back), OutlookContent(id));

    // Each value that travels makes the contents differ.
    const QString content = OutlookContent(id);
    const std::vector<TTestProps> changes = {
        {{PR_SUBJECT_W, "Dentist"}},
        {{PR_BODY_W, "Bring the card"}},
        {{Named(npAppLocation), "Main St. 6"}},
        {{kImportance, 1}},
        {{Named(npReminderMinBefore), 30}},
        {{Named(npPrivate), 0}},
        {{Named(npAppointmentStart), FileTimeOf(ShiftToUTC(start + 1 / 24.0))}},
        {{Named(npAppAllDayEvent), 1}},
    };
    for (const TTestProps& change : changes) {
        SCOPED_TRACE(change.begin()->first);
        ChangeMessage(msgStore->MsgStore(), id, change);
        EXPECT_NE(OutlookContent(id), content);
        Write(*task, id);
        EXPECT_EQ(OutlookContent(id), content);
    }
}

TEST_F(AppointmentConversionTest, ImportanceAndPriorityBothWays) {
    // PIM priority -> importance written -> priority read back.
    const int written[7] = {1, 0, 0, 1, 1, 2, 2};
    const int readBack[7] = {0, -1, -1, 0, 0, 2, 2};
    const QByteArray id = AddOutlookAppointment({});
    for (int priority = -3; priority <= 3; ++priority) {
        SCOPED_TRACE(priority);
        TTask* task = NewTask("P", future + 0.5, future + 0.6);
        task->SetPriority(priority);
        Write(*task, id);
        EXPECT_EQ(OutlookProps(id, {kImportance})[kImportance].Int, written[priority + 3]);
        EXPECT_EQ(Read(id)->Priority(), readBack[priority + 3]);
        EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    }
    // No importance at all reads as priority 0.
    ChangeMessage(msgStore->MsgStore(), id, {}, {kImportance});
    TTask* task = NewTask("P", future + 0.5, future + 0.6);
    task->SetPriority(3);
    EXPECT_EQ(Read(id, task)->Priority(), 0);
}

TEST_F(AppointmentConversionTest, ReminderReadOnlyForComingAppointments) {
    struct Case {
        const char* name;
        TDateTime start;  // local
        bool set;
        int minutes;
        int playSound;  // -1 absent
        QString soundFile;
        bool changed;  // the PIM reminder takes the Outlook one
        int soundType;
    } cases[] = {
        {"15 minutes before, no sound", future + 0.5, true, 15, 0, "", true, 0},
        {"sound with a file", future + 0.5, true, 60, 1, "ding.wav", true, 2},
        {"sound without a file keeps the PIM sound", future + 0.5, true, 5, 1, "", true, 1},
        {"today at midnight still counts", Today(), true, 10, 0, "", true, 0},
        {"yesterday is past", Today() - 1 + 0.5, true, 15, 0, "", false, 1},
        {"no reminder in Outlook", future + 0.5, false, 15, 0, "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestProps props{{Named(npAppointmentStart), FileTimeOf(ShiftToUTC(c.start))},
                         {Named(npAppointmentEnd), FileTimeOf(ShiftToUTC(c.start + 0.05))},
                         {Named(npReminderSet), c.set ? 1 : 0},
                         {Named(npReminderMinBefore), c.minutes}};
        if (c.playSound >= 0) props[Named(npReminderPlaySound)] = c.playSound;
        if (!c.soundFile.isEmpty()) props[Named(npReminderSoundFile)] = c.soundFile;
        const QByteArray id = AddOutlookAppointment(props);
        TTask* task = NewTask("R", c.start, c.start + 0.05);
        const TDateTime old = c.start - 1;
        task->Reminder().SetTime(old);
        task->Reminder().SetSoundType(1);
        Read(id, task);
        if (c.changed)
            EXPECT_TRUE(SameDateTime(task->Reminder().Time(), c.start - c.minutes / 1440.0));
        else
            EXPECT_TRUE(SameDateTime(task->Reminder().Time(), old));
        EXPECT_EQ(task->Reminder().SoundType(), c.soundType);
        if (c.soundType == 2) {
            EXPECT_EQ(task->Reminder().SoundFile(), c.soundFile);
        }
    }

    // Writing: the minutes before the start; no reminder deletes its time.
    TTask* task = NewTask("R", future + 0.5, future + 0.55);
    task->Reminder().SetTime(future + 0.5 - 15 / 1440.0);
    const QByteArray id = Write(*task);
    const QList<ULONG> tags{Named(npReminderSet), Named(npReminderMinBefore),
                            Named(npReminderTime), Named(npReminderPlaySound)};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 1);
    EXPECT_EQ(w[Named(npReminderMinBefore)].Int, 15);
    EXPECT_EQ(w[Named(npReminderPlaySound)].Int, 0);
    task->Reminder().SetTime(0);
    Write(*task, id);
    w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 0);
    EXPECT_EQ(w.count(Named(npReminderTime)), 0u);
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, FirstCategoryThroughTheCategoryList) {
    const int32_t work = categories->FindCategory("Work", true);
    struct Case {
        QStringList names;  // in Outlook
        QString category;   // the PIM category's name, empty for none
    } cases[] = {
        {{"Work", "Private", "Travel"}, "Work"},
        {{" ", " Travel ", "Work"}, "Travel"},  // blank names do not count
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(',').toStdString());
        TTestValue names;
        names.Texts = c.names;
        const QByteArray id =
            AddOutlookAppointment(c.names.isEmpty() ? TTestProps{}
                                                    : TTestProps{{Named(npCategories), names}});
        TTask* task = NewTask("C", future, future + 0.1);
        task->Category().Assign(categories->FindCategory(work), false);
        Read(id, task);
        EXPECT_EQ(task->Category().idCategory() != 0 ? task->Category().Name() : QString(),
                  c.category);
        EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    }
    // A name the list did not have is added to it.
    EXPECT_GE(categories->IndexOfCategory("Travel"), 0);
    EXPECT_LT(categories->IndexOfCategory("Private"), 0);

    // Written as a one-element list; none deletes the list.
    TTask* task = NewTask("C", future, future + 0.1);
    task->Category().Assign(categories->FindCategory(work), false);
    const QByteArray id = Write(*task);
    EXPECT_EQ(OutlookProps(id, {Named(npCategories)})[Named(npCategories)].Texts,
              QStringList{"Work"});
    task->Category().SetidCategory(0);
    Write(*task, id);
    EXPECT_EQ(OutlookProps(id, {Named(npCategories)}).count(Named(npCategories)), 0u);
}

TEST_F(AppointmentConversionTest, PrivateAllDayAndLocation) {
    // Private: true makes the item private, false undoes only private.
    struct PrivateCase {
        int outlook;
        TItemStatus before, after;
    } privates[] = {
        {1, isPublic, isPrivate},
        {0, isPrivate, isPublic},
        {0, isPublic, isPublic},
    };
    for (const PrivateCase& c : privates) {
        SCOPED_TRACE(c.outlook);
        const QByteArray id = AddOutlookAppointment({{Named(npPrivate), c.outlook}});
        TTask* task = NewTask("x", future, future + 0.1);
        task->SetStatus(c.before);
        EXPECT_EQ(Read(id, task)->Status(), c.after);
    }

    // An all-day appointment is local midnight to midnight in UTC.
    TTask* day = NewTask("Holiday", future + 0.4, future + 0.5);
    day->SetAllDay(true);
    day->SetLocation("Beach");
    const QByteArray id = Write(*day);
    TTestProps w = OutlookProps(id, {Named(npAppAllDayEvent), Named(npAppSubType),
                                     Named(npAppointmentStart), Named(npAppointmentEnd),
                                     Named(npAppDuration), PR_SENSITIVITY});
    EXPECT_EQ(w[Named(npAppAllDayEvent)].Int, 1);
    EXPECT_EQ(w[Named(npAppSubType)].Int, 1);
    EXPECT_EQ(w[Named(npAppointmentStart)].Int, FileTimeOf(ShiftToUTC(future)));
    EXPECT_EQ(w[Named(npAppointmentEnd)].Int, FileTimeOf(ShiftToUTC(future + 1)));
    EXPECT_EQ(w[Named(npAppDuration)].Int, 1440);
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 0);
    TTask* back = Read(id);
    EXPECT_TRUE(back->AllDay());
    EXPECT_EQ(back->StartTime(), future);
    EXPECT_EQ(back->EndTime(), future + 1);
    EXPECT_EQ(back->Location(), "Beach");
    EXPECT_EQ(AppointmentContent(*day), OutlookContent(id));

    // A timed appointment read over an all-day one is timed again; an empty
    // location deletes the Outlook one.
    const QByteArray timed =
        AddOutlookAppointment({{Named(npAppointmentStart), FileTimeOf(ShiftToUTC(future + 0.5))},
                               {Named(npAppointmentEnd), FileTimeOf(ShiftToUTC(future + 0.6))}});
    Read(timed, back);
    EXPECT_FALSE(back->AllDay());
    EXPECT_TRUE(SameDateTime(back->StartTime(), future + 0.5));
    EXPECT_TRUE(SameDateTime(back->EndTime(), future + 0.6));
    EXPECT_EQ(back->Location(), "");
    Write(*back, id);
    EXPECT_EQ(OutlookProps(id, {Named(npAppLocation)}).count(Named(npAppLocation)), 0u);
}

TEST_F(AppointmentConversionTest, UpdateKeepsWhatItDoesNotOwn) {
    const ULONG attendees = OtherNamed(PSETID_Appointment, 0x823B, PT_UNICODE);
    const ULONG globalID = Named(npGlobalObjectID);
    const QByteArray zone = QByteArray("zone of the organiser");
    const QByteArray id = AddOutlookAppointment(
        {{PR_MESSAGE_CLASS_W, "IPM.Appointment.Custom"},
         {Named(npAppointmentStart), FileTimeOf(ShiftToUTC(future + 0.5))},
         {Named(npAppointmentEnd), FileTimeOf(ShiftToUTC(future + 0.55))},
         {PR_SUBJECT_W, "Planning"},
         {Named(npAppBusyStatus), 1},  // tentative
         {attendees, "Ann; Bob"},
         {Named(npAppTimeZoneStart), zone},
         {Named(npAppStateFlags), 1},
         {globalID, QByteArray("an id Outlook gave")}});
    TTask* task = Read(id);
    task->SetTitle("Planning, room changed");
    EXPECT_EQ(Write(*task, id), id);
    ASSERT_EQ(MessageIDs(calendar.Get()), QList<QByteArray>{id});
    TTestProps after = OutlookProps(id, {PR_MESSAGE_CLASS_W, PR_SUBJECT_W, Named(npAppBusyStatus),
                                         attendees, Named(npAppTimeZoneStart),
                                         Named(npAppStateFlags), globalID});
    EXPECT_EQ(after[PR_SUBJECT_W].Text, "Planning, room changed");
    EXPECT_EQ(after[PR_MESSAGE_CLASS_W].Text, "IPM.Appointment.Custom");
    EXPECT_EQ(after[Named(npAppBusyStatus)].Int, 1);
    EXPECT_EQ(after[attendees].Text, "Ann; Bob");
    EXPECT_EQ(after[Named(npAppTimeZoneStart)].Binary, zone);
    EXPECT_EQ(after[Named(npAppStateFlags)].Int, 1);
    EXPECT_EQ(after[globalID].Binary, "an id Outlook gave");
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    // What does not travel leaves the content alone.
    ChangeMessage(msgStore->MsgStore(), id, {{Named(npAppBusyStatus), 3}, {attendees, "Ann"}});
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, SeriesWrittenWithItsPatternAndZone) {
    TTask* master = MondaySeries("Review", 10);
    ASSERT_TRUE(master->IsMaster());
    const QByteArray id = Write(*master);
    const QList<ULONG> tags{Named(npAppIsRecurring),     Named(npAppRecurrenceState),
                            Named(npAppRecurrenceType),  Named(npAppClipStart),
                            Named(npAppClipEnd),         Named(npAppTimeZoneStruct),
                            Named(npAppTimeZoneDescription), Named(npAppTimeZoneDefRecur),
                            Named(npAppTimeZoneStart),   Named(npAppTimeZoneEnd)};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npAppIsRecurring)].Int, 1);
    const TRecurrencePattern pattern = RepeatInfoToPattern(
        master->RepeatInfo(), kMonday + 0.375, kMonday + 63 + 0.375 + 1 / 48.0, 1 / 48.0);
    EXPECT_EQ(w[Named(npAppRecurrenceState)].Binary, PatternToBlob(pattern));
    EXPECT_EQ(w[Named(npAppRecurrenceType)].Int, 2);  // weekly
    EXPECT_EQ(w[Named(npAppClipStart)].Int, FileTimeOf(ShiftToUTC(kMonday)));
    EXPECT_EQ(w[Named(npAppClipEnd)].Int, FileTimeOf(ShiftToUTC(kMonday + 63)));
    const TOutlookTimeZone zone = MachineTimeZone(2030);
    EXPECT_EQ(w[Named(npAppTimeZoneStruct)].Binary, zone.TimeZoneStruct);
    EXPECT_EQ(w[Named(npAppTimeZoneDescription)].Text, zone.Description);
    for (TNamedProperty p : {npAppTimeZoneDefRecur, npAppTimeZoneStart, npAppTimeZoneEnd})
        EXPECT_EQ(w[Named(p)].Binary, zone.Definition) << p;
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));

    // A series that never ends reaches to Outlook's end of time.
    master->RepeatInfo().SetRepeatEndType(retNoEnd);
    Write(*master, id);
    EXPECT_EQ(OutlookProps(id, {Named(npAppClipEnd)})[Named(npAppClipEnd)].Int,
              FileTimeOf(EncodeDateTime(4500, 8, 31, 23, 59, 0)));

    // The same appointment without its series: no recurrence is left.
    master->SetRepeating(0);
    ASSERT_EQ(master->idParent(), 0);
    Write(*master, id);
    w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npAppIsRecurring)].Int, 0);
    for (TNamedProperty p : {npAppRecurrenceState, npAppRecurrenceType, npAppTimeZoneStruct,
                             npAppTimeZoneDescription, npAppTimeZoneDefRecur})
        EXPECT_EQ(w.count(Named(p)), 0u) << p;
    EXPECT_EQ(w[Named(npAppClipStart)].Int, FileTimeOf(ShiftToUTC(kMonday + 0.375)));
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, OutlookSeriesKeepsItsExceptionsUntilTheRuleChanges) {
    const QByteArray value = ExceptionSeriesValue();
    TRecurrencePattern read;
    TPatternExceptions exceptions;
    ASSERT_TRUE(BlobToPattern(value, read, &exceptions));
    ASSERT_EQ(exceptions.Deleted.size(), 2u);
    const ULONG attendees = OtherNamed(PSETID_Appointment, 0x823B, PT_UNICODE);
    const QByteArray zone = "the organiser's zone";
    TTestProps props = SeriesProps(value);
    props[Named(npAppBusyStatus)] = 3;
    props[attendees] = "Ann; Bob";
    props[Named(npAppTimeZoneStart)] = zone;
    const QByteArray id = AddOutlookAppointment(props);

    // Read: a weekly series on Mondays, ten times, stored with its rows.
    TTask* master = Read(id);
    ASSERT_TRUE(master->IsMaster());
    TTaskRepeatInfo& rule = master->RepeatInfo();
    EXPECT_EQ(rule.RepeatType(), rtWeekly);
    EXPECT_EQ(rule.WeekMask(), 1);
    EXPECT_EQ(rule.RepeatEndType(), retOccurrence);
    EXPECT_EQ(rule.OccurCount(), 10);
    EXPECT_EQ(rule.StartDate(), kMonday);
    tasks->Store(false, false);
    EXPECT_EQ(Occurrences(master->idItem()), 9);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", master->idItem()), 1);
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));

    // A new title: the stored value stays byte for byte, and so do the
    // attendees, the busy status and the zone.
    master->SetTitle("Review (new room)");
    Write(*master, id);
    const QList<ULONG> tags{Named(npAppRecurrenceState), Named(npAppBusyStatus), attendees,
                            Named(npAppTimeZoneStart), PR_SUBJECT_W};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npAppRecurrenceState)].Binary, value);
    EXPECT_EQ(w[Named(npAppBusyStatus)].Int, 3);
    EXPECT_EQ(w[attendees].Text, "Ann; Bob");
    EXPECT_EQ(w[Named(npAppTimeZoneStart)].Binary, zone);
    EXPECT_EQ(w[PR_SUBJECT_W].Text, "Review (new room)");
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));

    // A longer series: the exceptions that still fall on it are merged into
    // the new rule, and the series takes the machine's zone.
    rule.SetOccurCount(12);
    Write(*master, id);
    w = OutlookProps(id, tags);
    TRecurrencePattern pattern;
    ASSERT_TRUE(BlobToPattern(PatternToBlob(RepeatInfoToPattern(rule, kMonday + 0.375,
                                                                kMonday + 77 + 0.375 + 1 / 48.0,
                                                                1 / 48.0)),
                              pattern));
    const QByteArray merged = w[Named(npAppRecurrenceState)].Binary;
    EXPECT_NE(merged, value);
    EXPECT_TRUE(SamePattern(merged, pattern));
    TPatternExceptions kept;
    ASSERT_TRUE(BlobToPattern(merged, read, &kept));
    EXPECT_EQ(kept.Deleted, exceptions.Deleted);
    EXPECT_EQ(kept.Modified, exceptions.Modified);
    EXPECT_EQ(w[Named(npAppTimeZoneStart)].Binary, MachineTimeZone(2030).Definition);
    EXPECT_EQ(w[Named(npAppBusyStatus)].Int, 3);
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, SeriesReadFromOutlookBecomesOrStaysSingle) {
    // A pattern that does not read: a new appointment is single, a PIM
    // series keeps its rule.
    const QByteArray broken = AddOutlookAppointment(SeriesProps(QByteArray(20, '\x7F')));
    TTask* fresh = Read(broken);
    EXPECT_EQ(fresh->idParent(), 0);
    EXPECT_EQ(fresh->Repeating(), 0);
    TTask* series = MondaySeries("Review", 4);
    Read(broken, series);
    EXPECT_TRUE(series->IsMaster());
    EXPECT_EQ(series->RepeatInfo().OccurCount(), 4);
    EXPECT_EQ(Occurrences(series->idItem()), 3);

    // An Outlook item that is no series (any more): neither is the PIM one,
    // and its generated rows go.
    TTestProps props = SeriesProps(ExceptionSeriesValue());
    props[Named(npAppIsRecurring)] = int64_t(0);
    const QByteArray single = AddOutlookAppointment(props);
    const int64_t id = series->idItem();
    Read(single, series);
    EXPECT_EQ(series->idParent(), 0);
    tasks->Store(false, false);
    EXPECT_EQ(Occurrences(id), 0);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", id), 0);
    EXPECT_EQ(ReadInt("select idParent from Tasks where idTask=:P0", id), 0);

    // Read only to be shown: the rule is there, the database untouched.
    TTaskList shown(db.get());
    TTask* view = shown.AddNew();
    ReadAppointment(*msgStore, calendar.Get(), AddOutlookAppointment(SeriesProps(
                                                   ExceptionSeriesValue())),
                    *view, *categories, false);
    EXPECT_TRUE(view->IsMaster());
    EXPECT_EQ(view->RepeatInfo().OccurCount(), 10);
    EXPECT_EQ(ReadInt("select count(*) from Tasks where idParent=:P0", view->idItem()), 0);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", view->idItem()), 0);
}

TEST_F(AppointmentConversionTest, LargeRecurrenceValueTravelsThroughStreams) {
    // A never-ending daily series from which the user deleted 3,000 days:
    // a value the store hands out only as a stream. It reads, and an update
    // without a rule change keeps it as it is.
    TTaskList scratch(db.get());
    TTask* rules = scratch.AddNew();
    rules->SetStartTime(kMonday + 0.375);
    rules->SetEndTime(kMonday + 0.4);
    TTaskRepeatInfo& rule = rules->RepeatInfo();
    rule.SetStartDate(kMonday);
    rule.SetRepeatType(rtDaily);
    rule.SetRepeatEndType(retNoEnd);
    const QByteArray plain = PatternToBlob(
        RepeatInfoToPattern(rule, kMonday + 0.375, rule.EndDate() + 0.4, 0.4 - 0.375));
    // Daily: no type-specific part, so the deleted count follows EndType,
    // OccurrenceCount and FirstDOW at 22.
    constexpr int kDeletedCountAt = 22 + 12;
    QByteArray value = plain.left(kDeletedCountAt);
    Put32(value, 3000);
    for (int i = 1; i <= 3000; ++i) Put32(value, uint32_t(DateToMinutes(kMonday + i)));
    value += plain.mid(kDeletedCountAt + 4);
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    ASSERT_TRUE(BlobToPattern(value, pattern, &exceptions));
    ASSERT_EQ(exceptions.Deleted.size(), 3000u);
    ASSERT_GT(value.size(), 8192);

    TTestProps props = SeriesProps(value);
    props[Named(npAppointmentEnd)] = FileTimeOf(ShiftToUTC(kMonday + 0.4));
    const QByteArray id = AddOutlookAppointment(props);
    TTask* read = Read(id);
    ASSERT_TRUE(read->IsMaster());
    EXPECT_EQ(read->RepeatInfo().RepeatType(), rtDaily);
    EXPECT_EQ(read->RepeatInfo().RepeatEndType(), retNoEnd);
    EXPECT_EQ(AppointmentContent(*read), OutlookContent(id));
    read->SetTitle("Still daily");
    Write(*read, id);
    EXPECT_EQ(OutlookProps(id, {Named(npAppRecurrenceState)})[Named(npAppRecurrenceState)].Binary,
              value);
}

TEST_F(AppointmentConversionTest, PairingByTimesTitleAndLink) {
    const TDateTime start = future + 0.5, end = future + 0.55;
    TTask* task = NewTask("Lunch", start, end);
    const QByteArray id = Write(*task);
    const TAppointmentPairing pairing = ReadAppointmentPairing(*msgStore, calendar.Get(), id);
    EXPECT_TRUE(SameDateTime(pairing.StartTime, start));
    EXPECT_TRUE(SameDateTime(pairing.EndTime, end));
    EXPECT_EQ(pairing.Title, "Lunch");
    EXPECT_EQ(pairing.Link.idItem, task->idItem());
    EXPECT_EQ(pairing.Link.idDatabase, db->idDB());

    const TAppointmentPairing none =
        ReadAppointmentPairing(*msgStore, calendar.Get(), AddOutlookAppointment({}));
    EXPECT_EQ(none.StartTime, 0);
    EXPECT_EQ(none.Title, "");
    EXPECT_EQ(none.Link.idItem, 0);
}

TEST_F(AppointmentConversionTest, RecurringSampleReadsWithItsRule) {
    // A file Outlook wrote: its calendar holds a weekly series on Tuesdays
    // without end.
    std::unique_ptr<TMsgStore> file =
        pst->OpenFile(QStringLiteral("Sample.pst"), QStringLiteral("aspose_Outlook.pst"));
    TMapiPtr<IMAPIFolder> sample = file->OpenFolder(file->GetDefaultFolder(olFolderCalendar));
    int series = 0;
    for (const QByteArray& id : MessageIDs(sample.Get())) {
        TTask* task = tasks->AddNew();
        ASSERT_NO_THROW(ReadAppointment(*file, sample.Get(), id, *task, *categories));
        if (!task->IsMaster()) continue;
        ++series;
        EXPECT_EQ(task->Title(), "Test appointment");
        const TTaskRepeatInfo& rule = task->RepeatInfo();
        EXPECT_EQ(rule.RepeatType(), rtWeekly);
        EXPECT_EQ(rule.Number(), 1);
        EXPECT_EQ(rule.WeekMask(), 0x02);  // Tuesday
        EXPECT_EQ(rule.RepeatEndType(), retNoEnd);
        EXPECT_EQ(DayOfWeek(task->StartTime()), 3);  // 1 = Sunday
        EXPECT_EQ(AppointmentContent(*task), OutlookAppointmentContent(*file, sample.Get(), id));
    }
    EXPECT_EQ(series, 1);
}

}  // namespace
