// The new database: what CreateDatabase leaves in it, the grant list, and the
// checks any reader of the file can make (Firebird's own isql).
#include "schema/Schema.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../DbTestEnv.h"
#include "DB.h"
#include "Database.h"
#include "TestDatabase.h"

namespace {

int64_t Int(TDB& db, const QString& sql) {
    return db.ReadFieldAsInt64(sql);
}

TEST(CreateDatabase, InitialRows) {
    TTestDatabase base;
    auto db = base.Attach();
    EXPECT_EQ(Int(*db, "select DBVersion from DBParams"), 193);
    EXPECT_EQ(Int(*db, "select DBSubVersion from DBParams"), 0);
    EXPECT_EQ(Int(*db, "select count(*) from DBParams"), 1);
    EXPECT_GE(Int(*db, "select ID from DBParams"), 1);

    // The creating login is user 1, the administrator with every right.
    EXPECT_EQ(Int(*db, "select idUser from Users where Name='SYSDBA'"), 1);
    EXPECT_EQ(Int(*db,
                  "select count(*) from Users where idUser=1 and UserMask=1 and ReadAccessMask=1 "
                  "and WriteAccessMask=1 and FullAccess=1 and UserActive=1 and EditCategory=1 "
                  "and EditContField=1 and EditNoteIcon=1"),
              1);
    EXPECT_EQ(Int(*db, "select count(*) from Accounts where idAccount=1 and Name is null"), 1);

    const int64_t colours[] = {8688895, 15178884, 6545061,  14084071, 7583231, 16248708,
                               8703702, 15051605, 13029029, 7596031,  16229830};
    EXPECT_EQ(Int(*db, "select count(*) from Categories"), 11);
    for (int id = 1; id <= 11; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Int(*db, QString("select Color from Categories where idCategory=%1").arg(id)),
                  colours[id - 1]);
        EXPECT_EQ(
            Int(*db, QString("select CategoryIndex from Categories where idCategory=%1").arg(id)),
            id - 1);
    }

    EXPECT_EQ(Int(*db, "select count(*) from NoteIcons"), 73);
    EXPECT_EQ(Int(*db, "select max(idNoteIcon) from NoteIcons"), 72);
    EXPECT_EQ(Int(*db, "select count(*) from Calendars"), 0);
    EXPECT_EQ(Int(*db, "select count(*) from ToDoLists"), 0);
    EXPECT_EQ(Int(*db, "select count(*) from NoteTrees"), 0);
    EXPECT_GT(Int(*db, "select count(*) from Fields where idUser=-1 and idTable=7 and Visible>0"),
              0);
}

TEST(CreateDatabase, BuiltInContactFields) {
    TTestDatabase base;
    auto db = base.Attach();
    // Contact fields 1-19 and 21-63, group fields 80-89.
    EXPECT_EQ(Int(*db, "select count(*) from ContactFields where GrIndex=0"), 19 + 43);
    EXPECT_EQ(
        Int(*db,
            "select count(*) from ContactFields where GrIndex=0 and (idField between 1 and 19 "
            "or idField between 21 and 63)"),
        62);
    EXPECT_EQ(
        Int(*db,
            "select count(*) from ContactFields where GrIndex=-1 and idField between 80 and 89"),
        10);
    // Default positions are distinct within each list.
    EXPECT_EQ(Int(*db, "select count(distinct DefFieldIndex) from ContactFields where GrIndex=0"),
              62);
    EXPECT_EQ(Int(*db, "select count(distinct DefFieldIndex) from ContactFields where GrIndex=-1"),
              10);
    // The two yearly dates.
    EXPECT_EQ(Int(*db,
                  "select TaskCategory from ContactFields where idField=15 and FieldType=1 and "
                  "ShowAtBottom=1"),
              8);
    EXPECT_EQ(Int(*db,
                  "select TaskCategory from ContactFields where idField=60 and FieldType=1 and "
                  "ShowAtBottom=1"),
              9);
    // Address parts point at the head of their block; other fields have no parent.
    const struct { int head; } blocks[] = {{6}, {27}, {44}, {85}};
    for (auto b : blocks) {
        SCOPED_TRACE(b.head);
        EXPECT_EQ(
            Int(*db, QString("select count(*) from ContactFields where idField between %1 and %1+4 "
                             "and idParent=%1 and FieldType=7")
                         .arg(b.head)),
            5);
    }
    EXPECT_EQ(Int(*db, "select count(*) from ContactFields where FieldType=7"), 20);
    EXPECT_EQ(Int(*db, "select count(*) from ContactFields where FieldType<>7 and idParent<>0"), 0);
    // Names, company and the first e-mail are in use from the start.
    EXPECT_EQ(
        Int(*db, "select count(*) from ContactFields where idField in(1,2,5,21,80) and Enabled=1"),
        5);
    // The full view gives every definition once for a user without own order.
    EXPECT_EQ(Int(*db, "select count(*) from ContactFieldFullView where FieldIndex is null"), 72);
}

TEST(CreateDatabase, FreshFiles) {
    QTemporaryDir dir;
    const QString p1 = dir.filePath("one.orva"), p2 = dir.filePath("two.orva");
    CreateDatabase(p1);
    CreateDatabase(p2);
    TDB d1, d2;
    d1.DBParams() = d2.DBParams() = QStringList{"User_Name=SYSDBA"};
    d1.Open(p1);
    d2.Open(p2);
    EXPECT_NE(d1.idDB(), d2.idDB());
    EXPECT_GE(d1.idDB(), 1);
    // Written quickly, but the finished file keeps its pages safe again.
    EXPECT_EQ(d1.ReadFieldAsInteger("select mon$forced_writes from mon$database"), 1);
    EXPECT_EQ(d1.ReadFieldAsInteger("select mon$page_size from mon$database"), 4096);
}

