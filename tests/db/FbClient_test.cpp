// The Firebird client wrapper against the real embedded engine and the test
// server: value conversions both ways, parameter markers, statement and
// transaction states, and Firebird's own error texts.
#include <QFile>
#include <cmath>

#include "DB.h"
#include "DbTestEnv.h"

namespace {

class FbClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDb.SetDatabaseName(FFile.Path());
        FDb.Params() = {"User_Name=SYSDBA", "Password=x"};
        FDb.Open();
        FTr.StartTransaction();
    }

    void Exec(const QString& text) {
        TFbStatement sql(FDb, FTr);
        sql.SetSQL(text);
        sql.ExecQuery();
    }

    // DDL must be committed before other statements can use it.
    void Ddl(const QString& text) {
        Exec(text);
        FTr.Commit();
        FTr.StartTransaction();
    }

    TLocalDbFile FFile;
    TFbDatabase FDb;
    TFbTransaction FTr{FDb};
};

TEST_F(FbClientTest, ValuesRoundTripThroughEveryColumnType) {
    Ddl("create table T (I integer, B bigint, S smallint, V varchar(40), U varchar(10) character "
        "set UTF8, C char(6), TS timestamp, D date, TM time, BT blob sub_type text, BB blob "
        "sub_type binary, F double precision, N numeric(10,2), BO boolean)");
    QByteArray binary;
    for (int i = 0; i < 200000; ++i)
        binary.append(char(i * 7));  // spans several BLOB segments, every byte value
    const QString longText = QString("Zeile äöü ").repeated(5000);
    const TDateTime stamp = EncodeDateTime(2024, 2, 29, 23, 59, 58, 987);
    const TDateTime before1900 = -1.25;  // 1899-12-29 06:00

    TFbStatement ins(FDb, FTr);
    ins.SetSQL(
        "insert into T values (:I, :B, :S, :V, :U, :C, :TS, :D, :TM, :BT, :BB, :F, :N, :BO)");
    ASSERT_EQ(ins.ParamCount(), 14);
    ins.Param(0).SetInteger(-2147483647 - 1);
    ins.Param(1).SetInt64(INT64_C(0x1234567890ABCDEF));
    ins.Param(2).SetInt64(-32768);
    ins.Param(3).SetString("plain text");
    ins.Param(4).SetUTF8String(QString::fromUtf8("Grüße €"));
    ins.Param(5).SetString("ab");
    ins.Param(6).SetDateTime(stamp);
    ins.Param(7).SetDate(stamp);
    ins.Param(8).SetDateTime(before1900);
    ins.Param(9).SetUTF8String(longText);
    ins.Param(10).SetBytes(binary);
    ins.Param(11).SetDouble(3.25);
    ins.Param(12).SetDouble(1234.5);
    ins.Param(13).SetBoolean(true);
    ins.ExecQuery();
    EXPECT_EQ(ins.RowsAffected(), 1);
    // Second row: NULL everywhere, and timestamps before 1899-12-30.
    for (int i = 0; i < 14; ++i) ins.Param(i).SetNull();
    ins.Param(6).SetDateTime(before1900);
    ins.ExecQuery();

    TFbStatement sel(FDb, FTr);
    sel.SetSQL("select * from T order by I nulls last");
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.FieldCount(), 14);
    EXPECT_EQ(sel.Field(0).AsInteger(), -2147483647 - 1);
    EXPECT_EQ(sel.FieldByName("b").AsInt64(), INT64_C(0x1234567890ABCDEF));
    EXPECT_EQ(sel.FieldByName("S").AsInteger(), -32768);
    EXPECT_EQ(sel.FieldByName("V").AsString(), "plain text");
    EXPECT_EQ(sel.FieldByName("U").AsUTF8String(), QString::fromUtf8("Grüße €"));
    EXPECT_EQ(sel.FieldByName("C").AsString(), "ab");  // CHAR padding dropped
    EXPECT_EQ(sel.FieldByName("C").AsBytes(), QByteArray("ab    "));
    EXPECT_TRUE(SameDateTime(sel.FieldByName("TS").AsDateTime(), stamp));
    EXPECT_EQ(sel.FieldByName("D").AsDateTime(), DateOf(stamp));
    EXPECT_TRUE(SameDateTime(sel.FieldByName("TM").AsDateTime(), 0.25));
    EXPECT_EQ(sel.FieldByName("BT").SQLType(), fbtBlob);
    EXPECT_EQ(sel.FieldByName("BT").BlobSubType(), 1);
    EXPECT_EQ(sel.FieldByName("BT").AsUTF8String(), longText);
    EXPECT_EQ(sel.FieldByName("BB").AsBytes(), binary);
    EXPECT_EQ(sel.FieldByName("F").AsDouble(), 3.25);
    EXPECT_EQ(sel.FieldByName("N").AsString(), "1234.50");
    EXPECT_EQ(sel.FieldByName("N").AsInt64(), 1234);  // 1234.5 to even
    EXPECT_TRUE(sel.FieldByName("BO").AsBoolean());
    for (int i = 0; i < 14; ++i) EXPECT_FALSE(sel.Field(i).IsNull()) << i;

    ASSERT_TRUE(sel.Next());
    for (int i = 0; i < 14; ++i) {
        if (i == 6) continue;
        EXPECT_TRUE(sel.Field(i).IsNull()) << i;
    }
    EXPECT_EQ(sel.Field(0).AsInteger(), 0);
    EXPECT_EQ(sel.Field(3).AsString(), QString());
    EXPECT_EQ(sel.Field(9).AsString(), QString());
    EXPECT_EQ(sel.Field(7).AsDateTime(), 0);
    EXPECT_TRUE(SameDateTime(sel.Field(6).AsDateTime(), before1900));
    EXPECT_FALSE(sel.Next());
    EXPECT_TRUE(sel.Eof());
    sel.Close();
    EXPECT_FALSE(sel.Open());
}

