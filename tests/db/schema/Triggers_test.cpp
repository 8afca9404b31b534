// What the database itself enforces, seen by several users at once: who sees
// which rows, who may change them, the current user and editor, trees and
// containers, cascades, history and the per-user rows.
//
// Users: the administrator SYSDBA (user 1, full access), ALICE (group bit 2)
// and BOB (group bit 4), all attached to one file through the embedded engine.
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "DB.h"
#include "Database.h"
#include "TestDatabase.h"

namespace {

// Ids by kind, so that a reminder's owner is never ambiguous.
// Calendar 10 and list 20 and tree 30 are public; 11, 21, 31 are BOB's only.
class Triggers : public ::testing::Test {
protected:
    void SetUp() override {
        alice = base.AddUser("ALICE", 2, 2, 2);
        bob = base.AddUser("BOB", 4, 4, 4);
        admin = base.Attach("SYSDBA");
        a = base.Attach("ALICE");
        b = base.Attach("BOB");
        Exec(*admin,
             "insert into CalendarEditView (idCalendar,idAccount,ReadAccess,WriteAccess,Name) "
             "values(10,1,-1,-1,'C')");
        Exec(*admin,
             "insert into ToDoListEditView (idToDoList,idAccount,ReadAccess,WriteAccess,Name) "
             "values(20,1,-1,-1,'L')");
        Exec(*admin,
             "insert into NoteTreeEditView (idNoteTree,idAccount,ReadAccess,WriteAccess,Name) "
             "values(30,1,-1,-1,'T')");
        Exec(*b,
             "insert into CalendarEditView (idCalendar,idAccount,ReadAccess,WriteAccess,Name) "
             "values(11,1,4,4,'B')");
        Exec(*b,
             "insert into ToDoListEditView (idToDoList,idAccount,ReadAccess,WriteAccess,Name) "
             "values(21,1,4,4,'B')");
        Exec(*b,
             "insert into NoteTreeEditView (idNoteTree,idAccount,ReadAccess,WriteAccess,Name) "
             "values(31,1,4,4,'B')");
    }

    static void Exec(TDB& db, const QString& sql) { db.ExecWriteSQL(1, sql, false); }
    static int64_t Int(TDB& db, const QString& sql) { return db.ReadFieldAsInt64(sql); }
    // The ids a query returns, in order, joined with ",".
    static QString Ids(TDB& db, const QString& sql) {
        QStringList ids;
        TSQL* q = db.ExecReadSQL(sql);
        for (; !q->Eof(); q->Next())
            ids << (q->Field(0).IsNull() ? "null" : q->Field(0).AsString());
        q->Close();
        return ids.join(',');
    }
    // The statement fails with the named exception and its message; its
    // transaction is rolled back.
    static void ExpectRefused(TDB& db, const QString& sql, const char* name, const char* message) {
        try {
            db.ExecWriteSQL(1, sql, false);
            ADD_FAILURE() << "not refused: " << sql.toStdString();
        } catch (const EOrvaError& e) {
            EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(message)) << e.Message().toStdString();
        }
        db.RollbackTransaction(1);
    }
    static void ExpectNoRights(TDB& db, const QString& sql) {
        ExpectRefused(db, sql, "NORIGHTS", "No rights to perform operation");
    }

    void Task(TDB& db, int id, int64_t read, int64_t write, int status = 0, int calendar = 10) {
        Exec(
            db,
            QString("insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess,Status,Title,"
                    "StartTime,EndTime) values(%1,%2,%3,%4,%5,'t%1','2024-01-01 10:00','2024-01-01 "
                    "11:00')")
                .arg(id)
                .arg(calendar)
                .arg(read)
                .arg(write)
                .arg(status));
    }
    void ToDo(TDB& db, int id, int parent, int list, int64_t read = -1, int64_t write = -1) {
        Exec(db,
             QString(
                 "insert into ToDoEditView (idToDo,idParent,idList,ReadAccess,WriteAccess,Title) "
                 "values(%1,%2,%3,%4,%5,'d%1')")
                 .arg(id)
                 .arg(parent)
                 .arg(list)
                 .arg(read)
                 .arg(write));
    }
    void Note(TDB& db, int id, int parent, int tree, int64_t read = -1, int64_t write = -1) {
        Exec(db, QString("insert into NoteEditView "
                         "(idNote,idParent,idNoteTree,ReadAccess,WriteAccess,Title) "
                         "values(%1,%2,%3,%4,%5,'n%1')")
                     .arg(id)
                     .arg(parent)
                     .arg(tree)
                     .arg(read)
                     .arg(write));
    }
    void Tab(TDB& db, int id, int note, int64_t read = -1, int64_t write = -1) {
        Exec(db,
             QString(
                 "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess,Name,Text) "
                 "values(%1,%2,%3,%4,'tab%1','text%1')")
                 .arg(id)
                 .arg(note)
                 .arg(read)
                 .arg(write));
    }

