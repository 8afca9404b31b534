// The rule's row in a real PIM database: store, load and delete through the
// rule object, with the schema's triggers running.
#include "Errors.h"
#include "ModelTest.h"
#include "Note.h"
#include "RepeatTestOwner.h"

namespace {

TDateTime D(int y, int m, int d) {
    return EncodeDate(y, m, d);
}

// Each test gets a note list on the fixture's database and a repeat owner built on that list;
// teardown releases the owner before the list it was built from, then the database.
class RepeatInfoStoreTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        list = std::make_unique<TNoteList>(db.get());
        owner = std::make_unique<TTestRepeatOwner>(list.get());
    }
    void TearDown() override {
        owner.reset();
        list.reset();
        ModelTest::TearDown();
    }

    void Exec(const QString& sql) { db->ExecWriteSQL(1, sql, false); }
    // The stored row, its columns blank-separated; empty without a row.
    std::string Row(int64_t id) {
        // Twelve columns of the owner's row. StartDate (column 0) and EndDate (column 4, i == 4 in
        // the loop) print as yyyy-mm-dd and the rest as integers, so the first case reads
        // "2024-01-04 1 0 5 2024-02-01 2 4 9 1 4 1 0".
        TSQL* sql = db->PrepareReadSQL(
            "select StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,"
            "WeekNumber,NWeekDay,NMonth,Regenerate from RepeatInfo where idTask=:P0");
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        if (sql->Eof()) return {};
        QStringList columns{FormatDate("yyyy-mm-dd", sql->Field(0).AsDateTime())};
        for (int i = 1; i < 12; ++i)
            columns << (i == 4 ? FormatDate("yyyy-mm-dd", sql->Field(i).AsDateTime())
                               : QString::number(sql->Field(i).AsInteger()));
        return columns.join(' ').toStdString();
    }
    // Counts the whole table, not one owner's rows.
    int64_t Rows() { return db->ReadFieldAsInt64("select count(*) from RepeatInfo"); }

    std::unique_ptr<TNoteList> list;
    std::unique_ptr<TTestRepeatOwner> owner;
};

TEST_F(RepeatInfoStoreTest, StoreAndLoadKeepEveryColumn) {
    struct Case {
        const char* name;
        std::function<void(TRepeatInfo&)> build;
        std::string row;
    };
    const Case cases[] = {
        {"every 2 weeks on Monday and Thursday, 5 dates",
         [](TRepeatInfo& r) {
             // The details left unset come from the Thursday start: day 4, week number 1, weekday
             // 4, month 1. The mask is stored as 9, and the end is the fifth date, 2024-02-01.
             r.SetStartDate(D(2024, 1, 4));
             r.SetRepeatType(rtWeekly);
             r.SetNumber(2);
             r.SetWeekMask(1 | 8);
             r.SetOccurCount(5);
         },
         "2024-01-04 1 0 5 2024-02-01 2 4 9 1 4 1 0"},
        {"third Saturday of September every 2 years up to a date",
         [](TRepeatInfo& r) {
             // The start moves to the first date, 21 September 2024, the third Saturday. The count
             // becomes the 4 dates from 2024 to 2030, while day 2 and mask 16 stay from Friday 2
             // February, the day the start was set.
             r.SetStartDate(D(2024, 2, 2));
             r.SetRepeatType(rtYearly2);
             r.SetNumber(2);
             r.SetWeekNumber(3);
             r.SetWeekDay(6);
             r.SetMonth(9);
             r.SetEndDate(D(2031, 1, 1));
         },
         "2024-09-21 5 1 4 2031-01-01 2 2 16 3 6 9 0"},
        {"a to-do regenerating 3 months after completion, no end",
         [](TRepeatInfo& r) {
             r.SetStartDate(D(2024, 3, 31));
             r.SetRepeatType(rtMonthly1);
             r.SetRegenerate(3);
             r.SetRepeatEndType(retNoEnd);
         },
         ""},  // its end and count depend on today
        {"values out of range are stored as they are",
         [](TRepeatInfo& r) {
             // An unknown type yields the start alone, so count 1 and end = start are stored.
             // Every other value reaches the row unclamped, 0x1FF as 511.
             r.SetStartDate(D(2024, 1, 1));
             r.SetRepeatType(TRepeatType(9));
             r.SetNumber(300);
             r.SetWeekMask(0x1FF);
             r.SetWeekNumber(0);
             r.SetWeekDay(8);
             r.SetDay(45);
             r.SetMonth(13);
             r.SetRepeatEndType(TRepeatEndType(7));
         },
         "2024-01-01 9 7 1 2024-01-01 300 45 511 0 8 13 0"},
    };
    // All cases share one owner, so each Store rewrites the same row instead of adding one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRepeatInfo rule(owner.get());
        c.build(rule);
        rule.Store(false);
        // The to-do case has no fixed row, since its end and count depend on today; only its round
        // trip is checked.
        if (!c.row.empty()) {
            EXPECT_EQ(Row(owner->idItem()), c.row);
        }

        // A fresh rule for the same owner reads the row back, so each getter, the computed dates
        // included, must match what was stored.
        TRepeatInfo loaded(owner.get());
        loaded.Load();
        EXPECT_EQ(loaded.StartDate(), rule.StartDate());
        EXPECT_EQ(loaded.RepeatType(), rule.RepeatType());
        EXPECT_EQ(loaded.RepeatEndType(), rule.RepeatEndType());
        EXPECT_EQ(loaded.OccurCount(), rule.OccurCount());
        EXPECT_EQ(loaded.EndDate(), rule.EndDate());
        EXPECT_EQ(loaded.Number(), rule.Number());
        EXPECT_EQ(loaded.Day(), rule.Day());
        EXPECT_EQ(loaded.WeekMask(), rule.WeekMask());
        EXPECT_EQ(loaded.WeekNumber(), rule.WeekNumber());
        EXPECT_EQ(loaded.WeekDay(), rule.WeekDay());
        EXPECT_EQ(loaded.Month(), rule.Month());
        EXPECT_EQ(loaded.Regenerate(), rule.Regenerate());
        EXPECT_EQ(loaded.Dates(), rule.Dates());
        EXPECT_EQ(Rows(), 1);  // one row per owner: the next case updates it
    }
}

