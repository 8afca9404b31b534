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
#include <QProcess>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "Category.h"
#include "ConvertTestEnv.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPITables.h"
#include "PropReaders.h"
#include "PstTestUtil.h"
#include "RecurrencePattern.h"
#include "Task.h"
#include "TimeZoneDefinition.h"
#include "mapi/MapiGuids.h"

namespace {

// MAPI property tags written out in full: the property id sits in the upper 16 bits and the type
// in the lower 16, the same split that PROP_TAG and PROP_ID take apart in
// ValuesOfAnotherTypeReadAsAbsent. The tests read kImportance as an integer and the two dates as
// file times from FileTimeOf.
constexpr ULONG kImportance = 0x00170003;
constexpr ULONG kStartDate = 0x00600040;
constexpr ULONG kEndDate = 0x00610040;

// Little-endian pieces of a recurrence value built by hand.
void Put16(QByteArray& bytes, uint32_t value) {
    // Low byte first: 0x200B goes in as the byte 0x0B, then 0x20. Only the low 16 bits of value
    // are written; the masks drop anything above them.
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}
void Put32(QByteArray& bytes, uint32_t value) {
    // A 32-bit value as two 16-bit halves, low half first, so 0x00010002 becomes the bytes 02 00
    // 01 00.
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
    // Local dates become minute counts through DateToMinutes, cut to 32 bits as the value stores
    // them. at adds the time of day, so at(jun18, 10, 0) is minutes(jun18) + 600.
    const auto minutes = [](TDateTime local) { return uint32_t(DateToMinutes(local)); };
    const auto at = [&](TDateTime day, int hour, int minute) {
        return minutes(day) + uint32_t(hour * 60 + minute);
    };
    // Day offsets from Monday 3 June: +7 is 10 June, +14 is 17 June, +15 is Tuesday 18 June, and
    // +63 is the tenth Monday, 5 August, nine weeks after the first.
    const TDateTime jun10 = kMonday + 7, jun17 = kMonday + 14, jun18 = kMonday + 15;
    const TDateTime last = kMonday + 63;
    // The moved occurrence's own subject. It is written twice below, once as 8-bit bytes and once
    // as 16-bit units.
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
    // A count, then that many dates as local minutes: 10 June and 17 June here. The list that
    // follows has the same shape and holds the single date 18 June.
    Put32(v, 2);
    Put32(v, minutes(jun10));
    Put32(v, minutes(jun17));
    Put32(v, 1);
    Put32(v, minutes(jun18));
    // The first and last day of the series as local midnights in minutes. The last day is kMonday
    // + 63, so the ten Mondays span exactly nine weeks.
    Put32(v, minutes(kMonday));
    Put32(v, minutes(last));
    Put32(v, 0x3006);
    Put32(v, 0x3009);
    // The start and end of each occurrence as minutes after midnight: 540 = 9 × 60 is 9:00 and 570
    // is 9:30, the same times that MondaySeries and SeriesProps use.
    Put32(v, 540);
    Put32(v, 570);
    Put16(v, 1);  // one exception record
    // The exception record gives the new start (18 June 10:00), the new end (10:30), then the
    // original start of 17 June 9:00. That last time is also the replace time that AddAttachment
    // sets in the exception test.
    Put32(v, at(jun18, 10, 0));
    Put32(v, at(jun18, 10, 30));
    Put32(v, at(jun17, 9, 0));
    Put16(v, 0x0001);  // the subject is its own
    // Two lengths come before the 8-bit subject: one is its byte count plus one, the other its
    // byte count. The subject bytes then follow with no terminator.
    Put16(v, uint32_t(subject.size() + 1));
    Put16(v, uint32_t(subject.size()));
    v.append(subject);
    Put32(v, 0);  // reserved block 1
    Put32(v, 4);  // change highlight
    Put32(v, 0);
    Put32(v, 0);  // reserved block EE1
    // The Unicode part repeats the three times of the 8-bit record. It then gives the subject's
    // length in characters and each byte widened to one 16-bit unit, which is right only for an
    // ASCII subject like this one.
    Put32(v, at(jun18, 10, 0));
    Put32(v, at(jun18, 10, 30));
    Put32(v, at(jun17, 9, 0));
    Put16(v, uint32_t(subject.size()));
    for (char c : subject) Put16(v, uint8_t(c));
    Put32(v, 0);  // reserved block EE2
    Put32(v, 0);  // reserved block 2
    return v;
}

// The fixture uses the test database and message store of ConvertTest. The store kind chooses the
// backing store: skPst by default, and skFake in the fixture at the end of the file.
class AppointmentConversionTest : public ConvertTest {
protected:
    explicit AppointmentConversionTest(TStoreKind storeKind = skPst) : ConvertTest(storeKind) {}
    // Each test gets a fresh task list and category list on the test database, with categories
    // loaded, plus the store's default calendar folder. The short date format is set to
    // dd.mm.yyyy.
    void SetUp() override {
        ConvertTest::SetUp();
        SetShortDateFormat("dd.mm.yyyy");
        UserRights.EditCategory = true;
        tasks = std::make_unique<TTaskList>(db.get());
        categories = std::make_unique<TCategoryList>(db.get());
        categories->Load();
        calendar = msgStore->OpenFolder(msgStore->GetDefaultFolder(olFolderCalendar));
        // Forty days ahead, so a reminder set before such a start still lies in the future.
        // ReminderReadOnlyForComingAppointments shows that reading ignores reminders of past
        // appointments.
        future = Today() + 40;
    }
    // The calendar and both lists are dropped in reverse order of SetUp, and before the base
    // teardown, so none of them outlives the database or store it was made from.
    void TearDown() override {
        calendar.Reset();
        categories.reset();
        tasks.reset();
        ConvertTest::TearDown();
    }

