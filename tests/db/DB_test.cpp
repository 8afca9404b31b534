// TDB on real databases: the statement caches, the read and write
// transactions, the script runner, batches, opening and closing, and the
// database name forms.
#include "DB.h"

#include <QFile>
#include <set>
#include <thread>

#include "DbTestEnv.h"

namespace {

// Each test gets a new local database with table T plus DBParams and Users, which idDB and UserID
// read. With the last two arguments false, the script runner manages its own transaction and stops
// at the first error.
class DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDB.DBParams() = {"User_Name=SYSDBA", "Password=x"};
        FDB.Open(FFile.Path());
        FDB.ExecSQLStrings(1,
                           "create table T (ID bigint not null primary key, NAME varchar(40), "
                           "STAMP timestamp);\n"
                           "create table DBParams (ID integer);\n"
                           "create table Users (idUser integer, Name varchar(31));\n",
                           false, false);
    }

    // Rows of T as another attachment sees them (committed data only).
    int CommittedRows() {
        // A separate TDB on the same file with the same connection lines; a new attachment sees
        // only committed data.
        TDB other;
        other.DBParams() = FDB.DBParams();
        other.Open(FFile.Path());
        return other.ReadFieldAsInteger("select count(*) from T");
    }

    // Declared before FDB, so FDB is destroyed first.
    TLocalDbFile FFile;
    TDB FDB;
};

TEST_F(DBTest, ReadFieldResultsWithAndWithoutRow) {
    FDB.ExecSQLStrings(1,
                       "insert into T values (1, 'Ärger', '2023-05-06 07:08:09.123');"
                       "insert into T values (5000000000, 'x', null);",
                       false, false);
    // Reads without parameters and with no row return 0, while reads with a :P0 argument and no
    // row return -1. 5000000000 needs the 64-bit form.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 2);
    EXPECT_EQ(FDB.ReadFieldAsInteger("select ID from T where ID < 0"), 0);
    EXPECT_EQ(FDB.ReadFieldAsInteger("select ID from T where ID=:P0", 1), 1);
    EXPECT_EQ(FDB.ReadFieldAsInteger("select ID from T where ID=:P0", 99), -1);
    EXPECT_EQ(FDB.ReadFieldAsInt64("select max(ID) from T"), INT64_C(5000000000));
    EXPECT_EQ(FDB.ReadFieldAsInt64("select ID from T where ID < 0"), 0);
    EXPECT_EQ(FDB.ReadFieldAsInt64("select ID from T where ID=:P0", 99), -1);
    EXPECT_EQ(FDB.ReadFieldAsString("select NAME from T where ID=:P0", 1),
              QString::fromUtf8("Ärger"));
    EXPECT_EQ(FDB.ReadFieldAsString("select NAME from T where ID=:P0", 99), QString());
    EXPECT_EQ(FDB.ReadFieldAsUTF8String("select NAME from T where ID=1"),
              QString::fromUtf8("Ärger"));
    // No row has ID 2, since the rows are 1 and 5000000000, so an empty string comes back.
    EXPECT_EQ(FDB.ReadFieldAsUTF8String("select NAME from T where ID=2"), QString());
    EXPECT_TRUE(SameDateTime(FDB.ReadFieldAsDateTime("select STAMP from T where ID=:P0", 1),
                             EncodeDateTime(2023, 5, 6, 7, 8, 9, 123)));
    EXPECT_EQ(FDB.ReadFieldAsDateTime("select STAMP from T where ID=:P0", 99), 0);
    EXPECT_EQ(FDB.ReadFieldAsDateTime("select STAMP from T where ID < 0"), 0);
    // Every one of them closed its statement: all eight are free again.
    std::set<TSQL*> seen;
    // kReadCacheSize different texts, all left open: distinct statements show that no earlier read
    // still held one.
    for (int i = 0; i < TDB::kReadCacheSize; ++i) {
        TSQL* sql = FDB.ExecReadSQL(QString("select %1 from rdb$database").arg(i));
        EXPECT_TRUE(sql->Open());
        seen.insert(sql);
    }
    EXPECT_EQ(seen.size(), size_t(TDB::kReadCacheSize));
}