    TTestDatabase base;
    int alice = 0, bob = 0;
    std::unique_ptr<TDB> admin, a, b;
};

TEST_F(Triggers, EditViewsShowPublicGroupPrivateAndOwnTrash) {
    Task(*a, 101, -1, -1);     // public
    Task(*a, 102, 0, 0);       // ALICE's private row
    Task(*a, 103, 2, 2);       // ALICE's group
    Task(*b, 104, 4, 4);       // BOB's group
    Task(*a, 105, -1, -1, 1);  // in ALICE's trash
    Task(*b, 106, 6, 6);       // both groups
    const char* query = "select idTask from TaskEditView order by idTask";
    EXPECT_EQ(Ids(*a, query), "101,102,103,105,106");
    EXPECT_EQ(Ids(*b, query), "101,104,106");
    EXPECT_EQ(Ids(*admin, query), "101,102,103,104,105,106");  // full access
    // BOB's change makes him the editor of 101: now the trashed row is his.
    Exec(*b, "update TaskEditView set Status=1 where idTask=101");
    EXPECT_EQ(Ids(*a, query), "102,103,105,106");
    EXPECT_EQ(Ids(*b, query), "101,104,106");
    EXPECT_EQ(Ids(*a, "select idItem from TrashView"), "105");
    EXPECT_EQ(Ids(*b, "select idItem from TrashView"), "101");

    // Containers have no trash and are seen by their masks alone.
    const char* calendars = "select idCalendar from CalendarEditView order by idCalendar";
    EXPECT_EQ(Ids(*a, calendars), "10");
    EXPECT_EQ(Ids(*b, calendars), "10,11");
    EXPECT_EQ(Ids(*admin, calendars), "10,11");
}

TEST_F(Triggers, NoRightsRefusesWithoutEffect) {
    Task(*b, 101, -1, 4);  // everybody reads, only BOB's group writes
    ExpectNoRights(*a, "update TaskEditView set Title='x' where idTask=101");
    ExpectNoRights(*a, "delete from TaskEditView where idTask=101");
    EXPECT_EQ(
        Int(*admin,
            QString("select count(*) from Tasks where idTask=101 and Title='t101' and idEditor=%1")
                .arg(bob)),
        1);
    // Read-only for everybody (write mask 0) except its editor and full access.
    Task(*b, 102, -1, 0);
    ExpectNoRights(*a, "update TaskEditView set Title='x' where idTask=102");
    EXPECT_NO_THROW(Exec(*admin, "update TaskEditView set Title='admin' where idTask=102"));
}

TEST_F(Triggers, LastEditorMayChangeAgain) {
    // ALICE stores a row that only BOB's group may change: as its editor she
    // may still change it, until BOB changes it after her.
    Task(*a, 101, -1, 4);
    EXPECT_EQ(Int(*admin, "select idEditor from Tasks where idTask=101"), alice);
    EXPECT_EQ(Int(*admin, "select idCreator from Tasks where idTask=101"), alice);
    EXPECT_NO_THROW(Exec(*a, "update TaskEditView set Title='a' where idTask=101"));
    EXPECT_NO_THROW(Exec(*b, "update TaskEditView set Title='b' where idTask=101"));
    EXPECT_EQ(Int(*admin, "select idEditor from Tasks where idTask=101"), bob);
    EXPECT_EQ(Int(*admin, "select idCreator from Tasks where idTask=101"), alice);
    ExpectNoRights(*a, "update TaskEditView set Title='c' where idTask=101");

    // A user whose write mask is 0 may change nothing, not even his own rows.
    const int carol = base.AddUser("CAROL", 8, 8, 0);
    auto c = base.Attach("CAROL");
    Task(*c, 102, -1, -1);
    EXPECT_EQ(Int(*admin, "select idEditor from Tasks where idTask=102"), carol);
    ExpectNoRights(*c, "update TaskEditView set Title='x' where idTask=102");
    // The administrator has full access.
    EXPECT_NO_THROW(Exec(*admin, "update TaskEditView set Title='x' where idTask=102"));
    EXPECT_EQ(Int(*admin, "select idEditor from Tasks where idTask=102"), 1);
}

