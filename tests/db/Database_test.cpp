// Opening a PIM database as a run does: login, the connection-tracking table,
// the program version list, the version verdicts and the conversion of a 12.0
// database, restoring a chosen backup, and the server's limits.
#include "Database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>

#include "DbTestEnv.h"
#include "LngConst.h"
#include "Maintenance.h"
#include "Params.h"
#include "Prompts.h"
#include "Status.h"
#include "TestDatabase.h"
#include "schema/Schema.h"

namespace {
// Records what would have been shown and answers questions as told.
struct TRecordingPrompts : IUserPrompts {
    // Errors takes both ShowError texts and AskOkCancel questions in call order, so a test can
    // count and compare every message the opening produced, in sequence.
    QStringList Errors;
    // LoginAnswer decides whether AskLogin accepts. LoginAsked counts every call, refused ones
    // included, so a test can check that the prompt appeared.
    bool LoginAnswer = false;
    int LoginAsked = 0;
    QString LoginUser, LoginPassword;
    void ShowError(const QString& text) override { Errors << text; }
    // OkAnswer is the reply to every AskOkCancel question. True makes Open try again; false acts
    // as Cancel.
    bool OkAnswer = false;
    // The question goes into the same list as the errors. A retried missing file therefore leaves
    // two entries: the question, then the failure.
    bool AskOkCancel(const QString& text, const QString&) override {
        Errors << text;
        return OkAnswer;
    }
    // A refusal returns false and leaves the out-parameters alone. An acceptance fills user and
    // password from the fields and always clears remember, so the server test can check that the
    // typed password is not kept in Params.
    bool AskLogin(const QString&, const QString&, QString& user, QString& password,
                  bool& remember) override {
        ++LoginAsked;
        if (!LoginAnswer) return false;
        user = LoginUser;
        password = LoginPassword;
        remember = false;
        return true;
    }
};

// Each test gets a fresh TTestDatabase and a recorder installed as the global prompt sink. Every
// message Open would show lands in prompts.Errors instead.
class OpenDatabase : public testing::Test {
protected:
    // Params is global and is reset to defaults before the language file is named and loaded, so
    // settings such as the server login do not carry over between tests. The recorder is installed
    // only after the texts are loaded.
    void SetUp() override {
        SetMainThread();
        Params = TParams();
        Params.LanguageFile = "English.lng";
        LoadLanguages();  // from Languages/ beside the test program
        SetUserPrompts(&prompts);
    }
    // The recorder is a member and dies with the fixture, so the global pointer is cleared before
    // that happens.
    void TearDown() override { SetUserPrompts(nullptr); }

    // Opens a separate TDB connection as the given user, reads one integer and closes it. Tests
    // use it to inspect the file after TDatabase::Open has finished, independent of the object
    // under test.
    int64_t Read(const QString& path, const QString& sql, const QString& user = "SYSDBA") {
        TDB db;
        db.DB().SetParamValue("User_Name", user);
        db.Open(path);
        int64_t v = db.ReadFieldAsInt64(sql);
        db.Close();
        return v;
    }
    // Same as Read, but returns text and always connects as SYSDBA.
    QString ReadText(const QString& path, const QString& sql) {
        TDB db;
        db.DB().SetParamValue("User_Name", "SYSDBA");
        db.Open(path);
        QString v = db.ReadFieldAsString(sql);
        db.Close();
        return v;
    }
    // Runs a multi-statement script on its own SYSDBA connection. Tests use it to put the file
    // into the state they need before TDatabase opens it.
    void Exec(const QString& path, const QString& script) {
        TDB db;
        db.DB().SetParamValue("User_Name", "SYSDBA");
        db.Open(path);
        db.ExecSQLStrings(1, script, false, false);
        db.Close();
    }

