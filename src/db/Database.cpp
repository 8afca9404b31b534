/*
 * Opens the program's Firebird database for one session and keeps the dated backup files that sit
 * beside it. Open(QString&) restores a chosen backup file into a fresh name through RestoreBackup,
 * then lets Login pick the credentials and hands over to the four-argument Open. That Open
 * attaches, turns attach failures into messages, repairs the Connections table, limits client
 * processes, refuses inactive users, judges the schema version, records the program version and
 * reads the user's rights into the global UserRights. A scope guard detaches on every exit after
 * the attach until all of these steps have passed. Backup and ListBackupFiles share FBackupFiles
 * and FLastBackup, and Close forgets every event alert that AddEventAlert registered.
 */
#include "Database.h"

#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include "FbEvents.h"
#include "FbService.h"
#include "LngConst.h"
#include "Maintenance.h"
#include "Params.h"
#include "Prompts.h"
#include "Status.h"
#include "schema/Schema.h"

// The process-wide rights. ReadRights replaces the whole value on each accepted open, so nothing
// from an earlier login survives.
TUserRights UserRights;

namespace {
// Login of local files. Open compares a user name with it case-insensitively to decide whether to
// run the connection script and to try the backup service.
const QString kSysdba = QStringLiteral("SYSDBA");

// Keeps the Connections table: one row per live attachment, written by the
// database's own connect and disconnect triggers.
const char kConnectionScript[] =
    "CREATE TABLE CONNECTIONS (IDCONNECTION INTEGER,USERNAME VARCHAR(31),CONNECTTIME "
    "TIMESTAMP,REMOTEADDR VARCHAR(255),REMOTEPID INTEGER,REMOTEPROCESS VARCHAR(255));\n"
    "COMMIT;\n"
    "SET TERM ^ ;\n"
    "CREATE OR ALTER TRIGGER DB_CONNECT0 ACTIVE ON CONNECT POSITION 0\n"
    "AS\n"
    "BEGIN\n"
    "  delete from Connections where UserName=current_user and\n"
    "    RemotePID<>(select "
    "coalesce(mon$attachments.mon$remote_pid,mon$attachments.mon$server_pid)\n"
    "      from mon$attachments where mon$attachments.mon$attachment_id=current_connection) and\n"
    "    idConnection not in (select mon$attachments.mon$attachment_id from mon$attachments);\n"
    "  insert into Connections "
    "(idConnection,UserName,ConnectTime,RemoteAddr,RemotePID,RemoteProcess)\n"
    "    select "
    "current_connection,current_user,current_timestamp,mon$attachments.mon$remote_address,\n"
    "      coalesce(mon$attachments.mon$remote_pid,mon$attachments.mon$server_pid),\n"
    "      mon$attachments.mon$remote_process\n"
    "    from mon$attachments where mon$attachments.mon$attachment_id=current_connection;\n"
    "END^\n"
    "CREATE OR ALTER TRIGGER DB_DISCONNECT0 ACTIVE ON DISCONNECT POSITION 0\n"
    "AS\n"
    "BEGIN\n"
    "  delete from Connections where idConnection=current_connection;\n"
    "END^\n"
    "SET TERM ; ^\n"
    "GRANT SELECT ON CONNECTIONS TO PUBLIC;\n"
    // The triggers run with the rights of whoever connects; without their own
    // grants an ordinary server user could not attach at all.
    "GRANT ALL ON CONNECTIONS TO TRIGGER DB_CONNECT0;\n"
    "GRANT ALL ON CONNECTIONS TO TRIGGER DB_DISCONNECT0;\n"
    "delete from Connections where RemotePID is null;\n";

// Recognises Firebird error texts by their opening words, ignoring case.
bool StartsWithAny(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Caption of the retry question that is asked when the first attach fails.
QString Caption80() {
    return GetText(80);
}

// What the user reads when attaching failed. A local file that does not
// exist (2632) or that another process holds through its own embedded
// engine (2633, which opens a file for one process only) is named; other
// failures to open a file ask text 2628 as a question, or give Firebird's
// own message. `question`: the whole text with its offer to try again;
// otherwise only the first part, for the failure of that second try.
// Empty when the failure is not about opening the file.
QString CannotOpenText(const QString& fileName, const QString& message, bool question) {
    // A name with a server part is never judged as a missing or locked local file.
    const QString name = ConvertDBFileName(fileName);
    int text = 0;
    // Only local names are tested for the engine lock and for existence. For a server name only
    // the generic open-file error is recognised; any other message gives an empty result, and the
    // caller then falls back to its own branches.
    if (!HasServerPart(name) &&
        message.contains("already opened with engine instance", Qt::CaseInsensitive))
        text = 2633;
    else if (!HasServerPart(name) && !QFileInfo::exists(name))
        text = 2632;
    else if (message.contains("Error while trying to open file", Qt::CaseInsensitive))
        return question ? GetText(2628) : message;
    else
        return {};
    // An absolute path, so that the message names the file whatever the working folder is.
    const QString file = QFileInfo(name).absoluteFilePath();
    // With question false only part 0 of the text is used, for the error shown after the retry
    // also failed.
    return FormatText(question ? GetText(text) : GetTextPart(text, 0), {file});
}

// The restore's status text, login and service run; false when it failed or
// was cancelled.
bool FreeSpaceOk(const QString& target, qint64 needed) {
    // Compares the bytes free to an unprivileged user in the target's folder (f_bavail times
    // f_frsize) with `needed`. For example, 1000 free blocks of 4096 bytes hold up to 4,096,000
    // bytes.
    struct statvfs fs;
    QString folder = QFileInfo(target).absolutePath();
    // A failed statvfs counts as enough room, so an unreadable folder never blocks a restore.
    if (statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return true;  // cannot tell
    // Both factors are widened to qint64 before the multiply.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) >= needed;
}
}  // namespace

// --- names of backup files ---------------------------------------------------

QString RestoreTargetName(const QString& backupFileName) {
    // The marker is searched ignoring case. A name such as "pim.backup_20" followed by digits is
    // cut at the dot before "backup", which gives "pim_restored" plus kDBFileExt.
    qsizetype at = backupFileName.indexOf(".backup_20", 0, Qt::CaseInsensitive);
    // Optimization backups carry no date and are recognised by their own marker.
    if (at < 0) at = backupFileName.indexOf(".backup_optimization", 0, Qt::CaseInsensitive);
    // An empty result tells Open that the chosen file is an ordinary database, not a backup.
    if (at < 0) return {};
    return backupFileName.left(at) + "_restored" + kDBFileExt;
}

QString UniqueFileName(const QString& fileName) {
    QFileInfo fi(fileName);
    // The folder prefix keeps its trailing separator and the caller's relative or absolute form.
    QString folder = fileName.left(fileName.size() - fi.fileName().size());
    QString name = fi.fileName();
    qsizetype dot = name.lastIndexOf('.');
    // A leading dot is not an extension, because dot > 0 is required.
    QString ext = dot > 0 ? name.mid(dot) : QString();
    QString result = fileName;
    // Tries -1, -2, ... until no file of that name exists. A name that does not exist yet is
    // returned unchanged.
    for (int n = 1; QFileInfo::exists(result); ++n) {
        qsizetype dash = name.indexOf('-');
        // The base ends at the first dash, so a numbered name is renumbered instead of growing.
        // For "a-3.x" the tries are "a-1.x", "a-2.x", and for "a.x" the first try is "a-1.x".
        QString base = dash >= 0 ? name.left(dash) : (dot > 0 ? name.left(dot) : name);
        result = folder + base + '-' + QString::number(n) + ext;
    }
    return result;
}

QString ConvertBackupName(const QString& databaseFile, TDateTime t) {
    QFileInfo fi(databaseFile);
    QString name = databaseFile;
    qsizetype dot = fi.fileName().lastIndexOf('.');
    // Only the file name's last extension is stripped, so a dot in a folder name stays. For
    // example, "/d/pim.orva" becomes "/d/pim" before the suffix is added.
    if (dot > 0) name.chop(fi.fileName().size() - dot);
    // The time is to the minute, so two conversions within the same minute get the same name.
    return name + ".backup_convert_" + DateTimeToQDateTime(t).toString("yyyyMMdd_HHmm") +
           kDBFileExt + ".bak";
}

TDateTime BackupFileTime(const QString& backupFileName) {
    // Static, so the pattern is compiled once. It takes the first ".backup_" with eight date
    // digits, an underscore and four time digits anywhere in the path.
    static const QRegularExpression re("\\.backup_(\\d{4})(\\d{2})(\\d{2})_(\\d{2})(\\d{2})");
    auto m = re.match(backupFileName);
    // 0 means no time. ListBackupFiles stores it as FLastBackup when the newest name carries no
    // valid date.
    if (!m.hasMatch()) return 0;
    TDateTime d;
    // An impossible date such as month 13 also gives 0.
    if (!TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), d))
        return 0;
    int h = m.captured(4).toInt(), n = m.captured(5).toInt();
    // An impossible hour or minute keeps the date and drops the time. For example, "_2460" gives
    // midnight of that date.
    if (h > 23 || n > 59) return d;
    return d + EncodeTime(h, n, 0);
}