    // The task is only added to the list; nothing here stores it. MondaySeries and some tests call
    // Store when they need database rows.
    TTask* NewTask(const QString& title, TDateTime start, TDateTime end) {
        TTask* task = tasks->AddNew();
        task->SetTitle(title);
        task->SetStartTime(start);
        task->SetEndTime(end);
        return task;
    }
    // A stored weekly series on Mondays from kMonday 9:00-9:30, `count` times.
    TTask* MondaySeries(const QString& title, int count) {
        // 0.375 of a day is 9:00 and 1/48 of a day is 30 minutes, so the master runs from 9:00 to
        // 9:30 on 3 June. In the PIM week mask, 1 is Monday and 0x02 is Tuesday, as the sample
        // calendars show. The hand-built Outlook value instead marks Monday as 0x02.
        TTask* master = NewTask(title, kMonday + 0.375, kMonday + 0.375 + 1 / 48.0);
        TTaskRepeatInfo& rule = master->RepeatInfo();
        rule.SetStartDate(kMonday);
        rule.SetRepeatType(rtWeekly);
        rule.SetWeekMask(1);
        rule.SetOccurCount(count);
        // Storing the rule and then the list turns the generated occurrences into rows. With count
        // 10, Occurrences gives 9, because the master itself is not counted.
        rule.Store(false);
        tasks->Store(false, false);
        return master;
    }
    // The message class defaults to a plain appointment only when the caller gives none;
    // UpdateKeepsWhatItDoesNotOwn passes a custom class instead.
    QByteArray AddOutlookAppointment(TTestProps props) {
        if (!props.count(PR_MESSAGE_CLASS_W))
            props[PR_MESSAGE_CLASS_W].Text = QStringLiteral("IPM.Appointment");
        return AddMessage(calendar.Get(), props);
    }
    // The Outlook props of a series on kMonday 9:00-9:30 local with `value`.
    TTestProps SeriesProps(const QByteArray& value) {
        // Start and end go in as UTC file times of the local 9:00 and 9:30. The recurrence value
        // is stored exactly as given, so a value that does not parse still reaches the reader
        // unchanged.
        return {{Named(npAppointmentStart), FileTimeOf(ShiftToUTC(kMonday + 0.375))},
                {Named(npAppointmentEnd), FileTimeOf(ShiftToUTC(kMonday + 0.375 + 1 / 48.0))},
                {PR_SUBJECT_W, "Review"},
                {Named(npAppIsRecurring), 1},
                {Named(npAppRecurrenceState), value}};
    }
    // WriteAppointment returns the entry id in hex, and this turns it back into bytes so it can be
    // passed in again. Given an id, the existing item is updated and the same id comes back;
    // without one, a new item is made.
    QByteArray Write(TTask& task, const QByteArray& id = QByteArray()) {
        return HexToEntryID(WriteAppointment(task, *msgStore, calendar.Get(), id));
    }
    // Reads into the given task and replaces what the item carries; without a task, a new one is
    // added to the list first.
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
    // A saved attachment of the item; with an original start, one that holds
    // the changed occurrence of that start.
    void AddAttachment(const QByteArray& id, const QByteArray& data, TDateTime occurrence = 0) {
        // The attachment is saved first and the message after it. Only after the message's own
        // SaveChanges does the new attachment belong to the stored item.
        TMapiPtr<IMessage> message = OpenMessage(calendar.Get(), id);
        TMapiPtr<IAttach> attach;
        ULONG number = 0;
        CheckMAPIError(message->CreateAttach(&IID_IAttachment, 0, &number, attach.Put()));
        TTestProps props{{PR_ATTACH_METHOD, 1}, {PR_ATTACH_DATA_BIN, data}};
        // With an original start, the flags and the replace time mark this attachment as the
        // changed occurrence of that start. The time goes in as UTC. An occurrence of 0 gives a
        // plain attachment.
        if (occurrence != 0) {
            props[PR_ATTACHMENT_FLAGS] = 2;
            props[PR_EXCEPTION_REPLACETIME] = FileTimeOf(ShiftToUTC(occurrence));
        }
        SetTestProps(attach.Get(), props);
        CheckMAPIError(attach->SaveChanges(KEEP_OPEN_READWRITE));
        CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE));
    }
    // The data of the item's attachments, in their order.
    QList<QByteArray> AttachmentData(const QByteArray& id) {
        // The attachment numbers are first collected from the table, and each attachment is opened
        // afterwards. The data is returned in table order, which the tests compare as a list.
        TMapiPtr<IMessage> message = OpenMessage(calendar.Get(), id);
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(message->GetAttachmentTable(0, table.Put()));
        std::vector<ULONG> numbers;
        ForEachRow(table.Get(), {PR_ATTACH_NUM},
                   [&](const SRow& row) { numbers.push_back(row.lpProps[0].Value.l); });
        QList<QByteArray> data;
        for (ULONG number : numbers) {
            TMapiPtr<IAttach> attach;
            CheckMAPIError(message->OpenAttach(number, &IID_IAttachment, 0, attach.Put()));
            ReadPropStream(attach.Get(), PR_ATTACH_DATA_BIN, data.emplace_back());
        }
        return data;
    }
    // Counts rows whose parent is the master. The master's own row has idParent equal to its
    // idTask and is left out, so a ten-time series gives 9.
    int Occurrences(int64_t master) {
        return int(
            ReadInt("select count(*) from Tasks where idParent=:P0 and idTask<>idParent", master));
    }

    std::unique_ptr<TTaskList> tasks;
    std::unique_ptr<TCategoryList> categories;
    TMapiPtr<IMAPIFolder> calendar;
    TDateTime future = 0;  // a day in the future, local midnight
};