    TRecordingPrompts prompts;
    TTestDatabase base;
};

// The script below removes the connection-tracking objects and shortens the version list. The
// first Open must rebuild both.
TEST_F(OpenDatabase, LocalOpenCreatesConnectionTrackingOnceAndRecordsTheVersion) {
    // The triggers are dropped before the CONNECTIONS table they write to. COMMIT separates the
    // DDL from the data update.
    Exec(base.Path(),
         "DROP TRIGGER DB_CONNECT0;\nDROP TRIGGER DB_DISCONNECT0;\nDROP TABLE CONNECTIONS;\n"
         "COMMIT;\nupdate DBParams set DBVersions='11.0,12.0';\n");
    QString name = base.Path();
    {
        TDatabase db;
        // On failure, the recorded prompt texts are printed to show why Open refused.
        ASSERT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
        // The one-argument Open logs in as SYSDBA, and that login carries full access.
        EXPECT_EQ(db.LoginName(), "SYSDBA");
        EXPECT_TRUE(UserRights.FullAccess);
        db.Close();
    }
    {
        TDatabase db;  // now the connect trigger records the attachment
        ASSERT_TRUE(db.Open(name));
        // Exactly one row: this connection's own. The raw table count and GetConnectionsCount must
        // agree.
        EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Connections"), 1);
        EXPECT_EQ(db.GetConnectionsCount(), 1);
    }
    EXPECT_EQ(Read(name,
                   "select count(*) from rdb$triggers where rdb$trigger_name in "
                   "('DB_CONNECT0','DB_DISCONNECT0')"),
              2);
    // Open rewrote the list as a ", "-separated string and appended 12.1, the version the schema
    // carries as DBVersion 193.
    EXPECT_EQ(ReadText(name, "select DBVersions from DBParams"), "11.0, 12.0, 12.1");

    // Switched off, the trigger stays off: a second opening finds no row
    // without a process id and does not run the script again.
    Exec(name, "ALTER TRIGGER DB_CONNECT0 INACTIVE;\n");
    {
        TDatabase db;
        ASSERT_TRUE(db.Open(name));
    }
    // rdb$trigger_inactive still 1 shows that Open neither recreated nor reactivated the
    // switched-off trigger.
    EXPECT_EQ(Read(name,
                   "select rdb$trigger_inactive from rdb$triggers where "
                   "rdb$trigger_name='DB_CONNECT0'"),
              1);
    // The list is unchanged, so the second Open did not append 12.1 a second time.
    EXPECT_EQ(ReadText(name, "select DBVersions from DBParams"), "11.0, 12.0, 12.1");
}

TEST_F(OpenDatabase, AFileMissingOrInUseIsNamed) {
    const QString folder = QFileInfo(base.Path()).absolutePath();
    {
        SCOPED_TRACE("missing, tried twice");
        // No file of this name exists in the test folder.
        QString name = folder + "/missing.orva";
        // OkAnswer true accepts the retry question. Exactly two messages are then expected, so the
        // second failed attempt reports an error instead of asking again.
        prompts.OkAnswer = true;
        TDatabase db;
        EXPECT_FALSE(db.Open(name));
        // Reset here so the retry answer does not leak into the later cases.
        prompts.OkAnswer = false;
        // The question, then the failure of the second try.
        ASSERT_EQ(prompts.Errors.size(), 2);
        // The question is the language text with the file name filled in by FormatText.
        EXPECT_EQ(prompts.Errors[0].toStdString(), FormatText(GetText(2632), {name}).toStdString());
        EXPECT_EQ(prompts.Errors[1].toStdString(),
                  "The database file \"" + name.toStdString() +
                      "\" does not exist, or its drive is not available.");
    }
    {
        SCOPED_TRACE("in use by a second process through its embedded engine");
        prompts.Errors.clear();
        QProcess holder;
        // A second process attaches to the same file. While that attachment lasts, Open is
        // expected to fail with the in-use message.
        holder.start("isql-fb", {"-user", "SYSDBA", "-q", base.Path()});
        ASSERT_TRUE(holder.waitForStarted()) << "isql-fb is not installed";
        holder.write("select 'attached' from rdb$database;\n");
        QByteArray said;
        // Reading until the query's output appears proves the other process is really attached
        // before Open is tried. Each wait gives up after 30 seconds.
        while (!said.contains("attached") && holder.waitForReadyRead(30000))
            said += holder.readAll();
        ASSERT_TRUE(said.contains("attached")) << said.toStdString();
        QString name = base.Path();
        TDatabase db;
        EXPECT_FALSE(db.Open(name));
        ASSERT_EQ(prompts.Errors.size(), 1);
        EXPECT_TRUE(prompts.Errors[0].startsWith("The database file \"" + base.Path() +
                                                 "\" is in use by another program."))
            << prompts.Errors[0].toStdString();
        // Closing its input ends the isql session. Once it has exited, the same TDatabase opens
        // the file, so the earlier failure left the object reusable.
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(30000));
        EXPECT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
    }
    {
        SCOPED_TRACE("not a database: Firebird's own message");
        prompts.Errors.clear();
        QString name = folder + "/junk.orva";
        QFile junk(name);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' have no database header. The test checks that Firebird's own error
        // text is passed through to the user.
        junk.write(QByteArray(8192, 'x'));
        junk.close();
        TDatabase db;
        EXPECT_FALSE(db.Open(name));
        ASSERT_EQ(prompts.Errors.size(), 1);
        EXPECT_TRUE(prompts.Errors[0].contains("not a valid database"))
            << prompts.Errors[0].toStdString();
    }
}