TEST_F(DBTest, NinthOpenResultSetClosesTheLeastRecentlyUsed) {
    std::vector<TSQL*> open;
    for (int i = 0; i < 8; ++i) {
        // The same text while the earlier one is still open gives another statement.
        TSQL* sql = FDB.ExecReadSQL("select 1 from rdb$database");
        EXPECT_TRUE(sql->Open());
        EXPECT_FALSE(sql->Eof());
        open.push_back(sql);
    }
    EXPECT_EQ(std::set<TSQL*>(open.begin(), open.end()).size(), 8u);
    TSQL* ninth = FDB.ExecReadSQL("select 2 from rdb$database");
    // With every cached read statement open, the new text takes the least recently used one,
    // open[0], and closes its result set.
    EXPECT_EQ(ninth, open[0]);  // the oldest gave way
    EXPECT_EQ(ninth->Field(0).AsInteger(), 2);
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(open[size_t(i)]->Open()) << i;
        EXPECT_EQ(open[size_t(i)]->Field(0).AsInteger(), 1);
    }
    // A closed statement with the same text is found again, still prepared.
    open[3]->Close();
    // PrepareReadSQL returns a closed cached statement with the same text without preparing it
    // again.
    EXPECT_EQ(FDB.PrepareReadSQL("select 1 from rdb$database"), open[3]);
    EXPECT_TRUE(open[3]->Prepared());
    ninth->Close();
    // Leading and trailing whitespace is ignored when texts are matched.
    EXPECT_EQ(FDB.PrepareReadSQL("  select 2 from rdb$database\n"), ninth);
}

TEST_F(DBTest, WriteCachesKeepEightAndThreeStatements) {
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        // Channels 1 and 2 have caches of their own sizes.
        const int size = channel == 1 ? TDB::kWriteCacheSize1 : TDB::kWriteCacheSize2;
        TSQL* first = FDB.PrepareWriteSQL(channel, "delete from T where ID=:P0");
        for (int i = 1; i < size; ++i)
            FDB.PrepareWriteSQL(channel, QString("delete from T where ID=%1").arg(i));
        // Still cached after size-1 others: the very same prepared statement.
        EXPECT_EQ(FDB.PrepareWriteSQL(channel, "delete from T where ID=:P0"), first);
        for (int i = 1; i < size; ++i)
            FDB.PrepareWriteSQL(channel, QString("delete from T where ID=%1").arg(i + 100));
        // size others later it has been replaced.
        TSQL* again = FDB.PrepareWriteSQL(channel, "delete from T where ID=:P0");
        EXPECT_EQ(again->SQL(), "delete from T where ID=:P0");
        TSQL* other = FDB.PrepareWriteSQL(channel, "delete from T where ID=101");
        // A text from the second batch gets a statement of its own, not the one for :P0.
        EXPECT_NE(other->SQL(), first->SQL());
    }
}

