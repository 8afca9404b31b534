// The run: the kinds it does in its order, the change list handed over once,
// and a missing personal folders file.
#include "SynchrThread.h"

#include <QDir>
#include <QTemporaryDir>

#include "MAPISession.h"
#include "SyncTestEnv.h"

namespace {

// Which folders a run opens and reads: the in-memory store, which counts.
class FakeRunTest : public SyncTest {
protected:
    // skFake backs the store with the in-memory fake, whose folders count their opens and contents
    // tables.
    FakeRunTest() : SyncTest(skFake) {}
};

TEST_F(FakeRunTest, OnlyNotesOpensOnlyTheNotesFolder) {
    AddPIMNote("Alpha", "");
    TSyncSettings settings;
    settings.SyncItems = kSyncNotes;
    TSyncSummary summary;
    // A null callback means no change list can be shown; the summary collects each kind's result.
    SyncStore(*db, *msgStore, settings, nullptr, &summary);
    ASSERT_EQ(summary.Kinds.size(), 1u);
    EXPECT_TRUE(summary.Kinds[0].Synchronised);
    EXPECT_EQ(summary.Kinds[0].Counts.CreatedInOutlook, 1);
    EXPECT_EQ(fake->Notes()->ContentsTables, 1);
    // With only notes chosen, the other kinds' folders are never opened or read and get no
    // messages.
    for (TFakeFolder* folder : {fake->Contacts(), fake->Calendar(), fake->Tasks()}) {
        EXPECT_EQ(folder->Opens, 0);
        EXPECT_EQ(folder->ContentsTables, 0);
        EXPECT_TRUE(folder->Messages.empty());
    }
}

TEST_F(FakeRunTest, EveryKindRunsInItsOrderAndNoneIsLeftUndone) {
    // Default settings choose every kind, so four kinds must be reported.
    TSyncSettings settings;  // every kind
    TSyncSummary summary;
    SyncStore(*db, *msgStore, settings, nullptr, &summary);
    ASSERT_EQ(summary.Kinds.size(), 4u);
    // The summary lists the kinds in the order they ran, and this is the order expected.
    const TItemType order[] = {itContact, itTask, itToDo, itNote};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(summary.Kinds[i].Kind, order[i]);
        EXPECT_TRUE(summary.Kinds[i].Synchronised);
        EXPECT_TRUE(summary.Kinds[i].Notice.isEmpty());
    }
    EXPECT_EQ(fake->Contacts()->ContentsTables, 1);
    EXPECT_EQ(fake->Calendar()->ContentsTables, 1);
    EXPECT_EQ(fake->Tasks()->ContentsTables, 1);
    EXPECT_TRUE(NotDoneLines(summary).isEmpty());
}

using RunTest = SyncTest;

TEST_F(RunTest, ChangeListIsHandedOverOnceAndAppliedOnYes) {
    const int64_t a = AddPIMNote("Alpha", "pim");
    TSyncSettings settings;
    settings.SyncItems = kSyncNotes;
    int calls = 0;
    auto never = [&](TSyncChangeList&, const QString&, const QString&) {
        ++calls;
        return true;
    };
    // The callback counts its calls and would confirm. The first run has no conflicts, so it must
    // not be called.
    SyncStore(*db, *msgStore, settings, never, nullptr);
    EXPECT_EQ(calls, 0);  // no conflicts: no change list

    Tick();
    ChangePIMNote(a, "PIM");
    // Both sides now differ from the record, which gives one conflict. Going by the expected
    // result, the body's first line becomes the title and the second line the text.
    ChangeOutlookNote(OutlookNoteOf(a), a, "Outlook\r\nside", 11);
    QString captions;
    TSyncSummary summary;
    SyncStore(
        *db, *msgStore, settings,
        [&](TSyncChangeList& list, const QString& columnCaptions, const QString&) {
            ++calls;
            captions = columnCaptions;
            EXPECT_EQ(list.size(), 1u);
            // Choosing the PIM direction makes the Outlook version win, hence ChangedInPIM 1 and
            // "Outlook|side".
            list[0]->Direction = sidToPIM;
            return true;
        },
        &summary);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(captions, GetText(1206));
    EXPECT_TRUE(summary.ChangeListShown);
    EXPECT_TRUE(summary.ChangeListConfirmed);
    EXPECT_EQ(summary.Kinds[0].Counts.Conflicts, 1);
    EXPECT_EQ(summary.Kinds[0].Counts.ChangedInPIM, 1);
    EXPECT_EQ(PIMNote(a), "Outlook|side");
}

class MissingFileTest : public SyncTest {
protected:
    // skNone sets up no store, so the run itself must open the personal folders file named in the
    // settings.
    MissingFileTest() : SyncTest(skNone) {}
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // Points the config home at the temporary folder, so the run's config lookups stay inside
        // it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        SyncTest::TearDown();
    }
    QTemporaryDir config;
};

TEST_F(MissingFileTest, RunEndsWithText1737AndChangesNothing) {
    AddPIMNote("Alpha", "");
    const QString path = config.path() + "/missing.pst";
    TSyncSettings settings;
    settings.OutlFileName = path;
    settings.SyncItems = kSyncNotes;
    try {
        RunOutlookSync(*db, settings, nullptr, nullptr);
        FAIL() << "no error";
    } catch (const EOrvaError& e) {
        EXPECT_EQ(e.Message(), FormatText(GetText(1737), {path}));
    }
    // After the failure, no MAPI start is left open, the file was not created and no sync record
    // was written.
    EXPECT_EQ(MAPIStartCount(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo"), 0);

    // The same on the worker thread, with the error as its status text.
    TSynchrThread thread(base.Path(), db->DBParams(), settings);
    EXPECT_EQ(thread.StatusText(), "");
    EXPECT_FALSE(thread.WaitFinished(std::chrono::milliseconds(0)));  // not started
    thread.Start();
    // The end wakes the waiter: without the wake-up this wait would last
    // the hour (and the test runner would stop it).
    EXPECT_TRUE(thread.WaitFinished(std::chrono::hours(1)));
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.Error(), FormatText(GetText(1737), {path}));
    EXPECT_EQ(thread.StatusText(), thread.Error());
    // TakeError returns the error, and afterwards the status text changes to text 1914.
    EXPECT_EQ(thread.TakeError(), FormatText(GetText(1737), {path}));
    EXPECT_EQ(thread.StatusText(), GetText(1914));
    EXPECT_NE(thread.StatusThreadID(), 0u);
}

}  // namespace

TEST(OutlookChoice, RememberedChoiceNamingAFileIsAFile) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("demo.pst"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Restores the starting folder on every exit from the test, including a failed ASSERT.
    struct TBackToStartFolder {
        QString Path = QDir::currentPath();
        ~TBackToStartFolder() { QDir::setCurrent(Path); }
    } backToStart;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const struct {
        const char* Choice;
        bool IsFile;
    } cases[] = {
        {"/home/u/Outlook (old)/a.pst", true},
        {"C:\\Outlook\\a.pst", true},
        {"demo.pst", true},  // a file of the current folder
        {"other.pst", false},
        {"Mailbox", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Choice);
        Params.OutlFileName = c.Choice;
        // FromParams reads the choice from Params.OutlFileName, which is set on the line before.
        EXPECT_EQ(TSyncSettings::FromParams().OutlIsFile, c.IsFile);
    }
}