TEST_F(Triggers, MissingOrHiddenContainersRefuseInserts) {
    const struct {
        const char* sql;
        const char* name;
        const char* message;
    } cases[] = {
        {"insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess) values(101,11,-1,-1)",
         "NOCALENDAR", "Calendar not exists"},
        {"insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess) values(101,99,-1,-1)",
         "NOCALENDAR", "Calendar not exists"},
        {"insert into ToDoEditView (idToDo,idList,ReadAccess,WriteAccess) values(201,21,-1,-1)",
         "NOTODOLIST", "ToDoList not exists"},
        {"insert into NoteEditView (idNote,idNoteTree,ReadAccess,WriteAccess) values(301,31,-1,-1)",
         "NONOTETREE", "NoteTree not exists"},
        {"insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess) "
         "values(401,399,-1,-1)",
         "NONOTE", "Note not exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ExpectRefused(*a, c.sql, c.name, c.message);
    }
    // BOB sees his containers; a to-do or note in the trash needs no list or tree.
    EXPECT_NO_THROW(Exec(
        *b,
        "insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess) values(101,11,-1,-1)"));
    EXPECT_NO_THROW(Exec(*a,
                         "insert into ToDoEditView (idToDo,idList,ReadAccess,WriteAccess,Status) "
                         "values(202,21,-1,-1,1)"));
    // A tab moved to a note ALICE cannot see.
    Note(*b, 302, 0, 31, 4, 4);
    Note(*a, 303, 0, 30);
    Tab(*a, 401, 303);
    ExpectRefused(*a, "update NoteTabEditView set idNote=302 where idNoteTab=401", "NONOTE",
                  "Note not exists");
    // A tab added to a note whose writers ALICE does not belong to.
    Note(*b, 304, 0, 30, -1, 4);
    ExpectNoRights(*a,
                   "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess) "
                   "values(402,304,-1,-1)");
}

TEST_F(Triggers, ToDoParentDecidesTheList) {
    Exec(*admin,
         "insert into ToDoListEditView (idToDoList,idAccount,ReadAccess,WriteAccess) "
         "values(22,1,-1,-1)");
    ToDo(*a, 201, 0, 20);
    // Inserted under a parent in another list: stored in the parent's list.
    ToDo(*a, 202, 201, 22);
    EXPECT_EQ(Ids(*admin, "select idParent||':'||idList from ToDos where idToDo=202"), "201:20");
    // Under a parent ALICE cannot see: stored at the root of its own list.
    ToDo(*b, 203, 0, 21, 4, 4);
    ToDo(*a, 204, 203, 22);
    EXPECT_EQ(Ids(*admin, "select idParent||':'||idList from ToDos where idToDo=204"), "0:22");
    // Under itself: a root.
    ToDo(*a, 205, 205, 22);
    EXPECT_EQ(Int(*admin, "select idParent from ToDos where idToDo=205"), 0);
    // Moving a parent to another list takes its whole subtree along.
    ToDo(*a, 206, 202, 20);
    Exec(*a, "update ToDoEditView set idList=22 where idToDo=201");
    EXPECT_EQ(Ids(*admin, "select idList from ToDos where idToDo in(201,202,206) order by idToDo"),
              "22,22,22");
    // Moving below its own grandchild: a root of its list.
    Exec(*a, "update ToDoEditView set idParent=206 where idToDo=201");
    EXPECT_EQ(Int(*admin, "select idParent from ToDos where idToDo=201"), 0);
}

TEST_F(Triggers, NoteMovedBelowItsDescendantBecomesRoot) {
    Note(*a, 301, 0, 30);
    Note(*a, 302, 301, 30);
    Note(*a, 303, 302, 30);
    Exec(*a, "update NoteEditView set idParent=303 where idNote=301");
    EXPECT_EQ(Int(*admin, "select idParent from Notes where idNote=301"), 0);
    EXPECT_EQ(Ids(*admin, "select idNoteTree from Notes order by idNote"), "30,30,30");
    // Moving a subtree needs the right to change every note and tab in it.
    Note(*a, 304, 0, 30);
    Tab(*b, 401, 303, -1, 4);
    ExpectNoRights(*a, "update NoteEditView set idParent=304 where idNote=302");
    EXPECT_EQ(Int(*admin, "select idParent from Notes where idNote=302"), 301);
    // Into another tree: the children follow.
    Exec(*admin,
         "insert into NoteTreeEditView (idNoteTree,idAccount,ReadAccess,WriteAccess) "
         "values(32,1,-1,-1)");
    Exec(*admin, "update NoteEditView set idNoteTree=32 where idNote=301");
    EXPECT_EQ(
        Ids(*admin, "select idNoteTree from Notes where idNote in(301,302,303) order by idNote"),
        "32,32,32");
}

TEST_F(Triggers, AccessWidensUpAndNarrowsDown) {
    Exec(*admin, "update ToDoListEditView set ReadAccess=0,WriteAccess=0 where idToDoList=20");
    ToDo(*admin, 201, 0, 20, 4, 4);
    // The root row widens its list; a child widens its parent.
    EXPECT_EQ(Int(*admin, "select ReadAccess from ToDoLists where idToDoList=20"), 4);
    ToDo(*admin, 202, 201, 20, 2, 2);
    EXPECT_EQ(Int(*admin, "select ReadAccess from ToDos where idToDo=201"), 6);
    EXPECT_EQ(Ids(*a, "select idToDo from ToDoEditView order by idToDo"), "201,202");
    // Narrowing the parent narrows its children.
    Exec(*admin, "update ToDoEditView set ReadAccess=4 where idToDo=201");
    EXPECT_EQ(Int(*admin, "select ReadAccess from ToDos where idToDo=202"), 0);
    // Narrowing the list narrows both masks of its items.
    Exec(*admin, "update ToDoListEditView set ReadAccess=-1,WriteAccess=-1 where idToDoList=20");
    ToDo(*admin, 203, 0, 20, -1, -1);
    Exec(*admin, "update ToDoListEditView set ReadAccess=2,WriteAccess=2 where idToDoList=20");
    EXPECT_EQ(Ids(*admin, "select ReadAccess||'/'||WriteAccess from ToDos where idToDo=203"),
              "2/2");
    // A note's masks go to its tabs; a tab made readable widens its note.
    Note(*admin, 301, 0, 30, 2, 2);
    Tab(*admin, 401, 301, 2, 2);
    Exec(*admin, "update NoteEditView set ReadAccess=6,WriteAccess=4 where idNote=301");
    EXPECT_EQ(Ids(*admin, "select ReadAccess||'/'||WriteAccess from NoteTabs where idNoteTab=401"),
              "6/4");
    Exec(*admin, "update NoteTabEditView set ReadAccess=9 where idNoteTab=401");
    EXPECT_EQ(Int(*admin, "select ReadAccess from Notes where idNote=301"), 15);
    // An appointment widens its calendar.
    Exec(*admin, "update CalendarEditView set ReadAccess=0,WriteAccess=0 where idCalendar=10");
    Task(*admin, 101, 2, 2);
    EXPECT_EQ(Int(*admin, "select ReadAccess from Calendars where idCalendar=10"), 2);
    Exec(*admin, "update TaskEditView set ReadAccess=6,WriteAccess=4 where idTask=101");
    EXPECT_EQ(Ids(*admin, "select ReadAccess||'/'||WriteAccess from Calendars where idCalendar=10"),
              "6/4");
}

TEST_F(Triggers, MakingParentPrivateTrashesOtherEditorsPrivateChildren) {
    ToDo(*admin, 201, 0, 20);
    ToDo(*a, 202, 201, 20, 0, 0);      // ALICE's private child
    ToDo(*admin, 203, 201, 20, 0, 0);  // the administrator's own private child
    ToDo(*admin, 204, 201, 20);
    Exec(*admin, "update ToDoEditView set ReadAccess=0 where idToDo=201");
    // ALICE's private child goes to the trash at the root and stays hers.
    EXPECT_EQ(
        Ids(*admin, "select Status||':'||idParent||':'||idEditor from ToDos where idToDo=202"),
        QString("1:0:%1").arg(alice));
    EXPECT_EQ(Ids(*a, "select idItem from TrashView"), "202");
    EXPECT_EQ(
        Ids(*admin,
            "select Status||':'||idParent from ToDos where idToDo in(203,204) order by idToDo"),
        "0:201,0:201");
    // Deleting the parent deletes the remaining children.
    Exec(*admin, "delete from ToDoEditView where idToDo=201");
    EXPECT_EQ(Ids(*admin, "select idToDo from ToDos"), "202");
}

TEST_F(Triggers, CompletionRemovesReminders) {
    Task(*a, 101, -1, -1);
    ToDo(*a, 201, 0, 20);
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,idReminder) values(101,'2024-01-01 "
         "09:00',901)");
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,idReminder) values(101,'2024-01-01 "
         "09:30',902)");
    Exec(*a, "update TaskEditView set Completion=50 where idTask=101");
    EXPECT_EQ(Int(*admin, "select count(*) from Reminders where idTask=101"), 2);
    Exec(*a, "update TaskEditView set Completion=100 where idTask=101");
    EXPECT_EQ(Int(*admin, "select count(*) from Reminders where idTask=101"), 0);
    // Deleting an item deletes its reminders and attachments.
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,idReminder) values(201,'2024-01-01 "
         "09:00',903)");
    Exec(*a,
         "insert into AttachmentEditView (idAttachment,idParent,FileName) values(801,201,'a.txt')");
    Exec(*a, "delete from ToDoEditView where idToDo=201");
    EXPECT_EQ(Int(*admin, "select count(*) from Reminders"), 0);
    EXPECT_EQ(Int(*admin, "select count(*) from Attachments"), 0);
}

