// To-dos against a real database: the due-date and time rules, floating,
// completion passed to children, the successor of a completed repeating
// to-do, the row round trip with custom fields past the column cut,
// nesting, deletion with descendants and the summaries of one list.
#include "ToDo.h"

#include "Calendar.h"
#include "Contact.h"
#include "FieldsData.h"
#include "ModelTest.h"
#include "TreeInfo.h"

namespace {
// Fixture for the to-do tests: SetUp calls the base first, then keeps the id of account 1's
// default to-do list from DefaultToDoList in `list`.
class ToDoTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        list = DefaultToDoList(*db, 1);
    }
    // Stores a second to-do list named "Other" for account 1 and returns its id. The summaries
    // test needs to-dos in two lists.
    int32_t AddToDoList() {
        TToDoListInfoList lists(db.get());
        TTreeInfo* other = lists.AddNew();
        other->SetidAccount(1);
        other->SetName("Other");
        other->Store(false);
        return other->idTree();
    }
    // Stores a contact with only a subject and returns its id. Assignees are given as these ids in
    // text form, and the subjects are the names AssignedNames and FullText show.
    int64_t StoredContact(const QString& subject) {
        TContactList contacts(db.get());
        TContact* c = contacts.AddNew();
        c->SetSubject(subject);
        contacts.Store(false);
        return c->idItem();
    }
    // Counts rows of any status, trashed ones included. `where` is pasted into the SQL text.
    int Rows(const QString& where) {
        return db->ReadFieldAsInteger("select count(*) from ToDos where " + where);
    }
    // A stored to-do of the default list with a rule of the type.
    TToDo* Repeating(TToDoList& todos, const QString& title, TDateTime start, TRepeatType type) {
        TToDo* todo = todos.AddNew();
        todo->SetTitle(title);
        todo->SetidList(list);
        todo->SetStartTime(start);
        todo->SetEndTime(start + 1.0 / 24);
        todo->RepeatInfo().SetRepeatType(type);
        todo->RepeatInfo().SetStartDate(DateOf(start));
        if (type == rtWeekly) todo->RepeatInfo().SetWeekMask(1 << (DayOfWeekIndex(start)));
        todo->Store(false);
        return todo;
    }
    // Bit of the week mask for a day: 0 Monday ... 6 Sunday.
    static int DayOfWeekIndex(TDateTime day) { return (DayOfWeek(day) + 5) % 7; }
    int32_t list = 0;
};
}  // namespace