// --- TDatabase ---------------------------------------------------------------

TDatabase::TDatabase() = default;

// Only the event side is torn down here; Close is not called.
TDatabase::~TDatabase() {
    FEvents.reset();
    FEventAlerts.clear();
}

// Returns everything after the first '=' of the first User_Name line, so a value that contains '='
// stays whole. The result is empty when there is no such line.
QString TDatabase::LoginName() const {
    // DBParams() is not const, hence the const_cast.
    for (const QString& line : const_cast<TDatabase*>(this)->DBParams())
        if (line.section('=', 0, 0).trimmed().compare("User_Name", Qt::CaseInsensitive) == 0)
            return line.section('=', 1);
    return {};
}

bool TDatabase::Login(const QString& databaseName, QString& userName, QString& password) {
    // A name without a server part goes to the embedded engine with fixed SYSDBA credentials and
    // no prompt.
    if (!HasServerPart(databaseName)) {
        userName = kSysdba;
        password = kLocalPassword;
        return true;
    }
    userName = Params.ServerLogin;
    password = Params.ServerPassword;
    // An empty stored password brings up the prompt; a stored one is used silently.
    if (password.isEmpty()) {
        QString user = userName, typed;
        bool remember = false;
        if (!UserPrompts().AskLogin(GetText(3303), GetText(3303), user, typed, remember))
            return false;
        // The typed name is upper-cased before it is stored and used.
        userName = user.toUpper();
        Params.ServerLogin = userName;
        // The password stays in Params only when the user asked to remember it; otherwise the next
        // open prompts again.
        Params.ServerPassword = remember ? typed : QString();
        password = typed;
    }
    return true;
}