TEST_F(Triggers, DeletingContainers) {
    Task(*a, 101, -1, -1);
    Task(*a, 102, -1, -1, 1);  // already in the trash
    ToDo(*a, 201, 0, 20);
    ToDo(*a, 202, 201, 20);
    Exec(*a,
         "insert into ToDoEditView (idToDo,idList,ReadAccess,WriteAccess,Status) "
         "values(203,20,-1,-1,1)");
    Note(*a, 301, 0, 30);
    Tab(*a, 401, 301);
    Exec(*a,
         "insert into NoteEditView (idNote,idNoteTree,ReadAccess,WriteAccess,Status) "
         "values(302,30,-1,-1,1)");

    Exec(*a, "delete from CalendarEditView where idCalendar=10");
    EXPECT_EQ(Ids(*admin, "select idTask||':'||Status from Tasks order by idTask"), "101:1,102:1");
    Exec(*a, "delete from ToDoListEditView where idToDoList=20");
    EXPECT_EQ(Ids(*admin, "select idToDo from ToDos"), "203");
    Exec(*a, "delete from NoteTreeEditView where idNoteTree=30");
    EXPECT_EQ(Ids(*admin, "select idNote from Notes"), "302");
    EXPECT_EQ(Int(*admin, "select count(*) from NoteTabs"), 0);
    // Only who may change a container may delete it.
    Exec(*b,
         "insert into CalendarEditView (idCalendar,idAccount,ReadAccess,WriteAccess) "
         "values(12,1,-1,4)");
    ExpectNoRights(*a, "delete from CalendarEditView where idCalendar=12");
}