// Start 14:30, end 16:00 local on the future day. The 90 minutes between them come back below as
// the written duration.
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
    // All written values are read in one call. A tag the item lacks is absent from the map, which
    // the count checks below rely on.
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[PR_MESSAGE_CLASS_W].Text, "IPM.Appointment");
    // The start is written to four properties and the end to four more. Each group must hold the
    // same UTC file time.
    const int64_t startUTC = FileTimeOf(ShiftToUTC(start)), endUTC = FileTimeOf(ShiftToUTC(end));
    for (ULONG tag :
         {Named(npAppointmentStart), Named(npCommonStart), kStartDate, Named(npAppClipStart)})
        EXPECT_EQ(w[tag].Int, startUTC) << std::hex << tag;
    for (ULONG tag : {Named(npAppointmentEnd), Named(npCommonEnd), kEndDate, Named(npAppClipEnd)})
        EXPECT_EQ(w[tag].Int, endUTC) << std::hex << tag;
    EXPECT_EQ(w[Named(npAppAllDayEvent)].Int, 0);
    EXPECT_EQ(w[Named(npAppSubType)].Int, 0);
    // 16:00 minus 14:30 gives 90 minutes.
    EXPECT_EQ(w[Named(npAppDuration)].Int, 90);
    EXPECT_EQ(w[PR_SUBJECT_W].Text, "Dentist <check>");
    EXPECT_EQ(w[PR_BODY_W].Text, "Bring the card\r\nand the letter");
    // Priority 2 becomes importance 2 here; ImportanceAndPriorityBothWays traces the whole
    // mapping.
    EXPECT_EQ(w[kImportance].Int, 2);
    EXPECT_EQ(w[Named(npAppBusyStatus)].Int, 2);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 1);
    // The reminder was set 15/1440 of a day, i.e. 15 minutes, before the start. Its signal time
    // equals its time, and sound type 2 with a file gives play sound 1 plus the file name.
    EXPECT_EQ(w[Named(npReminderMinBefore)].Int, 15);
    EXPECT_EQ(w[Named(npReminderTime)].Int, FileTimeOf(ShiftToUTC(start - 15 / 1440.0)));
    EXPECT_EQ(w[Named(npReminderSignalTime)].Int, w[Named(npReminderTime)].Int);
    EXPECT_EQ(w[Named(npReminderPlaySound)].Int, 1);
    EXPECT_EQ(w[Named(npReminderSoundFile)].Text, "bell.wav");
    // A single appointment is written as not recurring and carries no recurrence value at all.
    EXPECT_EQ(w[Named(npAppIsRecurring)].Int, 0);
    EXPECT_EQ(w.count(Named(npAppRecurrenceState)), 0u);
    // isPrivate sets both the private flag and sensitivity 2.
    EXPECT_EQ(w[Named(npPrivate)].Int, 1);
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 2);
    EXPECT_EQ(w[Named(npAppLocation)].Text, "Main St. 5");
    EXPECT_EQ(w[Named(npCategories)].Texts, QStringList{"Health"});
    ASSERT_EQ(w.count(Named(npAppStateFlags)), 1u);
    EXPECT_EQ(w[Named(npAppStateFlags)].Int, 0);
    // A global object id of the published form: the fixed head, no instance
    // date, the creation time, then 16 bytes of its own.
    const QByteArray globalID = w[Named(npGlobalObjectID)].Binary;
    // 56 bytes in all. Offset 0 holds the 16-byte head, 16 holds four zero bytes for the instance
    // date, and 20 holds the 8-byte creation file time. Bytes 28 to 35 go unchecked, 36 holds the
    // length 16 as little-endian 32 bits, and 40 starts the 16 bytes of the item's own.
    ASSERT_EQ(globalID.size(), 56);
    EXPECT_EQ(globalID.left(16).toHex(), "040000008200e00074c5b7101a82e008");
    EXPECT_EQ(globalID.mid(16, 4), QByteArray(4, '\0'));
    int64_t created = 0;
    std::memcpy(&created, globalID.constData() + 20, 8);
    // 600000000 units of 100 ns make 60 seconds, so the creation time must lie within one minute
    // of now.
    EXPECT_LT(std::llabs(created - FileTimeOf(NowUTC())), 600000000LL);
    EXPECT_EQ(globalID.mid(36, 4), QByteArray::fromHex("10000000"));
    EXPECT_EQ(w[Named(npCleanGlobalObjectID)].Binary, globalID);
    // Every new item has an id of its own.
    const QByteArray other = Write(*NewTask("Other", start, end));
    EXPECT_NE(OutlookProps(other, {Named(npGlobalObjectID)})[Named(npGlobalObjectID)].Binary,
              globalID);

    // The read-back task carries every value. It and the original task both give the same
    // comparable content as the Outlook item.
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
    // Each entry alters one travelling Outlook value. The content must then differ from the saved
    // one, and rewriting from the unchanged task must make it equal again, which shows that Write
    // overwrites that value.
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
        // The trace names the failing change by its property tag.
        SCOPED_TRACE(change.begin()->first);
        ChangeMessage(msgStore->MsgStore(), id, change);
        EXPECT_NE(OutlookContent(id), content);
        Write(*task, id);
        EXPECT_EQ(OutlookContent(id), content);
    }
    // A text that ends with a line break reads back without it: the same.
    task->SetText("Bring the card\r\n");
    Write(*task, id);
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    EXPECT_EQ(AppointmentContent(*Read(id)), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, ImportanceAndPriorityBothWays) {
    // PIM priority -> importance written -> priority read back.
    const int written[7] = {1, 0, 0, 1, 1, 2, 2};
    const int readBack[7] = {0, -1, -1, 0, 0, 2, 2};
    // One item is written over again for each priority.
    const QByteArray id = AddOutlookAppointment({});
    for (int priority = -3; priority <= 3; ++priority) {
        SCOPED_TRACE(priority);
        TTask* task = NewTask("P", future + 0.5, future + 0.6);
        task->SetPriority(priority);
        Write(*task, id);
        EXPECT_EQ(OutlookProps(id, {kImportance})[kImportance].Int, written[priority + 3]);
        EXPECT_EQ(Read(id)->Priority(), readBack[priority + 3]);
        // The contents match even where the priority does not survive, e.g. 3 reads back as 2, so
        // the content compares mapped values.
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
        // A playSound of -1 leaves that property out. An empty sound file likewise writes no file
        // property.
        if (c.playSound >= 0) props[Named(npReminderPlaySound)] = c.playSound;
        if (!c.soundFile.isEmpty()) props[Named(npReminderSoundFile)] = c.soundFile;
        const QByteArray id = AddOutlookAppointment(props);
        // Each case starts with a reminder one day before the start and sound type 1. A reminder
        // that is not taken therefore shows as that old time and type.
        TTask* task = NewTask("R", c.start, c.start + 0.05);
        const TDateTime old = c.start - 1;
        task->Reminder().SetTime(old);
        task->Reminder().SetSoundType(1);
        Read(id, task);
        // A taken reminder lies the Outlook minutes before the start, e.g. 60 minutes is start -
        // 60/1440.
        if (c.changed)
            EXPECT_TRUE(SameDateTime(task->Reminder().Time(), c.start - c.minutes / 1440.0));
        else
            EXPECT_TRUE(SameDateTime(task->Reminder().Time(), old));
        EXPECT_EQ(task->Reminder().SoundType(), c.soundType);
        // Only sound type 2 carries a file, so the file is compared only then.
        if (c.soundType == 2) {
            EXPECT_EQ(task->Reminder().SoundFile(), c.soundFile);
        }
    }

    // Writing: the minutes before the start; no reminder deletes its time.
    TTask* task = NewTask("R", future + 0.5, future + 0.55);
    // 15/1440 of a day before the start is written as 15 minutes before.
    task->Reminder().SetTime(future + 0.5 - 15 / 1440.0);
    const QByteArray id = Write(*task);
    const QList<ULONG> tags{Named(npReminderSet), Named(npReminderMinBefore), Named(npReminderTime),
                            Named(npReminderPlaySound)};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 1);
    EXPECT_EQ(w[Named(npReminderMinBefore)].Int, 15);
    // This task never got a sound type, and play sound is written as 0.
    EXPECT_EQ(w[Named(npReminderPlaySound)].Int, 0);
    // A reminder time of 0 means no reminder. The set flag becomes 0, and the time property is
    // deleted, not zeroed.
    task->Reminder().SetTime(0);
    Write(*task, id);
    w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npReminderSet)].Int, 0);
    EXPECT_EQ(w.count(Named(npReminderTime)), 0u);
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, FirstCategoryThroughTheCategoryList) {
    // The Work category is created if the list lacks it; each case starts with the task in Work.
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
        // The empty case leaves the property out altogether rather than writing an empty list.
        const QByteArray id = AddOutlookAppointment(
            c.names.isEmpty() ? TTestProps{} : TTestProps{{Named(npCategories), names}});
        TTask* task = NewTask("C", future, future + 0.1);
        task->Category().Assign(categories->FindCategory(work), false);
        Read(id, task);
        // An idCategory of 0 means no category, and the name is compared as empty in that case.
        EXPECT_EQ(task->Category().idCategory() != 0 ? task->Category().Name() : QString(),
                  c.category);
        EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
    }
    // A name the list did not have is added to it.
    EXPECT_GE(categories->IndexOfCategory("Travel"), 0);
    // Private comes after Work in the first case, so it is never taken and never added to the
    // list.
    EXPECT_LT(categories->IndexOfCategory("Private"), 0);

    // Written as a one-element list; none deletes the list.
    TTask* task = NewTask("C", future, future + 0.1);
    task->Category().Assign(categories->FindCategory(work), false);
    const QByteArray id = Write(*task);
    EXPECT_EQ(OutlookProps(id, {Named(npCategories)})[Named(npCategories)].Texts,
              QStringList{"Work"});
    // Category id 0 writes no list and deletes the one already there.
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
    // Outlook 1 turns a public item private. Outlook 0 turns a private item public and leaves a
    // public one public.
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
    TTestProps w =
        OutlookProps(id, {Named(npAppAllDayEvent), Named(npAppSubType), Named(npAppointmentStart),
                          Named(npAppointmentEnd), Named(npAppDuration), PR_SENSITIVITY});
    EXPECT_EQ(w[Named(npAppAllDayEvent)].Int, 1);
    EXPECT_EQ(w[Named(npAppSubType)].Int, 1);
    EXPECT_EQ(w[Named(npAppointmentStart)].Int, FileTimeOf(ShiftToUTC(future)));
    EXPECT_EQ(w[Named(npAppointmentEnd)].Int, FileTimeOf(ShiftToUTC(future + 1)));
    EXPECT_EQ(w[Named(npAppDuration)].Int, 1440);
    EXPECT_EQ(w[PR_SENSITIVITY].Int, 0);
    // An all-day item reads back to exact midnights, so these compare without tolerance.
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
    // Reading a timed item into the all-day task clears AllDay and takes the times. It also
    // empties the location, since that item has none.
    Read(timed, back);
    EXPECT_FALSE(back->AllDay());
    EXPECT_TRUE(SameDateTime(back->StartTime(), future + 0.5));
    EXPECT_TRUE(SameDateTime(back->EndTime(), future + 0.6));
    EXPECT_EQ(back->Location(), "");
    // Written over the first item, the all-day one, so its location property is deleted.
    Write(*back, id);
    EXPECT_EQ(OutlookProps(id, {Named(npAppLocation)}).count(Named(npAppLocation)), 0u);
}

