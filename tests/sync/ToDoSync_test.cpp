// The per-kind synchronisation for to-dos against a real database and a real
// personal folders file through the provider. The engine's decision rules
// are proven on notes; these tests prove what to-dos add: the to-do list
// that takes part, due dates, completion, reminders and categories both
// ways, deleting a to-do with its children, pairing new to-dos by start, due
// date and title, and a whole run that carries every kind at once.
#include "ToDoSync.h"

#include <QTemporaryDir>

#include "Calendar.h"
#include "Contact.h"
#include "MAPISession.h"
#include "OrvaLink.h"
#include "Params.h"
#include "SyncTestEnv.h"
#include "SynchrThread.h"
#include "ToDoConversion.h"

namespace {

// 2027-03-01 is a Monday.
const TDateTime kMonday = EncodeDate(2027, 3, 1);

// What a to-do is made of in these tests.
struct TTestToDo {
    QString Title;
    TDateTime Start = 0, Due = 0;  // whole days; 0: none
    int Completion = -1;
    TDateTime Reminder = 0;  // 0: none
    QString Category;
};

const TTestToDo kReport{"Send the report", kMonday, kMonday + 4, 100, 0, ""};
const TTestToDo kTyres{"Book the tyres", 0, kMonday + 3, 0, kMonday + 2 + EncodeTime(9, 0, 0), ""};
const TTestToDo kPlants{"Water the plants", kMonday + 1, kMonday + 1, 40, 0, "Home"};

QString DayText(TDateTime t) {
    return t == 0 ? QString("-") : DateTimeToQDateTime(t).toString("yyyy-MM-dd");
}

// "Title|start|due|completion|reminder|category|repeats", the last three
// left out when not set. No completion reads as 0, as Outlook shows it.
QString Describe(TToDo& toDo) {
    QString text = toDo.Title() + '|' + DayText(toDo.StartTime()) + '|' + DayText(toDo.DueDate()) +
                   '|' + QString::number(std::max(0, int(toDo.Completion())));
    if (toDo.Reminder().Time() != 0)
        text += "|reminder " + DateTimeToQDateTime(toDo.Reminder().Time()).toString("MM-dd hh:mm");
    if (toDo.Category().idCategory() != 0) text += '|' + toDo.Category().Name();
    if (toDo.IsRepeating()) text += "|repeats";
    return text;
}

QString Describe(const TTestToDo& t) {
    QString text = t.Title + '|' + DayText(t.Start) + '|' + DayText(t.Due) + '|' +
                   QString::number(t.Completion);
    if (t.Reminder != 0)
        text += "|reminder " + DateTimeToQDateTime(t.Reminder).toString("MM-dd hh:mm");
    if (!t.Category.isEmpty()) text += '|' + t.Category;
    return text;
}

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList Describe(std::initializer_list<TTestToDo> list) {
    QStringList texts;
    for (const TTestToDo& t : list) texts << Describe(t);
    return Sorted(texts);
}

QStringList Titles(const QStringList& described) {
    QStringList titles;
    for (const QString& text : described) titles << text.section('|', 0, 0);
    return titles;
}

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

class ToDoSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        Params.idList = 0;
        UserRights.EditCategory = true;
        tasksID = msgStore->GetDefaultFolder(olFolderTasks);
        ASSERT_FALSE(tasksID.isEmpty());
        tasksFolder = msgStore->OpenFolder(tasksID);
    }
    void TearDown() override {
        toDoRows.clear();
        toDos.reset();
        tasksFolder.Reset();
        Params.idList = 0;
        SyncTest::TearDown();
    }

    TKindCounts RunToDos() {
        toDoRows.clear();
        toDos.reset();
        toDos = std::make_unique<TToDoSync>(*db, *msgStore, tasksFolder.Get(), BytesToHex(tasksID));
        toDos->Load();
        SyncToDos(*toDos, options, toDoRows);
        return toDos->Counts;
    }

    // A stored to-do of the synchronised list (or of `idList`), under
    // `idParent` when given; its id.
    int64_t AddPIM(const TTestToDo& t, int64_t idParent = 0, int32_t idList = 0) {
        TToDoList list(db.get());
        TToDo* toDo = list.AddNew();
        toDo->SetidList(idList ? idList : SyncToDoList(*db));
        if (idParent) toDo->SetidParent(idParent);
        toDo->SetTitle(t.Title);
        toDo->SetStartTime(t.Start);
        toDo->SetDueDate(t.Due);
        toDo->SetCompletion(t.Completion);
        if (t.Reminder != 0) toDo->Reminder().SetTime(t.Reminder);
        if (!t.Category.isEmpty()) {
            TCategoryList categories(db.get());
            categories.Load();
            const int32_t id = categories.FindCategory(t.Category, true);
            categories.Store(false);
            toDo->Category().SetidCategory(id);
        }
        list.Store(false, false);
        return toDo->idItem();
    }
    // The live to-dos of the synchronised list, described and sorted.
    QStringList PIMToDos() {
        TToDoList list(db.get());
        list.LoadList(SyncToDoList(*db));
        QStringList texts;
        for (int i = 0; i < list.Count(); ++i) texts << Describe(*list.Get(i));
        return Sorted(texts);
    }
    // The tasks of the Outlook folder, read by the conversion.
    QStringList OutlookToDos() {
        QStringList texts;
        TCategoryList categories(db.get());
        categories.Load();
        for (const QByteArray& id : MessageIDs(tasksFolder.Get())) {
            TToDoList list(db.get());
            TToDo* toDo = list.AddNew();
            ReadToDo(*msgStore, tasksFolder.Get(), id, *toDo, categories);
            texts << Describe(*toDo);
        }
        return Sorted(texts);
    }
    QByteArray OutlookOf(int64_t id) { return OutlookNoteOf(id, tasksID); }

    void ChangePIM(int64_t id, const QString& title) {
        TToDoList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        list.Get(0)->SetTitle(title);
        list.Store(false, false);
    }
    void DeletePIM(int64_t id) {
        TToDoList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        list.DeleteItem(list.Get(0), true, false);
    }
    // Gives the Outlook task of `id` another subject, modified `seconds`
    // after the task's record was written.
    void ChangeOutlook(int64_t id, const QString& subject, double seconds) {
        const TDateTime utc = ShiftToUTC(RecordTime(id, tasksID) + seconds / 86400.0);
        ChangeMessage(msgStore->MsgStore(), OutlookOf(id),
                      {{PR_SUBJECT_W, subject}, {PR_LAST_MODIFICATION_TIME, FileTimeOf(utc)}});
    }
    // The records and to-dos a minute back and the linked Outlook tasks to
    // their records' times, so that every change made after this lies later
    // than the records.
    void MoveIntoThePast() {
        for (const char* table : {"SyncInfo", "ToDos"})
            db->ExecWriteSQL(
                1,
                QStringLiteral("update %1 set LastChanged=dateadd(-60 second to LastChanged)")
                    .arg(table),
                false);
        TOutlSyncInfoList records(db.get());
        records.Load(BytesToHex(tasksID));
        for (int i = 0; i < records.Count(); ++i) {
            const QByteArray id = OutlookOf(records.Get(i)->idLocalRecord());
            if (!id.isEmpty())
                ChangeMessage(msgStore->MsgStore(), id,
                              {{PR_LAST_MODIFICATION_TIME,
                                FileTimeOf(ShiftToUTC(records.Get(i)->LastChanged()))}});
        }
    }
    void StartOver() {
        for (const char* table : {"ToDos", "SyncInfo"})
            db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
        for (const QByteArray& id : MessageIDs(tasksFolder.Get()))
            DeleteMessage(tasksFolder.Get(), id);
        options = TSyncOptions{};
    }

    QByteArray tasksID;
    TMapiPtr<IMAPIFolder> tasksFolder;
    std::unique_ptr<TToDoSync> toDos;
    TSyncChangeList toDoRows;
};