TEST_F(Triggers, ContactTrashCarriesItsGeneratedAppointments) {
    Exec(*a,
         "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess,Subject) "
         "values(501,1,-1,-1,'Ann')");
    // Yearly events of the birthday (field 15) and anniversary (field 60).
    for (int field : {15, 60})
        Exec(*a, QString("insert into TaskEditView "
                         "(idTask,Calendar,ReadAccess,WriteAccess,idContact,idField,"
                         "Category) values(%1,10,-1,-1,501,%2,8)")
                     .arg(100 + field)
                     .arg(field));
    Exec(*b, "update ContactEditView set Status=1 where idContact=501");
    EXPECT_EQ(Ids(*admin, "select Status from Tasks where idContact=501"), "1,1");
    EXPECT_EQ(Ids(*b, "select idItem from TrashView order by idItem"), "115,160,501");
    Exec(*b, "update ContactEditView set Status=0 where idContact=501");
    EXPECT_EQ(Ids(*admin, "select Status from Tasks where idContact=501"), "0,0");
    // A field that makes no events any more takes its events away.
    Exec(*admin, "update ContactFields set TaskCategory=-1 where idField=60");
    EXPECT_EQ(Ids(*admin, "select idField from Tasks"), "15");
    // Deleting a category clears it on its users.
    Exec(*admin, "delete from Categories where idCategory=8");
    EXPECT_EQ(Int(*admin, "select Category from Tasks where idTask=115"), 0);
    EXPECT_EQ(Int(*admin, "select TaskCategory from ContactFields where idField=15"), 0);
    // Deleting the contact deletes its events.
    Exec(*b, "delete from ContactEditView where idContact=501");
    EXPECT_EQ(Int(*admin, "select count(*) from Tasks"), 0);
}

TEST_F(Triggers, AppointmentUpdateOutsideWatchedColumns) {
    Task(*a, 101, -1, 2);  // BOB may not change it
    // Only unwatched columns change: no rights check, but BOB becomes the
    // editor and the old values go to the history.
    EXPECT_NO_THROW(
        Exec(*b,
             "update TaskEditView set Text2='long text',AllDay=1,Repeating=0,Calendar=11 "
             "where idTask=101"));
    EXPECT_EQ(Int(*admin, "select idEditor from Tasks where idTask=101"), bob);
    EXPECT_EQ(
        Int(*admin, QString("select count(*) from HistTasks where idTask=101 and Text2 is null and "
                            "AllDay is null and Calendar=10 and idEditor=%1")
                        .arg(bob)),
        1);
    // As its last editor BOB may now change the watched columns too.
    EXPECT_NO_THROW(Exec(*b, "update TaskEditView set Title='b' where idTask=101"));
}