TEST_F(OpenDatabase, RefusalsLeaveTheDatabaseAsItWas) {
    // ALICE stays active as an ordinary user; BOB is switched off below.
    base.AddUser("ALICE", 2, 2, 2);
    base.AddUser("BOB", 4, 4, 4);
    Exec(base.Path(), "update Users set UserActive=0 where Name='BOB';\n");

    // An inactive user gets the wrong-password message.
    TDatabase db;
    EXPECT_FALSE(db.Open(base.Path(), "BOB", "x", ""));
    EXPECT_FALSE(db.Connected());
    ASSERT_EQ(prompts.Errors.size(), 1);
    // An inactive account gets the same language text that the server test expects for a wrong
    // password.
    EXPECT_EQ(prompts.Errors[0], GetText(3322));

    // A missing file: the question to retry, answered with Cancel.
    prompts.Errors.clear();
    // The object refused a moment ago is reused. OkAnswer is false, so the retry question is
    // answered with Cancel and is the only entry.
    EXPECT_FALSE(db.Open(base.Path() + ".missing", "SYSDBA", "x", ""));
    ASSERT_EQ(prompts.Errors.size(), 1);
    EXPECT_EQ(prompts.Errors[0], FormatText(GetText(2632), {base.Path() + ".missing"}));

    // A database of a newer program: refused for everyone, its version shown.
    Exec(base.Path(), "update DBParams set DBVersion=194, DBVersions='12.2';\n");
    prompts.Errors.clear();
    QString name = base.Path();
    EXPECT_FALSE(db.Open(name));
    ASSERT_EQ(prompts.Errors.size(), 1);
    EXPECT_TRUE(prompts.Errors[0].contains("(12.2)")) << prompts.Errors[0].toStdString();
    // Both fields are unchanged: a refused Open rewrites neither the number nor the list.
    EXPECT_EQ(Read(name, "select DBVersion from DBParams"), 194);
    EXPECT_EQ(ReadText(name, "select DBVersions from DBParams"), "12.2");

    // An old database and an ordinary user: refused with its own message.
    Exec(base.Path(), "update DBParams set DBVersion=192;\n");
    prompts.Errors.clear();
    EXPECT_FALSE(db.Open(name, "ALICE", "x", ""));
    ASSERT_EQ(prompts.Errors.size(), 1);
    EXPECT_EQ(prompts.Errors[0], GetText(2607));
    EXPECT_EQ(Read(name, "select DBVersion from DBParams"), 192);

    // Older than 12.0: nothing this program can convert, even for the administrator.
    Exec(base.Path(), "update DBParams set DBVersion=184;\n");
    prompts.Errors.clear();
    EXPECT_FALSE(db.Open(name));
    ASSERT_EQ(prompts.Errors.size(), 1);
    EXPECT_TRUE(prompts.Errors[0].contains("11.8")) << prompts.Errors[0].toStdString();
    EXPECT_EQ(Read(name, "select DBVersion from DBParams"), 184);
    // This pattern matches the names ConvertBackupName produces for conversion copies.
    EXPECT_TRUE(QDir(QFileInfo(name).absolutePath())
                    .entryList(QStringList() << "*.backup_convert_*")
                    .isEmpty());
}

TEST_F(OpenDatabase, OrdinaryUserOpensTheCurrentVersionUntouched) {
    // The last number passed to AddUser reappears below as WriteAccessMask, and UserID comes back
    // as 2.
    base.AddUser("ALICE", 2, 2, 6);
    Exec(base.Path(), "update DBParams set DBVersions='12.0';\n");
    TDatabase db;
    ASSERT_TRUE(db.Open(base.Path(), "ALICE", "x", ""));
    EXPECT_EQ(UserRights.WriteAccessMask, 6);
    EXPECT_FALSE(UserRights.FullAccess);
    EXPECT_EQ(db.UserID(), 2);
    db.Close();
    EXPECT_EQ(Read(base.Path(), "select DBVersion from DBParams"), 193);
    // An ordinary user's Open still appends 12.1 to the list, but DBVersion stays 193 and no
    // conversion copy is made.
    EXPECT_EQ(ReadText(base.Path(), "select DBVersions from DBParams"), "12.0, 12.1");
    EXPECT_TRUE(QDir(QFileInfo(base.Path()).absolutePath())
                    .entryList(QStringList() << "*.backup_convert_*")
                    .isEmpty());
}