TEST_F(FbClientTest, ValuesAreConvertedToTheParameterType) {
    Ddl("create table T (ID bigint, NAME varchar(20), CNT integer, TXT blob sub_type text)");
    TFbStatement ins(FDb, FTr);
    ins.SetSQL("insert into T values (:P0, :P1, :P2, :P3)");
    ins.Param(0).SetString("42");  // text into BIGINT
    ins.Param(1).SetInt64(-7);     // number into VARCHAR
    ins.Param(2).SetDouble(2.5);   // to even on the server side
    ins.Param(3).SetInt64(12345);  // number into a text BLOB
    ins.ExecQuery();
    // Same statement again with longer strings and other kinds: the input
    // message is rebuilt for the new layout.
    ins.Param(0).SetInt64(43);
    ins.Param(1).SetString(QString("x").repeated(20));
    ins.Param(2).SetString("9");
    ins.Param(3).SetString("short");
    ins.ExecQuery();

    TFbStatement sel(FDb, FTr);
    sel.SetSQL("select ID, NAME, CNT, TXT from T order by ID");
    sel.ExecQuery();
    EXPECT_EQ(sel.Field(0).AsInt64(), 42);
    EXPECT_EQ(sel.Field(1).AsString(), "-7");
    EXPECT_EQ(sel.Field(1).AsInteger(), -7);  // text read as number
    EXPECT_EQ(sel.Field(2).AsInteger(), 3);
    EXPECT_EQ(sel.Field(3).AsString(), "12345");
    sel.Next();
    EXPECT_EQ(sel.Field(1).AsString(), QString("x").repeated(20));
    EXPECT_EQ(sel.Field(2).AsString(), "9");
    EXPECT_EQ(sel.Field(3).AsString(), "short");
    try {
        (void)sel.Field(3).AsInteger();
        FAIL() << "text that is no number read as integer";
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("short"));
    }
    sel.Close();

    // More than a VARCHAR value can carry at all.
    ins.Param(1).SetString(QString("z").repeated(40000));
    EXPECT_THROW(ins.ExecQuery(), EFbError);

    // Too long for VARCHAR(20): the server's own truncation error.
    ins.Param(1).SetString(QString("y").repeated(21));
    try {
        ins.ExecQuery();
        FAIL() << "string truncation not reported";
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("truncation")) << e.what();
    }
}

