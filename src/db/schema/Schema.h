// Creating a new, empty PIM database of the current schema version.
#pragma once

#include <QString>

class TDB;

// The complete schema of version 193 (tables, views, procedures, triggers,
// grants to the triggers and procedures, initial rows) in the script format
// of TDB::ExecSQLStrings.
const char* NewDBScript();

// The grant list: one "privilege ON object" per line, given to every
// ordinary database user as GRANT <line> TO "<user>" (TDatabase::Grant).
const char* GrantScript();

// Creates the database file (or server database "server:path") and leaves db
// attached to it: page size 4096, owner userName ("SYSDBA" for a local file,
// whose embedded engine checks no password), then NewDBScript, the note icons
// 0 to 72 and a new random DBParams.ID. The creating login becomes user 1,
// the administrator. On failure the half-made database is dropped and the
// error (EFbError with Firebird's text) is raised.
void CreateDatabase(TDB& db, const QString& databaseName, const QString& userName = "SYSDBA",
                    const QString& password = QString());
// The same with a connection of its own, detached when done (the command
// "create-database PATH").
void CreateDatabase(const QString& databaseName);
