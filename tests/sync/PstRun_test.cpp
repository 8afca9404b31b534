// Whole runs against a real .orva and a real personal folders file through
// the provider: the first two-way run, a run with nothing to do, and what an
// independent reader sees in the file.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "Contact.h"
#include "MAPISession.h"
#include "SyncTestEnv.h"
#include "SynchrThread.h"

namespace {

class PstRunTest : public SyncTest {
protected:
    PstRunTest() : SyncTest(skNone) {}  // the runs open the file themselves
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        path = config.path() + "/Notes.pst";
        // A new personal folders file with the standard folders.
        {
            TMAPIScope mapi;
            TMsgStore created(MAPISession(), path, true, QByteArray(), false);
        }
        ASSERT_TRUE(QFile::exists(path));
        settings.OutlFileName = path;
        settings.SyncItems = kSyncNotes;
    }
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        SyncTest::TearDown();
    }

    TSyncSummary RunSync() {
        TSyncSummary summary;
        RunOutlookSync(*db, settings, nullptr, &summary);
        EXPECT_EQ(MAPIStartCount(), 0);
        return summary;
    }

    QTemporaryDir config;
    QString path;
    TSyncSettings settings;
};

// The note bodies pffexport finds in the file's Notes folder, sorted, with
// plain line breaks.
QStringList ExportedNotes(const QString& path, const QString& folder,
                          const QString& top = "Top of Personal Folders") {
    const QString target = folder + "/exp";
    QProcess pffexport;
    pffexport.start("pffexport", {"-q", "-t", target, path});
    if (!pffexport.waitForStarted()) return {"pffexport not installed"};
    pffexport.waitForFinished(60000);
    QStringList bodies;
    QDir notes(target + ".export/" + top + "/Notes");
    for (const QString& entry : notes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(notes.filePath(entry) + "/Message.txt");  // the body
        if (file.open(QIODevice::ReadOnly))
            bodies << QString::fromUtf8(file.readAll()).replace("\r\n", "\n").trimmed();
    }
    bodies.sort();
    QDir(target + ".export").removeRecursively();
    return bodies;
}

TEST_F(PstRunTest, TwoWayIntoNewFileThenChangesThenNothingToDo) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(
            AddPIMNote(QStringLiteral("Note %1").arg(i), QStringLiteral("text %1").arg(i)));
    TSyncSummary first = RunSync();
    ASSERT_EQ(first.Kinds.size(), 1u);
    EXPECT_EQ(first.Kinds[0].Counts.CreatedInOutlook, 3);
    EXPECT_EQ(first.Kinds[0].Counts.Total(), 3);
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo"), 3);
    EXPECT_EQ(RunSync().Kinds[0].Counts.Total(), 0);

    // A change and a deletion in the PIM database reach the file.
    Tick();
    ChangePIMNote(ids[0], "Changed");
    {
        TNoteList list(db.get());
        list.LoadAccount(1);
        list.DeleteItem(ids[2], true, false);
    }
    TSyncSummary changes = RunSync();
    EXPECT_EQ(changes.Kinds[0].Counts.ChangedInOutlook, 1);
    EXPECT_EQ(changes.Kinds[0].Counts.DeletedInOutlook, 1);
    EXPECT_EQ(changes.Kinds[0].Counts.Total(), 2);
    EXPECT_EQ(RunSync().Kinds[0].Counts.Total(), 0);
    EXPECT_EQ(PIMNoteCount(), 2);

    // An independent reader finds what the runs wrote.
    EXPECT_EQ(ExportedNotes(path, config.path()),
              (QStringList{"Changed\ntext 0", "Note 1\ntext 1"}));
}

TEST_F(PstRunTest, CancelOnTheWorkerCommitsNothingAndLeavesTheFileReadable) {
    {
        TNoteList notes(db.get());
        for (int i = 0; i < 600; ++i) notes.AddNew()->SetTitle(QStringLiteral("Note %1").arg(i));
        notes.Store(false);
    }
    TSynchrThread thread(base.Path(), db->DBParams(), settings);
    thread.Start();
    // Cancel once the worker is writing notes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        TStatus* status = thread.Status();
        if (thread.Finished() || std::chrono::steady_clock::now() > deadline) break;
        if (status && status->TextCopy() == GetText(1031) && status->ProgressStep >= 3 &&
            status->Pos > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(thread.Finished()) << "the run ended before it could be cancelled";
    thread.Terminate();
    EXPECT_EQ(thread.StatusText(), GetText(6306));
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.Error(), "");
    EXPECT_EQ(thread.StatusText(), GetText(6307));
    EXPECT_TRUE(thread.Summary().Cancelled);
    EXPECT_TRUE(thread.Cancelled());
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo"), 0);

    const QStringList written = ExportedNotes(path, config.path());
    EXPECT_GT(written.size(), 0);
    EXPECT_LT(written.size(), 600);

    // The next run links what was written (by the link each note carries) and
    // does the rest.
    TSyncSummary next = RunSync();
    EXPECT_EQ(next.Kinds[0].Counts.Linked, written.size());
    EXPECT_EQ(next.Kinds[0].Counts.CreatedInOutlook, 600 - written.size());
    EXPECT_EQ(ExportedNotes(path, config.path()).size(), 600);
}

TEST_F(PstRunTest, AFileWithoutContactsAndNotesFoldersGetsThemAsOutlookMakesThem) {
    // A file Outlook made, with no Contacts or Notes folder (and no inbox).
    path = config.path() + "/Empty.pst";
    ASSERT_TRUE(QFile::copy(
        qEnvironmentVariable("ORVA_TESTDATA_DIR") + "/pst/outlook-pst-rs_Empty.pst", path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    settings.OutlFileName = path;
    settings.SyncItems = kSyncContacts | kSyncNotes;
    AddPIMNote("One", "first");
    AddPIMNote("Two", "second");
    {
        TContactList contacts(db.get());
        contacts.AddNew()->SetFieldByID(kFirstNameField, "Ada");
        contacts.Store(false);
    }
    TSyncSummary first = RunSync();
    ASSERT_EQ(first.Kinds.size(), 2u);
    for (const TKindSummary& kind : first.Kinds)
        EXPECT_TRUE(kind.Synchronised) << kind.Notice.toStdString();
    EXPECT_EQ(first.Kinds[0].Kind, itContact);
    EXPECT_EQ(first.Kinds[0].Counts.CreatedInOutlook, 1);
    EXPECT_EQ(first.Kinds[1].Counts.CreatedInOutlook, 2);
    // Found again as the default folders: nothing to do, no second folder.
    const TSyncSummary again = RunSync();
    ASSERT_EQ(again.Kinds.size(), 2u);
    EXPECT_EQ(again.Kinds[0].Counts.Total() + again.Kinds[1].Counts.Total(), 0);
    EXPECT_EQ(ExportedNotes(path, config.path(), "Top of Outlook data file"),
              (QStringList{"One\nfirst", "Two\nsecond"}));
}

}  // namespace