bool TDatabase::Open(QString& fileName) {
    // On success fileName names the restored copy, and that copy is what gets opened and what the
    // caller sees.
    if (!RestoreTargetName(fileName).isEmpty()) {
        if (!RestoreBackup(fileName)) return false;
    }
    QString user, password;
    // Login judges the converted name, so its server part decides between the prompt and the local
    // login.
    if (!Login(ConvertDBFileName(fileName), user, password)) return false;
    return Open(fileName, user, password, QString());
}

bool TDatabase::RestoreBackup(QString& fileName) {
    QString target = RestoreTargetName(fileName);
    QString targetName = ConvertDBFileName(target);
    const bool local = !HasServerPart(targetName);
    if (local) {
        qint64 size = QFileInfo(fileName).size();
        // Loops until the folder has room for the backup file's size or the user cancels.
        while (!FreeSpaceOk(target, size)) {
            QString drive = QFileInfo(target).absolutePath();
            if (!UserPrompts().AskOkCancel(FormatText(GetText(2618), {drive}), GetText(81)))
                return false;
        }
        // A local target gets an unused name, so no existing database is overwritten. The
        // unconverted name is used from here on.
        target = UniqueFileName(target);
        targetName = target;
    }
    QString user, password;
    // The credentials are chosen for the target, because the restore runs on the target's server
    // or engine.
    if (!Login(targetName, user, password)) return false;

    // The restore goes to a temporary file that becomes the target only when
    // complete: a failed or cancelled restore leaves no partial database. An
    // existing target is never overwritten (a local one was made unique).
    bool cancelled = false;
    try {
        TStatusScope status(QString(), GetText(3324));
        const QString backupName = ConvertDBFileName(fileName);
        // For a backup on a server only its path there is passed; a local backup keeps the name
        // the user chose.
        const QString backupPath = HasServerPart(backupName) ? PathPartOf(backupName) : fileName;
        // The progress callback keeps the UI responsive and returns false to stop the restore once
        // the status reports a cancel.
        RestoreDatabase(backupPath, targetName, {user, password}, false, [&](const QString&) {
            // Without an application object, for example in a tool, no events are pumped.
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            cancelled = StatusCancelled();
            return !cancelled;
        });
    } catch (const EOrvaError& e) {
        // A cancel also arrives as an exception. The user asked for it, so no error is shown.
        if (!cancelled) UserPrompts().ShowError(e.Message());  // the status has ended
        return false;
    }
    // Only a finished restore replaces the caller's name.
    fileName = target;
    return true;
}