TEST_F(AppointmentConversionTest, UpdateKeepsWhatItDoesNotOwn) {
    // A named property of the appointment set that the conversion does not know; its tag is made
    // here with the Unicode text type.
    const ULONG attendees = OtherNamed(PSETID_Appointment, 0x823B, PT_UNICODE);
    const ULONG globalID = Named(npGlobalObjectID);
    const QByteArray zone = QByteArray("zone of the organiser");
    // The custom class, busy status 1, attendees, start zone, state flags 1 and global object id
    // are values the conversion does not own. Each one must survive the update unchanged.
    const QByteArray id =
        AddOutlookAppointment({{PR_MESSAGE_CLASS_W, "IPM.Appointment.Custom"},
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
    // The same id comes back and the folder still holds one message, so the update happens in
    // place and makes no new item.
    EXPECT_EQ(Write(*task, id), id);
    ASSERT_EQ(MessageIDs(calendar.Get()), QList<QByteArray>{id});
    TTestProps after =
        OutlookProps(id, {PR_MESSAGE_CLASS_W, PR_SUBJECT_W, Named(npAppBusyStatus), attendees,
                          Named(npAppTimeZoneStart), Named(npAppStateFlags), globalID});
    EXPECT_EQ(after[PR_SUBJECT_W].Text, "Planning, room changed");
    EXPECT_EQ(after[PR_MESSAGE_CLASS_W].Text, "IPM.Appointment.Custom");
    EXPECT_EQ(after[Named(npAppBusyStatus)].Int, 1);
    EXPECT_EQ(after[attendees].Text, "Ann; Bob");
    EXPECT_EQ(after[Named(npAppTimeZoneStart)].Binary, zone);
    EXPECT_EQ(after[Named(npAppStateFlags)].Int, 1);
    EXPECT_EQ(after[globalID].Binary, "an id Outlook gave");
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));

    // A formatted body stays while the text is the same, and goes with it:
    // Outlook would show it instead of the new text.
    ChangeMessage(msgStore->MsgStore(), id,
                  {{PR_BODY_W, "Agenda\r\n"},
                   {PR_RTF_COMPRESSED, QByteArray("rtf of the agenda")},
                   {PR_HTML, QByteArray("<b>Agenda</b>")}});
    // Only the location changes, and the text stays the same. The RTF and HTML bodies therefore
    // stay, so all three body properties are present.
    Read(id, task);
    task->SetLocation("Room 2");
    Write(*task, id);
    const QList<ULONG> bodies{PR_BODY_W, PR_RTF_COMPRESSED, PR_HTML};
    EXPECT_EQ(OutlookProps(id, bodies).size(), 3u);
    task->SetText("Agenda, changed");
    // After the text changes, the RTF and HTML bodies are gone and only the plain body with the
    // new text is left.
    Write(*task, id);
    after = OutlookProps(id, bodies);
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(after[PR_BODY_W].Text, "Agenda, changed");
    // What does not travel leaves the content alone.
    ChangeMessage(msgStore->MsgStore(), id, {{Named(npAppBusyStatus), 3}, {attendees, "Ann"}});
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, SeriesWrittenWithItsPatternAndZone) {
    TTask* master = MondaySeries("Review", 10);
    ASSERT_TRUE(master->IsMaster());
    const QByteArray id = Write(*master);
    const QList<ULONG> tags{
        Named(npAppIsRecurring),         Named(npAppRecurrenceState),  Named(npAppRecurrenceType),
        Named(npAppClipStart),           Named(npAppClipEnd),          Named(npAppTimeZoneStruct),
        Named(npAppTimeZoneDescription), Named(npAppTimeZoneDefRecur), Named(npAppTimeZoneStart),
        Named(npAppTimeZoneEnd)};
    TTestProps w = OutlookProps(id, tags);
    EXPECT_EQ(w[Named(npAppIsRecurring)].Int, 1);
    // The expected pattern runs from the first occurrence at 9:00 on 3 June to the end of the last
    // one at 9:30 on 5 August (kMonday + 63), with a 30-minute duration. The written value must
    // equal it byte for byte.
    const TRecurrencePattern pattern = RepeatInfoToPattern(
        master->RepeatInfo(), kMonday + 0.375, kMonday + 63 + 0.375 + 1 / 48.0, 1 / 48.0);
    EXPECT_EQ(w[Named(npAppRecurrenceState)].Binary, PatternToBlob(pattern));
    EXPECT_EQ(w[Named(npAppRecurrenceType)].Int, 2);  // weekly
    // Clip start and end are the local midnights of the first and last day, shifted to UTC.
    EXPECT_EQ(w[Named(npAppClipStart)].Int, FileTimeOf(ShiftToUTC(kMonday)));
    EXPECT_EQ(w[Named(npAppClipEnd)].Int, FileTimeOf(ShiftToUTC(kMonday + 63)));
    // The machine's zone for 2030, the year of the series, fills the zone structure, its
    // description and all three definitions.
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
    // The hand-built value must parse, with its two deleted dates, before anything below relies on
    // it.
    ASSERT_TRUE(BlobToPattern(value, read, &exceptions));
    ASSERT_EQ(exceptions.Deleted.size(), 2u);
    const ULONG attendees = OtherNamed(PSETID_Appointment, 0x823B, PT_UNICODE);
    const QByteArray zone = "the organiser's zone";
    // Busy status 3, the attendees and a foreign start zone are values a rewrite must keep while
    // the rule is unchanged.
    TTestProps props = SeriesProps(value);
    props[Named(npAppBusyStatus)] = 3;
    props[attendees] = "Ann; Bob";
    props[Named(npAppTimeZoneStart)] = zone;
    const QByteArray id = AddOutlookAppointment(props);
    // The moved occurrence of 17 June in an attachment, beside a file.
    AddAttachment(id, "agenda.txt");
    AddAttachment(id, "17 June, moved", kMonday + 14 + 0.375);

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
    ASSERT_TRUE(
        BlobToPattern(PatternToBlob(RepeatInfoToPattern(rule, kMonday + 0.375,
                                                        kMonday + 77 + 0.375 + 1 / 48.0, 1 / 48.0)),
                      pattern));
    const QByteArray merged = w[Named(npAppRecurrenceState)].Binary;
    EXPECT_NE(merged, value);
    EXPECT_TRUE(SamePattern(merged, pattern));
    TPatternExceptions kept;
    ASSERT_TRUE(BlobToPattern(merged, read, &kept));
    EXPECT_EQ(kept.Deleted, exceptions.Deleted);
    EXPECT_EQ(kept.Modified, exceptions.Modified);
    // Once the rule changes, the start zone becomes the machine's. The busy status and both
    // attachments remain.
    EXPECT_EQ(w[Named(npAppTimeZoneStart)].Binary, MachineTimeZone(2030).Definition);
    EXPECT_EQ(w[Named(npAppBusyStatus)].Int, 3);
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));
    EXPECT_EQ(AttachmentData(id), (QList<QByteArray>{"agenda.txt", "17 June, moved"}));

    // Two weeks only: the deletion of 10 June stays, 17 June is no
    // occurrence any more and its changed occurrence goes.
    rule.SetOccurCount(2);
    Write(*master, id);
    ASSERT_TRUE(
        BlobToPattern(OutlookProps(id, tags)[Named(npAppRecurrenceState)].Binary, read, &kept));
    EXPECT_EQ(kept.Deleted, std::vector<TDateTime>{kMonday + 7});
    EXPECT_TRUE(kept.Modified.empty());
    EXPECT_EQ(AttachmentData(id), QList<QByteArray>{"agenda.txt"});

    // No series: nothing of the recurrence is left, the file stays.
    AddAttachment(id, "another moved one", kMonday + 7 + 0.375);
    master->SetRepeating(0);
    Write(*master, id);
    EXPECT_EQ(AttachmentData(id), QList<QByteArray>{"agenda.txt"});
    EXPECT_EQ(OutlookProps(id, {PR_HASATTACH})[PR_HASATTACH].Int, 1);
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
    // The recurring flag is 0 even though a valid value is present. The flag decides, so the PIM
    // series becomes a single appointment.
    props[Named(npAppIsRecurring)] = int64_t(0);
    const QByteArray single = AddOutlookAppointment(props);
    // The series id is taken before the Read so its rows can be queried after Store. Read only
    // clears idParent; the occurrence and rule rows go when the list is stored.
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
    ReadAppointment(*msgStore, calendar.Get(),
                    AddOutlookAppointment(SeriesProps(ExceptionSeriesValue())), *view, *categories,
                    false);
    EXPECT_TRUE(view->IsMaster());
    EXPECT_EQ(view->RepeatInfo().OccurCount(), 10);
    EXPECT_EQ(ReadInt("select count(*) from Tasks where idParent=:P0", view->idItem()), 0);
    EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", view->idItem()), 0);
}