TEST_F(Triggers, NoteHistoryOnceForEachTransaction) {
    Note(*a, 301, 0, 30);
    Tab(*a, 401, 301);
    Tab(*a, 402, 301);
    Tab(*a, 403, 301);
    a->StartTransaction(1);
    for (const char* sql :
         {"update NoteTabEditView set Text='x' where idNoteTab=401",
          "update NoteTabEditView set Text='y' where idNoteTab=402",
          "update NoteTabEditView set BackColor=5 where idNoteTab=403",  // not history
          "update NoteEditView set Title='renamed' where idNote=301"})
        a->ExecWriteSQL(1, sql, true);
    a->CommitTransaction(1);
    EXPECT_EQ(Int(*admin, "select count(*) from HistNotes where idNote=301"), 1);
    EXPECT_EQ(Ids(*admin,
                  "select H.IdNoteTab||':'||H.Text from HistNoteTabs H join HistNotes N "
                  "on N.idHistory=H.idNoteHistory order by H.idNoteTab"),
              "401:text401,402:text402");
    // The next transaction makes its own.
    Exec(*a, "update NoteTabEditView set Name='z' where idNoteTab=401");
    EXPECT_EQ(Int(*admin, "select count(*) from HistNotes where idNote=301"), 2);
    EXPECT_EQ(Int(*admin, "select count(*) from HistNoteTabs"), 3);
    // Deleting the note deletes its tabs and its whole history.
    Exec(*a, "delete from NoteEditView where idNote=301");
    EXPECT_EQ(Int(*admin, "select count(*) from NoteTabs"), 0);
    EXPECT_EQ(Int(*admin, "select count(*) from HistNotes"), 0);
    EXPECT_EQ(Int(*admin, "select count(*) from HistNoteTabs"), 0);
}

TEST_F(Triggers, ReminderItemTypeFromItsOwner) {
    Task(*a, 101, -1, -1);
    ToDo(*a, 201, 0, 20);
    Exec(*a,
         "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess) "
         "values(501,1,-1,-1)");
    Exec(*a,
         "insert into GroupEditView (idContact,idAccount,ReadAccess,WriteAccess) "
         "values(601,1,-1,-1)");
    Exec(*b,
         "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess) "
         "values(502,1,4,4)");
    const struct {
        int owner, given, expected;
    } cases[] = {{101, 7, 3}, {201, 7, 4}, {501, 7, 0}, {601, 7, 1}, {502, 7, 7}, {999, 5, 5}};
    int id = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        ++id;
        Exec(*a, QString("insert into ReminderEditView (idTask,ItemType,ShowTime,idReminder) "
                         "values(%1,%2,'2024-01-01 09:00',%3)")
                     .arg(c.owner)
                     .arg(c.given)
                     .arg(id));
        EXPECT_EQ(
            Int(*admin, QString("select ItemType from Reminders where idReminder=%1").arg(id)),
            c.expected);
    }
    // Changing a reminder needs the right to change its owner.
    Exec(*b,
         "insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess) values(102,10,-1,4)");
    Exec(*b,
         "insert into ReminderEditView (idTask,ShowTime,idReminder) values(102,'2024-01-01 "
         "09:00',950)");
    ExpectNoRights(*a,
                   "update ReminderEditView set ShowTime='2024-01-02 09:00' where idReminder=950");
    ExpectNoRights(*a, "delete from ReminderEditView where idReminder=950");
}