bool TDatabase::Open(const QString& fileName, const QString& userName, const QString& userPassword,
                     const QString& /*dataPassword*/) {
    // The backup state of a previously opened database is cleared before anything else.
    FBackupFiles.clear();
    FLastBackup = 0;
    // The credentials go into the connection parameters that TDB::Open reads; LoginName, Backup
    // and Compress read them back later.
    DB().SetParamValue("User_Name", userName);
    DB().SetParamValue("Password", userPassword);
    try {
        TDB::Open(fileName);
    } catch (const EOrvaError& e) {
        // Releases what the failed attach left before any prompt is shown.
        Close();
        const QString msg = e.Message();
        // Only open-file failures offer a retry, which repeats the same attach with the same
        // credentials.
        if (QString question = CannotOpenText(fileName, msg, true); !question.isEmpty()) {
            if (!UserPrompts().AskOkCancel(question, Caption80())) return false;
            try {
                // The parameters are set again because Close ran in between.
                DB().SetParamValue("User_Name", userName);
                DB().SetParamValue("Password", userPassword);
                TDB::Open(fileName);
            } catch (const EOrvaError& again) {
                Close();
                QString text = CannotOpenText(fileName, again.Message(), false);
                // The second failure shows part 0 of the specific text, or Firebird's message when
                // the failure is no longer an open-file one.
                UserPrompts().ShowError(text.isEmpty() ? again.Message() : text);
                return false;
            }
        } else if (StartsWithAny(msg, "lock manager error")) {
            UserPrompts().ShowError(GetText(3325));
            return false;
        } else if (StartsWithAny(msg, "Your user name and password are not defined.")) {
            UserPrompts().ShowError(GetText(3322));
            return false;
        } else {
            UserPrompts().ShowError(msg);
            return false;
        }
    }

    // A check that fails half way leaves no attachment behind.
    auto closeUnlessOpened = qScopeGuard([this] {
        try {
            Close();
        } catch (const EOrvaError&) {
        }
    });

    // The embedded engine's log beside the program.
    if (QCoreApplication::instance())
        QFile::remove(QCoreApplication::applicationDirPath() + "/firebird.log");

    const bool sysdba = userName.compare(kSysdba, Qt::CaseInsensitive) == 0;
    const bool server = HasServerPart(DatabaseName());
    if (sysdba) {
        bool run = false;
        try {
            // A Connections row without RemotePID means an out-of-date table or triggers, because
            // the script itself deletes such rows at its end; so the script runs again.
            run = ReadFieldAsInteger(
                      "select count(idConnection) from Connections where RemotePID is null") >= 1;
        } catch (const EOrvaError&) {
            run = true;  // no such table yet
        }
        if (run) RunConnectionScript();
    }
    if (server) {
        int count = GetConnectionsCount();
        // With kMaxConnections at 100, a count of 101 distinct client processes is refused.
        if (count > kMaxConnections) {
            QString text = FormatText(GetText(3308),
                                      {QString::number(count), QString::number(kMaxConnections)});
            Close();
            UserPrompts().ShowError(text);
            return false;
        }
    }
    if (sysdba) {
        try {
            TFbService service;
            // A service-manager attach with the same login decides whether backups can go through
            // the service. Any failure just leaves that disabled.
            service.Attach(ServerPartOf(DatabaseName()), userName, userPassword);
            FBackupServiceEnabled = true;
        } catch (const EOrvaError&) {
        }
    }
    // A UserActive other than 1 refuses the login with the same text as an unknown user.
    if (ReadFieldAsInteger("select UserActive from Users where Name=USER") != 1) {
        Close();
        UserPrompts().ShowError(GetText(3322));
        return false;
    }
    // Set before the version check; ReadRights later replaces it with the stored mask.
    UserRights.WriteAccessMask = -1;

    int version = 0;
    if (!CheckDBVersion(*this, userName, version)) {
        QString text;
        // A newer schema. Its version splits into high and low four bits, so 194 is shown as 12
        // and 2.
        if (version >= kDBVersion + 1) {
            text =
                FormatText(GetText(193), {kProgramVersion, fileName, QString::number(version >> 4),
                                          QString::number(version & 15)});
            // Off the main thread the fixed text 2613 is shown instead.
            if (!IsMainThread()) text = GetText(2613);
        } else if (UserID() != 1 && version <= kDBVersion - 1) {
            text = GetText(2607);
        } else if (version < kDBVersion - 1) {
            text = FormatText(GetText(2630), {QString::number(version >> 4),
                                              QString::number(version & 15), kProgramVersion});
        }
        Close();
        if (!text.isEmpty()) UserPrompts().ShowError(text);
        return false;
    }
    // Recorded once the version is accepted, so that a refused database
    // stays exactly as it was.
    RecordProgramVersion();
    ReadRights();
    // Only user 1 on a server database tries the security service; any failure just leaves it
    // disabled.
    if (UserID() == 1 && server) {
        try {
            TFbService service;
            service.Attach(ServerPartOf(DatabaseName()), userName, userPassword);
            service.DisplayUsers();
            FSecurityServiceEnabled = true;
        } catch (const EOrvaError&) {
        }
    }
    // True when ParamView has at least one row; the guard closes the result set.
    auto hasParamRow = [this] {
        TSQL* sql = ExecReadSQL("select ViewMode from ParamView");
        TResultSetGuard rows(*sql);
        return !sql->Eof();
    };
    if (!hasParamRow()) {
        try {
            ExecWriteSQL(1, "insert into ParamView (ViewMode,ToDosViewMode) values(0,1)", false);
        } catch (const EOrvaError&) {
            // Another program opening the database as this user at the
            // same moment may have made the row first; then all is well.
            RollbackTransaction(1);
            // The insert is rethrown only when the row is still missing after the rollback, and
            // the scope guard then detaches.
            if (!hasParamRow()) throw;
        }
    }
    // The backup list is read only when backups can go through the service.
    if (FBackupServiceEnabled) ListBackupFiles();
    closeUnlessOpened.dismiss();
    return true;
}

