// Throwaway databases for the connection tests: local files through the
// embedded engine, and databases on the test server when its credentials are
// in the environment (ORVA_FB_HOST, ORVA_FB_SYSDBA_PASSWORD,
// ORVA_FB_TEST_USER, ORVA_FB_TEST_PASSWORD).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>

#include "DB.h"

struct TServerLogin {
    QString Host;
    QString SysdbaPassword;
    QString User;
    QString Password;
};

// The test server's login, or nothing when no server was started. Under CI a
// missing server is a failure, never a skip.
inline bool ServerLogin(TServerLogin& login) {
    login.Host = qEnvironmentVariable("ORVA_FB_HOST");
    login.SysdbaPassword = qEnvironmentVariable("ORVA_FB_SYSDBA_PASSWORD");
    login.User = qEnvironmentVariable("ORVA_FB_TEST_USER");
    login.Password = qEnvironmentVariable("ORVA_FB_TEST_PASSWORD");
    return !login.Host.isEmpty() && !login.SysdbaPassword.isEmpty();
}

#define ORVA_REQUIRE_SERVER(login)                                                          \
    do {                                                                                    \
        if (!ServerLogin(login)) {                                                          \
            if (qEnvironmentVariableIsSet("CI"))                                            \
                FAIL() << "CI is set but no Firebird server credentials (ORVA_FB_HOST)";    \
            GTEST_SKIP() << "no Firebird server credentials in the environment "            \
                            "(ORVA_FB_HOST, ORVA_FB_SYSDBA_PASSWORD); server test skipped"; \
        }                                                                                   \
    } while (0)

// A new empty local database file, created through the embedded engine.
class TLocalDbFile {
public:
    TLocalDbFile() {
        static std::atomic<int> counter{0};
        FPath = FDir.path() + QString("/test%1.orva").arg(counter++);
        TFbDatabase db;
        db.SetDatabaseName(FPath);
        db.CreateDatabase(8192);
        db.Close();
    }
    const QString& Path() const { return FPath; }
    QString Dir() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    QString FPath;
};

// A new database on the test server, dropped again at the end. The file lives
// in the server's temporary folder (the server runs as its own user).
class TServerDb {
public:
    explicit TServerDb(const TServerLogin& login) : FLogin(login) {
        static std::atomic<int> counter{0};
        FName =
            QString("%1:/tmp/orva-dbtest-%2-%3.fdb").arg(login.Host).arg(getpid()).arg(counter++);
        TFbDatabase db;
        db.SetDatabaseName(FName);
        db.Params() = {"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
        db.CreateDatabase(8192);
        db.Close();
    }
    ~TServerDb() {
        try {
            TFbDatabase db;
            db.SetDatabaseName(FName);
            db.Params() = {"User_Name=SYSDBA", "Password=" + FLogin.SysdbaPassword};
            db.Open();
            db.DropDatabase();
        } catch (const EOrvaError& e) {
            ADD_FAILURE() << "dropping " << FName.toStdString() << ": " << e.what();
        }
    }
    const QString& Name() const { return FName; }

private:
    TServerLogin FLogin;
    QString FName;
};