// A due date with no time of day is kept as EndTime at the next midnight (d + 1), while DueDate
// still reads d and AllDay is true. A due date with a time is the end itself, and AllDay is false.
// A due date of 0 leaves everything at 0, with AllDay true. The same values come back after store
// and load.
TEST_F(ToDoTest, DueDateStoresWholeDaysAsTheFollowingMidnight) {
    const TDateTime march5 = EncodeDate(2026, 3, 5);
    struct Case {
        const char* Name;
        TDateTime Due, WantEnd, WantDue;
        bool AllDay;
    } cases[] = {
        {"whole day", march5, march5 + 1, march5, true},
        {"with a time", march5 + 0.75, march5 + 0.75, march5 + 0.75, false},
        {"none", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TToDoList todos(db.get());
        TToDo* todo = todos.AddNew();
        todo->SetidList(list);
        todo->SetDueDate(c.Due);
        EXPECT_DOUBLE_EQ(todo->EndTime(), c.WantEnd);
        EXPECT_DOUBLE_EQ(todo->DueDate(), c.WantDue);
        EXPECT_EQ(todo->AllDay(), c.AllDay);
        todo->Store(false);
        TToDoList loaded(db.get());
        loaded.Load(QString::number(todo->idItem()));
        ASSERT_EQ(loaded.Count(), 1);
        EXPECT_DOUBLE_EQ(loaded.Get(0)->EndTime(), c.WantEnd);
        EXPECT_DOUBLE_EQ(loaded.Get(0)->DueDate(), c.WantDue);
    }
}

// These rules differ from appointments. A timed end before the start is raised to the start. An
// end at a midnight on the start's day becomes the next midnight (d becomes d + 1). An end at d +
// 2 stays, and with no start the end is kept as it is.
TEST_F(ToDoTest, TimeRulesAndTheSchedule) {
    const TDateTime d = EncodeDate(2026, 3, 5);
    struct Case {
        const char* Name;
        TDateTime Start, End;
        TDateTime WantStart, WantEnd;
    } cases[] = {
        {"timed end before the start", d + 0.5, d + 0.25, d + 0.5, d + 0.5},
        {"whole-day end on the start's day", d + 0.5, d, d + 0.5, d + 1},
        {"whole-day end two days on", d + 0.5, d + 2, d + 0.5, d + 2},
        {"no start", 0, d + 3, 0, d + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TToDoList todos(db.get());
        TToDo* todo = todos.AddNew();
        todo->SetStartTime(c.Start);
        todo->SetEndTime(c.End);
        EXPECT_DOUBLE_EQ(todo->StartTime(), c.WantStart);
        EXPECT_DOUBLE_EQ(todo->EndTime(), c.WantEnd);
    }

    TToDoList todos(db.get());
    TToDo* todo = todos.AddNew();
    // ShowInSchedule refuses to turn on while the to-do has no times. With a due date of d, the
    // schedule shows it from d to d + 1.
    todo->SetShowInSchedule(true);
    EXPECT_FALSE(todo->ShowInSchedule()) << "no times: nothing to show";
    todo->SetDueDate(d);
    todo->SetShowInSchedule(true);
    ASSERT_TRUE(todo->ShowInSchedule());
    EXPECT_DOUBLE_EQ(todo->CalendarStartTime(), d);
    EXPECT_DOUBLE_EQ(todo->CalendarEndTime(), d + 1);
    todo->SetFloating(true);
    ASSERT_TRUE(todo->Floating());
    // Clearing the end turns off both ShowInSchedule and Floating, and after that ShowInSchedule
    // cannot be turned on again.
    todo->SetEndTime(0);
    EXPECT_FALSE(todo->ShowInSchedule());
    EXPECT_FALSE(todo->Floating());
    todo->SetShowInSchedule(true);
    EXPECT_FALSE(todo->ShowInSchedule());
    EXPECT_DOUBLE_EQ(todo->CalendarStartTime(), 0);
}

// An open floating to-do that is overdue has its due date moved to today, keeping the time of day,
// and its start moved by the same number of days. Trace: a due date of today - 1 + 0.5 moves one
// day to today + 0.5, so a start of today - 3 + 0.25 becomes today - 2 + 0.25. Completed to-dos
// are not loaded as floating, and a due date of tomorrow stays.
TEST_F(ToDoTest, FloatingOpenToDosMoveToToday) {
    const TDateTime today = Today();
    struct Case {
        const char* Name;
        TDateTime Start, Due;
        int Completion;
        TDateTime WantStart, WantDue;
    } cases[] = {
        {"due yesterday", 0, today - 1, 0, 0, today},
        {"due yesterday at 14:00", 0, today - 1 + 14.0 / 24, 0, 0, today + 14.0 / 24},
        {"started three days ago, due yesterday", today - 3 + 0.25, today - 1 + 0.5, 0,
         today - 2 + 0.25, today + 0.5},
        {"completed", 0, today - 1, 100, 0, today - 1},
        {"due tomorrow", 0, today + 1, 0, 0, today + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TToDoList todos(db.get());
        TToDo* todo = todos.AddNew();
        todo->SetidList(list);
        todo->SetStartTime(c.Start);
        todo->SetDueDate(c.Due);
        todo->SetCompletion(c.Completion);
        // Stored without floating: the next store (as another program
        // would) finds it overdue.
        todo->Store(false);
        // Floating is switched on with raw SQL so that the move is left to the store that follows
        // the load.
        db->ExecWriteSQL(1, "update ToDos set Floating=1 where idToDo=:P0", todo->idItem(), false);
        TToDoList loaded(db.get());
        loaded.LoadFloating();
        TToDo* again = loaded.FindToDo(todo->idItem());
        if (c.Completion == 100) {
            EXPECT_EQ(again, nullptr) << "completed to-dos are not floating ones";
            continue;
        }
        ASSERT_NE(again, nullptr);
        again->Store(false);
        TToDoList stored(db.get());
        stored.Load(QString::number(todo->idItem()));
        EXPECT_DOUBLE_EQ(stored.Get(0)->StartTime(), c.WantStart);
        // A tolerance allows for the stored time's rounding.
        EXPECT_NEAR(stored.Get(0)->DueDate(), c.WantDue, 1e-6);
    }
}

// Stores a child to-do with every field set and compares all of them after loading the list.
TEST_F(ToDoTest, EveryFieldSurvivesStoreAndLoad) {
    const TDateTime d = EncodeDate(2026, 4, 1);
    TToDoList todos(db.get());
    TToDo* parent = todos.AddNew();
    parent->SetTitle("Parent");
    parent->SetidList(list);
    TToDo* todo = todos.AddNew();
    todo->SetTitle("Report");
    todo->SetText("Line one\r\nLine two");
    todo->SetLocation("Office");
    todo->SetPriority(2);
    todo->SetStartTime(d + 0.375);
    todo->SetDueDate(d + 3);
    todo->SetShowInSchedule(true);
    todo->SetFloating(false);
    todo->SetCompletion(40);
    todo->SetidParent(parent->idItem());
    todo->SetFollowUpID(123456789);
    todo->SetExpanded(false);
    todo->SetIndex(7);
    todo->SetTags("alpha, beta");
    todo->Reminder().SetTime(d + 0.25);
    // Custom fields past the first column's 1,000 bytes, one of them
    // with characters of several bytes across the cut.
    const QString longValue =
        QString(990, QChar('x')) + QString::fromUtf8("\u00e4\u20ac") + QString(30, QChar('y'));
    todo->SetFieldValue(5, "short");
    todo->SetFieldValue(6, longValue);
    todo->SetFieldValue(7, QString::fromUtf8("\u65e5\u672c"));
    const QStringList assignees = {QString::number(StoredContact("Ann")),
                                   QString::number(StoredContact("Bob"))};
    todo->SetAssignees(assignees);
    // Setting the parent has already given the child its parent's list.
    EXPECT_EQ(todo->idList(), list) << "a child takes its parent's list";
    todos.Store(false, false);

    EXPECT_EQ(
        ReadInt("select octet_length(FieldsData) from ToDos where idToDo=:P0", todo->idItem()),
        kToDoFieldsDataBytes);
    EXPECT_GT(
        ReadInt("select octet_length(FieldsData2) from ToDos where idToDo=:P0", todo->idItem()), 0);

    TToDoList loaded(db.get());
    loaded.LoadList(list);
    TToDo* back = loaded.FindToDo(todo->idItem());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Title(), "Report");
    EXPECT_EQ(back->Text(), "Line one\r\nLine two");
    EXPECT_EQ(back->Location(), "Office");
    EXPECT_EQ(back->Priority(), 2);
    EXPECT_NEAR(back->StartTime(), d + 0.375, 1e-6);
    EXPECT_DOUBLE_EQ(back->DueDate(), d + 3);
    EXPECT_TRUE(back->ShowInSchedule());
    EXPECT_FALSE(back->Floating());
    EXPECT_EQ(back->Completion(), 40);
    EXPECT_EQ(back->idParent(), parent->idItem());
    EXPECT_EQ(back->idList(), list);
    EXPECT_EQ(back->FollowUpID(), 123456789);
    EXPECT_FALSE(back->Expanded());
    EXPECT_EQ(back->Index(), 7);
    EXPECT_EQ(back->Tags(), "alpha, beta");
    EXPECT_NEAR(back->Reminder().Time(), d + 0.25, 1e-6);
    EXPECT_EQ(back->FieldValue(5), "short");
    EXPECT_EQ(back->FieldValue(6), longValue);
    EXPECT_EQ(back->FieldValue(7), QString::fromUtf8("\u65e5\u672c"));
    // The whole custom-field data also matches the source's.
    EXPECT_EQ(back->FieldsData(), todo->FieldsData());
    EXPECT_EQ(back->Assignees(), assignees);
    EXPECT_EQ(back->AssignedNames(), "Ann, Bob");
    EXPECT_TRUE(loaded.FindToDo(parent->idItem())->Expanded()) << "a new to-do is expanded";
    EXPECT_FALSE(back->Modified());

    // An unchanged to-do writes nothing; clearing a field removes its record.
    back->SetFieldValue(6, "");
    EXPECT_EQ(back->FieldValue(6), "");
    EXPECT_EQ(back->FieldValue(7), QString::fromUtf8("\u65e5\u672c"));
    back->Store(false);
    EXPECT_TRUE(db->ReadFieldAsString(
                      QString("select FieldsData2 from ToDos where idToDo=%1").arg(todo->idItem()))
                    .isEmpty());
}

// Setting the parent's completion to 100, 0 or -1 is expected to pass that value down through
// child and grandchild, and the database holds it. At 50, both keep their 30.
TEST_F(ToDoTest, CompletionReachesTheChildrenInTheList) {
    struct Case {
        int Parent;
        int WantChild;
    } cases[] = {{100, 100}, {0, 0}, {-1, -1}, {50, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Parent);
        TToDoList todos(db.get());
        TToDo* parent = todos.AddNew();
        parent->SetidList(list);
        parent->SetCompletion(10);
        TToDo* child = todos.AddNew();
        child->SetidParent(parent->idItem());
        child->SetCompletion(30);
        TToDo* grandchild = todos.AddNew();
        grandchild->SetidParent(child->idItem());
        grandchild->SetCompletion(30);
        parent->SetCompletion(c.Parent);
        EXPECT_EQ(child->Completion(), c.WantChild);
        EXPECT_EQ(grandchild->Completion(), c.WantChild);
        todos.Store(false, false);
        EXPECT_EQ(ReadInt("select Completion from ToDos where idToDo=:P0", grandchild->idItem()),
                  c.WantChild);
    }
}

// Completing a repeating to-do is expected to make at most one successor, even over two stores.
// The completed one loses its RepeatInfo row unless the list blocks repeats. The successor starts
// empty of completion and carries the same one-hour length, the reminder offset and the child.
TEST_F(ToDoTest, CompletingARepeatingToDoMakesItsSuccessorOnce) {
    const TDateTime march1 = EncodeDate(2026, 3, 1);
    const TDateTime march10 = EncodeDate(2026, 3, 10);
    struct Case {
        const char* Name;
        TRepeatType Type;
        TDateTime Start;
        int Regenerate;
        int OccurCount;  // 0: the rule's default end
        bool Block;
        bool ChildLoaded;
        TDateTime WantStart;  // 0: no successor
        bool WantRule;
    } cases[] = {
        {"daily", rtDaily, march1 + 0.375, 0, 0, false, true, march1 + 1 + 0.375, true},
        {"daily, child not loaded", rtDaily, march1 + 0.375, 0, 0, false, false, march1 + 1 + 0.375,
         true},
        {"two occurrences", rtDaily, march1 + 0.375, 0, 2, false, true, march1 + 1 + 0.375, false},
        {"weekly, three weeks after completion", rtWeekly, march1 + 0.375, 3, 0, false, true,
         march10 + 21 + 0.375, true},
        {"blocked", rtDaily, march1 + 0.375, 0, 0, true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TToDoList todos(db.get());
        todos.SetBlockRepeat(c.Block);
        // The case name doubles as the title, which is how the successor is found below. The names
        // contain no quote, and go into the SQL text as they are.
        TToDo* todo = Repeating(todos, c.Name, c.Start, c.Type);
        if (c.Regenerate) todo->RepeatInfo().SetRegenerate(c.Regenerate);
        if (c.OccurCount) todo->RepeatInfo().SetOccurCount(c.OccurCount);
        todo->Reminder().SetTime(c.Start - 0.25);
        todo->Store(false);
        const int64_t id = todo->idItem();
        TToDo* child = todos.AddNew();
        child->SetTitle("Step");
        child->SetidParent(id);
        todos.Store(false, false);

        TToDoList loaded(db.get());
        loaded.SetBlockRepeat(c.Block);
        loaded.Load(QString::number(id));
        // The "child not loaded" case leaves the child only in the database. The child is still
        // expected to move to the successor.
        if (c.ChildLoaded) loaded.LoadChilds(id, id, false);
        ASSERT_EQ(loaded.Count(), c.ChildLoaded ? 2 : 1);
        loaded.FindToDo(id)->SetCompleted(march10 + 0.5);
        loaded.Store(false, false);
        loaded.Store(false, false);  // a second store makes nothing more

        EXPECT_EQ(Rows(QString("idToDo=%1 and Completion=100").arg(id)), 1);
        EXPECT_EQ(ReadInt("select count(*) from RepeatInfo where idTask=:P0", id), c.Block ? 1 : 0)
            << "the completed to-do repeats no more, unless the list held its successor back";
        const int successors =
            Rows(QString("Title='%1' and Status=0 and idToDo<>%2 and Completion=-1")
                     .arg(c.Name)
                     .arg(id));
        if (c.WantStart == 0) {
            EXPECT_EQ(successors, 0);
            EXPECT_EQ(Rows(QString("idParent=%1").arg(id)), 1) << "the child stays";
            continue;
        }
        ASSERT_EQ(successors, 1);
        const int64_t next = db->ReadFieldAsInt64(
            QString("select idToDo from ToDos where Title='%1' and idToDo<>%2 and Status=0")
                .arg(c.Name)
                .arg(id));
        TToDoList again(db.get());
        again.Load(QString::number(next));
        ASSERT_EQ(again.Count(), 1);
        TToDo* n = again.Get(0);
        EXPECT_NEAR(n->StartTime(), c.WantStart, 1e-6);
        EXPECT_NEAR(n->EndTime(), c.WantStart + 1.0 / 24, 1e-6);
        EXPECT_EQ(n->Completion(), -1);
        EXPECT_EQ(n->Completed(), 0);
        EXPECT_EQ(n->IsRepeating(), c.WantRule);
        if (c.WantRule) {
            EXPECT_DOUBLE_EQ(n->RepeatInfo().StartDate(), DateOf(c.WantStart));
        }
        if (c.Type == rtWeekly) {
            EXPECT_EQ(n->RepeatInfo().WeekMask(), 1 << DayOfWeekIndex(c.Start))
                << "the weekdays stay with the rule";
        }
        EXPECT_NEAR(n->Reminder().Time(), c.WantStart - 0.25, 1e-6) << "the reminder moves along";
        EXPECT_EQ(Rows(QString("idParent=%1").arg(next)), 1) << "the child moves along";
    }
}

// Deleting the parent is expected to take the middle child too, even though only the parent and
// the grandchild are loaded. A to-do outside the tree stays.
TEST_F(ToDoTest, DeletingAParentTakesItsDescendants) {
    for (bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the trash" : "for real");
        TToDoList todos(db.get());
        TToDo* parent = todos.AddNew();
        parent->SetTitle("Top");
        parent->SetidList(list);
        TToDo* child = todos.AddNew();
        child->SetTitle("Middle");
        child->SetidParent(parent->idItem());
        TToDo* grandchild = todos.AddNew();
        grandchild->SetidParent(child->idItem());
        TToDo* other = todos.AddNew();
        other->SetidList(list);
        todos.Store(false, false);
        const int64_t ids[] = {parent->idItem(), child->idItem(), grandchild->idItem()};

        // Only the parent and the grandchild are loaded.
        TToDoList loaded(db.get());
        loaded.Load(QString("%1,%2").arg(ids[0]).arg(ids[2]));
        loaded.DeleteItem(loaded.FindItem(ids[0]), toTrash, false);
        EXPECT_TRUE(loaded.IsEmpty());
        for (int64_t id : ids) EXPECT_EQ(Rows(QString("idToDo=%1 and Status=0").arg(id)), 0) << id;
        if (toTrash) {
            EXPECT_EQ(Rows(QString("idToDo=%1 and Status=1").arg(ids[2])), 1);
            // A trashed to-do keeps its ancestors' titles as a path, each one followed by a
            // backslash.
            EXPECT_EQ(ReadText("select Path from ToDos where idToDo=:P0", ids[2]),
                      "\\Top\\Middle\\");
        } else {
            EXPECT_EQ(Rows(QString("idToDo=%1").arg(ids[2])), 0);
        }
        EXPECT_EQ(Rows(QString("idToDo=%1 and Status=0").arg(other->idItem())), 1);
    }
}

// The list has three to-dos: a live one in the default list, one in the second list, and one moved
// to the trash. LoadListSummaries returns only `a`, with its id and LastChanged. LoadListItems
// skips ids from another list and does not add a to-do the reader already holds.
TEST_F(ToDoTest, SummariesOfOneList) {
    const int32_t second = AddToDoList();
    TToDoList todos(db.get());
    TToDo* a = todos.AddNew();
    a->SetidList(list);
    TToDo* b = todos.AddNew();
    b->SetidList(second);
    TToDo* gone = todos.AddNew();
    gone->SetidList(list);
    todos.Store(false, false);
    todos.DeleteItem(gone, true, false);

    TToDoList reader(db.get());
    const std::vector<TItemSummary> summaries = reader.LoadListSummaries(list);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].idItem, a->idItem());
    EXPECT_NEAR(summaries[0].LastChanged, a->LastChanged(), 1e-6);
    reader.LoadListItems(list, {a->idItem(), b->idItem()});
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Get(0)->idItem(), a->idItem());
    reader.LoadListItems(list, {a->idItem()});
    EXPECT_EQ(reader.Count(), 1) << "held ones are not added twice";

    // A new to-do gets the default list at its first store, a new child of
    // a parent that is not loaded its parent's list.
    TToDo* fresh = reader.AddNew();
    TToDo* child = reader.AddNew();
    child->SetidParent(b->idItem());
    reader.Store(false, false);
    EXPECT_EQ(fresh->idList(), list);
    EXPECT_EQ(ReadInt("select idList from ToDos where idToDo=:P0", fresh->idItem()), list);
    EXPECT_EQ(child->idList(), second);
    EXPECT_EQ(ReadInt("select idList from ToDos where idToDo=:P0", child->idItem()), second);
}