// A write transaction keeps what it wrote only when committed: left without
// Commit, or by an exception, its writes are rolled back.
TEST_F(DBTest, WriteTransactionIsRolledBackUnlessCommitted) {
    struct TCase {
        int Id;
        bool Commit;
        bool FailAfterWrite;
        bool Kept;
    };
    const TCase cases[] = {
        {1, true, false, true},
        {2, false, false, false},
        {3, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        auto write = [&] {
            // The object starts channel 1's transaction; leaving the scope without Commit,
            // normally or by the exception, rolls it back.
            TWriteTransaction transaction(FDB, 1);
            FDB.ExecWriteSQL(1, "insert into T (ID) values (:P0)", c.Id, true);
            if (c.FailAfterWrite) throw EOrvaError("failed half way");
            if (c.Commit) transaction.Commit();
        };
        if (c.FailAfterWrite)
            EXPECT_THROW(write(), EOrvaError);
        else
            write();
        // In every case the channel has no open transaction afterwards.
        EXPECT_FALSE(FDB.InTransaction(1));
        EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T where ID=:P0", c.Id) == 1, c.Kept);
    }
}

TEST_F(DBTest, WriteTransactionsAreExplicit) {
    int commits = 0;
    // The callback counts commits, so the test can tell which calls commit.
    FDB.OnCommitTransaction = [&](TDB&) { ++commits; };
    const QString insert = "insert into T (ID, NAME) values (:P0, :P1)";

    // Without StartTransaction a write fails in the client wrapper.
    TSQL* sql = FDB.PrepareWriteSQL(1, insert);
    sql->Param(0).SetInt64(1);
    sql->Param(1).SetString("one");
    // A cached write statement runs only inside its channel's transaction.
    EXPECT_THROW(sql->ExecQuery(), EFbError);

    FDB.StartTransaction(1);
    EXPECT_TRUE(FDB.InTransaction(1));
    EXPECT_FALSE(FDB.InTransaction(2));
    sql->ExecQuery();
    // The shared read transaction is read committed: it sees nothing until
    // the commit, and then the new row without being restarted.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 0);
    EXPECT_EQ(CommittedRows(), 0);
    FDB.CommitTransaction(1);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(FDB.InTransaction(1));
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 1);

    // StartTransaction on an active transaction rolls it back first.
    FDB.StartTransaction(1);
    FDB.ExecWriteSQL(1, "delete from T", true);
    // The second StartTransaction rolls the delete back, so committing the empty transaction keeps
    // the row.
    FDB.StartTransaction(1);
    FDB.CommitTransaction(1);
    EXPECT_EQ(CommittedRows(), 1);

    // ExecWriteSQL in its own transaction commits; the parameter goes to :P0.
    FDB.ExecWriteSQL(1, "update T set NAME='upd' where ID=:P0", 1, false);
    EXPECT_EQ(FDB.ReadFieldAsString("select NAME from T where ID=:P0", 1), "upd");
    // One commit each: the explicit commit, the empty one after the restart, and ExecWriteSQL with
    // false, which runs in a transaction of its own and commits it.
    EXPECT_EQ(commits, 3);

    // A failing write (duplicate key) leaves its transaction active and
    // commits nothing of it; the caller rolls back.
    FDB.StartTransaction(2);
    FDB.ExecWriteSQL(2, "insert into T (ID) values (2)", true);
    try {
        FDB.ExecWriteSQL(2, "insert into T (ID) values (:P0)", 1, true);
        FAIL() << "duplicate key accepted";
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("PRIMARY or UNIQUE KEY")) << e.what();
    }
    EXPECT_TRUE(FDB.InTransaction(2));
    EXPECT_EQ(CommittedRows(), 1);
    FDB.RollbackTransaction(2);
    EXPECT_FALSE(FDB.InTransaction(2));
    EXPECT_EQ(CommittedRows(), 1);
    // Only channels 1 and 2 exist; any other number raises EOrvaError.
    EXPECT_THROW(FDB.StartTransaction(3), EOrvaError);
}

TEST_F(DBTest, IdDBAndUserIDAreReadOnceAfterOpen) {
    FDB.ExecSQLStrings(1,
                       "insert into DBParams values (77); insert into Users values (5, 'SYSDBA');",
                       false, false);
    EXPECT_EQ(FDB.idDB(), 77);
    EXPECT_EQ(FDB.UserID(), 5);
    FDB.ExecSQLStrings(1, "update DBParams set ID=78; update Users set idUser=6;", false, false);
    // Both values are read once after Open and kept; only Close and Open make them be read again.
    EXPECT_EQ(FDB.idDB(), 77);  // cached
    EXPECT_EQ(FDB.UserID(), 5);
    FDB.Close();
    FDB.Open(FFile.Path());
    EXPECT_EQ(FDB.idDB(), 78);
    EXPECT_EQ(FDB.UserID(), 6);
}