void TDatabase::RunConnectionScript() {
    // The script is sent as one text. Its SET TERM lines switch the terminator so that the
    // semicolons inside the trigger bodies stay inside them.
    ExecSQLStrings(1, kConnectionScript, false, true);
}

void TDatabase::RecordProgramVersion() {
    // DBVersions holds a comma-separated list of the program versions that opened this database.
    QString stored = ReadFieldAsString("select DBVersions from DBParams /*$NoCr*/");
    QStringList entries;
    for (const QString& e : stored.split(',', Qt::SkipEmptyParts))
        if (!e.trimmed().isEmpty()) entries << e.trimmed();
    // Each version is recorded once. For example, stored "a, b" with version b writes nothing.
    if (entries.contains(kProgramVersion)) return;
    entries << kProgramVersion;
    TWriteTransaction transaction(*this, 1);
    TSQL* sql = PrepareWriteSQL(1, "update DBParams set DBVersions=:P0 /*$NoCr*/");
    // The list is written back joined by ", ", and blanks and empty entries are dropped on the
    // way.
    sql->Param(0).SetString(entries.join(", "));
    sql->ExecQuery();
    transaction.Commit();
}

void TDatabase::ReadRights() {
    TSQL* sql = ExecReadSQL(
        "select UserMask,WriteAccessMask,FullAccess,EditCategory,EditContField,EditNoteIcon "
        "from Users where Name=USER");
    TResultSetGuard rows(*sql);
    // A default TUserRights is used when no Users row matches USER, so stale rights never survive.
    TUserRights r;
    if (!sql->Eof()) {
        r.UserMask = sql->Field(0).AsInt64();
        r.WriteAccessMask = sql->Field(1).AsInt64();
        // Each flag is true only for the value 1.
        r.FullAccess = sql->Field(2).AsInteger() == 1;
        r.EditCategory = sql->Field(3).AsInteger() == 1;
        r.EditContField = sql->Field(4).AsInteger() == 1;
        r.EditNoteIcon = sql->Field(5).AsInteger() == 1;
    }
    UserRights = r;
}

