// Test databases copied from one template per schema version.
#include "TestDatabase.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "DB.h"
#include "Database.h"
#include "schema/Schema.h"

namespace {
// Bump when CreateDatabase changes in a way the script's hash does not show.
constexpr int kTemplateRevision = 1;

QString MakeTemplate() {
    QByteArray key = NewDBScript();
    key += QByteArray::number(kTemplateRevision);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
    // A folder of this user's own, so that nobody else can put a file there.
    const QString folder = QDir::temp().filePath(QString("orva-test-%1").arg(getuid()));
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("no folder for the test database template");
    const QString path = QDir(folder).filePath("schema-" + hash + ".orva");
    if (QFileInfo::exists(path)) return path;
    // Built under a name of its own and renamed when complete, so that test
    // programs running at the same time never copy a half-made template.
    const QString building =
        QDir(folder).filePath("building-" + QUuid::createUuid().toString(QUuid::Id128) + ".orva");
    CreateDatabase(building);
    {
        // Tests need no synchronous writes; their copies inherit this.
        TDB db;
        db.DBParams() = QStringList{"User_Name=SYSDBA", "Force_Write=0"};
        db.Open(building);
        db.Close();
    }
    if (!QFile::rename(building, path)) QFile::remove(building);  // another program was first
    if (!QFileInfo::exists(path)) throw std::runtime_error("test database template missing");
    return path;
}
}  // namespace

QString TTestDatabase::TemplatePath() {
    static std::once_flag once;
    static QString path;
    std::call_once(once, [] { path = MakeTemplate(); });
    return path;
}

TTestDatabase::TTestDatabase() {
    if (!FDir.isValid()) throw std::runtime_error("no temporary folder for the test database");
    FPath = FDir.filePath("test.orva");
    if (!QFile::copy(TemplatePath(), FPath))
        throw std::runtime_error("cannot copy the test database");
    QFile::setPermissions(FPath, QFile::ReadOwner | QFile::WriteOwner);
}

TTestDatabase::~TTestDatabase() = default;

std::unique_ptr<TDB> TTestDatabase::Attach(const QString& userName) const {
    auto db = std::make_unique<TDB>();
    db->DBParams() = QStringList{"User_Name=" + userName};
    db->Open(FPath);
    return db;
}

int TTestDatabase::AddUser(const QString& name, int64_t userMask, int64_t readAccessMask,
                           int64_t writeAccessMask, bool fullAccess) {
    TDatabase admin;
    admin.DBParams() = QStringList{"User_Name=SYSDBA"};
    admin.TDB::Open(FPath);
    admin.StartTransaction(1);
    TSQL* sql = admin.PrepareWriteSQL(
        1,
        "insert into Users (Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,UserActive,"
        "EditCategory,EditContField,EditNoteIcon) values(:P0,:P1,:P2,:P3,:P4,1,0,0,0)");
    sql->Param(0).SetString(name);
    sql->Param(1).SetInt64(userMask);
    sql->Param(2).SetInt64(readAccessMask);
    sql->Param(3).SetInt64(writeAccessMask);
    sql->Param(4).SetInteger(fullAccess ? 1 : 0);
    sql->ExecQuery();
    admin.Grant(name, false, false, false, true);
    admin.CommitTransaction(1);
    TSQL* id = admin.PrepareReadSQL("select idUser from Users where Name=:P0");
    id->Param(0).SetString(name);
    id->ExecQuery();
    const int idUser = id->Eof() ? 0 : id->Field(0).AsInteger();
    id->Close();
    admin.Close();
    return idUser;
}

TServerTestDatabase::TServerTestDatabase(const QString& host, const QString& sysdbaPassword)
    : FPassword(sysdbaPassword) {
    static std::atomic<int> counter{0};
    FPath = QString("/tmp/orva-test-%1-%2.orva").arg(getpid()).arg(counter++);
    FName = host + ':' + FPath;
    TDB creator;
    CreateDatabase(creator, FName, "SYSDBA", sysdbaPassword);
    creator.Close();
}

TServerTestDatabase::~TServerTestDatabase() {
    TFbDatabase d;
    d.SetDatabaseName(FName);
    d.Params() = {"User_Name=SYSDBA", "Password=" + FPassword};
    try {
        d.Open();
        d.DropDatabase();
    } catch (...) {
        // Left in the server's temporary folder.
    }
}