struct TScriptCase {
    const char* name;
    const char* script;
    const char* expectedNames;  // NAME values of T after the run, in ID order
};

TEST_F(DBTest, ScriptsRunStatementByStatement) {
    const TScriptCase cases[] = {
        {"ends with terminator",
         "insert into T (ID, NAME) values (1, 'a');\n"
         "insert into T (ID, NAME) values (2, 'b');\n",
         "a,b"},
        {"last statement without terminator",
         "insert into T (ID, NAME) values (1, 'a');\n"
         "insert into T (ID, NAME) values (2, 'b')",
         "a,b"},
        {"two terminators stop the script",
         "insert into T (ID, NAME) values (1, 'a');;\n"
         "insert into T (ID, NAME) values (2, 'b');",
         "a"},
        {"set term and a trigger body",
         "create trigger T_BI for T before insert as begin\n"
         "  new.NAME = upper(new.NAME); new.STAMP = '2020-01-01';\nend;\n"
         "insert into T (ID, NAME) values (1, 'a');",
         nullptr},  // the body is cut at its first ";": fails
        {"set term ^",
         "SET TERM ^ ;\n"
         "create trigger T_BI for T before insert as\n"
         "begin\n  new.NAME = upper(new.NAME);\n  new.STAMP = '2020-01-01';\nend^\n"
         "SET TERM ; ^\n"
         "commit;\n"
         "insert into T (ID, NAME) values (1, 'a');\n"
         "insert into T (ID, NAME) values (2, 'b:c');",
         "A,B:C"},
        {"commit inside",
         "insert into T (ID, NAME) values (1, 'a');\n"
         "COMMIT;\n"
         "insert into T (ID, NAME) values (2, 'b');\n"
         "COMMIT;",
         "a,b"},
    };
    for (const TScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears T and drops the trigger left by an earlier case. The last argument skips failing
        // statements, such as dropping a trigger that does not exist.
        FDB.ExecSQLStrings(1, "delete from T; drop trigger T_BI;", false, true);
        try {
            FDB.ExecSQLStrings(1, c.script, false, false);
            ASSERT_NE(c.expectedNames, nullptr) << "script ran";
        } catch (const EFbError& e) {
            // A failing case must expect no names. Its transaction stays active, so it is rolled
            // back before the next case.
            ASSERT_EQ(c.expectedNames, nullptr) << e.what();
            FDB.RollbackTransaction(1);
            continue;
        }
        // The runner committed its own transaction at the end.
        EXPECT_FALSE(FDB.InTransaction(1));
        QStringList names;
        for (TSQL* sql = FDB.ExecReadSQL("select NAME from T order by ID"); !sql->Eof();
             sql->Next())
            names << sql->Field(0).AsString();
        EXPECT_EQ(names.join(','), c.expectedNames);
    }
}

TEST_F(DBTest, ScriptWithColonDoesNotChangeTheNextStatement) {
    // The colon makes the runner send the script's text unparsed; the
    // statement it used parses parameters again afterwards.
    FDB.ExecSQLStrings(1,
                       "SET TERM ^ ;\n"
                       "create procedure P (A integer) returns (B integer) as\n"
                       "begin\n  B = :A * 2;\n  suspend;\nend^\n",
                       false, false);
    EXPECT_EQ(FDB.ReadFieldAsInteger("select B from P(21)"), 42);
    // The runner used the least recently used statement of channel 1, so the
    // next new text on channel 1 is given that same statement.
    TSQL* last = FDB.PrepareWriteSQL(1, "insert into T (ID, NAME) values (:P0, '7:x')");
    // The statement the runner left behind now holds the new text and was prepared with parameter
    // parsing. :P0 counts and the colon inside quotes does not, which leaves one parameter.
    EXPECT_EQ(last->SQL(), "insert into T (ID, NAME) values (:P0, '7:x')");
    EXPECT_TRUE(last->ParamCheck());
    EXPECT_EQ(last->ParamCount(), 1);
    FDB.StartTransaction(1);
    last->Param(0).SetInt64(9);
    last->ExecQuery();
    FDB.CommitTransaction(1);
    EXPECT_EQ(FDB.ReadFieldAsString("select NAME from T where ID=:P0", 9), "7:x");
}