void TDatabase::ListBackupFiles() {
    FBackupFiles.clear();
    FLastBackup = 0;
    if (HasServerPart(DatabaseName())) return;  // the folder is on the server
    QFileInfo fi(PathPartOf(DatabaseName()));
    QString base = fi.completeBaseName();
    QDir dir = fi.absoluteDir();
    // The pattern takes only dated backups: the base name, ".backup_20", six date digits, "_",
    // four time digits and the extension. Optimization and convert backups are not listed.
    const QStringList names = dir.entryList(
        QStringList() << base + ".backup_20??????_????" + kDBFileExt, QDir::Files, QDir::Name);
    for (const QString& n : names) FBackupFiles << dir.filePath(n);
    // The date and time fields have a fixed width and share one folder, so the text order is the
    // time order, oldest first.
    FBackupFiles.sort();
    // The last entry is the newest, and its time becomes LastBackup.
    if (!FBackupFiles.isEmpty()) FLastBackup = BackupFileTime(FBackupFiles.last());
}

void TDatabase::OpenDataBase() {
    TDB::OpenDataBase();
    RegisterEvents();
}

void TDatabase::RegisterEvents() {
    // Without alerts or without a connection nothing is registered; OpenDataBase calls this again
    // after attaching.
    if (FEventAlerts.empty() || !Connected()) return;
    QStringList names;
    for (const auto& a : FEventAlerts)
        for (const QString& n : a.EventNames.split(',', Qt::SkipEmptyParts))
            if (!names.contains(n.trimmed())) names << n.trimmed();
    if (!FEvents) FEvents = std::make_unique<TFbEvents>();
    auto alerts = FEventAlerts;  // handlers run on a client thread
    FEvents->Register(DatabaseName(), DBParams(), names, [alerts](const QString& event) {
        for (const auto& a : alerts)
            for (const QString& n : a.EventNames.split(',', Qt::SkipEmptyParts))
                if (n.trimmed() == event && a.Handler) a.Handler(event);
    });
}

void TDatabase::AddEventAlert(const QString& eventNames,
                              std::function<void(const QString&)> handler) {
    // The new alert is stored, then the whole list is registered again.
    FEventAlerts.push_back({eventNames, std::move(handler)});
    RegisterEvents();
}

void TDatabase::Close() {
    FEvents.reset();
    // Close forgets the alerts, so after a Close OpenDataBase registers nothing until
    // AddEventAlert is called again.
    FEventAlerts.clear();
    TDB::Close();
    FBackupFiles.clear();
    FBackupServiceEnabled = false;
    FSecurityServiceEnabled = false;
}

