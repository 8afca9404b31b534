// The program's command line run as a user runs it: the real program in a
// folder of its own, with a temporary home, against a real .orva and a real
// personal folders file through the provider. A run on a file it cannot use
// says which file and why and changes neither side; two runs on one file at
// once leave it whole; every way of making a file names its store alike.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "DB.h"
#include "Database.h"
#include "DbTestEnv.h"
#include "LngConst.h"
#include "Note.h"
#include "TestDatabase.h"
#include "mapi/MapiTags.h"
#include "pst/FileLock.h"
#include "pst/PstFile.h"

namespace {
class CommandLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Starts `program` (this program unless another is named) in `folder`
    // without a terminal.
    std::unique_ptr<QProcess> Start(const QString& folder, const QStringList& args,
                                    const QString& program = ORVA_PROGRAM) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        auto started = std::make_unique<QProcess>();
        started->setProcessEnvironment(env);
        started->setWorkingDirectory(folder);
        started->start(program, args);
        started->closeWriteChannel();
        return started;
    }
    // Waits for a started program; answers its exit code, with what it
    // wrote to stdout and stderr in `out`.
    static int Finish(QProcess& program, QString& out) {
        if (!program.waitForFinished(120000)) return -1;
        out = QString::fromLocal8Bit(program.readAllStandardOutput() +
                                     program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
    // Runs the program in `folder`, as Finish answers.
    int Run(const QString& folder, const QStringList& args, QString& out) {
        return Finish(*Start(folder, args), out);
    }
    int Run(const QStringList& args, QString& out) { return Run(home.path(), args, out); }

    // A PIM database with the demo's notes in `folder` of the home (the
    // demo also makes and fills a .pst of its own beside it).
    QString DemoDatabase(const QString& folder) {
        QString out;
        EXPECT_EQ(Run({"demo", home.filePath(folder)}, out), 0) << out.toStdString();
        return home.filePath(folder + "/demo.orva");
    }

    QTemporaryDir home;
};

TEST_F(CommandLine, PstWithoutAFolderIsAFileOfTheCurrentFolder) {
    TTestDatabase base;
    {
        auto db = base.Attach();
        TNoteList notes(db.get());
        notes.AddNew()->SetTitle("From the PIM database");
        notes.Store(false);
    }  // the program opens the file in a process of its own
    const QString folder = QFileInfo(base.Path()).absolutePath();
    QString out;
    ASSERT_EQ(Run(folder, {"create-pst", "demo.pst"}, out), 0) << out.toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder + "/demo.pst"));

    const QStringList sync = {"sync", "--database", base.Path(), "--kinds", "notes", "--pst"};
    EXPECT_EQ(Run(folder, sync + QStringList{"demo.pst"}, out), 0) << out.toStdString();
    EXPECT_TRUE(
        out.contains("Notes: PIM database 0 created, 0 changed, 0 deleted; Outlook 1 created"))
        << out.toStdString();
    EXPECT_EQ(Run(folder, sync + QStringList{"demo.pst"}, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Notes: nothing to do")) << out.toStdString();
    // Every kind synchronises: to-dos asked for run beside the notes.
    EXPECT_EQ(
        Run(folder,
            {"sync", "--database", base.Path(), "--kinds", "notes,todos", "--pst", "demo.pst"},
            out),
        0)
        << out.toStdString();
    EXPECT_TRUE(out.contains("To-dos: nothing to do")) << out.toStdString();
    EXPECT_FALSE(out.contains("Not synchronised")) << out.toStdString();

    // A file that is not there is said to be missing, with its path.
    EXPECT_EQ(Run(folder, sync + QStringList{"other.pst"}, out), 1);
    EXPECT_TRUE(out.contains("\"" + folder + "/other.pst\" does not exist")) << out.toStdString();
    EXPECT_FALSE(out.contains("Mapi Error")) << out.toStdString();
}

TEST_F(CommandLine, AMissingDatabaseIsNamedWithoutATerminal) {
    QTemporaryDir folder;
    QString out;
    EXPECT_EQ(Run(folder.path(), {"check-database", "--database", "missing.orva"}, out), 1);
    EXPECT_TRUE(out.contains("\"" + folder.filePath("missing.orva") + "\" does not exist"))
        << out.toStdString();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The first field of a query on a PIM database, as text.
QString ReadText(const QString& path, const QString& sqlText) {
    TDB db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.Open(path);
    const QString text = db.ReadFieldAsString(sqlText);
    db.Close();
    return text;
}

// Rows of the tables a notes run writes, as counts and newest changes.
QString DatabaseRows(const QString& path) {
    TDB db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.Open(path);
    QString rows;
    for (const char* table : {"NOTES", "NOTETABS", "SYNCINFO"})
        rows += db.ReadFieldAsString(
                    QStringLiteral("select count(*) || '/' || coalesce(max(LASTCHANGED), '-') "
                                   "from %1")
                        .arg(QLatin1String(table))) +
                QLatin1Char(' ');
    db.Close();
    return rows;
}

// The notes our reader finds in the file's Notes folder.
size_t NotesInFile(const QString& path) {
    auto file = pst::TPstFile::Open(path.toStdString());
    for (pst::TNid nid : file->OpenFolder(*file->IpmSubtreeNid()).SubfolderNids())
        if (file->OpenFolder(nid).DisplayName() == u"Notes")
            return file->OpenFolder(nid).MessageNids().size();
    return 0;
}

// A run on a file it cannot use fails, says which file and what is wrong
// with it in words, and leaves the file and the PIM database as they were.
TEST_F(CommandLine, RunOnAFileItCannotUseSaysWhyAndChangesNothing) {
    const QString database = DemoDatabase("pim");
    const QString good = home.filePath("pim/demo.pst");
    std::unique_ptr<pst::TFileLock> otherProgram;
    struct TCase {
        const char* Name;
        std::function<void(const QString& path)> Make;  // no file when empty
        const char* Says;
    };
    const TCase cases[] = {
        {"truncated", [&](const QString& path) { WriteFile(path, FileBytes(good).left(8192)); },
         "is damaged: the file is truncated"},
        {"header damaged",
         [&](const QString& path) {
             QByteArray bytes = FileBytes(good);
             bytes.replace(0x20, 16, QByteArray(16, '\x5A'));
             WriteFile(path, bytes);
         },
         "is damaged: file header: partial header checksum (dwCRCPartial) is wrong"},
        {"text", [&](const QString& path) { WriteFile(path, "Notes to self: buy milk.\n"); },
         "is not a personal folders file"},
        {"empty", [&](const QString& path) { WriteFile(path, {}); },
         "is not a personal folders file"},
        {"in use",
         [&](const QString& path) {
             QFile::copy(good, path);
             otherProgram = std::make_unique<pst::TFileLock>(path.toStdString(), pst::lmExclusive);
         },
         "is in use by another program"},
        {"missing", {}, "does not exist"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString pst = home.filePath(QStringLiteral("%1.pst").arg(c.Name));
        if (c.Make) c.Make(pst);
        const QByteArray pstBefore = FileBytes(pst);
        const QString rowsBefore = DatabaseRows(database);

        QString out;
        EXPECT_EQ(Run({"sync", "--database", database, "--pst", pst, "--kinds", "notes"}, out), 1);
        EXPECT_TRUE(out.contains(QStringLiteral("\"%1\" %2").arg(pst, c.Says)))
            << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Mapi Error"))) << out.toStdString();
        otherProgram.reset();
        EXPECT_EQ(FileBytes(pst), pstBefore);
        EXPECT_EQ(DatabaseRows(database), rowsBefore);
    }
}

// Two runs into one file at the same time: while one holds the file the
// other is refused, without waiting; the file stays whole and holds the
// notes of every run that succeeded.
TEST_F(CommandLine, TwoRunsAtOnceOnOneFileLeaveItWhole) {
    // Two databases with notes of their own (ids differ), copied new for
    // each trial.
    const QString demoFirst = DemoDatabase("first"), demoSecond = DemoDatabase("second");
    const size_t notesPerRun = NotesInFile(home.filePath("first/demo.pst"));
    ASSERT_GT(notesPerRun, 0u);
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        const QString first = home.filePath(QStringLiteral("first%1.orva").arg(trial));
        const QString second = home.filePath(QStringLiteral("second%1.orva").arg(trial));
        ASSERT_TRUE(QFile::copy(demoFirst, first) && QFile::copy(demoSecond, second));
        const QString pst = home.filePath(QStringLiteral("shared%1.pst").arg(trial));
        QString out;
        ASSERT_EQ(Run({"create-pst", pst}, out), 0) << out.toStdString();
        const QStringList options = {"--pst", pst, "--kinds", "notes"};
        auto a = Start(home.path(), QStringList{"sync", "--database", first} + options);
        auto b = Start(home.path(), QStringList{"sync", "--database", second} + options);
        size_t succeeded = 0;
        QString outputs;
        for (QProcess* run : {a.get(), b.get()}) {
            const int status = Finish(*run, out);
            outputs += out + "\n";
            if (status == 0) {
                ++succeeded;
                continue;
            }
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(
                out.contains(QStringLiteral("\"%1\" is in use by another program.").arg(pst)))
                << out.toStdString();
        }
        EXPECT_GE(succeeded, 1u);
        EXPECT_EQ(NotesInFile(pst), notesPerRun * succeeded) << outputs.toStdString();
        EXPECT_EQ(Finish(*Start(home.path(), {pst}, "pffinfo"), out), 0) << out.toStdString();
    }
}

// One database on the server run twice at once into one file: the same.
TEST_F(CommandLine, TwoRunsOfOneServerDatabaseIntoOneFileLeaveItWhole) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerTestDatabase server(login.Host, login.SysdbaPassword);
    {
        TDatabase pim;
        pim.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
        pim.TDB::Open(server.Name());
        TNoteList notes(&pim);
        for (int i = 0; i < 5; ++i)
            notes.AddNew()->SetTitle(QStringLiteral("Server note %1").arg(i));
        notes.Store(false);
        pim.Close();
    }
    const QString passwordFile = home.filePath("sysdba.password");
    {
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(login.SysdbaPassword.toUtf8());
    }
    const QString pst = home.filePath("server.pst");
    QString out;
    ASSERT_EQ(Run({"create-pst", pst}, out), 0) << out.toStdString();
    const QStringList args = {"sync",   "--database",      server.Name(), "--user",
                              "SYSDBA", "--password-file", passwordFile,  "--pst",
                              pst,      "--kinds",         "notes"};
    auto a = Start(home.path(), args);
    auto b = Start(home.path(), args);
    int succeeded = 0;
    for (QProcess* run : {a.get(), b.get()}) {
        const int status = Finish(*run, out);
        if (status == 0) {
            ++succeeded;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(out.contains(QStringLiteral("\"%1\" is in use by another program.").arg(pst)))
            << out.toStdString();
    }
    EXPECT_GE(succeeded, 1);
    EXPECT_EQ(NotesInFile(pst), 5u);
    EXPECT_EQ(Finish(*Start(home.path(), {pst}, "pffinfo"), out), 0) << out.toStdString();
}

// Every way of making a file names its store alike, and none makes a store
// over a file another program holds.
TEST_F(CommandLine, NewFilesAreNamedAlikeAndNotMadeOverAFileInUse) {
    const QString byCommand = home.filePath("command.pst"), byTool = home.filePath("tool.pst");
    const QString tool = QFileInfo(ORVA_PROGRAM).absolutePath() + "/orva-pst";
    QString out;
    ASSERT_EQ(Run({"create-pst", byCommand}, out), 0) << out.toStdString();
    ASSERT_EQ(Finish(*Start(home.path(), {"create", byTool}, tool), out), 0) << out.toStdString();
    DemoDatabase("demo");
    for (const QString& path : {byCommand, byTool, home.filePath("demo/demo.pst")})
        EXPECT_EQ(pst::TPstFile::Open(path.toStdString())->DisplayName(),
                  std::u16string(PST_DEFAULT_DISPLAY_NAME_W))
            << path.toStdString();

    const QByteArray before = FileBytes(byCommand);
    pst::TFileLock otherProgram(byCommand.toStdString(), pst::lmExclusive);
    EXPECT_EQ(Run({"create-pst", byCommand}, out), 1);
    EXPECT_EQ(Finish(*Start(home.path(), {"create", byCommand}, tool), out), 1);
    EXPECT_TRUE(out.contains("is in use by another program")) << out.toStdString();
    EXPECT_EQ(FileBytes(byCommand), before);
}

// A new database and a new personal folders file are made once: the new
// file opens (the database checks as current for its administrator, the
// independent reader reads the .pst); a second creation over it, or one in
// a folder that is not there, is refused and writes nothing.
TEST_F(CommandLine, NewFilesAreMadeOnlyWhereThereIsNone) {
    struct TCase {
        const char* Command;
        const char* File;
        const char* Created;
        std::function<void(const QString& path)> Opens;
    };
    const TCase cases[] = {
        {"create-database", "pim.orva", "Created the PIM database ",
         [&](const QString& path) {
             QString out;
             EXPECT_EQ(Run({"check-database", "--database", path}, out), 0) << out.toStdString();
             for (const char* line : {"Version: 12.1", "User: SYSDBA (id 1)", "Full access: yes"})
                 EXPECT_TRUE(out.contains(QLatin1String(line))) << line << "\n"
                                                                << out.toStdString();
         }},
        {"create-pst", "work.pst", "Created the personal folders file ",
         [&](const QString& path) {
             QString out;
             EXPECT_EQ(Finish(*Start(home.path(), {path}, "pffinfo"), out), 0) << out.toStdString();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        QString out;
        ASSERT_EQ(Run({c.Command, c.File}, out), 0) << out.toStdString();
        const QString path = home.filePath(c.File);
        EXPECT_TRUE(out.contains(c.Created + path)) << out.toStdString();
        c.Opens(path);

        const QByteArray before = FileBytes(path);
        EXPECT_EQ(Run({c.Command, path}, out), 1);
        EXPECT_TRUE(out.contains(path + " already exists; nothing was changed"))
            << out.toStdString();
        EXPECT_EQ(FileBytes(path), before);

        const QString nowhere = home.filePath(QStringLiteral("no-such-folder/") + c.File);
        EXPECT_EQ(Run({c.Command, nowhere}, out), 1);
        EXPECT_TRUE(out.contains(nowhere)) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(nowhere).absolutePath()));
    }
}

// A file that is not a PIM database of this version is refused, named, and
// neither converted nor marked as opened by this program.
TEST_F(CommandLine, CheckDatabaseRefusesWhatIsNotACurrentPIMDatabase) {
    TTestDatabase newer, older;
    for (auto [base, version] : {std::pair{&newer, 200}, std::pair{&older, 150}}) {
        auto db = base->Attach();
        db->ExecWriteSQL(
            1, QStringLiteral("update DBParams set DBVersion=%1, DBVersions='x'").arg(version),
            false);
    }
    TLocalDbFile plainFirebird;
    const QString text = home.filePath("notes.orva"), empty = home.filePath("empty.orva");
    WriteFile(text, "Notes to self: buy milk.\n");
    WriteFile(empty, {});
    struct TCase {
        const char* Name;
        QString Path;
        const char* Says;  // besides the line that names the database
        bool SameBytes;    // a database changes on every attach (its triggers)
    };
    const TCase cases[] = {
        {"newer version", newer.Path(), "newer program version (12.8)", false},
        {"older version", older.Path(), "version 9.6, which is too old", false},
        {"text file", text, "", true},
        {"empty file", empty, "", true},
        {"Firebird database without the PIM tables", plainFirebird.Path(), "Table unknown", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray before = FileBytes(c.Path);
        QString out;
        EXPECT_EQ(Run({"check-database", "--database", c.Path}, out), 1);
        EXPECT_TRUE(out.contains("the database " + c.Path + " was not opened"))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(c.Says))) << out.toStdString();
        if (c.SameBytes) {
            EXPECT_EQ(FileBytes(c.Path), before);
        }
    }
    for (auto [base, version] : {std::pair{&newer, "200"}, std::pair{&older, "150"}}) {
        EXPECT_EQ(ReadText(base->Path(), "select DBVersion from DBParams"), version);
        EXPECT_EQ(ReadText(base->Path(), "select DBVersions from DBParams"), "x");
    }
}

// The profiles of the provider's profile file with their stores, the
// default profile's files, and never the run's own temporary profile.
TEST_F(CommandLine, ListProfilesShowsTheProfileFile) {
    QString out;
    EXPECT_EQ(Run({"list-profiles"}, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("No Outlook profiles and no personal folders files were found."))
        << out.toStdString();

    ASSERT_EQ(Run({"create-pst", "work.pst"}, out), 0) << out.toStdString();
    const QString profiles = home.filePath(".config/Orva-Outlook Sync/mapi-profiles.ini");
    WriteFile(profiles, QStringLiteral("[Profile]\nName=Outlook\nDefault=1\n\n"
                                       "[Service]\nUID=00112233445566778899AABBCCDDEEFF\n"
                                       "Name=MSUPST MS\nDisplayName=Work\nPstPath=%1\n"
                                       "DefaultStore=1\n\n"
                                       "[Profile]\nName=Private\n")
                            .arg(home.filePath("work.pst"))
                            .toUtf8());
    EXPECT_EQ(Run({"list-profiles"}, out), 0) << out.toStdString();
    EXPECT_EQ(out.toStdString(),
              "Profile: Outlook (default)\n"
              "  Store: Work (default)\n"
              "Profile: Private\n"
              "Personal folders file: " +
                  home.filePath("work.pst").toStdString() + "\n");
    EXPECT_FALSE(FileBytes(profiles).contains("OrvaProfile"));

    // A file the provider cannot read is named and left as it is.
    WriteFile(profiles, "not a profile\n");
    EXPECT_EQ(Run({"list-profiles"}, out), 1);
    EXPECT_TRUE(out.contains("\"" + profiles + "\" cannot be parsed")) << out.toStdString();
    EXPECT_EQ(FileBytes(profiles), "not a profile\n");
}

// Wrong arguments: status 2, a message that says what is wrong, and nothing
// made or opened (neither the database nor the file they name appears).
TEST_F(CommandLine, WrongArgumentsAreRefusedWithStatusTwo) {
    const QStringList sync = {"sync", "--database", "new.orva", "--pst", "new.pst"};
    struct TCase {
        QStringList Args;
        const char* Says;
    };
    const TCase cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate' (try --help)"},
        {{"sync", "--colour"}, "unknown option '--colour' (try --help)"},
        {{"sync", "--pst", "new.pst", "--database"}, "option --database needs a value"},
        {{"sync", "--database", "--pst", "new.pst"}, "option --database needs a value"},
        {{"sync", "--database=", "--pst", "new.pst"}, "option --database needs a value"},
        {sync + QStringList{"--no-delete=yes"}, "option --no-delete takes no value"},
        {{"sync", "--pst", "new.pst"}, "no database given (--database NAME)"},
        {{"sync", "--database", "new.orva"}, "no Outlook side given (--pst FILE or --store NAME)"},
        {sync + QStringList{"--store", "Work"}, "choose one of --pst FILE and --store NAME"},
        {{"sync", "--database", "new.orva", "--profile", "Outlook"},
         "--profile NAME goes with --store NAME"},
        {sync + QStringList{"--kinds", "notes,letters"},
         "unknown kind 'letters' (contacts, appointments, todos, notes)"},
        {sync + QStringList{"--kinds=,"},
         "--kinds names no kind (contacts, appointments, todos, notes)"},
        {sync + QStringList{"--to-outlook", "--from-outlook"},
         "choose one of --two-way, --to-outlook, --from-outlook"},
        {sync + QStringList{"--conflicts", "maybe"},
         "--conflicts takes list, pim, outlook or newer"},
        {sync + QStringList{"extra"}, "sync takes options only (try --help)"},
        {{"create-database"}, "create-database needs one PATH"},
        {{"create-database", "new.orva", "other.orva"}, "create-database needs one PATH"},
        {{"create-pst", "new.pst", "--kinds", "notes"},
         "create-pst does not take --kinds (try --help)"},
        {{"check-database"}, "check-database needs --database NAME"},
        {{"check-database", "--database", "new.orva", "--pst", "new.pst"},
         "check-database does not take --pst (try --help)"},
        {{"list-profiles", "new.pst"}, "list-profiles takes no arguments"},
        {{"demo", "a", "b"}, "demo takes at most one FOLDER"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QString out;
        EXPECT_EQ(Run(c.Args, out), 2);
        EXPECT_EQ(out.toStdString(), "orva-outlook-sync: " + std::string(c.Says) + "\n");
        for (const char* made : {"new.orva", "new.pst", "a", "b"})
            EXPECT_FALSE(QFileInfo::exists(home.filePath(QLatin1String(made)))) << made;
    }
}

}  // namespace

TEST_F(CommandLine, BackupRestoreAndValidateEndToEnd) {
    TTestDatabase base;
    const QString db = home.filePath("pim.orva");
    ASSERT_TRUE(QFile::copy(base.Path(), db));
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    QString out;
    ASSERT_EQ(Run({"backup", db}, out), 0) << out.toStdString();
    const QStringList backups =
        QDir(home.path()).entryList({"pim.backup_20??????_????.orva"}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << out.toStdString();
    const QString backup = home.filePath(backups[0]);
    EXPECT_TRUE(out.contains("Backed up")) << out.toStdString();

    const QString restored = home.filePath("restored.orva");
    ASSERT_EQ(Run({"restore", backup, restored}, out), 0) << out.toStdString();
    EXPECT_EQ(Run({"validate", restored}, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("no errors found")) << out.toStdString();

    // An existing database stays unless --replace is given.
    const QByteArray kept = FileBytes(restored);
    EXPECT_EQ(Run({"restore", backup, restored}, out), 1);
    EXPECT_TRUE(out.contains("already exists")) << out.toStdString();
    EXPECT_EQ(FileBytes(restored), kept);
    EXPECT_EQ(Run({"restore", "--replace", backup, restored}, out), 0) << out.toStdString();

    // A file that is no backup: refused, and no database appears.
    const QString bogus = home.filePath("bogus.backup_20240131_1530.orva");
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    EXPECT_EQ(Run({"restore", bogus, home.filePath("new.orva")}, out), 1);
    EXPECT_TRUE(out.contains("is not a Firebird backup file")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath("new.orva")));

    struct {
        QStringList Args;
        int Status;
    } misuse[] = {
        {{"backup"}, 2},
        {{"restore", backup}, 2},
        {{"validate"}, 2},
        {{"validate", home.filePath("missing.orva")}, 1},
        {{"backup", db, "--replace"}, 2},
    };
    for (const auto& m : misuse)
        EXPECT_EQ(Run(m.Args, out), m.Status)
            << m.Args.join(' ').toStdString() << out.toStdString();
}

TEST_F(CommandLine, ServerBackupKeepsThePasswordOutOfTheOutput) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerTestDatabase base(login.Host, login.SysdbaPassword);
    const QString passwordFile = home.filePath("pw");
    QFile pw(passwordFile);
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.write(login.SysdbaPassword.toUtf8() + "\n");
    pw.close();
    pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QStringList auth{"--user", "SYSDBA", "--password-file", passwordFile};
    QString out;
    EXPECT_EQ(Run(QStringList{"backup", base.Name(), base.Path() + ".cli.fbk"} + auth, out), 0)
        << out.toStdString();
    QString all = out;
    EXPECT_EQ(Run(QStringList{"validate", base.Name()} + auth, out), 0) << out.toStdString();
    all += out;
    EXPECT_EQ(Run(QStringList{"validate", base.Name(), "--user", "SYSDBA", "--password-file",
                              home.filePath("missing-pw")},
                  out),
              1);
    all += out;
    EXPECT_FALSE(all.contains(login.SysdbaPassword));
}
