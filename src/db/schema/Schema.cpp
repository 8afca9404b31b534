// Creating a new PIM database from the schema script.
#include "Schema.h"

#include "DB.h"
#include "ItemId.h"

#include <QFileInfo>
#include <QStringList>

extern const char* const kNewDBScript;
extern const char* const kGrantScript;

namespace {
// Bytes per database page of a new database.
constexpr int kPageSize = 4096;
// Note icons 0..72 come with the main program.
constexpr int kNoteIconCount = 73;
}  // namespace

const char* NewDBScript() { return kNewDBScript; }

const char* GrantScript() { return kGrantScript; }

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
    try {
        db.ExecSQLStrings(1, QString::fromUtf8(kNewDBScript), false, false);
        QStringList icons;
        for (int i = 0; i < kNoteIconCount; ++i) icons << QString::number(i);
        db.StartTransaction(1);
        db.ExecSQLBatch(1, "insert into NoteIcons (idNoteIcon,LastChanged) values(:P0,'1.1.1')",
                        icons.join(','), true);
        TSQL* sql = db.PrepareWriteSQL(1, "update DBParams set ID=:P0");
        sql->Param(0).SetInteger(RandomInt31());
        sql->ExecQuery();
        db.CommitTransaction(1);
        db.Close();
        fb.SetParamValue("Force_Write", "1");
        db.Open(databaseName);
        fb.SetParamValue("Force_Write", QString());
    } catch (...) {
        // A database without its schema is of no use: remove the file.
        fb.SetParamValue("Force_Write", QString());
        try {
            if (!db.Connected()) db.Open(databaseName);
            db.RollbackTransaction(1);
            fb.DropDatabase();
        } catch (...) {
        }
        throw;
    }
}

void CreateDatabase(const QString& databaseName) {
    TDB db;
    // The engine would look a bare file name up among its aliases first.
    CreateDatabase(db, HasServerPart(databaseName) ? databaseName : QFileInfo(databaseName).absoluteFilePath());
    db.Close();
}