TEST_F(OpenDatabase, TheAdministratorBringsOlderTriggerTextsUpToDate) {
    // One trigger as an earlier schema wrote it: its keyed searches walking
    // the status index.
    const QString name =
        ReadText(base.Path(),
                 "select first 1 trim(rdb$trigger_name) from rdb$triggers where rdb$trigger_source "
                 "containing 'STATUS+0=0' order by 1");
    ASSERT_FALSE(name.isEmpty());
    // Each call reads the trigger's source again through a new connection, so it sees what Open
    // has just written.
    auto source = [&] {
        return ReadText(base.Path(),
                        "select rdb$trigger_source from rdb$triggers where "
                        "rdb$trigger_name='" +
                            name + "'");
    };
    const QString current = source();
    QString older = current;
    // The older text differs only in this search condition.
    older.replace("STATUS+0=0", "STATUS=0");
    // SET TERM switches the terminator to ^ because the trigger body contains semicolons. ALTER
    // TRIGGER with the full text replaces the body.
    Exec(base.Path(), "SET TERM ^ ;\nALTER TRIGGER " + name + " " + older + "^\nSET TERM ; ^\n");
    ASSERT_EQ(source(), older);

    // An ordinary user leaves it alone; the administrator makes it again.
    base.AddUser("ALICE", 2, 2, 2);
    {
        TDatabase alice;
        ASSERT_TRUE(alice.Open(base.Path(), "ALICE", "x", ""));
    }
    // ALICE's Open left the older text in place; only the administrator rewrites triggers.
    EXPECT_EQ(source(), older);
    QString path = base.Path();
    TDatabase db;
    ASSERT_TRUE(db.Open(path)) << prompts.Errors.join("\n").toStdString();
    EXPECT_EQ(source(), current);
    // Every trigger now reads as the schema has it: nothing is made again.
    EXPECT_EQ(RefreshTriggers(db), 0);
}

// Brings a new database back to 12.0: without the note tab margins (and the
// objects built on that column) and with version 192.
void MakeVersion192(const QString& path) {
    TDB db;
    db.DB().SetParamValue("User_Name", "SYSDBA");
    db.Open(path);
    QStringList views, triggers;
    // Everything built on the column, and the views built on those views.
    QStringList pending = {"NOTETABS"};
    // Rows whose dependent type is 1 go to views; every other type is treated as a trigger.
    TSQL* sql = db.ExecReadSQL(
        "select distinct trim(rdb$dependent_name), rdb$dependent_type from rdb$dependencies "
        "where rdb$depended_on_name='NOTETABS' and rdb$field_name='MARGINS'");
    for (; !sql->Eof(); sql->Next())
        (sql->Field(1).AsInteger() == 1 ? views : triggers) << sql->Field(0).AsString();
    sql->Close();
    // An index loop is used because views grows while it runs. A view found to depend on views[i]
    // is appended and visited later, so views built on views are collected too. The contains check
    // and the self test stop duplicates and let the loop end.
    for (int i = 0; i < views.size(); ++i) {
        TSQL* dep = db.PrepareReadSQL(
            "select distinct trim(rdb$dependent_name), rdb$dependent_type from rdb$dependencies "
            "where rdb$depended_on_name=:P0");
        dep->Param(0).SetString(views[i]);
        for (dep->ExecQuery(); !dep->Eof(); dep->Next()) {
            QString n = dep->Field(0).AsString();
            auto& list = dep->Field(1).AsInteger() == 1 ? views : triggers;
            if (!list.contains(n) && n != views[i]) list << n;
        }
        dep->Close();
    }
    QString script;
    // Triggers are dropped first. Views follow in reverse order of discovery, so a view built on
    // another goes before the one it reads.
    for (const QString& t : triggers) script += "DROP TRIGGER " + t + ";\n";
    for (int i = views.size() - 1; i >= 0; --i) script += "DROP VIEW " + views[i] + ";\n";
    // Each COMMIT makes the drops take effect before the column itself is dropped. Only then is
    // the version lowered to 192.
    script +=
        "COMMIT;\nALTER TABLE NOTETABS DROP MARGINS;\nCOMMIT;\n"
        "update DBParams set DBVersion=192;\n";
    db.ExecSQLStrings(1, script, false, false);
    db.Close();
}