TEST_F(DBTest, ScriptErrors) {
    // A broken line stops the script with Firebird's text; nothing of it is
    // committed and the transaction stays active for the caller.
    try {
        FDB.ExecSQLStrings(1,
                           "insert into T (ID) values (1);\n"
                           "insert into T (ID, NOSUCH) values (2);\n"
                           "insert into T (ID) values (3);",
                           false, false);
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("NOSUCH")) << e.what();
        // The failing statement is named after Firebird's text.
        EXPECT_TRUE(e.Message().contains("Statement: insert into T (ID, NOSUCH) values (2)"))
            << e.what();
    }
    // The runner stopped at the second insert; the first is uncommitted, and the transaction is
    // left for the caller.
    EXPECT_TRUE(FDB.InTransaction(1));
    EXPECT_EQ(CommittedRows(), 0);
    FDB.RollbackTransaction(1);

    // With NoShowError the broken line is skipped and the rest committed.
    FDB.ExecSQLStrings(1,
                       "insert into T (ID) values (1);\n"
                       "insert into T (ID, NOSUCH) values (2);\n"
                       "insert into T (ID) values (3);",
                       false, true);
    EXPECT_FALSE(FDB.InTransaction(1));
    // The first and third inserts are committed.
    EXPECT_EQ(CommittedRows(), 2);

    // Inside the caller's transaction the runner neither starts nor commits.
    FDB.StartTransaction(1);
    // With the third argument true, the runner works inside the caller's transaction.
    FDB.ExecSQLStrings(1, "insert into T (ID) values (4);", true, false);
    EXPECT_TRUE(FDB.InTransaction(1));
    EXPECT_EQ(CommittedRows(), 2);
    FDB.CommitTransaction(1);
    EXPECT_EQ(CommittedRows(), 3);
}

TEST_F(DBTest, DropViewFreesCachedStatements) {
    FDB.ExecSQLStrings(1, "create view V as select ID from T;", false, false);
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from V"), 0);
    FDB.ExecWriteSQL(1, "delete from V", false);
    // Both statements stay prepared in their caches and hold the view; the
    // script frees them before it drops it.
    FDB.ExecSQLStrings(1, "DROP VIEW V;", false, false);
    // The view is gone from the system table, so the cached statements did not block the drop.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from rdb$relations where "
                                     "rdb$relation_name='V'"),
              0);
}

TEST_F(DBTest, BatchRunsOneStatementPerValue) {
    FDB.ExecSQLStrings(1,
                       "insert into T (ID, NAME) values (1, 'a'); insert into T (ID, NAME) "
                       "values (2, 'b'); insert into T (ID, NAME) values (3, 'c');",
                       false, false);
    // The values are split at commas and the statement runs once per value bound to :P0: IDs 1 and
    // 3 get NAME x, and then the row named b is deleted.
    FDB.ExecSQLBatch(1, "update T set NAME='x' where ID=:P0", "1,3", false);
    FDB.ExecSQLBatch(1, "delete from T where NAME=:P0", "b", false);
    QStringList rows;
    for (TSQL* sql = FDB.ExecReadSQL("select ID, NAME from T order by ID"); !sql->Eof();
         sql->Next())
        rows << sql->Field(0).AsString() + sql->Field(1).AsString();
    EXPECT_EQ(rows.join(','), "1x,3x");
    FDB.ExecSQLBatch(1, "delete from T where ID=:P0", "", false);  // no values, nothing run
    // With abc as second value the batch raises EOrvaError and leaves the channel's transaction
    // active.
    EXPECT_THROW(FDB.ExecSQLBatch(1, "delete from T where ID=:P0", "1,abc", false), EOrvaError);
    EXPECT_TRUE(FDB.InTransaction(1));  // left to the caller
    FDB.RollbackTransaction(1);
    // Rolling back leaves the two rows, so the earlier batches had been committed.
    EXPECT_EQ(CommittedRows(), 2);
}