int TDatabase::GetConnectionsCount() {
    try {
        // Counts distinct client processes, not attachments, so one process with several
        // attachments counts once.
        return ReadFieldAsInteger("select count(distinct RemotePID) from Connections");
    } catch (const EOrvaError&) {
        // Without a readable Connections table the user names the server reports are counted
        // instead.
        return int(DB().AttachedUserNames().size());
    }
}

void TDatabase::Grant(const QString& userName, bool editCategory, bool editContField,
                      bool editNoteIcon, bool inTransaction) {
    // The user name is quoted as an identifier; a quote inside it is doubled
    // so that it cannot end the name.
    QString quoted = QString(userName).replace('"', "\"\"");
    // With inTransaction set, the caller owns transaction 1 and its commit.
    if (!inTransaction) StartTransaction(1);
    auto exec = [&](const QString& text) {
        TSQL* sql = PrepareWriteSQL(1, text);
        sql->ExecQuery();
    };
    for (QString line : QString::fromUtf8(GrantScript()).split('\n')) {
        line = line.trimmed();
        if (line.endsWith(';')) line.chop(1);
        // Blank lines and "--" comment lines of the grant script are skipped, and a trailing
        // semicolon is removed.
        if (line.isEmpty() || line.startsWith("--")) continue;
        try {
            // Each script line becomes "GRANT <line> TO "<name>""; a failing line is skipped and
            // the rest still run.
            exec(QString("GRANT %1 TO \"%2\"").arg(line, quoted));
        } catch (const EOrvaError&) {
        }
    }
    // The optional rights are not caught, so their failures reach the caller.
    if (editCategory) exec(QString("GRANT ALL ON CATEGORIES TO \"%1\"").arg(quoted));
    if (editContField) exec(QString("GRANT ALL ON CONTACTFIELDS TO \"%1\"").arg(quoted));
    if (editNoteIcon) exec(QString("GRANT ALL ON NOTEICONS TO \"%1\"").arg(quoted));
    if (!inTransaction) CommitTransaction(1);
}

void TDatabase::Revoke(const QString& userName) {
    const QString quoted = QString(userName).replace('"', "\"\"");
    // Always in its own transaction on slot 1, committed at the end.
    StartTransaction(1);
    auto exec = [&](const QString& text) {
        try {
            TSQL* sql = PrepareWriteSQL(1, text);
            sql->ExecQuery();
        } catch (const EOrvaError&) {
        }
    };
    // The grant list taken back line by line, then the optional rights.
    for (QString line : QString::fromUtf8(GrantScript()).split('\n')) {
        line = line.trimmed();
        if (line.endsWith(';')) line.chop(1);
        if (line.isEmpty() || line.startsWith("--")) continue;
        // Each grant line is taken back in the same form, "REVOKE <line> FROM "<name>"".
        exec(QString("REVOKE %1 FROM \"%2\"").arg(line, quoted));
    }
    // The three optional tables are revoked whether or not they were granted.
    for (const char* table : {"CATEGORIES", "CONTACTFIELDS", "NOTEICONS"})
        exec(QString("REVOKE ALL ON %1 FROM \"%2\"").arg(table, quoted));
    CommitTransaction(1);
}

QString TDatabase::Backup(TDateTime t, int keep) {
    const QString name = DatabaseName();
    // Only local databases are backed up, because the backup file is written beside the database.
    if (HasServerPart(name)) throw EOrvaError("Backups are made of local databases only");
    const QString file = BackupFileName(name, t);
    // An existing file of the dated name stops the call before anything is written.
    if (QFileInfo::exists(file))
        throw EOrvaError(QString("%1 already exists; nothing was changed").arg(file));
    // The backup logs in with the credentials held in the connection parameters.
    BackupDatabase(name, file, {LoginName(), DB().ParamValue("Password")});
    ListBackupFiles();
    while (keep > 0 && FBackupFiles.size() > keep) QFile::remove(FBackupFiles.takeFirst());
    // Listed again so that the list and LastBackup match what is on disk.
    ListBackupFiles();
    return file;
}

void TDatabase::Compress() {
    // The sweep uses the same login as the backup.
    SweepDatabase(DatabaseName(), {LoginName(), DB().ParamValue("Password")});
}