// Sets up four faults with raw SQL: a completed to-do moved to the trash, a to-do with a list id
// that matches no list, and a child whose parent went to the trash, plus a completed to-do that is
// left alone.
TEST_F(ToDoTest, RepairBringsBackListedToDosAndMendsListsAndParents) {
    TToDoList todos(db.get());
    TToDo* trashed = todos.AddNew();
    trashed->SetidList(list);
    trashed->SetCompletion(100);
    TToDo* lost = todos.AddNew();
    lost->SetidList(list);
    TToDo* gone = todos.AddNew();
    gone->SetidList(list);
    TToDo* orphan = todos.AddNew();
    orphan->SetidParent(gone->idItem());
    TToDo* untouched = todos.AddNew();
    untouched->SetidList(list);
    untouched->SetCompletion(100);
    todos.Store(false, false);
    const int64_t ids[] = {trashed->idItem(), lost->idItem(), orphan->idItem(),
                           untouched->idItem()};
    db->ExecWriteSQL(1, "update ToDos set Status=1 where idToDo=:P0", ids[0], false);
    db->ExecWriteSQL(1, "update ToDos set idList=987654 where idToDo=:P0", ids[1], false);
    // The parent leaves without the database moving its child.
    db->ExecWriteSQL(1, "update ToDos set Status=1 where idToDo=:P0", gone->idItem(), false);

    RepairToDos(*db, "", 0);
    EXPECT_EQ(ReadInt("select Status from ToDos where idToDo=:P0", ids[0]), 1)
        << "an empty id list changes nothing";

    // The single call with the trashed id brings it back with Status 0 and completion 0. The same
    // call also moves the to-do with the unknown list to the default list and clears the orphan's
    // idParent. The unlisted completed to-do keeps its 100.
    RepairToDos(*db, QString::number(ids[0]), 0);
    EXPECT_EQ(ReadInt("select Status from ToDos where idToDo=:P0", ids[0]), 0);
    EXPECT_EQ(ReadInt("select Completion from ToDos where idToDo=:P0", ids[0]), 0);
    EXPECT_EQ(ReadInt("select idList from ToDos where idToDo=:P0", ids[1]), list);
    EXPECT_EQ(ReadInt("select idParent from ToDos where idToDo=:P0", ids[2]), 0);
    EXPECT_EQ(ReadInt("select Completion from ToDos where idToDo=:P0", ids[3]), 100);
}

