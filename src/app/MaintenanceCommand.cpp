// The commands backup, restore and validate: the service manager's work on a
// PIM database from the command line, with its progress on standard output.
#include <QDateTime>
#include <QFileInfo>
#include <cstdio>

#include "CliOptions.h"
#include "CliPrompts.h"
#include "DB.h"
#include "Database.h"
#include "DateTime.h"
#include "FbClient.h"
#include "Maintenance.h"
#include "Params.h"

namespace {

// The administrator with the placeholder password for a local file; for a
// server, --user (default SYSDBA) and the password of --password-file or of
// the settings. The password is never printed.
TServiceLogin LoginFor(const TOptions& o, const QString& databaseName) {
    // A name without a server part gets the fixed administrator login at once; --user and
    // --password-file play no part for a local file.
    if (!HasServerPart(databaseName)) return {"SYSDBA", kLocalPassword};
    TServiceLogin login;
    // --user wins and is upper-cased, so "sysdba" becomes "SYSDBA"; without it the remembered
    // server login is used, and SYSDBA when that is empty too.
    login.User =
        Value(o, "--user").isEmpty()
            ? (Params.ServerLogin.isEmpty() ? QStringLiteral("SYSDBA") : Params.ServerLogin)
            : Value(o, "--user").toUpper();
    // A password file wins over the remembered password; with neither, the settings' password is
    // sent as it is, which may be empty.
    login.Password = !Value(o, "--password-file").isEmpty()
                         ? ReadPasswordFile(Value(o, "--password-file"))
                         : Params.ServerPassword;
    return login;
}

// Each non-empty line goes to stdout and is flushed at once, so progress shows as it comes even
// when output is piped; empty lines are dropped and every call answers true.
TServiceOutput Progress() {
    return [](const QString& line) {
        if (!line.isEmpty()) {
            std::printf("%s\n", qPrintable(line));
            std::fflush(stdout);
        }
        return true;
    };
}

// Says on stderr which step failed and why, and answers exit status 1 so that callers can return
// it directly.
int Fail(const char* what, const QString& why) {
    std::fprintf(stderr, "orva-outlook-sync: %s failed: %s\n", what, qPrintable(why));
    return 1;
}

}  // namespace

int BackupCommand(const TOptions& o) {
    if (o.Positional.isEmpty() || o.Positional.size() > 2) {
        std::fprintf(stderr, "orva-outlook-sync: backup needs DATABASE [FILE]\n");
        return 2;
    }
    const QString database = ConvertDBFileName(o.Positional[0]);
    // Only a local file can be checked here; a name with a server part is left for the service
    // call to judge.
    if (!HasServerPart(database) && !QFileInfo::exists(database)) {
        std::fprintf(stderr, "orva-outlook-sync: %s does not exist\n", qPrintable(database));
        return 1;
    }
    // Without FILE the backup is named by BackupFileName from the database's path and the current
    // time.
    const QString file = o.Positional.size() > 1
                             ? o.Positional[1]
                             : BackupFileName(PathPartOf(database),
                                              QDateTimeToDateTime(QDateTime::currentDateTime()));
    // An existing local backup file is not overwritten: the command stops with status 1 before the
    // service is called.
    if (!HasServerPart(database) && QFileInfo::exists(file)) {
        std::fprintf(stderr, "orva-outlook-sync: %s already exists; nothing was changed\n",
                     qPrintable(file));
        return 1;
    }
    try {
        BackupDatabase(database, file, LoginFor(o, database), Progress());
    } catch (const EOrvaError& e) {
        return Fail("the backup", e.Message());
    }
    std::printf("Backed up %s to %s\n", qPrintable(database), qPrintable(file));
    return 0;
}

int RestoreCommand(const TOptions& o) {
    if (o.Positional.size() != 2) {
        std::fprintf(stderr, "orva-outlook-sync: restore needs BACKUP DATABASE\n");
        return 2;
    }
    const QString backup = o.Positional[0];
    const QString database = ConvertDBFileName(o.Positional[1]);
    try {
        // --replace is a flag stored as "1", so any non-empty value means it was given.
        RestoreDatabase(backup, database, LoginFor(o, database), !Value(o, "--replace").isEmpty(),
                        Progress());
    } catch (const EOrvaError& e) {
        return Fail("the restore", e.Message());
    }
    std::printf("Restored %s as %s\n", qPrintable(backup), qPrintable(database));
    return 0;
}

// Unlike backup and restore, a failure thrown by ValidateDatabase is not caught here; main reports
// it with status 1. A damaged database answers 3 after its problems are listed on stdout.
int ValidateCommand(const TOptions& o) {
    if (o.Positional.size() != 1) {
        std::fprintf(stderr, "orva-outlook-sync: validate needs DATABASE\n");
        return 2;
    }
    const QString database = ConvertDBFileName(o.Positional[0]);
    if (!HasServerPart(database) && !QFileInfo::exists(database)) {
        std::fprintf(stderr, "orva-outlook-sync: %s does not exist\n", qPrintable(database));
        return 1;
    }
    const TValidationResult r = ValidateDatabase(database, LoginFor(o, database));
    if (r.Ok) {
        std::printf("Validated %s: no errors found\n", qPrintable(database));
        return 0;
    }
    std::printf("Validated %s: the database is damaged\n", qPrintable(database));
    for (const QString& line : r.Problems) std::printf("%s\n", qPrintable(line));
    return 3;
}
