// The program's command line run as a user runs it: the real program in a
// folder of its own, with a temporary home, against a real .orva and a real
// personal folders file through the provider.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "DB.h"
#include "LngConst.h"
#include "Note.h"
#include "TestDatabase.h"

namespace {
class CommandLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Runs the program in `folder` without a terminal; answers its exit
    // code, with what it wrote to stdout and stderr in `out`.
    int Run(const QString& folder, const QStringList& args, QString& out) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        program.start(ORVA_PROGRAM, args);
        program.closeWriteChannel();
        if (!program.waitForFinished(120000)) return -1;
        out = QString::fromLocal8Bit(program.readAllStandardOutput() +
                                     program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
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
}  // namespace
