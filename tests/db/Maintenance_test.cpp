// Backup, restore and validation through the service manager on real PIM
// databases: our backups against gbak's own, damaged and bogus files, and the
// server once.
#include "Maintenance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "DB.h"
#include "Database.h"
#include "DbTestEnv.h"
#include "TestDatabase.h"

namespace {

// Local service calls log in as SYSDBA with the same password that the default parameters of Dump
// and Fill use.
const TServiceLogin kLocal{"SYSDBA", "1"};

// Every user table with its row count, and every row of the table the tests
// fill, as text: equal dumps mean equal databases for these tests.
QStringList Dump(const QString& databaseName,
                 const QStringList& params = {"User_Name=SYSDBA", "Password=1"}) {
    TFbDatabase db;
    db.SetDatabaseName(databaseName);
    db.Params() = params;
    db.Open();
    TFbTransaction tr(db);
    tr.StartTransaction();
    QStringList tables, out;
    {
        TFbStatement sql(db, tr);
        // The coalesce keeps tables whose system flag is NULL, and the RDB$VIEW_BLR test drops
        // views, so only user tables are counted; trim removes the CHAR padding of the name before
        // it is quoted below.
        sql.SetSQL(
            "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG,0)=0 "
            "and RDB$VIEW_BLR is null order by 1");
        for (sql.ExecQuery(); !sql.Eof(); sql.Next()) tables << sql.Field(0).AsString();
    }
    for (const QString& t : tables) {
        // Leaving it out lets the dump of a restored copy equal the dump of the database it came
        // from.
        if (t == "CONNECTIONS") continue;  // our own attachments write it
        TFbStatement sql(db, tr);
        sql.SetSQL(QString("select count(*) from \"%1\"").arg(t));
        sql.ExecQuery();
        out << t + "=" + sql.Field(0).AsString();
    }
    // Only databases that went through Fill have this table, so Dump also works on a bare PIM
    // database.
    if (tables.contains("KEEPSAKE")) {
        TFbStatement sql(db, tr);
        sql.SetSQL("select ID, NAME, STAMP, BODY from KEEPSAKE order by ID");
        // Ordering by ID makes the row lines come out in the same order in every database, so
        // lists compare equal.
        for (sql.ExecQuery(); !sql.Eof(); sql.Next())
            out << QString("%1|%2|%3|%4")
                       .arg(sql.Field(0).AsString(), sql.Field(1).AsUTF8String(),
                            sql.Field(2).AsString(), sql.Field(3).AsUTF8String());
    }
    return out;
}

// A PIM database with an extra table of rows that span data pages, text
// blobs and non-ASCII text.
void Fill(const QString& databaseName,
          const QStringList& params = {"User_Name=SYSDBA", "Password=1"}) {
    TFbDatabase db;
    db.SetDatabaseName(databaseName);
    db.Params() = params;
    db.Open();
    TFbTransaction tr(db);
    tr.StartTransaction();
    {
        TFbStatement sql(db, tr);
        sql.SetSQL(
            "create table KEEPSAKE (ID integer not null primary key, NAME varchar(60) character "
            "set UTF8, STAMP timestamp, BODY blob sub_type text character set UTF8)");
        sql.ExecQuery();
    }
    // The new table is committed before the inserts, because DDL must be committed before other
    // statements can use it.
    tr.Commit();
    tr.StartTransaction();
    TFbStatement ins(db, tr);
    ins.SetSQL("insert into KEEPSAKE values (:P0, :P1, :P2, :P3)");
    // 400 rows; BODY repeats its line i % 50 + 1 times, so row 49 holds 50 copies of "Zeile 49 "
    // and blob lengths vary from row to row.
    for (int i = 0; i < 400; ++i) {
        ins.Param(0).SetInteger(i);
        ins.Param(1).SetUTF8String(QString::fromUtf8("Grüße Nr. %1").arg(i));
        // A whole number counts days and the fraction is the time of day, so each stamp is noon,
        // one day apart.
        ins.Param(2).SetDateTime(45000.5 + i);
        ins.Param(3).SetUTF8String(QString("Zeile %1 ").arg(i).repeated(i % 50 + 1));
        ins.ExecQuery();
    }
    tr.Commit();
}

QString Gbak() {
    QString path = QStandardPaths::findExecutable("gbak");
    // If gbak is not on the PATH, the Firebird install folder is tried; an empty result means
    // neither had it.
    if (path.isEmpty()) path = QStandardPaths::findExecutable("gbak", {"/opt/firebird/bin"});
    return path;
}

// gbak on local files runs the embedded engine, like our own service.
int RunGbak(const QStringList& args, QString* output = nullptr) {
    QProcess p;
    // The user switch is appended after the caller's arguments, and no password is passed.
    p.start(Gbak(), args + QStringList{"-user", "SYSDBA"});
    p.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // A crash returns -1, so the callers' checks for 0 fail on it just as on a gbak error code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh copy of the template. The permissions are set to owner read and
        // write so that Fill and the service can write to the copy, whatever the template's
        // permissions are.
        FOrva = FDir.path() + "/pim.orva";
        ASSERT_TRUE(QFile::copy(FBase.Path(), FOrva));
        QFile::setPermissions(FOrva, QFile::ReadOwner | QFile::WriteOwner);
        Fill(FOrva);
    }
    // Only regular files, sorted by name, so the list can be compared with a literal list.
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files, QDir::Name); }

    TTestDatabase FBase;
    QTemporaryDir FDir;
    QString FOrva;
};

