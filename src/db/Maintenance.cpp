// Backup, restore, validation and sweep through the service manager.
#include "Maintenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "DateTime.h"
#include "FbClient.h"
#include "FbService.h"

namespace {

QString WithoutExtension(const QString& databaseFile, QString& ext) {
    QFileInfo fi(databaseFile);
    qsizetype dot = fi.fileName().lastIndexOf('.');
    if (dot <= 0) {
        ext = QStringLiteral(".orva");
        return databaseFile;
    }
    ext = fi.fileName().mid(dot);
    return databaseFile.left(databaseFile.size() - (fi.fileName().size() - dot));
}

// Reads the service's output to its end; lines of gbak's errors are gathered.
// Cancelling detaches, which stops the wait for the service. When `lastWords`
// is given, output without that line (gbak's verbose farewell of a complete
// run) counts as a failure too: a restore of a truncated file can end with
// nothing but a request for the next volume.
QStringList RunService(TFbService& service, const TServiceOutput& output, bool& cancelled,
                       const char* lastWords = nullptr) {
    QStringList errors;
    bool completed = lastWords == nullptr;
    QString line;
    cancelled = false;
    while (service.ReadLine(line)) {
        if (line.isEmpty()) {
            if (output && !output(QString())) {
                cancelled = true;
                break;
            }
            continue;
        }
        if (line.startsWith("gbak: ERROR:")) errors << line.mid(12).trimmed();
        if (lastWords && line.contains(lastWords)) completed = true;
        if (output && !output(line)) {
            cancelled = true;
            break;
        }
    }
    service.Detach();
    if (!cancelled && errors.isEmpty() && !completed)
        errors << "The service ended before its work was complete (damaged or truncated file?)";
    return errors;
}

// A temporary name beside `target` that no file has.
QString TemporaryBeside(const QString& target, const char* what) {
    for (int n = 0;; ++n) {
        QString name = target + "." + what + (n ? QString::number(n) : QString()) + ".tmp";
        if (!QFileInfo::exists(name)) return name;
    }
}

// The embedded engine's gbak asks for the next volume on standard input when
// a backup file ends early, and would wait there for an answer. While a local
// service runs, standard input is /dev/null, so such a file fails at once.
class TNoStandardInput {
public:
    TNoStandardInput() {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0) return;
        FSaved = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        if (FSaved >= 0) ::dup2(null, 0);
        ::close(null);
    }
    ~TNoStandardInput() {
        if (FSaved < 0) return;
        ::dup2(FSaved, 0);
        ::close(FSaved);
    }
    TNoStandardInput(const TNoStandardInput&) = delete;
    TNoStandardInput& operator=(const TNoStandardInput&) = delete;

private:
    int FSaved = -1;
};