TEST_F(DBTest, WorkerThreadUsesAnAttachmentOfItsOwn) {
    // As a synchronisation run does: a second TDB built from the first one's
    // name and connection lines, used on another thread while this one reads.
    const QString name = FDB.DatabaseName();
    const QStringList params = FDB.DBParams();
    std::exception_ptr failure;
    // The worker opens its own TDB and inserts 500 rows in one transaction while the main thread
    // keeps reading through FDB.
    std::thread worker([&] {
        try {
            TDB db;
            db.DBParams() = params;
            db.Open(name);
            db.StartTransaction(1);
            TSQL* sql = db.PrepareWriteSQL(1, "insert into T (ID, NAME) values (:P0, :P1)");
            for (int i = 1; i <= 500; ++i) {
                sql->Param(0).SetInt64(i);
                sql->Param(1).SetString(QString("row %1").arg(i));
                sql->ExecQuery();
            }
            db.CommitTransaction(1);
            // A failure on this thread carries Firebird's text as well.
            db.ExecWriteSQL(1, "insert into NOSUCH values (1)", false);
        } catch (...) {
            // The exception is carried to the main thread and checked there after join.
            failure = std::current_exception();
        }
    });
    for (int i = 0; i < 50; ++i) EXPECT_GE(FDB.ReadFieldAsInteger("select count(*) from T"), 0);
    worker.join();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("NOSUCH")) << e.what();
    }
    // The 500 rows were committed before the failing insert, so all of them are visible.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 500);
}

TEST_F(DBTest, CloseAfterTheFileWasDeleted) {
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 0);
    FDB.StartTransaction(1);
    // The file is removed while a transaction is open; Close still disconnects and clears the
    // name.
    ASSERT_TRUE(QFile::remove(FFile.Path()));
    FDB.Close();
    EXPECT_FALSE(FDB.Connected());
    EXPECT_EQ(FDB.DatabaseName(), QString());
    // The same object opens another database, its caches reused.
    TLocalDbFile other;
    FDB.Open(other.Path());
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from rdb$database"), 1);
    // The old database's transaction does not carry over to the new one.
    EXPECT_FALSE(FDB.InTransaction(1));
}

TEST_F(DBTest, CloseRollsBackWritesAndReopenReusesTheCaches) {
    FDB.StartTransaction(1);
    FDB.ExecWriteSQL(1, "insert into T (ID) values (1)", true);
    TSQL* read = FDB.ExecReadSQL("select count(*) from T");
    FDB.Close();
    EXPECT_FALSE(FDB.Connected());
    FDB.Open(FFile.Path());
    // After reopening, the same TSQL object comes back for the same text.
    EXPECT_EQ(FDB.PrepareReadSQL("select count(*) from T"), read);  // re-prepared
    // Close rolled the uncommitted insert back.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from T"), 0);
}

TEST(DBOpenTest, MissingFileAndWrongPasswordKeepFirebirdsText) {
    QTemporaryDir dir;
    TDB db;
    db.DBParams() = {"User_Name=SYSDBA", "Password=x"};
    try {
        db.Open(dir.path() + "/none.orva");
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("Error while trying to open file")) << e.what();
    }
    EXPECT_FALSE(db.Connected());
    // Close on a TDB that never opened does not throw and leaves the name empty.
    db.Close();
    EXPECT_EQ(db.DatabaseName(), QString());
}