TEST_F(RepeatInfoStoreTest, StartComesFromTheOwnersTimes) {
    struct Case {
        const char* name;
        TDateTime start, end;
        QString startDate;
    };
    const Case cases[] = {
        // A Wednesday start of a Monday-and-Friday rule: the Friday after.
        {"the start time", D(2024, 5, 8) + 0.6, D(2024, 5, 20), "2024-05-10"},
        {"the end time when there is no start", 0, D(2024, 5, 13) + 0.5, "2024-05-13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule gets no start of its own; Store takes it from the owner. 8 May 2024 at 0.6 of a
        // day is a Wednesday, so the Monday-and-Friday rule starts on Friday the 10th. With Start
        // 0, End on Monday the 13th is itself a Monday date.
        owner->Start = c.start;
        owner->End = c.end;
        TRepeatInfo rule(owner.get());
        rule.SetRepeatType(rtWeekly);
        rule.SetNumber(2);
        rule.SetWeekMask(1 | 16);
        rule.SetOccurCount(3);
        rule.Store(false);
        // The details set before stay: only the start is taken.
        const QString row = QString::fromStdString(Row(owner->idItem()));
        // Column 0 of the row is StartDate and column 5 is Number.
        EXPECT_EQ(row.section(' ', 0, 0), c.startDate);
        EXPECT_EQ(row.section(' ', 5, 5), "2");
        EXPECT_EQ(rule.WeekMask(), 1 | 16);
        EXPECT_EQ(FormatDate("yyyy-mm-dd", rule.StartDate()), c.startDate);
        EXPECT_EQ(rule.Count(), 3);
    }
}

TEST_F(RepeatInfoStoreTest, LoadWithoutRowOrWithEmptyColumns) {
    TRepeatInfo rule(owner.get());
    rule.SetStartDate(D(2024, 1, 1));
    // With no row stored, Load clears the start set just before, leaving 0.
    rule.Load();
    EXPECT_EQ(rule.StartDate(), 0);

    // A row another program wrote with most columns empty: interval 1, no
    // dates for a count of 0, nothing raised.
    Exec(QString("insert into RepeatInfo (idTask,StartDate) values(%1,'2024-01-01')")
             .arg(owner->idItem()));
    rule.Load();
    EXPECT_EQ(rule.StartDate(), D(2024, 1, 1));
    EXPECT_EQ(rule.Number(), 1);
    EXPECT_EQ(rule.RepeatType(), rtDaily);
    EXPECT_EQ(rule.RepeatEndType(), retOccurrence);
    EXPECT_EQ(rule.Count(), 0);
}

// The first pass deletes the row stored above; the second finds none. Both clear the start, but
// only the first moves the owner's change stamp past the year 2000.
TEST_F(RepeatInfoStoreTest, DeleteDropsTheRowAndStampsTheOwnerOnlyWhenThereWasOne) {
    TRepeatInfo rule(owner.get());
    rule.SetStartDate(D(2024, 1, 1));
    rule.Store(false);
    const TDateTime old = D(2000, 1, 1);
    for (bool hadRow : {true, false}) {
        SCOPED_TRACE(hadRow);
        rule.SetStartDate(D(2024, 1, 1));
        owner->SetLastChanged(old);
        rule.Delete(false);
        EXPECT_EQ(Rows(), 0);
        EXPECT_EQ(rule.StartDate(), 0);
        EXPECT_EQ(owner->LastChanged() > old, hadRow);
    }
}

TEST_F(RepeatInfoStoreTest, WritesJoinTheCallersTransaction) {
    TRepeatInfo rule(owner.get());
    rule.SetStartDate(D(2024, 1, 1));
    db->StartTransaction(1);
    rule.Store(true);
    db->RollbackTransaction(1);
    EXPECT_EQ(Rows(), 0);

    rule.SetStartDate(D(2024, 1, 1));
    rule.Store(false);
    db->StartTransaction(1);
    rule.Delete(true);
    db->RollbackTransaction(1);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(RepeatInfoStoreTest, DatabaseErrorLeavesTheStoredRow) {
    TRepeatInfo rule(owner.get());
    rule.SetStartDate(D(2024, 1, 1));
    rule.SetOccurCount(7);
    rule.Store(false);
    const std::string stored = Row(owner->idItem());
    // More than the column holds: the database refuses, and says why.
    rule.SetOccurCount(40000);
    try {
        rule.Store(false);
        ADD_FAILURE() << "stored a count the column cannot hold";
    } catch (const EOrvaError& e) {
        EXPECT_TRUE(e.Message().contains("overflow", Qt::CaseInsensitive))
            << e.Message().toStdString();
    }
    EXPECT_EQ(Row(owner->idItem()), stored);

    // A rule of no item has no row to read or write.
    TRepeatInfo free(nullptr, nullptr);
    EXPECT_THROW(free.Store(false), EOrvaError);
    EXPECT_THROW(free.Load(), EOrvaError);
}

TEST_F(RepeatInfoStoreTest, TriggersDropTheRuleWithItsItemButNotWithTheTrash) {
    // Calendar 10 and to-do list 20 exist first for the inserted items to refer to.
    Exec(
        "insert into CalendarEditView (idCalendar,idAccount,ReadAccess,WriteAccess,Name) "
        "values(10,1,-1,-1,'C')");
    Exec(
        "insert into ToDoListEditView (idToDoList,idAccount,ReadAccess,WriteAccess,Name) "
        "values(20,1,-1,-1,'L')");
    struct Case {
        const char* name;
        const char* insert;
        const char* trash;
        const char* remove;
    };
    const Case cases[] = {
        {"appointment series",
         "insert into TaskEditView (idTask,idParent,Calendar,ReadAccess,WriteAccess,Repeating) "
         "values(%1,%1,10,-1,-1,1)",
         "update TaskEditView set Status=1 where idTask=%1",
         "delete from TaskEditView where idTask=%1"},
        {"to-do",
         "insert into ToDoEditView (idToDo,idParent,idList,ReadAccess,WriteAccess,Title) "
         "values(%1,0,20,-1,-1,'d')",
         "update ToDoEditView set Status=1 where idToDo=%1",
         "delete from ToDoEditView where idToDo=%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestRepeatOwner item(list.get());
        const QString id = QString::number(item.idItem());
        Exec(QString(c.insert).arg(id));
        TRepeatInfo rule(&item);
        rule.SetStartDate(D(2024, 1, 1));
        rule.Store(false);
        // Status 1 moves the item to the trash; the rule row must survive that and disappear only
        // when the item row itself is deleted.
        Exec(QString(c.trash).arg(id));
        EXPECT_EQ(Rows(), 1);
        Exec(QString(c.remove).arg(id));
        EXPECT_EQ(Rows(), 0);
    }
}

}  // namespace