bool Replace(const QString& from, const QString& to) {
    // rename(2) swaps the file in one step, so no moment without either.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

QString BackupFileName(const QString& databaseFile, TDateTime t) {
    QString ext;
    QString base = WithoutExtension(databaseFile, ext);
    return base + ".backup_" + DateTimeToQDateTime(t).toString("yyyyMMdd_HHmm") + ext;
}

QString OptimizationBackupName(const QString& databaseFile) {
    QString ext;
    QString base = WithoutExtension(databaseFile, ext);
    return base + ".backup_optimization" + ext;
}

QString BackupFileProblem(const QString& backupFile) {
    QFile f(backupFile);
    if (!f.exists()) return QString("%1 does not exist").arg(backupFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString("%1 cannot be read: %2").arg(backupFile, f.errorString());
    // gbak's files open with the backup record (0) and its format attribute
    // (2) of four bytes: 00 02 04 vv 00 00 00.
    const QByteArray head = f.read(7);
    if (head.size() < 7 || head[0] != 0 || head[1] != 2 || head[2] != 4 || head[4] != 0 ||
        head[5] != 0 || head[6] != 0)
        return QString("%1 is not a Firebird backup file").arg(backupFile);
    return {};
}

void BackupDatabase(const QString& databaseName, const QString& backupFile,
                    const TServiceLogin& login, const TServiceOutput& output) {
    const bool local = !HasServerPart(databaseName);
    const QString written = local ? TemporaryBeside(backupFile, "part") : backupFile;
    TFbService service;
    service.Attach(ServerPartOf(databaseName), login.User, login.Password);
    bool cancelled = false;
    QStringList errors;
    try {
        service.StartBackup(PathPartOf(databaseName), written);
        errors = RunService(service, output, cancelled, "closing file, committing, and finishing");
    } catch (...) {
        if (local) QFile::remove(written);
        throw;
    }
    if (cancelled || !errors.isEmpty()) {
        if (local) QFile::remove(written);
        if (cancelled) throw EOrvaError("The backup was cancelled");
        throw EFbError(errors.join('\n'));
    }
    if (local && !Replace(written, backupFile)) {
        QFile::remove(written);
        throw EOrvaError(QString("The backup could not be stored as %1").arg(backupFile));
    }
}

void RestoreDatabase(const QString& backupFile, const QString& databaseName,
                     const TServiceLogin& login, bool replace, const TServiceOutput& output) {
    const bool local = !HasServerPart(databaseName);
    if (local) {
        if (QString problem = BackupFileProblem(backupFile); !problem.isEmpty())
            throw EOrvaError(problem);
        if (!replace && QFileInfo::exists(databaseName))
            throw EOrvaError(
                QString("%1 already exists; nothing was restored (--replace overwrites it)")
                    .arg(databaseName));
    }
    const QString written = local ? TemporaryBeside(databaseName, "restoring") : databaseName;
    std::optional<TNoStandardInput> noInput;
    if (local) noInput.emplace();
    TFbService service;
    service.Attach(ServerPartOf(databaseName), login.User, login.Password);
    bool cancelled = false;
    QStringList errors;
    try {
        service.StartRestore(backupFile, PathPartOf(written), 4096, 100, !local && replace);
        errors = RunService(service, output, cancelled, "finishing, closing, and going home");
    } catch (...) {
        if (local) QFile::remove(written);
        throw;
    }
    if (cancelled || !errors.isEmpty()) {
        if (local) QFile::remove(written);
        if (cancelled) throw EOrvaError("The restore was cancelled");
        throw EFbError(errors.join('\n'));
    }
    if (local) {
        // Checked again: the file may have appeared while the restore ran.
        if (!replace && QFileInfo::exists(databaseName)) {
            QFile::remove(written);
            throw EOrvaError(QString("%1 already exists; nothing was restored").arg(databaseName));
        }
        if (!Replace(written, databaseName)) {
            QFile::remove(written);
            throw EOrvaError(
                QString("The restored database could not be stored as %1").arg(databaseName));
        }
    }
}

TValidationResult ValidateDatabase(const QString& databaseName, const TServiceLogin& login,
                                   bool mend, const TServiceOutput& output) {
    TValidationResult result;
    TFbService service;
    service.Attach(ServerPartOf(databaseName), login.User, login.Password);
    try {
        service.StartValidate(PathPartOf(databaseName), mend);
        bool cancelled = false;
        QString line;
        while (service.ReadLine(line)) {
            if (!line.isEmpty()) result.Problems << line;
            if (output && !output(line)) {
                cancelled = true;
                break;
            }
        }
        service.Detach();
        if (cancelled) throw EOrvaError("The validation was cancelled");
    } catch (const EFbError& e) {
        result.Problems << e.Message().split('\n');
    }
    result.Ok = result.Problems.isEmpty();
    return result;
}

void SweepDatabase(const QString& databaseName, const TServiceLogin& login) {
    TFbService service;
    service.Attach(ServerPartOf(databaseName), login.User, login.Password);
    service.StartSweep(PathPartOf(databaseName));
    bool cancelled = false;
    RunService(service, {}, cancelled);
}