TEST_F(ToDoSyncTest, FirstRunWritesEveryKindOfToDoThenNothingToDo) {
    for (const TTestToDo& t : {kReport, kTyres, kPlants}) AddPIM(t);
    const QStringList all = Describe({kReport, kTyres, kPlants});
    ASSERT_EQ(PIMToDos(), all);

    EXPECT_EQ(CountsText(RunToDos()), "CreatedInOutlook 3");
    EXPECT_EQ(OutlookToDos(), all);
    EXPECT_EQ(RecordCount(tasksID), 3);

    EXPECT_EQ(RunToDos().Total(), 0);
    EXPECT_EQ(PIMToDos(), all);

    // Into an empty database: the same to-dos, the category made again.
    for (const char* table : {"ToDos", "SyncInfo", "Categories"})
        db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
    options.SyncMode = smToPIM;
    EXPECT_EQ(CountsText(RunToDos()), "CreatedInPIM 3");
    EXPECT_EQ(PIMToDos(), all);
    EXPECT_EQ(RunToDos().Total(), 0);
}

// Changes and deletions of a linked to-do on either side, in each mode:
// what the run did and what both sides hold afterwards.
enum TChange { chPIM, chOutlook, chPIMGone, chOutlookGone };

struct TChangeCase {
    TChange Change;
    TSyncMode Mode;
    const char* Counts;
    QStringList PIM;      // titles of the live to-dos
    QStringList Outlook;  // subjects
};

