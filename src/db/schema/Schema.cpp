// Creating a new PIM database from the schema script.
#include "Schema.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include "DB.h"
#include "ItemId.h"

extern const char* const kNewDBScript;
extern const char* const kGrantScript;

namespace {
// Bytes per database page of a new database.
constexpr int kPageSize = 4096;
// Note icons 0..72 come with the main program.
constexpr int kNoteIconCount = 73;
}  // namespace

const char* NewDBScript() {
    return kNewDBScript;
}

const char* GrantScript() {
    return kGrantScript;
}

void CreateDatabase(TDB& db, const QString& databaseName, const QString& userName,
                    const QString& password) {
    TFbDatabase& fb = db.DB();
    fb.SetDatabaseName(databaseName);
    fb.SetParamValue("User_Name", userName);
    fb.SetParamValue("Password", password);
    // Synchronous page writes would make up most of the time spent on the
    // thousands of pages the schema writes; they are switched on at the end.
    fb.SetParamValue("Force_Write", "0");
    fb.CreateDatabase(kPageSize);
    // A database without its schema is of no use: the file goes unless every
    // step below succeeds.
    auto dropUnfinished = qScopeGuard([&] {
        fb.SetParamValue("Force_Write", QString());
        try {
            if (!db.Connected()) db.Open(databaseName);
            db.RollbackTransaction(1);
            fb.DropDatabase();
        } catch (...) {
            // Nothing more can be done here: the failure that ended the
            // creation is on its way to the caller.
        }
    });
    db.ExecSQLStrings(1, QString::fromUtf8(kNewDBScript), false, false);
    QStringList icons;
    for (int i = 0; i < kNoteIconCount; ++i) icons << QString::number(i);
    TWriteTransaction transaction(db, 1);
    db.ExecSQLBatch(1, "insert into NoteIcons (idNoteIcon,LastChanged) values(:P0,'1.1.1')",
                    icons.join(','), true);
    TSQL* sql = db.PrepareWriteSQL(1, "update DBParams set ID=:P0");
    sql->Param(0).SetInteger(RandomInt31());
    sql->ExecQuery();
    transaction.Commit();
    db.Close();
    fb.SetParamValue("Force_Write", "1");
    db.Open(databaseName);
    fb.SetParamValue("Force_Write", QString());
    dropUnfinished.dismiss();
}

void CreateDatabase(const QString& databaseName) {
    TDB db;
    // The engine would look a bare file name up among its aliases first.
    CreateDatabase(db, HasServerPart(databaseName) ? databaseName
                                                   : QFileInfo(databaseName).absoluteFilePath());
    db.Close();
}
