// Calendars and to-do lists against a real database: the two meanings of the
// ReadOnly column, the default calendar and list of an account, the special
// calendars, and the calendar and list chosen for synchronisation.
#include "Calendar.h"

#include "ModelTest.h"

namespace {
// Fixture whose helpers write rows straight into the database views, so a test can set up
// calendars and accounts as another program would leave them rather than as the model makes them.
class CalendarTest : public ModelTest {
protected:
    // A calendar row written as another program would, bypassing the model.
    int32_t InsertCalendar(int32_t idAccount, int readOnly, int index, const QString& name = "C") {
        const int32_t id = int32_t(NewItemId(itCalendar));
        // Both inserts run in transaction 1 and are committed together, so a calendar never
        // appears without its user-data row.
        db->StartTransaction(1);
        // ReadOnly is written exactly as passed, so a test can put in any raw column value. Color
        // is 0 and both access columns are -1.
        TSQL* sql = db->PrepareWriteSQL(
            1,
            "insert into CalendarEditView (idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,"
            "ReadAccess,WriteAccess) values(:P0,:P1,current_timestamp,:P2,0,:P3,-1,-1)");
        sql->Param(0).SetInteger(id);
        sql->Param(1).SetInteger(idAccount);
        sql->Param(2).SetUTF8String(name);
        sql->Param(3).SetInteger(readOnly);
        sql->ExecQuery();
        // The user-data row holds the calendar's position; for example, index 99 places "Later"
        // after the calendars at 0 and 1.
        sql = db->PrepareWriteSQL(
            1, "insert into CalendarUserDataView (idCalendar,CalendarIndex) values(:P0,:P1)");
        sql->Param(0).SetInteger(id);
        sql->Param(1).SetInteger(index);
        sql->ExecQuery();
        db->CommitTransaction(1);
        return id;
    }
    // Inserts a bare account named 'Other' with the given id, so a calendar can belong to an
    // account other than 1, the local one.
    void AddAccount(int32_t id) {
        db->ExecWriteSQL(1,
                         QString("insert into Accounts (idAccount,Name,LastChanged) values(%1,"
                                 "'Other',current_timestamp)")
                             .arg(id),
                         false);
    }
    // Runs a single-value query. Used to see whether a model call added rows.
    int CountRows(const QString& sql) { return db->ReadFieldAsInteger(sql); }
};
}  // namespace

// For account 1 the column is the calendar type: 0 tasks, 1 birthdays, 2 to-dos, 3 subscription,
// and -1 a read-only tasks calendar. For account 2 any nonzero value only makes the calendar
// read-only, and the type stays tasks.
TEST_F(CalendarTest, ReadOnlyColumnMeansTypeForTheLocalAccountAndFlagForOthers) {
    AddAccount(2);
    struct Case {
        int32_t Account;
        int Column;
        bool ReadOnly;
        TCalendarType Type;
    } cases[] = {
        {1, 0, false, ctTasks},        {1, 1, false, ctBirthdays}, {1, 2, false, ctToDos},
        {1, 3, false, ctSubscription}, {1, -1, true, ctTasks},     {2, 0, false, ctTasks},
        {2, 1, true, ctTasks},         {2, 2, true, ctTasks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("account %1, column %2").arg(c.Account).arg(c.Column).toStdString());
        // Each case inserts its own calendar and loads only that id, so exactly one calendar is in
        // the list.
        const int32_t id = InsertCalendar(c.Account, c.Column, 0);
        TCalendarList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        TCalendar* calendar = list.Get(0);
        EXPECT_EQ(calendar->IsReadOnly(), c.ReadOnly);
        EXPECT_EQ(calendar->CalendarType(), c.Type);
        // Stored again unchanged, the column keeps its value (account 2
        // writes the flag as 1).
        calendar->SetColor(0x123456);
        // The colour change makes Store write the row back. For example, account 1 with column 3
        // keeps 3, and account 2 with column 2 comes back as 1.
        calendar->Store(false);
        EXPECT_EQ(ReadInt("select ReadOnly from Calendars where idCalendar=:P0", id),
                  c.Account == 1 ? c.Column : (c.ReadOnly ? 1 : 0));
    }
}

TEST_F(CalendarTest, NewCalendarRoundTripsWithItsUserData) {
    int32_t id;
    {
        TCalendarList list(db.get());
        // AddNew hands out an id of the calendar item type and numbers the default name "Calendar
        // 1".
        TCalendar* calendar = list.AddNew();
        id = calendar->idCalendar();
        EXPECT_EQ(ItemTypeOfId(id), itCalendar);
        EXPECT_EQ(calendar->Name(), "Calendar 1");
        calendar->SetReadOnly(true);
        calendar->SetReminderMinutesBefore(15);
        calendar->SetDisableReminders(true);
        list.Store(false);
        EXPECT_FALSE(calendar->Modified());
        EXPECT_FALSE(calendar->UserDataModified());
    }
    // A read-only calendar of the local account is stored as -1, the same value the first test
    // reads back as read-only tasks.
    EXPECT_EQ(ReadInt("select ReadOnly from Calendars where idCalendar=:P0", id), -1);
    TCalendarList list(db.get());
    list.LoadAccount(1);
    TCalendar* calendar = list.FindCalendar(int64_t(id));
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->IsReadOnly());
    EXPECT_EQ(calendar->CalendarType(), ctTasks);
    // A new calendar comes back selected and without a colour of its own.
    EXPECT_TRUE(calendar->Selected());
    EXPECT_EQ(calendar->ReminderMinutesBefore(), 15);
    EXPECT_TRUE(calendar->DisableReminders());
    EXPECT_EQ(calendar->Color(), kNoTreeColor);
    // "No reminder" is NULL in the database and -1 again when read.
    calendar->SetReminderMinutesBefore(-1);
    calendar->Store(false);
    EXPECT_EQ(ReadInt("select count(*) from CalendarUserData where idCalendar=:P0 and Reminder "
                      "is null",
                      id),
              1);
    // A second new calendar takes the next number and comes after the last.
    TCalendar* next = list.AddNew();
    EXPECT_EQ(next->Name(), "Calendar 2");
    // The second calendar's index is the previous one plus 1.
    EXPECT_EQ(next->Index(), calendar->Index() + 1);
}