TEST(BackupNames, DateAndOptimizationNamesBesideTheDatabase) {
    // 2024-01-31 15:30 gives the suffix _20240131_1530 seen in the expected names.
    const TDateTime t = EncodeDate(2024, 1, 31) + EncodeTime(15, 30, 0);
    struct {
        QString Database, Dated, Optimization;
    } cases[] = {
        {"/d/pim.orva", "/d/pim.backup_20240131_1530.orva", "/d/pim.backup_optimization.orva"},
        {"/d.x/pim", "/d.x/pim.backup_20240131_1530.orva", "/d.x/pim.backup_optimization.orva"},
        {"/d/a.b.orva", "/d/a.b.backup_20240131_1530.orva", "/d/a.b.backup_optimization.orva"},
    };
    // The second case shows that a dot in a folder name is not taken as an extension; the third
    // shows that only the final .orva is replaced.
    for (const auto& c : cases) {
        EXPECT_EQ(BackupFileName(c.Database, t), c.Dated) << c.Database.toStdString();
        EXPECT_EQ(OptimizationBackupName(c.Database), c.Optimization) << c.Database.toStdString();
        EXPECT_EQ(BackupFileTime(BackupFileName(c.Database, t)), t);
        // A dated backup and the optimization backup of the same database restore to the same
        // target.
        EXPECT_EQ(RestoreTargetName(c.Dated), RestoreTargetName(c.Optimization));
    }
}

TEST_F(MaintenanceTest, BackupAndRestoreKeepEveryRow) {
    const QStringList before = Dump(FOrva);
    ASSERT_TRUE(before.contains("KEEPSAKE=400"));
    const QString backup = BackupFileName(FOrva, EncodeDate(2024, 1, 31) + EncodeTime(15, 30, 0));
    QStringList lines;
    // Empty progress lines are skipped, so an empty list would mean that no real line arrived.
    BackupDatabase(FOrva, backup, kLocal, [&](const QString& l) {
        if (!l.isEmpty()) lines << l;
        return true;
    });
    EXPECT_FALSE(lines.isEmpty());  // verbose progress reached the caller
    // An empty text means the header check found nothing wrong.
    EXPECT_EQ(BackupFileProblem(backup), QString());
    const QString restored = FDir.path() + "/restored.orva";
    // false means no replacing; the target does not exist yet.
    RestoreDatabase(backup, restored, kLocal, false);
    EXPECT_EQ(Dump(restored), before);
    // Only the database, its backup and the restored copy: no leftovers.
    EXPECT_EQ(Files(), (QStringList{"pim.backup_20240131_1530.orva", "pim.orva", "restored.orva"}));
}