TEST(CreateDatabase, FailureLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("exists.orva");
    CreateDatabase(path);
    // Creating over an existing database fails and keeps the existing file.
    EXPECT_THROW(CreateDatabase(path), EOrvaError);
    TDB db;
    db.DBParams() = QStringList{"User_Name=SYSDBA"};
    db.Open(path);
    EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), 193);
    // A folder that does not exist.
    const QString missing = dir.filePath("no/such/folder/x.orva");
    EXPECT_THROW(CreateDatabase(missing), EOrvaError);
    EXPECT_FALSE(QFile::exists(missing));
}

// The command line passes the name as the user typed it.
TEST(CreateDatabase, RelativeNameIsInTheCurrentFolder) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_NO_THROW(CreateDatabase(QString("relative.orva")));
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(dir.filePath("relative.orva")));
}

TEST(CreateDatabase, IsqlOpensIt) {
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty()) GTEST_SKIP() << "isql-fb not installed";
    TTestDatabase base;
    QProcess p;
    p.start(isql, {"-q", "-user", "SYSDBA", base.Path()});
    ASSERT_TRUE(p.waitForStarted());
    p.write(
        "select 'V=' || DBVersion from DBParams;\n"
        "select 'U=' || Name from Users where idUser=1;\n"
        "select 'N=' || count(*) from ContactFields;\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("V=193")) << out.toStdString();
    EXPECT_TRUE(out.contains("U=SYSDBA")) << out.toStdString();
    EXPECT_TRUE(out.contains("N=72")) << out.toStdString();
}

// Every line of the grant list names an existing object: none of the grants
// that TDatabase::Grant ignores on failure may fail.
TEST(GrantScript, EveryLineGrants) {
    TTestDatabase base;
    auto db = base.Attach();
    const QStringList lines = QString::fromUtf8(GrantScript()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 104);
    db->StartTransaction(1);
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_NO_THROW(
            db->ExecSQLStrings(1, QString("GRANT %1 TO \"CAROL\"").arg(line), true, false));
    }
    db->RollbackTransaction(1);
}

// A user with the grants reads and writes through the views but not the
// tables behind them.
TEST(GrantScript, OrdinaryUserWorksThroughViews) {
    TTestDatabase base;
    base.AddUser("ALICE", 2, 2, 2);
    auto alice = base.Attach("ALICE");
    EXPECT_EQ(alice->ReadFieldAsInteger("select count(*) from ContactFieldFullView"), 72);
    EXPECT_EQ(alice->ReadFieldAsInteger("select count(*) from UserView"), 2);
    EXPECT_NO_THROW(alice->ExecWriteSQL(
        1, "insert into ParamView (ViewMode,ToDosViewMode) values(0,1)", false));
    EXPECT_THROW(alice->ReadFieldAsInteger("select count(*) from Tasks"), EOrvaError);
    EXPECT_THROW(alice->ExecWriteSQL(1, "update Users set FullAccess=1", false), EOrvaError);
    alice->RollbackTransaction(1);
    // Without EditCategory the categories are read-only for her.
    EXPECT_THROW(alice->ExecWriteSQL(1, "update Categories set Color=0", false), EOrvaError);
}

// On a server the creator is the administrator, and an ordinary server user
// works through the grants alone.
TEST(CreateDatabase, OnServerWithGrantedUser) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    if (login.User.isEmpty()) GTEST_SKIP() << "no ordinary server user (ORVA_FB_TEST_USER)";
    const QString name = QString("%1:/tmp/orva-schematest-%2.orva")
                             .arg(login.Host)
                             .arg(QCoreApplication::applicationPid());
    TDatabase admin;
    CreateDatabase(admin, name, "SYSDBA", login.SysdbaPassword);
    struct TDrop {
        TDatabase& db;
        ~TDrop() {
            try {
                db.DB().DropDatabase();
            } catch (const EOrvaError& e) {
                ADD_FAILURE() << "dropping the server database: " << e.what();
            }
        }
    } drop{admin};
    EXPECT_EQ(admin.ReadFieldAsInteger("select idUser from Users where Name=USER"), 1);
    const QString user = login.User.toUpper();
    admin.StartTransaction(1);
    TSQL* sql = admin.PrepareWriteSQL(
        1,
        "insert into Users (Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,UserActive) "
        "values(:P0,2,2,2,0,1)");
    sql->Param(0).SetString(user);
    sql->ExecQuery();
    admin.ExecWriteSQL(1,
                       "insert into CalendarEditView (idCalendar,idAccount,ReadAccess,WriteAccess) "
                       "values(10,1,-1,-1)",
                       true);
    admin.Grant(user, false, false, false, true);
    admin.CommitTransaction(1);

    TDB other;
    other.DBParams() = QStringList{"User_Name=" + login.User, "Password=" + login.Password};
    other.Open(name);
    EXPECT_EQ(other.UserID(), 2);
    EXPECT_EQ(other.ReadFieldAsInteger("select count(*) from ContactFieldFullView"), 72);
    EXPECT_NO_THROW(other.ExecWriteSQL(
        1, "insert into TaskEditView (idTask,Calendar,ReadAccess,WriteAccess) values(101,10,-1,-1)",
        false));
    EXPECT_EQ(admin.ReadFieldAsInteger("select idEditor from Tasks where idTask=101"), 2);
    EXPECT_THROW(other.ReadFieldAsInteger("select count(*) from Tasks"), EOrvaError);
    other.Close();
}

}  // namespace