TEST_F(FbClientTest, ParameterMarkersAreParsedOutsideLiteralsAndComments) {
    TFbStatement sql(FDb, FTr);
    // :P1 comes first in the text, so it is parameter 0; :P0 used twice takes
    // one value; colons inside a literal, a quoted name and comments stay text.
    sql.SetSQL(
        "select cast(:P1 as integer) + cast(:p0 as integer) * 100 + cast(:P0 as integer) "
        "* 10000, ':P9 x', 'it''s :P8' as \"A:B\" /* :P7 */ -- :P6\n"
        "from rdb$database");
    ASSERT_EQ(sql.ParamCount(), 2);
    EXPECT_EQ(sql.Param(0).Name(), "P1");
    EXPECT_EQ(sql.Param(1).Name(), "P0");
    sql.Param(0).SetInt64(1);
    sql.ParamByName("P0").SetInt64(2);
    sql.ExecQuery();
    EXPECT_EQ(sql.Field(0).AsInt64(), 20201);
    EXPECT_EQ(sql.Field(1).AsString(), ":P9 x");
    EXPECT_EQ(sql.FieldByName("A:B").AsString(), "it's :P8");
    sql.Close();

    // Without parameter checking, the text goes to the server unchanged.
    sql.SetParamCheck(false);
    sql.SetSQL("select cast(? as integer) from rdb$database");
    sql.Param(0).SetInt64(5);
    sql.ExecQuery();
    EXPECT_EQ(sql.Field(0).AsInteger(), 5);
    sql.Close();
    sql.SetSQL("select ':P0' from rdb$database");
    EXPECT_EQ(sql.ParamCount(), 0);
}

TEST_F(FbClientTest, ExecutingNeedsAnActiveTransactionButPreparingDoesNot) {
    Ddl("create table T (ID integer)");
    FTr.Commit();
    TFbStatement sql(FDb, FTr);
    sql.SetSQL("insert into T values (:P0)");
    sql.Prepare();  // borrows a short transaction of its own
    EXPECT_TRUE(sql.Prepared());
    sql.Param(0).SetInteger(1);
    try {
        sql.ExecQuery();
        FAIL() << "executed without transaction";
    } catch (const EFbError& e) {
        EXPECT_EQ(e.Message(), "Transaction is not active");
    }
    FTr.StartTransaction();
    sql.ExecQuery();
    FTr.Rollback();
    // A commit closes the open cursors of its statements.
    FTr.StartTransaction();
    TFbStatement sel(FDb, FTr);
    sel.SetSQL("select count(*) from T");
    sel.ExecQuery();
    EXPECT_EQ(sel.Field(0).AsInteger(), 0);  // the insert was rolled back
    EXPECT_TRUE(sel.Open());
    FTr.Commit();
    EXPECT_FALSE(sel.Open());
    EXPECT_TRUE(sel.Eof());
}

// A step that fails half way gives back what it took: the cursor of a read
// that failed, and the short transaction that a failed prepare borrowed (an
// attachment with a transaction left open could not detach).
TEST_F(FbClientTest, AFailedStepLeavesNoCursorOrTransactionOpen) {
    Ddl("create table T (V varchar(10))");
    Exec("insert into T values ('12')");
    Exec("insert into T values ('abc')");
    TFbStatement sel(FDb, FTr);
    sel.SetSQL("select V from T order by V");
    int sum = 0;
    auto readNumbers = [&] {
        sel.ExecQuery();
        TResultSetGuard rows(sel);
        for (; !sel.Eof(); sel.Next()) sum += sel.Field(0).AsInteger();
    };
    EXPECT_THROW(readNumbers(), EFbError);
    EXPECT_EQ(sum, 12);
    EXPECT_FALSE(sel.Open());
    FTr.Commit();

    TFbStatement bad(FDb, FTr);
    bad.SetSQL("selec 1 from rdb$database");
    EXPECT_THROW(bad.Prepare(), EFbError);
    FTr.Params() = {"no_such_line"};
    EXPECT_THROW(FTr.StartTransaction(), EFbError);
    EXPECT_FALSE(FTr.InTransaction());
    EXPECT_NO_THROW(FDb.Close());
}

TEST_F(FbClientTest, ReturningAndRowsAffected) {
    Ddl("create table T (ID integer, NAME varchar(10))");
    TFbStatement sql(FDb, FTr);
    sql.SetSQL("insert into T values (:P0, 'a') returning ID * 2, NAME");
    sql.Param(0).SetInteger(21);
    sql.ExecQuery();
    EXPECT_FALSE(sql.Open());  // no cursor: the row comes with the execution
    EXPECT_EQ(sql.Field(0).AsInteger(), 42);
    EXPECT_EQ(sql.FieldByName("NAME").AsString(), "a");
    EXPECT_EQ(sql.RowsAffected(), 1);
    Exec("insert into T values (2, 'b')");
    sql.SetSQL("update T set NAME = 'c' where ID > :P0");
    sql.Param(0).SetInteger(0);
    sql.ExecQuery();
    EXPECT_EQ(sql.RowsAffected(), 2);
}