const QStringList kBoth{"Book the tyres", "Send the report"};

const TChangeCase kChangeCases[] = {
    {chPIM, smTwoWay, "ChangedInOutlook 1", {"Book the tyres", "PIM"}, {"Book the tyres", "PIM"}},
    {chPIM,
     smToOutlook,
     "ChangedInOutlook 1",
     {"Book the tyres", "PIM"},
     {"Book the tyres", "PIM"}},
    {chPIM, smToPIM, "ChangedInPIM 1", kBoth, kBoth},  // undone
    {chOutlook,
     smTwoWay,
     "ChangedInPIM 1",
     {"Book the tyres", "Outlook"},
     {"Book the tyres", "Outlook"}},
    {chOutlook, smToOutlook, "ChangedInOutlook 1", kBoth, kBoth},  // undone
    {chOutlook,
     smToPIM,
     "ChangedInPIM 1",
     {"Book the tyres", "Outlook"},
     {"Book the tyres", "Outlook"}},
    {chPIMGone, smTwoWay, "DeletedInOutlook 1", {"Book the tyres"}, {"Book the tyres"}},
    {chPIMGone, smToOutlook, "DeletedInOutlook 1", {"Book the tyres"}, {"Book the tyres"}},
    {chPIMGone, smToPIM, "CreatedInPIM 1", kBoth, kBoth},  // comes in again
    {chOutlookGone, smTwoWay, "DeletedInPIM 1", {"Book the tyres"}, {"Book the tyres"}},
    {chOutlookGone, smToOutlook, "CreatedInOutlook 1", kBoth, kBoth},
    {chOutlookGone, smToPIM, "DeletedInPIM 1", {"Book the tyres"}, {"Book the tyres"}},
};

TEST_F(ToDoSyncTest, ChangesAndDeletionsOnEachSideInEachMode) {
    for (const TChangeCase& c : kChangeCases) {
        SCOPED_TRACE(
            QString("change %1, %2").arg(int(c.Change)).arg(ModeName(c.Mode)).toStdString());
        StartOver();
        const int64_t report = AddPIM(kReport);
        AddPIM(kTyres);
        ASSERT_EQ(RunToDos().CreatedInOutlook, 2);
        MoveIntoThePast();

        switch (c.Change) {
            case chPIM:
                ChangePIM(report, "PIM");
                break;
            case chOutlook:
                ChangeOutlook(report, "Outlook", 11);
                break;
            case chPIMGone:
                DeletePIM(report);
                break;
            case chOutlookGone:
                DeleteMessage(tasksFolder.Get(), OutlookOf(report));
                break;
        }
        options.SyncMode = c.Mode;
        EXPECT_EQ(CountsText(RunToDos()), c.Counts);
        EXPECT_EQ(Titles(PIMToDos()), c.PIM);
        EXPECT_EQ(Titles(OutlookToDos()), c.Outlook);
        EXPECT_EQ(RunToDos().Total(), 0) << "a second run";
    }
}

