// Backup, restore, validation and sweep of a PIM database through the
// Firebird service manager, in gbak's own backup format (gbak restores our
// backups and we restore its). A local database runs the service in the
// embedded engine; a server name ("host:path") runs it on that server, where
// the backup file is a path on the server's machine.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "DateTime.h"

// The service login. A local database uses the administrator with the
// placeholder password; the password is never written anywhere.
struct TServiceLogin {
    QString User;
    QString Password;
};

// Each output line of a running service; answering false cancels it.
using TServiceOutput = std::function<bool(const QString& line)>;

// "pim.orva" at time t -> "pim.backup_20240131_1530.orva" (same folder).
QString BackupFileName(const QString& databaseFile, TDateTime t);
// "pim.orva" -> "pim.backup_optimization.orva", the file of a compaction.
QString OptimizationBackupName(const QString& databaseFile);

// Why the file cannot be a backup (missing, empty, not gbak's format); empty
// when its first bytes are those of a backup. A truncated backup passes here
// and is refused by the restore itself.
QString BackupFileProblem(const QString& backupFile);

// Backs databaseName up into backupFile. A local backup is written under a
// temporary name first and renamed when complete, so a failed or cancelled
// backup leaves no partial file and never spoils an older one. EFbError (or
// EOrvaError when cancelled) on failure.
void BackupDatabase(const QString& databaseName, const QString& backupFile,
                    const TServiceLogin& login, const TServiceOutput& output = {});

// Restores backupFile into databaseName (page size 4096, 100 buffers). An
// existing database is refused unless `replace`. A local restore goes to a
// temporary file that replaces the target only when complete; a failed one
// leaves nothing behind. EOrvaError on failure.
void RestoreDatabase(const QString& backupFile, const QString& databaseName,
                     const TServiceLogin& login, bool replace, const TServiceOutput& output = {});

struct TValidationResult {
    bool Ok = true;        // no damage found
    QStringList Problems;  // what the engine reported
};

// Validates every page and record of databaseName (with `mend`, damaged
// structures are repaired as well). A database too damaged to be attached is
// reported as a failed validation, not thrown.
TValidationResult ValidateDatabase(const QString& databaseName, const TServiceLogin& login,
                                   bool mend = false, const TServiceOutput& output = {});

// Sweeps databaseName: record versions no transaction needs are removed.
void SweepDatabase(const QString& databaseName, const TServiceLogin& login);