TEST_F(OpenDatabase, Version192IsCopiedConvertedAndGrantedByTheAdministrator) {
    base.AddUser("ALICE", 2, 2, 2);
    base.AddUser("BOB", 4, 4, 4);
    MakeVersion192(base.Path());
    // BOB is inactive and ALICE loses her NOTETABS rights, so the grants checked after the
    // conversion come from the conversion itself.
    Exec(base.Path(),
         "update Users set UserActive=0 where Name='BOB';\nCOMMIT;\n"
         "REVOKE ALL ON NOTETABS FROM ALICE;\n");
    ASSERT_EQ(Read(base.Path(),
                   "select count(*) from rdb$relation_fields where "
                   "rdb$relation_name='NOTETABS' and rdb$field_name='MARGINS'"),
              0);

    // A database only its owner and group may read.
    const QByteArray path = QFile::encodeName(base.Path());
    // 0640 gives the owner read and write and the group read; the conversion copy must carry the
    // same mode.
    ASSERT_EQ(chmod(path.constData(), 0640), 0);

    QString name = base.Path();
    TDatabase db;
    // The administrator's Open converts 192 to 193.
    ASSERT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
    EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), 193);
    // The views see the new column again.
    TSQL* sql = db.ExecReadSQL("select Margins from NoteTabFullView");
    sql->Close();
    db.Close();

    QDir folder = QFileInfo(name).absoluteDir();
    // Exactly one conversion copy is made beside the database.
    QStringList copies = folder.entryList(QStringList() << "*.backup_convert_*.orva.bak");
    ASSERT_EQ(copies.size(), 1);
    // The copy is the database before the conversion, as private as it.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder.filePath(copies[0])).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The copy still holds version 192: it was taken before the conversion.
    EXPECT_EQ(Read(folder.filePath(copies[0]), "select DBVersion from DBParams"), 192);
    // Counts the rights a user holds on NOTETABEDITVIEW, read through a separate SYSDBA
    // connection.
    auto granted = [&](const QString& user) {
        return Read(name, "select count(*) from rdb$user_privileges where rdb$user='" + user +
                              "' and rdb$relation_name='NOTETABEDITVIEW'");
    };
    EXPECT_GT(granted("ALICE"), 0);
    EXPECT_EQ(granted("BOB"), 0);  // inactive users get nothing

    // ALICE works with the converted database.
    TDatabase alice;
    ASSERT_TRUE(alice.Open(name, "ALICE", "x", "")) << prompts.Errors.join("\n").toStdString();
}

TEST_F(OpenDatabase, ChosenBackupIsRestoredBesideItselfAndOpened) {
    QString folder = QFileInfo(base.Path()).absolutePath();
    QString backup = folder + "/pim.backup_20240131_1530.orva";
    // gbak -b writes a backup into a file named in the ".backup_<time>" form. Exit code 0 means
    // the backup succeeded.
    ASSERT_EQ(QProcess::execute("gbak", {"-b", "-user", "SYSDBA", base.Path(), backup}), 0);

    QString name = backup;
    {
        TDatabase db;
        // Open takes the name by reference. Given a backup, it restores the file and rewrites name
        // to the restored database.
        ASSERT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
        EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), 193);
        // BackupFileTime takes the time from the name's timestamp part, not from the file itself.
        EXPECT_EQ(BackupFileTime(backup), EncodeDateTime(2024, 1, 31, 15, 30, 0));
    }
    EXPECT_EQ(name, folder + "/pim_restored.orva");

    // The first restored file exists, so the second restore adds "-1" rather than overwriting it.
    name = backup;  // the first copy exists: the next one is numbered
    {
        TDatabase db;
        ASSERT_TRUE(db.Open(name));
    }
    EXPECT_EQ(name, folder + "/pim_restored-1.orva");

    // A backup that is no backup fails without opening anything.
    QString bad = folder + "/other.backup_20240101_0000.orva";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a backup");
    f.close();
    name = bad;
    TDatabase db;
    EXPECT_FALSE(db.Open(name));
    // On failure the name is left as given and nothing is connected.
    EXPECT_EQ(name, bad);
    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(prompts.Errors.join("\n").contains("not a Firebird backup file"))
        << prompts.Errors.join("\n").toStdString();

    // A truncated backup fails too, and leaves no partial database behind.
    QFile whole(backup);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(folder + "/cut.backup_20240101_0000.orva");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of a valid backup makes the restore fail partway. No "cut_restored" file may remain
    // afterwards.
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    name = cut.fileName();
    EXPECT_FALSE(db.Open(name));
    EXPECT_TRUE(QDir(folder).entryList({"cut_restored*"}).isEmpty());
}