// A to-do goes to the trash with its children. The run may hold the
// children still (new ones about to be deleted, linked ones), and must
// neither touch them after they went nor lose them from the trash.
TEST_F(ToDoSyncTest, DeletingAParentTakesItsChildrenAlong) {
    struct TCase {
        const char* Name;
        TSyncMode Mode;
        bool Linked;  // the first run linked them
        const char* Counts;
        const char* SecondCounts;  // the run after
    };
    const TCase cases[] = {
        // New on the PIM side, none in Outlook: Outlook's side wins.
        {"new, to PIM", smToPIM, false, "DeletedInPIM 2", ""},
        // The parent's task deleted in Outlook: the child went with the
        // parent, and its task follows in the next run.
        {"linked, two-way", smTwoWay, true, "DeletedInPIM 1", "DeletedInOutlook 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartOver();
        const int64_t parent = AddPIM(kReport);
        TTestToDo child = kTyres;
        child.Title = "Child";
        const int64_t childId = AddPIM(child, parent);
        if (c.Linked) {
            ASSERT_EQ(RunToDos().CreatedInOutlook, 2);
            MoveIntoThePast();
            DeleteMessage(tasksFolder.Get(), OutlookOf(parent));
        }
        options.SyncMode = c.Mode;
        EXPECT_EQ(CountsText(RunToDos()), c.Counts);
        EXPECT_TRUE(PIMToDos().isEmpty());
        EXPECT_EQ(ReadInt("select count(*) from ToDos where Status=1 and idToDo in (:P0, " +
                              QString::number(childId) + ")",
                          parent),
                  2)
            << "both in the trash";
        EXPECT_EQ(CountsText(RunToDos()), c.SecondCounts);
        EXPECT_TRUE(OutlookToDos().isEmpty());
        EXPECT_EQ(RunToDos().Total(), 0);
    }
}

TEST_F(ToDoSyncTest, ConflictIsListedWithTheOutlookVersionThenApplied) {
    const int64_t id = AddPIM(kTyres);
    RunToDos();
    MoveIntoThePast();
    ChangePIM(id, "PIM side");
    ChangeOutlook(id, "Outlook side", 11);

    EXPECT_EQ(CountsText(RunToDos()), "Conflicts 1");
    ASSERT_EQ(toDoRows.size(), 1u);
    const TSyncItems& row = *toDoRows[0];
    EXPECT_EQ(row.Kind, itToDo);
    EXPECT_TRUE(row.Title2.endsWith("Outlook side")) << row.Title2.toStdString();
    EXPECT_TRUE(row.ShortText().endsWith("PIM side")) << row.ShortText().toStdString();
    // Nothing is written before the user decides.
    EXPECT_EQ(Titles(OutlookToDos()), QStringList{"Outlook side"});
    EXPECT_EQ(Titles(PIMToDos()), QStringList{"PIM side"});

    toDoRows[0]->Direction = sidToPIM;
    ApplyToDos(*toDos, toDoRows);
    EXPECT_EQ(PIMToDos(), QStringList{Describe(kTyres).replace("Book the tyres", "Outlook side")});
    EXPECT_EQ(RunToDos().Total(), 0);
}

TEST_F(ToDoSyncTest, NewOnBothSidesPairByStartDueDateAndTitle) {
    AddPIM(kReport);
    AddPIM(kPlants);
    RunToDos();
    // As if made in Outlook: no link of ours, and no records.
    const std::array<ULONG, 2> link = OrvaLinkTags(*msgStore);
    for (const QByteArray& id : MessageIDs(tasksFolder.Get()))
        ChangeMessage(msgStore->MsgStore(), id, {}, {link[0], link[1]});
    for (const char* table : {"ToDos", "SyncInfo"})
        db->ExecWriteSQL(1, QStringLiteral("delete from %1").arg(table), false);
    // The same to-do made in the PIM database, and one due a day later.
    AddPIM(kReport);
    TTestToDo later = kPlants;
    later.Due = kPlants.Due + 1;
    AddPIM(later);

    EXPECT_EQ(CountsText(RunToDos()), "CreatedInPIM 1, CreatedInOutlook 1, Linked 1");
    const QStringList all = Describe({kReport, kPlants, later});
    EXPECT_EQ(PIMToDos(), all);
    EXPECT_EQ(OutlookToDos(), all);
    EXPECT_EQ(RunToDos().Total(), 0);
}

TEST_F(ToDoSyncTest, ListChoiceAndToDosOfOtherLists) {
    // No setting: the local account's first writable to-do list, written
    // back; a setting naming a list that is gone is replaced alike.
    const int32_t first = SyncToDoList(*db);
    ASSERT_NE(first, 0);
    EXPECT_EQ(Params.idList, first);
    Params.idList = 987654;
    EXPECT_EQ(SyncToDoList(*db), first);
    EXPECT_EQ(Params.idList, first);

    // A to-do of another list takes no part.
    TToDoListInfoList lists(db.get());
    TTreeInfo* otherList = lists.AddNew();
    otherList->SetidAccount(1);
    otherList->SetName("Elsewhere");
    otherList->Store(false);
    const int32_t other = otherList->idTree();
    AddPIM(kReport);
    AddPIM(kPlants, 0, other);
    EXPECT_EQ(CountsText(RunToDos()), "CreatedInOutlook 1");
    EXPECT_EQ(toDos->idList(), first);
    EXPECT_EQ(OutlookToDos(), Describe({kReport}));

    // The other list chosen: what was linked counts as deleted on the PIM
    // side and the other list's to-do goes out; the first list keeps its own.
    Params.idList = other;
    EXPECT_EQ(CountsText(RunToDos()), "CreatedInOutlook 1, DeletedInOutlook 1");
    EXPECT_EQ(OutlookToDos(), Describe({kPlants}));
    Params.idList = first;
    EXPECT_EQ(PIMToDos(), Describe({kReport}));
}

// Completing a repeating to-do on either side, each side's own way: the
// PIM database completes the to-do and makes its successor; Outlook saves a
// completed copy and moves the original task to the next occurrence, its
// recurrence value unchanged. Either way the next run leaves one completed
// item and one open next occurrence on each side, and nothing after that.
TEST_F(ToDoSyncTest, CompletingARepeatingToDoOnEitherSide) {
    const TTestToDo weekly{"Weekly review", kMonday, kMonday, 0, 0, ""};
    TTestToDo done = weekly;
    done.Completion = 100;
    TTestToDo next = weekly;
    next.Start = next.Due = kMonday + 7;
    const QStringList want{Describe(done), Describe(next) + "|repeats"};
    struct TCase {
        const char* Name;
        bool InPIM, InOutlook;
        bool CopyLinked;  // Outlook's copy takes every property along, our link too
        int Times;        // the rule ends after so many; 0: never
        const char* Counts;
    };
    const TCase cases[] = {
        {"in the PIM database", true, false, false, 0, "CreatedInOutlook 1, ChangedInOutlook 1"},
        {"in the PIM database, 10 times", true, false, false, 10,
         "CreatedInOutlook 1, ChangedInOutlook 1"},
        {"in Outlook", false, true, false, 0, "CreatedInPIM 1, ChangedInPIM 1"},
        {"in Outlook, the copy linked", false, true, true, 0, "CreatedInPIM 1, ChangedInPIM 1"},
        // The same occurrence done on both sides before the run: the
        // successor and the moved original are one, and so are the two
        // completed ones.
        {"on both sides", true, true, false, 0, "Linked 1"},
        {"on both sides, the copy linked", true, true, true, 0, "Linked 1"},
        // Outlook's value still counts 10 from the first Monday, the
        // successor's rule the 9 left from the second: listed as a
        // conflict, nothing duplicated. The PIM side's count goes out.
        {"on both sides, 10 times", true, true, false, 10, "Linked 1, Conflicts 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartOver();
        const int64_t id = AddPIM(weekly);
        {
            TToDoList list(db.get());
            list.Load(QString::number(id));
            ASSERT_EQ(list.Count(), 1);
            TToDoRepeatInfo& rule = list.Get(0)->RepeatInfo();
            rule.SetStartDate(kMonday);
            rule.SetRepeatType(rtWeekly);
            rule.SetWeekMask(1);  // Mondays
            if (c.Times != 0)
                rule.SetOccurCount(c.Times);
            else
                rule.SetRepeatEndType(retNoEnd);
            list.Get(0)->SetModified(true);
            list.Store(false, false);
        }
        ASSERT_EQ(CountsText(RunToDos()), "CreatedInOutlook 1");
        ASSERT_EQ(OutlookToDos(), QStringList{Describe(weekly) + "|repeats"});
        MoveIntoThePast();

        if (c.InOutlook) {
            const QByteArray original = OutlookOf(id);
            const ULONG start = Named(npTaskStartDate), due = Named(npTaskDueDate);
            const ULONG commonStart = Named(npCommonStart), commonEnd = Named(npCommonEnd);
            const TTestProps dates =
                ReadMessage(msgStore->MsgStore(), original, {start, due, commonStart, commonEnd});
            ASSERT_EQ(dates.size(), 4u);
            TTestProps copy = dates;
            // Outlook's copy takes every property along, our link too.
            if (c.CopyLinked) {
                const std::array<ULONG, 2> link = OrvaLinkTags(*msgStore);
                const TTestProps linked =
                    ReadMessage(msgStore->MsgStore(), original, {link[0], link[1]});
                ASSERT_EQ(linked.size(), 2u);
                copy.insert(linked.begin(), linked.end());
            }
            copy[PR_MESSAGE_CLASS_W] = "IPM.Task";
            copy[PR_SUBJECT_W] = weekly.Title;
            copy[Named(npTaskComplete)] = 1;
            copy[Named(npTaskStatus)] = 2;
            copy[Named(npTaskPercentCompl)].Double = 1.0;
            copy[Named(npTaskDateCompleted)] = dates.at(due).Int;
            copy[Named(npTaskIsRecurring)] = 1;
            copy[Named(npTaskRecurrCreated)] = 1;  // the dead occurrence
            AddMessage(tasksFolder.Get(), copy);
            constexpr int64_t kWeek = 7 * 86400 * int64_t(10000000);
            TTestProps moved;
            for (const auto& [tag, value] : dates) moved[tag] = value.Int + kWeek;
            moved[PR_LAST_MODIFICATION_TIME] =
                FileTimeOf(ShiftToUTC(RecordTime(id, tasksID) + 11.0 / 86400));
            ChangeMessage(msgStore->MsgStore(), original, moved);
        }
        if (c.InPIM) {
            TToDoList list(db.get());
            list.Load(QString::number(id));
            ASSERT_EQ(list.Count(), 1);
            list.Get(0)->SetCompletion(100);
            list.Store(false, false);
            ASSERT_EQ(PIMToDos(), want) << "the successor made on completion";
        }

        EXPECT_EQ(CountsText(RunToDos()), c.Counts);
        if (!toDoRows.empty()) {
            ASSERT_EQ(toDoRows.size(), 1u);
            toDoRows[0]->Direction = sidToOutlook;
            ApplyToDos(*toDos, toDoRows);
        }
        EXPECT_EQ(PIMToDos(), want);
        EXPECT_EQ(OutlookToDos(), want);
        EXPECT_EQ(RunToDos().Total(), 0) << "a second run";
        EXPECT_EQ(PIMToDos(), want);
        EXPECT_EQ(OutlookToDos(), want);
    }
}

// Whole runs of every kind at once, as the program runs them, against a
// real .orva and a real personal folders file.
class AllKindsRunTest : public SyncTest {
protected:
    AllKindsRunTest() : SyncTest(skNone) {}
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        Params.idList = 0;
        Params.idCalendar = 0;
        UserRights.EditCategory = true;
        path = config.path() + "/All.pst";
        {
            TMAPIScope mapi;
            TMsgStore created(MAPISession(), path, true, QByteArray(), false);
        }
        settings.OutlFileName = path;
        settings.OutlIsFile = true;
    }
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        Params.idList = 0;
        Params.idCalendar = 0;
        SyncTest::TearDown();
    }
    TSyncSummary RunAll() {
        TSyncSummary summary;
        RunOutlookSync(*db, settings, nullptr, &summary);
        return summary;
    }
    static QString AllCounts(const TSyncSummary& summary) {
        QStringList parts;
        for (const TKindSummary& kind : summary.Kinds) parts << CountsText(kind.Counts);
        return parts.join(" / ");
    }
    // Opens the file and gives the one item of the kind's default folder
    // whose `tag` holds `from` the text `to` there, changed a minute from
    // now.
    void ChangeInFile(TOutlookDefFolder folderKind, ULONG tag, const QString& from,
                      const QString& to) {
        TMAPIScope mapi;
        TMsgStore store(MAPISession(), path, false, QByteArray(), true);
        TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(folderKind));
        int changed = 0;
        for (const QByteArray& id : MessageIDs(folder.Get())) {
            const TTestProps props = ReadMessage(store.MsgStore(), id, {tag});
            const auto value = props.find(tag);
            if (value == props.end() || value->second.Text != from) continue;
            ChangeMessage(
                store.MsgStore(), id,
                {{tag, to}, {PR_LAST_MODIFICATION_TIME, FileTimeOf(NowUTC() + 1.0 / 1440)}});
            ++changed;
        }
        EXPECT_EQ(changed, 1) << from.toStdString();
    }

    QTemporaryDir config;
    QString path;
    TSyncSettings settings;
};