TEST_F(MaintenanceTest, GbakRestoresOurBackupsAndWeRestoreGbaks) {
    ASSERT_FALSE(Gbak().isEmpty()) << "gbak not found";
    const QStringList before = Dump(FOrva);
    const QString ours = FDir.path() + "/ours.fbk", theirs = FDir.path() + "/theirs.fbk";
    BackupDatabase(FOrva, ours, kLocal);
    QString out;
    // gbak -c creates a database from our backup, and -b below makes a gbak backup for us to
    // restore.
    ASSERT_EQ(RunGbak({"-c", ours, FDir.path() + "/by-gbak.orva"}, &out), 0) << out.toStdString();
    EXPECT_EQ(Dump(FDir.path() + "/by-gbak.orva"), before);

    ASSERT_EQ(RunGbak({"-b", FOrva, theirs}, &out), 0) << out.toStdString();
    RestoreDatabase(theirs, FDir.path() + "/by-us.orva", kLocal, false);
    EXPECT_EQ(Dump(FDir.path() + "/by-us.orva"), before);
}

TEST_F(MaintenanceTest, RestoreRefusesAnExistingDatabaseUnlessToldToReplace) {
    const QString backup = FDir.path() + "/b.fbk", other = FDir.path() + "/other.orva";
    BackupDatabase(FOrva, backup, kLocal);
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
    f.close();
    // The target is plain text, not a database, and without replace it must stay byte for byte as
    // written.
    EXPECT_THROW(RestoreDatabase(backup, other, kLocal, false), EOrvaError);
    QFile check(other);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("precious"));
    check.close();
    // With replace set, the same restore overwrites the file and gives an equal dump.
    RestoreDatabase(backup, other, kLocal, true);
    EXPECT_EQ(Dump(other), Dump(FOrva));
}

TEST_F(MaintenanceTest, BogusAndTruncatedBackupsAreRefusedLeavingNothing) {
    const QString good = FDir.path() + "/good.fbk";
    BackupDatabase(FOrva, good, kLocal);
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();
    g.close();
    // More than 4096 bytes, so that both the half copy and the 600-byte head really cut the backup
    // short.
    ASSERT_GT(bytes.size(), 4096);
    struct {
        const char* Name;
        QByteArray Content;
        // The truncated copies keep a valid header, so only the restore itself can reveal them.
        bool PassesHeaderCheck;
    } cases[] = {
        {"empty.fbk", QByteArray(), false},
        {"text.fbk", QByteArray("just some text, not a backup\n"), false},
        {"database.fbk",
         [&] {
             // The first 64 KiB of a real database: a Firebird file, but not a backup.
             QFile db(FOrva);
             db.open(QIODevice::ReadOnly);
             return db.read(65536);
         }(),
         false},
        {"half.fbk", bytes.left(bytes.size() / 2), true},
        {"head.fbk", bytes.left(600), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = FDir.path() + "/" + c.Name;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Content);
        f.close();
        EXPECT_EQ(BackupFileProblem(file).isEmpty(), c.PassesHeaderCheck);
        // The listing taken before the restore catches any target or scratch file that a failed
        // restore leaves behind.
        const QStringList before = Files();
        try {
            RestoreDatabase(file, FDir.path() + "/target.orva", kLocal, false);
            ADD_FAILURE() << "restored";
        } catch (const EOrvaError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(Files(), before);  // no half-restored database
    }
    try {
        RestoreDatabase(FDir.path() + "/missing.fbk", FDir.path() + "/target.orva", kLocal, false);
        ADD_FAILURE() << "restored";
    } catch (const EOrvaError& e) {
        // A missing backup file has its own message instead of the engine's error.
        EXPECT_TRUE(e.Message().contains("does not exist")) << e.Message().toStdString();
    }
}

// Damages the first data page of the table KEEPSAKE: the slot table of the
// page (after the 24-byte header: sequence, relation, count) gets an offset
// beyond the page.
void DamageDataPage(const QString& file, int relationId) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    int found = -1;
    // The header page says the page size at offset 16 (two bytes).
    const int ps = uchar(all[16]) | uchar(all[17]) << 8;
    ASSERT_TRUE(ps == 4096 || ps == 8192 || ps == 16384) << ps;
    // Page 0 is the header page, so the search starts at page 1; relation and count are read
    // little-endian from bytes 20-21 and 22-23.
    for (int p = 1; p * ps < all.size(); ++p) {
        const char* page = all.constData() + qsizetype(p) * ps;
        const int relation = uchar(page[20]) | uchar(page[21]) << 8;
        const int count = uchar(page[22]) | uchar(page[23]) << 8;
        if (page[0] == 5 && relation == relationId && count > 0) {
            found = p;
            break;
        }
    }
    ASSERT_GE(found, 0) << "no data page of relation " << relationId;
    // The slot table starts right after the 24-byte header; only its first four bytes are
    // overwritten.
    char* slot = all.data() + qsizetype(found) * ps + 24;
    slot[0] = char(0xF0), slot[1] = char(0xFF), slot[2] = char(0x00), slot[3] = char(0x10);
    // The whole file is written back from offset 0, so its size stays the same.
    f.seek(0);
    f.write(all);
    f.close();
}