TEST_F(Triggers, UserRowsCarryTheInsertingUser) {
    const struct {
        const char* insert;
        const char* table;
    } cases[] = {
        {"insert into SyncInfoView (idUser,SyncType,idDevice,idDatabase,idRecord,idLocalRecord) "
         "values(%1,1,1,7,5,101)",
         "SyncInfo"},
        {"insert into TaskUserDataView (idUser,idTask,TaskIndex) values(%1,101,3)", "TaskUserData"},
        {"insert into NoteUserDataView (idUser,idNote,NoteIndex) values(%1,301,1)", "NoteUserData"},
        {"insert into CalendarUserDataView (idUser,idCalendar,Selected) values(%1,10,1)",
         "CalendarUserData"},
        {"insert into IndexView (idUser,idParent,idItem,ItemIndex) values(%1,601,501,1)",
         "Indices"},
        {"insert into ParamView (idUser,ViewMode) values(%1,0)", "Params"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // ALICE names BOB as the owner, BOB names nobody: each row is the writer's.
        Exec(*a, QString(c.insert).arg(bob));
        Exec(*b, QString(c.insert).arg("null"));
        EXPECT_EQ(Ids(*admin, QString("select idUser from %1 order by idUser").arg(c.table)),
                  QString("%1,%2").arg(alice).arg(bob));
    }
    // Each sees only the own rows.
    EXPECT_EQ(Ids(*a, "select idUser from SyncInfoView"), QString::number(alice));
    EXPECT_EQ(Ids(*b, "select idUser from SyncInfoView"), QString::number(bob));
    Exec(*a, "delete from SyncInfoView");
    EXPECT_EQ(Ids(*admin, "select idUser from SyncInfo"), QString::number(bob));
}

TEST_F(Triggers, TaskFullViewOneRowWithTheEarliestActiveReminder) {
    Task(*a, 101, -1, -1);
    Task(*a, 102, -1, -1);
    ToDo(*a, 201, 0, 20);
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,SoundType,idReminder) "
         "values(101,'2024-01-01 09:30',1,901)");
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,SoundType,idReminder) "
         "values(101,'2024-01-01 09:00',2,902)");
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,SoundType,idReminder) "
         "values(101,'2024-01-01 09:45',3,903)");
    Exec(*a,
         "insert into ReminderEditView (idTask,ShowTime,idReminder) values(201,'2024-01-01 "
         "09:00',904)");
    const char* query =
        "select idTask||':'||coalesce(idReminder,0) from TaskFullView order by idTask";
    EXPECT_EQ(Ids(*a, query), "101:902,102:0");
    EXPECT_EQ(Int(*a, "select SoundType from TaskFullView where idTask=101"), 2);
    // ALICE has seen reminder 902: for her the next one is 901, for BOB still 902.
    Exec(*a, "insert into ReminderUserDataView (idReminder,Status) values(902,2)");
    EXPECT_EQ(Ids(*a, query), "101:901,102:0");
    EXPECT_EQ(Ids(*b, query), "101:902,102:0");
    EXPECT_EQ(Ids(*a, "select idToDo||':'||idReminder from ToDoFullView"), "201:904");
    // Moving the reminder makes it active again for everybody.
    Exec(*a, "update ReminderEditView set ShowTime='2024-01-01 08:00' where idReminder=902");
    EXPECT_EQ(Ids(*a, query), "101:902,102:0");
    // Per-user columns of the full views are NULL until the user has a row.
    Exec(*a, "insert into TaskUserDataView (idTask,TaskIndex) values(101,5)");
    EXPECT_EQ(Ids(*a, "select coalesce(TaskIndex,-1) from TaskFullView order by idTask"), "5,-1");
    EXPECT_EQ(Ids(*b, "select coalesce(TaskIndex,-1) from TaskFullView order by idTask"), "-1,-1");
}

TEST_F(Triggers, AttachmentsAndAnchorsFollowTheirParentsRights) {
    Task(*b, 101, -1, 4);  // ALICE reads, only BOB writes
    Exec(*b,
         "insert into AttachmentEditView (idAttachment,idParent,FileName,Size) "
         "values(801,101,'b.txt',3)");
    ExpectNoRights(
        *a,
        "insert into AttachmentEditView (idAttachment,idParent,FileName) values(802,101,'a.txt')");
    ExpectNoRights(*a, "update AttachmentEditView set FileName='x' where idAttachment=801");
    ExpectNoRights(*a, "delete from AttachmentEditView where idAttachment=801");
    EXPECT_EQ(Ids(*a, "select ItemType||':'||idAttachment||':'||FileName from AttachmentFullView"),
              "3:801:b.txt");
    // Attachments of rows a user cannot see are not there for him.
    Task(*b, 102, 4, 4);
    Exec(*b,
         "insert into AttachmentEditView (idAttachment,idParent,FileName) values(803,102,'c.txt')");
    EXPECT_EQ(Ids(*a, "select idAttachment from AttachmentEditView"), "801");
    EXPECT_EQ(Ids(*b, "select idAttachment from AttachmentEditView order by idAttachment"),
              "801,803");

    Note(*b, 301, 0, 30, -1, 4);
    Tab(*b, 401, 301, -1, 4);
    Exec(*b, "insert into AnchorEditView (idAnchor,idParent,Name,ItemNo) values(16,401,'here',5)");
    ExpectNoRights(
        *a, "insert into AnchorEditView (idAnchor,idParent,Name,ItemNo) values(17,401,'there',7)");
    ExpectNoRights(*a, "update AnchorEditView set Name='x' where idAnchor=16");
    EXPECT_EQ(Ids(*a, "select idAnchor||':'||Status from AnchorFullView"), "16:0");
    // The anchors go with their tab.
    Exec(*b, "delete from NoteTabEditView where idNoteTab=401");
    EXPECT_EQ(Int(*admin, "select count(*) from Anchors"), 0);
}