TEST_F(AppointmentConversionTest, ValuesOfAnotherTypeReadAsAbsent) {
    // Another program's item with the right property ids under other types:
    // nothing of it is taken, and nothing fails.
    const auto as = [&](TNamedProperty named, ULONG type) {
        return PROP_TAG(type, PROP_ID(Named(named)));
    };
    TTestValue names;
    names.Texts = QStringList{"Work"};
    // Only the subject is under its right type; every other value sits under a type the reader
    // does not expect.
    const QByteArray id =
        AddOutlookAppointment({{as(npAppointmentStart, PT_UNICODE), "tomorrow"},
                               {as(npAppAllDayEvent, PT_LONG), 1},
                               {as(npAppIsRecurring, PT_LONG), 1},
                               {as(npAppRecurrenceState, PT_UNICODE), "weekly"},
                               {as(npReminderSet, PT_UNICODE), "yes"},
                               {as(npPrivate, PT_LONG), 1},
                               {as(npAppLocation, PT_LONG), 7},
                               {PROP_TAG(PT_UNICODE, PROP_ID(kImportance)), "high"},
                               {PR_SUBJECT_W, "Odd"}});
    // The task starts with times and a location. After reading, start is 0 and location empty, so
    // values that cannot be read reset the fields instead of keeping them.
    TTask* task = NewTask("old", future + 0.5, future + 0.6);
    task->SetLocation("Room 1");
    ASSERT_NO_THROW(Read(id, task));
    EXPECT_EQ(task->Title(), "Odd");
    EXPECT_FALSE(task->AllDay());
    EXPECT_EQ(task->StartTime(), 0);
    EXPECT_EQ(task->Location(), "");
    EXPECT_EQ(task->Priority(), 0);
    EXPECT_EQ(task->Status(), isPublic);
    EXPECT_EQ(task->Repeating(), 0);
    EXPECT_EQ(task->Reminder().Time(), 0);
    // Content and pairing readers must also take the odd item without throwing.
    EXPECT_NO_THROW(OutlookContent(id));
    EXPECT_NO_THROW(ReadAppointmentPairing(*msgStore, calendar.Get(), id));
    // Writing over it puts the values in their types.
    task->SetLocation("Room 2");
    ASSERT_NO_THROW(Write(*task, id));
    EXPECT_EQ(OutlookText(id, Named(npAppLocation)), "Room 2");
    EXPECT_EQ(AppointmentContent(*task), OutlookContent(id));
}

TEST_F(AppointmentConversionTest, LargeRecurrenceValueTravelsThroughStreams) {
    // A never-ending daily series from which the user deleted 3,000 days:
    // a value the store hands out only as a stream. It reads, and an update
    // without a rule change keeps it as it is.
    TTaskList scratch(db.get());
    // A scratch list holds the task so the rule can be built without adding a task to the
    // fixture's list.
    TTask* rules = scratch.AddNew();
    rules->SetStartTime(kMonday + 0.375);
    rules->SetEndTime(kMonday + 0.4);
    TTaskRepeatInfo& rule = rules->RepeatInfo();
    rule.SetStartDate(kMonday);
    rule.SetRepeatType(rtDaily);
    rule.SetRepeatEndType(retNoEnd);
    // The duration is 0.4 - 0.375 = 0.025 of a day, i.e. 36 minutes. With no end, the pattern ends
    // at the rule's EndDate at 9:36.
    const QByteArray plain = PatternToBlob(
        RepeatInfoToPattern(rule, kMonday + 0.375, rule.EndDate() + 0.4, 0.4 - 0.375));
    // Daily: no type-specific part, so the deleted count follows EndType,
    // OccurrenceCount and FirstDOW at 22.
    constexpr int kDeletedCountAt = 22 + 12;
    // The splice keeps the first 34 bytes, writes the count 3000, then the dates of the 3000 days
    // after kMonday, then everything after the plain value's own 4-byte count. This works only
    // because the plain value lists no deleted dates; BlobToPattern must still parse it.
    QByteArray value = plain.left(kDeletedCountAt);
    Put32(value, 3000);
    for (int i = 1; i <= 3000; ++i) Put32(value, uint32_t(DateToMinutes(kMonday + i)));
    value += plain.mid(kDeletedCountAt + 4);
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    ASSERT_TRUE(BlobToPattern(value, pattern, &exceptions));
    ASSERT_EQ(exceptions.Deleted.size(), 3000u);
    // The 3000 dates alone take 3000 × 4 = 12000 bytes, which is above 8192.
    ASSERT_GT(value.size(), 8192);

    TTestProps props = SeriesProps(value);
    // The end is set to 9:36 so the item matches the 36-minute duration in the value.
    props[Named(npAppointmentEnd)] = FileTimeOf(ShiftToUTC(kMonday + 0.4));
    const QByteArray id = AddOutlookAppointment(props);
    TTask* read = Read(id);
    ASSERT_TRUE(read->IsMaster());
    EXPECT_EQ(read->RepeatInfo().RepeatType(), rtDaily);
    EXPECT_EQ(read->RepeatInfo().RepeatEndType(), retNoEnd);
    EXPECT_EQ(AppointmentContent(*read), OutlookContent(id));
    // With only a new title, the large value must come back byte for byte after the write.
    read->SetTitle("Still daily");
    Write(*read, id);
    EXPECT_EQ(OutlookProps(id, {Named(npAppRecurrenceState)})[Named(npAppRecurrenceState)].Binary,
              value);
}