TEST(BackupNames, TargetsAndTimes) {
    EXPECT_EQ(RestoreTargetName("/d/pim.backup_20240131_1530.orva"), "/d/pim_restored.orva");
    // Any text after ".backup_" maps to the same restore target.
    EXPECT_EQ(RestoreTargetName("/d/pim.backup_optimization.orva"), "/d/pim_restored.orva");
    // A name without a ".backup_" part gives an empty target; BackupFileTime gives 0 for it.
    EXPECT_EQ(RestoreTargetName("/d/pim.orva"), "");
    // The conversion copy name inserts ".backup_convert_" plus date and minutes after the stem,
    // and ends in ".orva.bak".
    EXPECT_EQ(ConvertBackupName("/d/pim.orva", EncodeDateTime(2024, 1, 31, 15, 30, 0)),
              "/d/pim.backup_convert_20240131_1530.orva.bak");
    EXPECT_EQ(BackupFileTime("/d/pim.orva"), 0);
}

TEST_F(OpenDatabase, ServerLoginPromptAndConnectionLimit) {
    TServerLogin login;
    // Skips without server credentials, except under CI, where it fails instead.
    ORVA_REQUIRE_SERVER(login);
    TServerTestDatabase server(login.Host, login.SysdbaPassword);
    const QString name = server.Name();

    // No remembered password: the prompt; Cancel opens nothing.
    Params.ServerLogin = "SYSDBA";
    Params.ServerPassword.clear();
    // A copy is passed because Open may rewrite its argument.
    QString fileName = name;
    TDatabase db;
    EXPECT_FALSE(db.Open(fileName));
    // Asked exactly once; Cancel returns false without connecting.
    EXPECT_EQ(prompts.LoginAsked, 1);
    EXPECT_FALSE(db.Connected());

    // A wrong password typed into the prompt.
    prompts.LoginAnswer = true;
    prompts.LoginUser = "sysdba";
    prompts.LoginPassword = "wrong";
    EXPECT_FALSE(db.Open(fileName));
    EXPECT_EQ(prompts.Errors.value(0), GetText(3322));
    // The stored login keeps its earlier spelling, not the typed "sysdba". The password stays
    // empty because the prompt cleared remember.
    EXPECT_EQ(Params.ServerLogin, "SYSDBA");
    EXPECT_TRUE(Params.ServerPassword.isEmpty());  // not remembered

    // 99 other client processes plus this one make 100: allowed.
    {
        TDB admin;
        // This connection is separate from the one under test. Each inserted row has its own id
        // and RemotePID, so each counts as another client: 99 rows plus this Open's own row make
        // 100.
        admin.DB().Params() = {"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
        admin.Open(name);
        admin.StartTransaction(1);
        TSQL* ins = admin.PrepareWriteSQL(
            1, "insert into Connections (idConnection,UserName,RemotePID) values(:P0,'X',:P1)");
        for (int i = 0; i < 99; ++i) {
            ins->Param(0).SetInteger(100000 + i);
            ins->Param(1).SetInteger(1000000 + i);
            ins->ExecQuery();
        }
        admin.CommitTransaction(1);
    }
    // With the password remembered, Open no longer asks.
    Params.ServerPassword = login.SysdbaPassword;
    prompts.Errors.clear();
    ASSERT_TRUE(db.Open(fileName)) << prompts.Errors.join("\n").toStdString();
    EXPECT_EQ(db.GetConnectionsCount(), 100);
    // A server connection is expected to offer both the backup and the security service.
    EXPECT_TRUE(db.BackupServiceEnabled());
    EXPECT_TRUE(db.SecurityServiceEnabled());
    db.Close();

    // One more makes 101: refused.
    {
        TDB admin;
        admin.DB().Params() = {"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
        admin.Open(name);
        // The 100th foreign row: together with the connection being opened this makes 101, which
        // the message must name.
        admin.ExecWriteSQL(
            1, "insert into Connections (idConnection,UserName,RemotePID) values(99,'X',99)",
            false);
    }
    prompts.Errors.clear();
    EXPECT_FALSE(db.Open(fileName));
    ASSERT_EQ(prompts.Errors.size(), 1);
    EXPECT_TRUE(prompts.Errors[0].contains("101")) << prompts.Errors[0].toStdString();
}
}  // namespace

namespace {
TEST_F(OpenDatabase, EventAlertsReachTheirHandlers) {
    QString name = base.Path();
    TDatabase db;
    ASSERT_TRUE(db.Open(name));
    std::atomic<int> fired{0};
    // Names are given as one comma-separated string. The handler receives each event's name and
    // counts only ORVA_TEST.
    db.AddEventAlert("ORVA_TEST, OTHER", [&](const QString& event) {
        if (event == "ORVA_TEST") ++fired;
    });
    // POST_EVENT inside an EXECUTE BLOCK. Firebird delivers posted events when the transaction
    // commits.
    db.ExecSQLStrings(1,
                      "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN POST_EVENT 'ORVA_TEST'; END^\n"
                      "SET TERM ; ^\n",
                      false, false);
    // Polls at most 100 times 50 ms, five seconds in all. The counter is atomic because the
    // handler can run on another thread.
    for (int i = 0; i < 100 && fired == 0; ++i) QThread::msleep(50);
    EXPECT_EQ(fired, 1);
    db.Close();
}
}  // namespace

namespace {
TEST_F(OpenDatabase, BackupsBesideTheDatabaseKeepTheNewestAndSetTheLastBackup) {
    QString name = base.Path();
    const QString folder = QFileInfo(name).absolutePath();
    TDatabase db;
    ASSERT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
    // A database never backed up reports 0.
    EXPECT_EQ(db.LastBackup(), 0);
    const TDateTime times[] = {EncodeDateTime(2024, 1, 31, 15, 30, 0),
                               EncodeDateTime(2024, 2, 1, 8, 5, 0),
                               EncodeDateTime(2024, 2, 1, 9, 0, 0)};
    // Backup is expected to keep two copies. After the third backup the oldest file is gone, and
    // LastBackup follows each time passed in.
    for (TDateTime t : times) {
        const QString file = db.Backup(t, 2);
        // An empty problem text means the written file checks out as a backup.
        EXPECT_EQ(BackupFileProblem(file), QString());
        EXPECT_EQ(db.LastBackup(), t);
    }
    const QString stem = QFileInfo(name).completeBaseName();
    // Sorted by name, which for these timestamps is also chronological order.
    EXPECT_EQ(
        QDir(folder).entryList({stem + ".backup_*"}, QDir::Files, QDir::Name),
        (QStringList{stem + ".backup_20240201_0805.orva", stem + ".backup_20240201_0900.orva"}));
    // The same time gives the same file name, which now exists, so Backup throws.
    EXPECT_THROW(db.Backup(times[2], 2), EOrvaError);  // never over an existing backup
    db.Compress();
    db.Close();  // validation wants the database to itself
    // Validation runs on the closed file with the local SYSDBA login.
    const TValidationResult v = ValidateDatabase(name, {"SYSDBA", kLocalPassword});
    EXPECT_TRUE(v.Ok) << v.Problems.join('\n').toStdString();
}
}  // namespace

namespace {
TEST_F(OpenDatabase, RevokeTakesBackEveryGrantedRight) {
    base.AddUser("ALICE", 2, 2, 2);
    // Only user tables and views are counted; system relations starting with RDB$ are left out.
    const QString count =
        "select count(*) from rdb$user_privileges where rdb$user='ALICE' and rdb$relation_name "
        "not starting with 'RDB$'";
    // AddUser must have granted some rights, or the check below would prove nothing.
    ASSERT_GT(Read(base.Path(), count), 0);
    QString name = base.Path();
    TDatabase db;
    ASSERT_TRUE(db.Open(name)) << prompts.Errors.join("\n").toStdString();
    db.Revoke("ALICE");
    db.Revoke("NOBODY");  // nothing to take: no failure
    db.Close();
    // Zero: every right ALICE held is gone.
    EXPECT_EQ(Read(base.Path(), count), 0);
}
}  // namespace