// Assign copies the fields into a to-do with its own new id, the rule included. Assigning from a
// source without a rule drops the copy's rule. FullText is expected to contain the title, the due
// date, the assigned names, the text and the custom field values.
TEST_F(ToDoTest, CopiesAndTheFullText) {
    const TDateTime d = Today() + 10;  // not overdue: floating leaves it
    TToDoList todos(db.get());
    TToDo* source = todos.AddNew();
    source->SetTitle("Call back");
    source->SetText("About the offer");
    source->SetidList(list);
    source->SetDueDate(d);
    source->SetShowInSchedule(true);
    source->SetFloating(true);
    source->SetFollowUpID(42);
    source->SetExpanded(false);
    source->SetFieldValue(3, "Extra value");
    source->SetAssignees({QString::number(StoredContact("Carla"))});
    source->RepeatInfo().SetRepeatType(rtDaily);
    source->RepeatInfo().SetStartDate(d);

    TToDo* copy = todos.AddNew();
    copy->Assign(*source, false);
    EXPECT_NE(copy->idItem(), source->idItem());
    EXPECT_EQ(copy->idList(), list);
    EXPECT_DOUBLE_EQ(copy->DueDate(), d);
    EXPECT_TRUE(copy->ShowInSchedule());
    EXPECT_TRUE(copy->Floating());
    EXPECT_EQ(copy->FollowUpID(), 42);
    EXPECT_FALSE(copy->Expanded());
    EXPECT_EQ(copy->FieldValue(3), "Extra value");
    EXPECT_EQ(copy->Assignees(), source->Assignees());
    EXPECT_TRUE(copy->IsRepeating());
    EXPECT_DOUBLE_EQ(copy->RepeatInfo().StartDate(), d);

    TToDo* plain = todos.AddNew();
    copy->Assign(*plain, false);
    EXPECT_FALSE(copy->IsRepeating()) << "a source without a rule drops the copy's";
    todos.Store(false, false);

    TToDoList loaded(db.get());
    loaded.Load(QString::number(source->idItem()));
    const QString text = loaded.Get(0)->FullText();
    for (const QString& part :
         {QString("Call back"), "Due: " + DateToStr(d), QString("Assigned to: Carla"),
          QString("About the offer"), QString("Extra value")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
}