TEST_F(AppointmentConversionTest, PairingByTimesTitleAndLink) {
    const TDateTime start = future + 0.5, end = future + 0.55;
    TTask* task = NewTask("Lunch", start, end);
    const QByteArray id = Write(*task);
    // Pairing reads start, end, title and the link back to the PIM task and its database from the
    // item just written.
    const TAppointmentPairing pairing = ReadAppointmentPairing(*msgStore, calendar.Get(), id);
    EXPECT_TRUE(SameDateTime(pairing.StartTime, start));
    EXPECT_TRUE(SameDateTime(pairing.EndTime, end));
    EXPECT_EQ(pairing.Title, "Lunch");
    EXPECT_EQ(pairing.Link.idItem, task->idItem());
    EXPECT_EQ(pairing.Link.idDatabase, db->idDB());

    // An item with no values pairs as zero times, an empty title and no linked task.
    const TAppointmentPairing none =
        ReadAppointmentPairing(*msgStore, calendar.Get(), AddOutlookAppointment({}));
    EXPECT_EQ(none.StartTime, 0);
    EXPECT_EQ(none.Title, "");
    EXPECT_EQ(none.Link.idItem, 0);
}

TEST_F(AppointmentConversionTest, SampleCalendarsReadWithTheirRules) {
    // Files other programs wrote: every appointment of their calendars
    // reads; the one series, weekly on Tuesdays without end, keeps its rule.
    struct Case {
        const char* file;
        int appointments, series;
    } cases[] = {
        {"java-libpst_dist-list.pst", 1, 1},
        {"aspose_Chunks_Test_part1.pst", 9, 0},
        {"aspose_Outlook.pst", 1, 0},
        {"aspose_Outlook_1.pst", 1, 0},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each sample file is opened under its own store name, Sample1, Sample2 and so on.
        std::unique_ptr<TMsgStore> file = pst->OpenFile(
            QStringLiteral("Sample%1.pst").arg(++number), QString::fromLatin1(c.file));
        TMapiPtr<IMAPIFolder> sample = file->OpenFolder(file->GetDefaultFolder(olFolderCalendar));
        int appointments = 0, series = 0;
        for (const QByteArray& id : MessageIDs(sample.Get())) {
            TTask* task = tasks->AddNew();
            // Every appointment must read without throwing, with a non-empty title and a start.
            // Only series are checked further.
            ASSERT_NO_THROW(ReadAppointment(*file, sample.Get(), id, *task, *categories));
            ++appointments;
            EXPECT_FALSE(task->Title().isEmpty());
            EXPECT_GT(task->StartTime(), 0);
            if (!task->IsMaster()) continue;
            ++series;
            EXPECT_EQ(task->Title(), "Test appointment");
            const TTaskRepeatInfo& rule = task->RepeatInfo();
            EXPECT_EQ(rule.RepeatType(), rtWeekly);
            EXPECT_EQ(rule.Number(), 1);
            EXPECT_EQ(rule.WeekMask(), 0x02);  // Tuesday
            EXPECT_EQ(rule.RepeatEndType(), retNoEnd);
            // DayOfWeek counts from 1 = Sunday, so 3 is Tuesday, matching week mask 0x02.
            EXPECT_EQ(DayOfWeek(task->StartTime()), 3);  // 1 = Sunday
            // Its reminder lies in the past and is not taken.
            EXPECT_EQ(task->Reminder().Time(), 0);
        }
        EXPECT_EQ(appointments, c.appointments);
        EXPECT_EQ(series, c.series);
    }
}

}  // namespace

namespace {

// A series rule written for the independent readers, and what
// pst-extractor's decoder must find in the recurrence value.
struct TRuleCase {
    const char* name;  // also the subject
    TDateTime start;   // local date of the first occurrence
    TRepeatType type;
    // number is the interval between repeats. weekMask sets bit 0 for Monday. weekDay counts 1 for
    // Monday to 7 for Sunday, weekNumber 5 stands for the last week, and month is 1 to 12.
    int number, weekMask, day, weekNumber, weekDay, month;
    TRepeatEndType end;
    int count;
    TDateTime endDate;
    // frequency, patternType, period, specific and endType are the values pst-extractor must print
    // for the rule.
    const char* frequency;
    const char* patternType;
    // Daily periods are in minutes (1440 a day, 2880 for every two days), weekly ones in weeks,
    // and monthly and yearly ones in months, 12 for yearly.
    int period;
    const char* specific;  // patternTypeSpecific as compact JSON
    const char* endType;
    // readpst's iCalendar says less than the value: BYMONTHDAY=31 skips the
    // shorter months (Outlook takes their last day), and the last weekday
    // of a month becomes its fifth. Only the dates on which both agree are
    // compared then: those from this day of the month on (0: all).
    int readpstFromDay = 0;
};

const std::vector<TRuleCase>& RuleCases() {
    // Built once, on the first call. In the specific arrays, Sunday comes first: Mon+Wed is
    // [false,true,false,true,...]. The last Friday compares from day 29, since a month has a fifth
    // Friday only when its last Friday falls on the 29th or later.
    static const std::vector<TRuleCase> cases = {
        {"daily", EncodeDate(2030, 3, 4), rtDaily, 1, 0, 0, 0, 0, 0, retOccurrence, 10, 0, "Daily",
         "Day", 1440, "null", "AfterNOccurrences"},
        {"every 2 days", EncodeDate(2030, 3, 4), rtDaily, 2, 0, 0, 0, 0, 0, retDate, 0,
         EncodeDate(2030, 3, 31), "Daily", "Day", 2880, "null", "AfterDate"},
        {"weekly Mon+Wed", EncodeDate(2030, 3, 4), rtWeekly, 1, 0x05, 0, 0, 0, 0, retOccurrence, 10,
         0, "Weekly", "Week", 1, "[false,true,false,true,false,false,false]", "AfterNOccurrences"},
        {"every 3 weeks", EncodeDate(2030, 3, 5), rtWeekly, 3, 0x02, 0, 0, 0, 0, retOccurrence, 6,
         0, "Weekly", "Week", 3, "[false,false,true,false,false,false,false]", "AfterNOccurrences"},
        {"monthly on the 31st", EncodeDate(2030, 1, 31), rtMonthly1, 1, 0, 31, 0, 0, 0,
         retOccurrence, 8, 0, "Monthly", "Month", 1, "31", "AfterNOccurrences", 31},
        {"monthly last Friday", EncodeDate(2030, 1, 25), rtMonthly2, 1, 0, 0, 5, 5, 0,
         retOccurrence, 6, 0, "Monthly", "MonthNth", 1,
         "{\"nth\":5,\"weekdays\":[false,false,false,false,false,true,false]}", "AfterNOccurrences",
         29},
        {"yearly on 15 March", EncodeDate(2030, 3, 15), rtYearly1, 1, 0, 15, 0, 0, 3, retOccurrence,
         5, 0, "Yearly", "Month", 12, "15", "AfterNOccurrences"},
        {"yearly 2nd Sunday of May", EncodeDate(2030, 5, 12), rtYearly2, 1, 0, 0, 2, 7, 5,
         retOccurrence, 5, 0, "Yearly", "MonthNth", 12,
         "{\"nth\":2,\"weekdays\":[true,false,false,false,false,false,false]}",
         "AfterNOccurrences"},
        {"weekly Friday, never ending", EncodeDate(2030, 3, 8), rtWeekly, 1, 0x10, 0, 0, 0, 0,
         retNoEnd, 0, 0, "Weekly", "Week", 1, "[false,false,false,false,false,true,false]",
         "NeverEnd"},
    };
    return cases;
}

// Only non-zero fields are set. The end follows c.end: a count for retOccurrence, a date for
// retDate, or no end.
void SetRule(TRepeatInfo& rule, const TRuleCase& c) {
    rule.SetStartDate(c.start);
    rule.SetRepeatType(c.type);
    rule.SetNumber(c.number);
    if (c.weekMask) rule.SetWeekMask(c.weekMask);
    if (c.day) rule.SetDay(c.day);
    if (c.weekNumber) rule.SetWeekNumber(c.weekNumber);
    if (c.weekDay) rule.SetWeekDay(c.weekDay);
    if (c.month) rule.SetMonth(c.month);
    if (c.end == retOccurrence) rule.SetOccurCount(c.count);
    if (c.end == retDate) rule.SetEndDate(c.endDate);
    if (c.end == retNoEnd) rule.SetRepeatEndType(retNoEnd);
}

// Turns a JSON value into compact text: objects and arrays as compact JSON, numbers through
// QString::number so 31 prints as 31, null as "null", and strings without quotes.
QString Compact(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isDouble()) return QString::number(value.toDouble());
    return value.isNull() ? QStringLiteral("null") : value.toString();
}

