// The embedded engine for a user who is not root: without FIREBIRD_LOCK the
// engine's default lock folder belongs to the server's user, so the wrapper
// must point the engine at a private folder before the client library is
// first used. This program runs the check in a child process that switches
// to the user "nobody" before touching the client library (hence its own
// test program: nothing here may load the engine in the parent first).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FbClient.h"

namespace {

constexpr uid_t kNobody = 65534;

TEST(EmbeddedLockTest, UserWhoIsNotRootGetsAPrivateLockFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the engine as another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The child (as nobody) creates its lock folder and database in here.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray tmp = QFile::encodeName(dir.path());
    const QByteArray dbPath = QFile::encodeName(dir.path() + "/nobody.orva");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 10;
        if (setgid(kNobody) == 0 && setuid(kNobody) == 0) {
            unsetenv("FIREBIRD_LOCK");
            unsetenv("XDG_RUNTIME_DIR");
            setenv("TMPDIR", tmp.constData(), 1);
            try {
                TFbDatabase db;
                db.SetDatabaseName(QFile::decodeName(dbPath));
                db.CreateDatabase(4096);
                db.Close();
                db.Open();
                rc = db.Connected() ? 0 : 11;
                db.Close();
            } catch (const EOrvaError& e) {
                fprintf(stderr, "child: %s\n", e.what());
                rc = 12;
            }
        }
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const QByteArray lockDir = QFile::encodeName(dir.path() + "/orva-firebird-65534");
    struct stat st {};
    ASSERT_EQ(stat(lockDir.constData(), &st), 0) << "no private lock folder";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFile::exists(QFile::decodeName(dbPath)));
}

}  // namespace