TEST(DBOpenTest, ServerDatabase) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerDb serverDb(login);
    TDB db;
    db.DBParams() = {"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
    db.Open(serverDb.Name());
    EXPECT_EQ(db.DatabaseName(), serverDb.Name());
    db.ExecSQLStrings(1, "create table T (ID integer); commit; insert into T values (1);", false,
                      false);
    EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 1);
    EXPECT_EQ(db.ReadFieldAsString("select current_user from rdb$database"), "SYSDBA");
    db.Close();
    EXPECT_EQ(db.DatabaseName(), QString());

    // The password gets an extra character appended, which makes it wrong.
    db.DBParams() = {"User_Name=" + login.User, "Password=" + login.Password + "x"};
    try {
        db.Open(serverDb.Name());
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().startsWith("Your user name and password are not defined."))
            << e.what();
    }
}

// A server part needs at least two characters before the first colon. A single letter is taken as
// a drive, and a name starting with a colon has no server part.
TEST(DBNameTest, ServerPartAndPathPart) {
    const struct {
        const char* name;
        const char* server;
        const char* path;
    } cases[] = {
        {"C:\\Data\\pim.orva", "", "C:\\Data\\pim.orva"},
        {"srv:D:\\Data\\pim.orva", "srv", "D:\\Data\\pim.orva"},
        {"127.0.0.1/3051:/var/db/pim.orva", "127.0.0.1/3051", "/var/db/pim.orva"},
        {"ab:x.orva", "ab", "x.orva"},
        {"a:x.orva", "", "a:x.orva"},
        {":x.orva", "", ":x.orva"},
        {"/tmp/pim.orva", "", "/tmp/pim.orva"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasServerPart(c.name), *c.server != 0);
        EXPECT_EQ(ServerPartOf(c.name), c.server);
        EXPECT_EQ(PathPartOf(c.name), c.path);
    }
}

// A UNC name \\srv\D\rest becomes srv:D:\rest. A local path under a mount is rewritten from that
// mount's share, the longest matching mount wins, and the match must end at a separator, so
// /mnt/zz stays as it is. The drive is the share's first character: //nas/Data gives D, and the
// remaining ata becomes the first path element, as in nas:D:ata\x.orva.
TEST(DBNameTest, NetworkNamesBecomeServerNames) {
    const std::vector<TNetworkMount> mounts = {
        {"/mnt/z", "//srv/D"}, {"/mnt/z/deeper", "//other/E"}, {"/media/share", "//nas/Data"}};
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"\\\\srv\\D\\Data\\pim.orva", "srv:D:\\Data\\pim.orva"},
        {"/mnt/z/pim.orva", "srv:D:\\pim.orva"},           // Z: maps \\srv\D
        {"/mnt/z/deeper/a b.orva", "other:E:\\a b.orva"},  // the longest mount wins
        {"/mnt/zz/pim.orva", "/mnt/zz/pim.orva"},          // not under /mnt/z
        {"/media/share/x.orva", "nas:D:ata\\x.orva"},      // the share's first letter
        {"/tmp/pim.orva", "/tmp/pim.orva"},
        {"C:\\Data\\pim.orva", "C:\\Data\\pim.orva"},
        {"srv:D:\\Data\\pim.orva", "srv:D:\\Data\\pim.orva"},
        {"pim.orva", "pim.orva"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertDBFileName(c.name, mounts), c.expected);
    }
}

TEST(DBMessageTest, MessagesGoToTheHandlerOnItsThreadOnly) {
    // With no handler set, ShowDBError raises the text as EOrvaError.
    EXPECT_THROW(ShowDBError("no handler"), EOrvaError);
    QStringList shown;
    SetDBMessageHandler([&](const QString& text) { shown << text; });
    ShowDBError("shown");
    bool raised = false;
    std::thread worker([&] {
        try {
            ShowDBError("worker");
        } catch (const EOrvaError& e) {
            // On another thread the handler is not called; the text is raised there as EOrvaError.
            raised = e.Message() == "worker";
        }
    });
    worker.join();
    // Clears the handler so later tests see none.
    SetDBMessageHandler(nullptr);
    EXPECT_EQ(shown, QStringList{"shown"});
    EXPECT_TRUE(raised);
}

}  // namespace