TEST_F(Triggers, CategoryDeleteNeedsTheRightToChangeItsUsers) {
    Exec(*admin, "GRANT ALL ON CATEGORIES TO \"ALICE\"");
    Exec(*b,
         "insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess,Category) "
         "values(101,10,4,4,3)");
    Exec(*a,
         "insert into ToDoEditView (idToDo,idList,ReadAccess,WriteAccess,Category) "
         "values(201,20,-1,-1,3)");
    // BOB's appointment, which ALICE cannot even see, still uses category 3.
    ExpectNoRights(*a, "delete from Categories where idCategory=3");
    EXPECT_EQ(Int(*admin, "select count(*) from Categories where idCategory=3"), 1);
    EXPECT_EQ(Int(*admin, "select Category from ToDos where idToDo=201"), 3);
    Exec(*admin, "delete from Categories where idCategory=3");
    EXPECT_EQ(Ids(*admin, "select Category from Tasks union all select Category from ToDos"),
              "0,0");
    EXPECT_EQ(Int(*admin, "select ItemCount from CategoryItemCount(0)"), 2);
}

TEST_F(Triggers, GroupTree) {
    auto group = [&](TDB& db, int id, int parent, int64_t read, int collAdr) {
        Exec(db, QString("insert into GroupEditView "
                         "(idContact,idParent,idAccount,ReadAccess,WriteAccess,CollAdr) "
                         "values(%1,%2,1,%3,%3,%4)")
                     .arg(id)
                     .arg(parent)
                     .arg(read)
                     .arg(collAdr));
    };
    group(*a, 601, 0, -1, 0);
    group(*a, 602, 601, -1, 0);
    group(*b, 603, 0, 4, 0);
    group(*a, 604, 603, -1, 0);  // parent hidden from ALICE: a root group
    group(*a, 605, 603, -1, 1);  // a group of collected addresses keeps its parent
    EXPECT_EQ(Ids(*admin,
                  "select idParent from Groups where idContact in(602,604,605) order by idContact"),
              "601,0,603");
    Exec(*a, "update GroupEditView set idParent=602 where idContact=601");  // below its own child
    EXPECT_EQ(Int(*admin, "select idParent from Groups where idContact=601"), 0);
    // Deleting a group deletes its subgroups and its memberships.
    Exec(*a,
         "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess) "
         "values(501,1,-1,-1)");
    Exec(*a, "insert into Assignees (idTask,idContact) values(602,501)");
    Exec(*a, "delete from GroupEditView where idContact=601");
    EXPECT_EQ(Ids(*admin, "select idContact from Groups order by idContact"), "603,604,605");
    EXPECT_EQ(Int(*admin, "select count(*) from Assignees"), 0);
    EXPECT_EQ(Int(*admin, "select count(*) from Contacts"), 1);
}

// Other programs learn of changes through events, delivered on commit.
TEST_F(Triggers, EventsReachOtherConnectionsOnCommit) {
    TDatabase listener;
    listener.DBParams() = QStringList{"User_Name=SYSDBA"};
    listener.TDB::Open(base.Path());
    std::mutex m;
    std::condition_variable cv;
    QStringList received;
    listener.AddEventAlert("TASK,TODO,NOTE,REMINDER", [&](const QString& name) {
        std::lock_guard<std::mutex> lock(m);
        received << name;
        cv.notify_all();
    });
    auto waitFor = [&](const QString& name) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.contains(name); });
    };
    a->StartTransaction(1);
    a->ExecWriteSQL(1,
                    "insert into ToDoEditView (idToDo,idList,ReadAccess,WriteAccess,ShowInSch) "
                    "values(201,20,-1,-1,1)",
                    true);
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(300), [&] {
            return !received.isEmpty();
        })) << received.join(',').toStdString();
    }
    a->CommitTransaction(1);
    EXPECT_TRUE(waitFor("TODO"));
    EXPECT_TRUE(waitFor("TASK"));  // shown in the schedule
    EXPECT_FALSE(received.contains("NOTE"));
    listener.Close();
}

TEST_F(Triggers, SeriesInTrashTakesItsOccurrences) {
    // A series row is its own parent; its occurrences point at it.
    Exec(*a,
         "insert into TaskEditView (idTask,idParent,Calendar,ReadAccess,WriteAccess,Repeating) "
         "values(101,101,10,-1,-1,1)");
    for (int id : {102, 103})
        Exec(
            *a,
            QString(
                "insert into TaskEditView (idTask,idParent,Calendar,ReadAccess,WriteAccess,Status) "
                "values(%1,101,10,-1,-1,1)")
                .arg(id));
    Exec(*a, "insert into RepeatInfo (idTask,RepeatType) values(101,1)");
    Exec(*a, "update TaskEditView set Status=1 where idTask=101");
    // The trash shows the series, not its occurrences.
    EXPECT_EQ(Ids(*a, "select idItem from TrashView"), "101");
    Exec(*a, "delete from TaskEditView where idTask=101");
    EXPECT_EQ(Int(*admin, "select count(*) from Tasks"), 0);
    EXPECT_EQ(Int(*admin, "select count(*) from RepeatInfo"), 0);
}

}  // namespace