TEST_F(AllKindsRunTest, EveryKindWithChangesOnBothSides) {
    TContactList contacts(db.get());
    TContact* ada = contacts.AddNew();
    ada->SetFieldByID(kFirstNameField, "Ada");
    ada->SetFieldByID(kLastNameField, "Lovelace");
    contacts.Store(false);
    TTaskList tasks(db.get());
    TTask* meeting = tasks.AddNew();
    meeting->SetidCalendar(SyncCalendar(*db));
    meeting->SetTitle("Meeting");
    meeting->SetStartTime(kMonday + EncodeTime(9, 0, 0));
    meeting->SetEndTime(kMonday + EncodeTime(10, 0, 0));
    tasks.Store(false, false);
    TToDoList toDoList(db.get());
    TToDo* toDo = toDoList.AddNew();
    toDo->SetidList(SyncToDoList(*db));
    toDo->SetTitle("Errand");
    toDo->SetDueDate(kMonday + 2);
    toDo->Category().SetidCategory([&] {
        TCategoryList categories(db.get());
        categories.Load();
        const int32_t id = categories.FindCategory("Shared", true);
        categories.Store(false);
        return id;
    }());
    toDoList.Store(false, false);
    const int64_t note = AddPIMNote("Note", "text");

    TSyncSummary first = RunAll();
    ASSERT_EQ(first.Kinds.size(), 4u);
    for (const TKindSummary& kind : first.Kinds) EXPECT_TRUE(kind.Synchronised);
    EXPECT_EQ(AllCounts(first),
              "CreatedInOutlook 1 / CreatedInOutlook 1 / CreatedInOutlook 1 / CreatedInOutlook 1");
    EXPECT_EQ(AllCounts(RunAll()), " /  /  / ");

    // The PIM to-do and note change, the Outlook contact and appointment.
    Tick();
    {
        TToDoList list(db.get());
        list.Load(QString::number(toDo->idItem()));
        ASSERT_EQ(list.Count(), 1);
        list.Get(0)->SetTitle("Errand, changed");
        list.Store(false, false);
    }
    ChangePIMNote(note, "Note, changed");
    ChangeInFile(olFolderContacts, PR_SURNAME_W, "Lovelace", "King");
    ChangeInFile(olFolderCalendar, PR_SUBJECT_W, "Meeting", "Meeting, moved");
    const TSyncSummary changes = RunAll();
    EXPECT_EQ(AllCounts(changes),
              "ChangedInPIM 1 / ChangedInPIM 1 / ChangedInOutlook 1 / ChangedInOutlook 1");
    EXPECT_EQ(AllCounts(RunAll()), " /  /  / ");
    EXPECT_EQ(ReadText("select Title from Tasks where idTask=:P0", meeting->idItem()),
              "Meeting, moved");
    TContactList reread(db.get());
    reread.Load(QString::number(ada->idItem()));
    ASSERT_EQ(reread.Count(), 1);
    EXPECT_EQ(reread.Get(0)->GetFieldByID(kLastNameField), "King");
    EXPECT_EQ(ReadText("select Title from ToDos where idToDo=:P0", toDo->idItem()),
              "Errand, changed");
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from Categories where Name='Shared'"), 1);
}

}  // namespace