// The lines pst-extractor prints of the file's appointments, by subject.
std::map<QString, QJsonObject> ExtractorAppointments(const std::filesystem::path& file) {
    // Each output line is parsed as JSON and kept only if it is an appointment. A line that does
    // not parse gives an empty object and is dropped. For a repeated subject, the later line wins.
    std::map<QString, QJsonObject> rows;
    std::istringstream lines(pst::test::PstExtractorDump(file));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("messageClass").toString() == "IPM.Appointment")
            rows[o.value("subject").toString()] = o;
    }
    return rows;
}

}  // namespace

TEST_F(AppointmentConversionTest, IndependentReadersSeeTheSeriesRules) {
    namespace fs = std::filesystem;
    constexpr int kCompared = 12;  // occurrences compared per rule
    std::map<QString, QStringList> pimDates;
    for (const TRuleCase& c : RuleCases()) {
        // Each rule's master runs 9:00 to 10:00 (1/24 of a day) on its start date, and its first
        // 12 dates in yyyy-mm-dd form are what the readers must match.
        TTask* master = NewTask(c.name, c.start + 0.375, c.start + 0.375 + 1 / 24.0);
        SetRule(master->RepeatInfo(), c);
        master->RepeatInfo().Store(false);
        QStringList& dates = pimDates[c.name];
        for (TDateTime day : master->RepeatInfo().Dates()) {
            if (dates.size() == kCompared) break;
            dates << FormatDate("yyyy-mm-dd", day);
        }
        Write(*master);
    }
    // The tasks are stored and the store saved, so the file on disk holds every item before the
    // outside tools read it.
    tasks->Store(false, false);
    msgStore->SaveChanges();
    const fs::path file = pst->FilePath().toStdString();
    pst::test::TTempDir out;

    // readpst writes the calendar as iCalendar; python-dateutil expands
    // each RRULE into the dates Outlook's readers would show.
    const fs::path rp = out.Path() / "readpst";
    fs::create_directories(rp);
    // readpst must exit with 0; its calendar output is then handed to the script.
    ASSERT_EQ(pst::test::RunQuiet("readpst -q -o '" + rp.string() + "' -D -j0 -ta '" +
                                  file.string() + "'"),
              0);
    QProcess python;
    // The script gets the calendar file, the zone Europe/Berlin and the count 12. It prints one
    // line per event: the name, a tab, then the dates separated by spaces.
    python.start("python3", {QStringLiteral(ORVA_CONVERT_TEST_DIR "/ics_dates.py"),
                             QString::fromStdString((rp / "Calendar.calendar").string()),
                             QStringLiteral("Europe/Berlin"), QString::number(kCompared)});
    // Waits up to two minutes for the script.
    ASSERT_TRUE(python.waitForFinished(120000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<QString, QStringList> readpstDates;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Lines without exactly one tab, such as the empty last line, are skipped.
        if (parts.size() == 2) readpstDates[parts[0]] = parts[1].split(QLatin1Char(' '));
    }
    for (const TRuleCase& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        QStringList ours = pimDates[c.name], theirs = readpstDates[c.name];
        // Both lists drop dates whose day is below readpstFromDay, and both drop dates after our
        // last one. For the 31st case only dates on a 31st remain, and at least two must be left
        // to compare.
        if (c.readpstFromDay) {
            const QString last = ours.last();
            const auto other = [&](const QString& date) {
                return date.right(2).toInt() < c.readpstFromDay || date > last;
            };
            theirs.removeIf(other);
            ours.removeIf(other);
            EXPECT_GE(ours.size(), 2);
        }
        // Comparing the joined lists prints both date lists in full on a mismatch.
        EXPECT_EQ(theirs.join(' ').toStdString(), ours.join(' ').toStdString());
    }

    // Skipping here comes after the readpst comparison has already run.
    if (!pst::test::HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed";
    const std::map<QString, QJsonObject> rows = ExtractorAppointments(file);
    for (const TRuleCase& c : RuleCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rows.count(c.name));
        const QJsonObject& row = rows.at(c.name);
        EXPECT_TRUE(row.value("isRecurring").toBool());
        const QJsonObject pattern = row.value("pattern").toObject();
        EXPECT_EQ(pattern.value("recurFrequency").toString(), c.frequency);
        EXPECT_EQ(pattern.value("patternType").toString(), c.patternType);
        EXPECT_EQ(pattern.value("period").toInt(), c.period);
        EXPECT_EQ(Compact(pattern.value("patternTypeSpecific")), c.specific);
        EXPECT_EQ(pattern.value("endType").toString(), c.endType);
        // The occurrence count is only compared for rules that end after a number of occurrences.
        if (c.end == retOccurrence) {
            EXPECT_EQ(pattern.value("occurrenceCount").toInt(), c.count);
        }
    }
}

TEST_F(AppointmentConversionTest, IndependentReadersSeeWrittenAppointments) {
    namespace fs = std::filesystem;
    const TDateTime day = EncodeDate(2030, 7, 1);  // summer: local is UTC+2
    // The all-day task's 0.3 and 0.4 of a day are ignored; it covers the whole of 1 July.
    TTask* allDay = NewTask("Beach day", day + 0.3, day + 0.4);
    allDay->SetAllDay(true);
    allDay->SetLocation("Baltic coast");
    allDay->Category().Assign(categories->FindCategory(categories->FindCategory("Holiday", true)),
                              false);
    Write(*allDay);
    // The meeting runs 14:00 to 15:30 local, and priority 3 is written as importance 2.
    TTask* meeting = NewTask("Budget", day + 14 / 24.0, day + 15.5 / 24);
    meeting->SetText("Numbers for Q3");
    meeting->SetPriority(3);
    meeting->SetStatus(isPrivate);
    meeting->SetLocation("Room 4");
    meeting->Reminder().SetTime(day + 14 / 24.0 - 15 / 1440.0);
    meeting->Category().Assign(categories->FindCategory(categories->FindCategory("Work", true)),
                               false);
    Write(*meeting);
    msgStore->SaveChanges();
    const fs::path file = pst->FilePath().toStdString();
    pst::test::TTempDir out;

    // pffexport: the values in the properties they belong to.
    if (pst::test::HavePffexport()) {
        // Items from pffexport are keyed by their subject, decoded from the UTF-16 bytes of
        // PR_SUBJECT_W.
        const fs::path calendarDir = pst::test::RunPffexport(file, out.Path(), "windows-1252") /
                                     "Top of Personal Folders" / "Calendar";
        std::map<QString, pst::test::TPffValues> items;
        for (const auto& e : fs::directory_iterator(calendarDir)) {
            if (!e.is_directory()) continue;
            pst::test::TPffValues values = pst::test::PffItemValues(e.path() / "ItemValues.txt");
            const auto& subject = values[PROP_ID(PR_SUBJECT_W)].second;
            items[QString::fromUtf16(reinterpret_cast<const char16_t*>(subject.data()),
                                     qsizetype(subject.size() / 2))] = values;
        }
        ASSERT_EQ(items.size(), 2u);
        // Reads up to 8 stored bytes into an int64, giving -1 when the property is absent.
        const auto number = [](const pst::test::TPffValues& values, ULONG tag) {
            int64_t n = 0;
            const auto it = values.find(PROP_ID(tag));
            if (it == values.end()) return int64_t(-1);
            std::memcpy(&n, it->second.second.data(),
                        std::min<size_t>(8, it->second.second.size()));
            return n;
        };
        const auto text = [](const pst::test::TPffValues& values, ULONG tag) {
            const auto it = values.find(PROP_ID(tag));
            if (it == values.end()) return QString();
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(it->second.second.data()),
                                      qsizetype(it->second.second.size() / 2));
        };
        auto& beach = items["Beach day"];
        EXPECT_EQ(number(beach, Named(npAppAllDayEvent)), 1);
        // The all-day item runs from local midnight to the next midnight, both shifted to UTC.
        EXPECT_EQ(number(beach, Named(npAppointmentStart)), FileTimeOf(ShiftToUTC(day)));
        EXPECT_EQ(number(beach, Named(npAppointmentEnd)), FileTimeOf(ShiftToUTC(day + 1)));
        EXPECT_EQ(text(beach, Named(npAppLocation)), "Baltic coast");
        EXPECT_EQ(number(beach, Named(npAppBusyStatus)), 2);
        auto& budget = items["Budget"];
        EXPECT_EQ(number(budget, Named(npAppAllDayEvent)), 0);
        EXPECT_EQ(number(budget, Named(npReminderSet)), 1);
        EXPECT_EQ(number(budget, Named(npReminderMinBefore)), 15);
        EXPECT_EQ(number(budget, PR_SENSITIVITY), 2);
        EXPECT_EQ(number(budget, Named(npPrivate)), 1);
        EXPECT_EQ(number(budget, kImportance), 2);
        EXPECT_EQ(text(budget, Named(npAppLocation)), "Room 4");
        EXPECT_EQ(text(budget, PR_BODY_W), "Numbers for Q3");
    } else {
        // A missing pffexport fails the test, unlike a missing pst-extractor, which only skips.
        ADD_FAILURE() << "pffexport is not installed";
    }

    // readpst: the iCalendar events it makes of them (it shows an all-day
    // event by its UTC times, and prints neither the categories nor the
    // private flag of an appointment).
    const fs::path rp = out.Path() / "readpst";
    fs::create_directories(rp);
    ASSERT_EQ(pst::test::RunQuiet("readpst -q -o '" + rp.string() + "' -D -j0 -ta '" +
                                  file.string() + "'"),
              0);
    const std::string events = pst::test::AllText(rp);
    // At UTC+2, local midnight of 1 July is 30 June 22:00Z, and 14:00 to 15:30 local is 12:00Z to
    // 13:30Z. TRIGGER:-PT15M is the reminder 15 minutes before.
    for (const char* expected :
         {"SUMMARY:Beach day", "DTSTART;VALUE=DATE-TIME:20300630T220000Z",
          "DTEND;VALUE=DATE-TIME:20300701T220000Z", "LOCATION:Baltic coast", "SUMMARY:Budget",
          "DTSTART;VALUE=DATE-TIME:20300701T120000Z", "DTEND;VALUE=DATE-TIME:20300701T133000Z",
          "DESCRIPTION:Numbers for Q3", "LOCATION:Room 4", "TRIGGER:-PT15M"})
        EXPECT_NE(events.find(expected), std::string::npos) << expected << "\n" << events;

    if (!pst::test::HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed";
    const std::map<QString, QJsonObject> rows = ExtractorAppointments(file);
    ASSERT_TRUE(rows.count("Beach day") && rows.count("Budget"));
    const QJsonObject& beach = rows.at("Beach day");
    EXPECT_TRUE(beach.value("allDay").toBool());
    // pst-extractor gives the same UTC times, a duration of 1440 minutes for the whole day and 90
    // for the meeting, and the categories that readpst leaves out.
    EXPECT_EQ(beach.value("startTime").toString(), "2030-06-30T22:00:00.000Z");
    EXPECT_EQ(beach.value("endTime").toString(), "2030-07-01T22:00:00.000Z");
    EXPECT_EQ(beach.value("duration").toInt(), 1440);
    EXPECT_EQ(beach.value("location").toString(), "Baltic coast");
    EXPECT_EQ(beach.value("categories").toArray(), QJsonArray({"Holiday"}));
    EXPECT_EQ(beach.value("busyStatus").toInt(), 2);
    EXPECT_FALSE(beach.value("isRecurring").toBool());
    const QJsonObject& budget = rows.at("Budget");
    EXPECT_FALSE(budget.value("allDay").toBool());
    EXPECT_EQ(budget.value("startTime").toString(), "2030-07-01T12:00:00.000Z");
    EXPECT_EQ(budget.value("duration").toInt(), 90);
    EXPECT_TRUE(budget.value("reminderSet").toBool());
    EXPECT_EQ(budget.value("reminderDelta").toInt(), 15);
    EXPECT_EQ(budget.value("sensitivity").toInt(), 2);
    EXPECT_EQ(budget.value("importance").toInt(), 2);
    EXPECT_EQ(budget.value("location").toString(), "Room 4");
    EXPECT_EQ(budget.value("categories").toArray(), QJsonArray({"Work"}));
}

namespace {
// The in-memory store keeps no attachments, as some stores do not.
class AppointmentConversionFakeStoreTest : public AppointmentConversionTest {
protected:
    // skFake picks the in-memory store for every test of this fixture.
    AppointmentConversionFakeStoreTest() : AppointmentConversionTest(skFake) {}
};
}  // namespace

TEST_F(AppointmentConversionFakeStoreTest, StoreWithoutAttachmentsTakesSeriesAndSingles) {
    TTask* master = MondaySeries("Review", 3);
    const QByteArray id = Write(*master);
    TTask* back = Read(id);
    ASSERT_TRUE(back->IsMaster());
    EXPECT_EQ(back->RepeatInfo().OccurCount(), 3);
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));
    // No series any more: there are no changed occurrences to look for.
    master->SetRepeating(0);
    ASSERT_NO_THROW(Write(*master, id));
    EXPECT_EQ(OutlookProps(id, {Named(npAppIsRecurring)})[Named(npAppIsRecurring)].Int, 0);
    EXPECT_EQ(AppointmentContent(*master), OutlookContent(id));
}