TEST_F(FbClientTest, SqlCommitEndsTheTransaction) {
    Ddl("create table T (ID integer)");
    Exec("insert into T values (1)");
    Exec("commit");
    EXPECT_FALSE(FTr.InTransaction());
    FTr.StartTransaction();
    TFbStatement sel(FDb, FTr);
    sel.SetSQL("select count(*) from T");
    sel.ExecQuery();
    EXPECT_EQ(sel.Field(0).AsInteger(), 1);
}

// The embedded engine's page cache comes from the first attachment: ours
// asks for a larger one than the engine's default unless the parameters
// name a size.
TEST(FbClientCacheTest, LocalAttachmentSizesThePageCache) {
    const struct {
        QStringList extra;
        int pages;
    } cases[] = {
        {{}, kLocalPageBuffers},
        {{"num_buffers=300"}, 300},
        {{"isc_dpb_num_buffers=4000"}, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        TLocalDbFile file;
        TFbDatabase db;
        db.SetDatabaseName(file.Path());
        db.Params() = QStringList{"User_Name=SYSDBA", "Password=x"} + c.extra;
        db.Open();
        TFbTransaction tr(db);
        tr.StartTransaction();
        TFbStatement sel(db, tr);
        sel.SetSQL("select MON$PAGE_BUFFERS from MON$DATABASE");
        sel.ExecQuery();
        EXPECT_EQ(sel.Field(0).AsInteger(), c.pages);
        tr.Commit();
        db.Close();
    }
}

TEST_F(FbClientTest, ErrorsCarryFirebirdsText) {
    try {
        Exec("selec 1 from rdb$database");
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().startsWith("Dynamic SQL Error")) << e.what();
        EXPECT_TRUE(e.Message().contains("Token unknown")) << e.what();
        EXPECT_NE(e.ErrorCode(), 0);
        EXPECT_EQ(e.SQLCode(), -104);
    }
    EXPECT_EQ(FDb.AttachedUserNames(), QStringList{"SYSDBA"});

    TFbDatabase missing;
    missing.SetDatabaseName(FFile.Dir() + "/missing.orva");
    try {
        missing.Open();
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().contains("Error while trying to open file")) << e.what();
        EXPECT_TRUE(e.Message().contains("missing.orva")) << e.what();
    }
    EXPECT_FALSE(missing.Connected());
    EXPECT_FALSE(QFile::exists(FFile.Dir() + "/missing.orva"));

    TFbDatabase bad;
    bad.SetDatabaseName(FFile.Path());
    bad.Params() = {"No_Such_Line=1"};
    EXPECT_THROW(bad.Open(), EFbError);
}

TEST(FbServerTest, AttachesOnlyWithTheRightPassword) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerDb serverDb(login);
    EXPECT_TRUE(HasServerPart(serverDb.Name()));

    TFbDatabase db;
    db.SetDatabaseName(serverDb.Name());
    db.Params() = {"User_Name=" + login.User, "Password=" + login.Password};
    db.Open();
    TFbTransaction tr(db);
    tr.StartTransaction();
    TFbStatement sql(db, tr);
    sql.SetSQL(
        "select current_user, mon$remote_protocol from mon$attachments "
        "where mon$attachment_id = current_connection");
    sql.ExecQuery();
    EXPECT_EQ(sql.Field(0).AsString(), login.User);
    EXPECT_FALSE(sql.Field(1).AsString().isEmpty());  // really over the network
    tr.Commit();
    db.Close();

    db.SetParamValue("Password", login.Password + "wrong");
    try {
        db.Open();
        FAIL() << "wrong password accepted";
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().startsWith("Your user name and password are not defined."))
            << e.what();
    }
}

TEST(FbServerTest, ServerThatDoesNotAnswer) {
    TFbDatabase db;
    // Nothing listens on this port of the loopback address.
    db.SetDatabaseName("127.0.0.1/3999:/tmp/none.fdb");
    db.Params() = {"User_Name=SYSDBA", "Password=x"};
    try {
        db.Open();
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(e.Message().startsWith("Unable to complete network request to host"))
            << e.what();
    }
}

}  // namespace