int RelationId(const QString& file, const char* name) {
    TFbDatabase db;
    db.SetDatabaseName(file);
    db.Params() = {"User_Name=SYSDBA", "Password=1"};
    db.Open();
    TFbTransaction tr(db);
    tr.StartTransaction();
    TFbStatement sql(db, tr);
    sql.SetSQL(QString("select RDB$RELATION_ID from RDB$RELATIONS where RDB$RELATION_NAME='%1'")
                   .arg(name));
    sql.ExecQuery();
    // The value is read while the attachment and transaction of this function are still open.
    return sql.Field(0).AsInteger();
}

TEST_F(MaintenanceTest, ValidationPassesAGoodDatabaseAndReportsADamagedCopy) {
    const TValidationResult good = ValidateDatabase(FOrva, kLocal);
    EXPECT_TRUE(good.Ok) << good.Problems.join('\n').toStdString();

    const QString copy = FDir.path() + "/damaged.orva";
    ASSERT_TRUE(QFile::copy(FOrva, copy));
    // The id is read from the original, which the copy shares; only the copy is damaged, so the
    // first check stays good.
    DamageDataPage(copy, RelationId(FOrva, "KEEPSAKE"));
    const TValidationResult bad = ValidateDatabase(copy, kLocal);
    EXPECT_FALSE(bad.Ok);
    // The engine's summary; the count per kind of error follows it, though
    // not always on a busy machine.
    EXPECT_TRUE(bad.Problems.join('\n').contains("Summary of validation errors"))
        << bad.Problems.join('\n').toStdString();
}

TEST(MaintenanceServer, BackupAndRestoreOnTheServer) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerTestDatabase base(login.Host, login.SysdbaPassword);
    const QStringList params{"User_Name=SYSDBA", "Password=" + login.SysdbaPassword};
    Fill(base.Name(), params);
    const QStringList before = Dump(base.Name(), params);
    const TServiceLogin sysdba{"SYSDBA", login.SysdbaPassword};
    // The backup is named from the database's path and the restored copy from its full name.
    const QString backup = base.Path() + ".fbk";
    const QString restored = base.Name() + ".restored";
    BackupDatabase(base.Name(), backup, sysdba);
    RestoreDatabase(backup, restored, sysdba, false);
    EXPECT_EQ(Dump(restored, params), before);
    EXPECT_TRUE(ValidateDatabase(restored, sysdba).Ok);
    // Without --replace the server refuses to overwrite the restored copy.
    EXPECT_THROW(RestoreDatabase(backup, restored, sysdba, false), EOrvaError);
    // The restored copy is dropped so that a later run can restore to the same name again without
    // replace.
    TFbDatabase drop;
    drop.SetDatabaseName(restored);
    drop.Params() = params;
    drop.Open();
    drop.DropDatabase();
}

}  // namespace
