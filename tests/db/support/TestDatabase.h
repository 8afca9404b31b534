// A fresh PIM database of the current schema for one test. The schema is
// built once (and kept in the temporary folder, keyed by the script's hash,
// so that the test programs of one build share it); each TTestDatabase is a
// copy of it in a folder of its own, removed with the object.
//
//   TTestDatabase base;
//   base.AddUser("ALICE", 2, 2, 2);          // mask bits 2, ordinary user
//   auto alice = base.Attach("ALICE");        // embedded engine, any login
//   alice->ExecWriteSQL(1, "insert into ...", false);
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

class TDB;

class TTestDatabase {
public:
    TTestDatabase();
    ~TTestDatabase();
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    // The database file of this test.
    const QString& Path() const { return FPath; }

    // A new connection logged in as userName. Local files go through the
    // embedded engine, which checks no password, so any name attaches; what
    // the user may see and change is decided by the Users row and the grants.
    std::unique_ptr<TDB> Attach(const QString& userName = "SYSDBA") const;

    // Adds an active database user as the administrator: a Users row with
    // the given masks (mask bits of the user's groups; -1 everyone) and the
    // grants of an ordinary user. Returns the user's idUser.
    int AddUser(const QString& name, int64_t userMask, int64_t readAccessMask,
                int64_t writeAccessMask, bool fullAccess = false);

    // The shared template (created on first use). Copy it; never attach it.
    static QString TemplatePath();

private:
    QTemporaryDir FDir;
    QString FPath;
};

// A new PIM database of the current schema on a Firebird server, dropped
// again with the object. `host` and the SYSDBA password come from the test
// server's login; the file lives in the server's temporary folder.
class TServerTestDatabase {
public:
    TServerTestDatabase(const QString& host, const QString& sysdbaPassword);
    ~TServerTestDatabase();
    TServerTestDatabase(const TServerTestDatabase&) = delete;
    TServerTestDatabase& operator=(const TServerTestDatabase&) = delete;

    const QString& Name() const { return FName; }  // "host:/tmp/...orva"
    const QString& Path() const { return FPath; }  // the path on the server

private:
    QString FName, FPath, FPassword;
};