TEST_F(CalendarTest, DefaultCalendarSkipsReadOnlyAndSpecialOnesAndIsMadeWhenMissing) {
    // Neither of these two may become the default: one is read-only (-1) and one is the birthdays
    // calendar (1, no name). DefaultCalendar must therefore create a calendar.
    InsertCalendar(1, -1, 0, "Locked");
    InsertCalendar(1, 1, 1, "");
    const int before = CountRows("select count(*) from Calendars");
    // Starts at 0, so reading -1 afterwards shows that DefaultCalendar wrote its access value
    // here.
    int64_t access = 0;
    const int32_t made = DefaultCalendar(*db, 1, &access);
    EXPECT_EQ(CountRows("select count(*) from Calendars"), before + 1);
    TCalendarList list(db.get());
    list.Load(QString::number(made));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->Name(), "Calendar 1");
    EXPECT_EQ(access, -1);
    // Once there, it is found again, also ahead of a later plain calendar.
    InsertCalendar(1, 0, 99, "Later");
    // Without the pointer the same id comes back and no row is added. The count is before + 2: the
    // made calendar plus "Later".
    EXPECT_EQ(DefaultCalendar(*db, 1), made);
    EXPECT_EQ(CountRows("select count(*) from Calendars"), before + 2);
    // The birthdays calendar has no stored name; it shows the language's.
    list.LoadAccount(1);
    EXPECT_NE(list.FindCalendar(QString("Birthdays")), nullptr);
}

TEST_F(CalendarTest, SpecialCalendarsAreMadeOnceAlsoInsideATransaction) {
    db->StartTransaction(1);
    // Inside one open transaction, the second call finds the row the first call made instead of
    // adding another.
    const int32_t birthdays = BirthdaysCalendar(*db);
    EXPECT_EQ(BirthdaysCalendar(*db), birthdays);
    const int32_t todos = ToDoCalendar(*db);
    EXPECT_EQ(ToDoCalendar(*db), todos);
    db->CommitTransaction(1);
    EXPECT_NE(birthdays, todos);
    EXPECT_EQ(BirthdaysCalendar(*db), birthdays);
    // Birthdays is stored as ReadOnly 1 and to-dos as 2, with the to-do calendar at index 99.
    // Exactly two rows carry those values.
    EXPECT_EQ(ReadInt("select ReadOnly from Calendars where idCalendar=:P0", birthdays), 1);
    EXPECT_EQ(ReadInt("select ReadOnly from Calendars where idCalendar=:P0", todos), 2);
    EXPECT_EQ(ReadInt("select CalendarIndex from CalendarUserData where idCalendar=:P0", todos),
              99);
    EXPECT_EQ(CountRows("select count(*) from Calendars where ReadOnly in (1,2)"), 2);
    // Never the default for appointments.
    EXPECT_NE(DefaultCalendar(*db, 1), birthdays);
}

TEST_F(CalendarTest, SynchronisedContainersKeepAnExistingChoiceAndWriteBackANewOne) {
    const int32_t other = InsertCalendar(1, 0, 5, "Chosen");
    // A choice that names an existing calendar is kept unchanged.
    Params.idCalendar = other;
    EXPECT_EQ(SyncCalendar(*db), other);
    EXPECT_EQ(Params.idCalendar, other);

    // 0, a fresh id that was never stored, and 12345 all name no calendar. Each time SyncCalendar
    // falls back to account 1's default and writes it into Params.
    for (int32_t gone : {0, int32_t(NewItemId(itCalendar)), 12345}) {
        SCOPED_TRACE(gone);
        Params.idCalendar = gone;
        const int32_t picked = SyncCalendar(*db);
        EXPECT_EQ(Params.idCalendar, picked);
        EXPECT_EQ(picked, DefaultCalendar(*db, 1));
    }

    // With no list chosen, SyncToDoList picks a to-do list and writes it back. Later calls and
    // DefaultToDoList return the same id.
    Params.idList = 0;
    const int32_t list = SyncToDoList(*db);
    EXPECT_NE(list, 0);
    EXPECT_EQ(Params.idList, list);
    EXPECT_EQ(ItemTypeOfId(list), itToDoList);
    EXPECT_EQ(SyncToDoList(*db), list);
    EXPECT_EQ(DefaultToDoList(*db, 1), list);
    // Clears both choices, so the ids chosen here are not left behind in Params.
    Params.idCalendar = Params.idList = 0;
}
