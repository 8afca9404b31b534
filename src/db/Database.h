// TDatabase: the TDB with which the main window opens the PIM database before
// a run. Opening chooses the login, turns typical attach failures into
// messages, keeps the connection-tracking table in order, refuses too many
// client processes and inactive users, records the program version, judges
// (and for the administrator converts) the schema version, and reads the
// user's rights into the process-wide UserRights.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "DB.h"

// The logged-in user's rights, written by TDatabase::Open before a run starts
// and read by every item and list of the process (the worker included).
struct TUserRights {
    int64_t UserMask = 0;
    int64_t WriteAccessMask = -1;
    bool FullAccess = false;
    bool EditCategory = false;
    bool EditContField = false;
    bool EditNoteIcon = false;
};
extern TUserRights UserRights;

// Schema version this program works with (12.1: major in the high four bits).
inline constexpr int kDBVersion = 193;
// More distinct client processes than this on a server database are refused.
inline constexpr int kMaxConnections = 100;
// The placeholder password of a local login; the embedded engine ignores it.
inline const QString kLocalPassword = QStringLiteral("1");

class TFbEvents;

class TDatabase : public TDB {
public:
    TDatabase();
    ~TDatabase() override;

    // Opens the database the user chose: restores a chosen backup file first
    // (fileName then becomes the restored copy), logs in (server databases
    // with Params.ServerLogin/ServerPassword, asking when the password is
    // empty; local files as "SYSDBA") and opens. True when open and ready.
    bool Open(QString& fileName);
    // Opens with the given login; true when the database is open and ready.
    // dataPassword is accepted and not used.
    bool Open(const QString& fileName, const QString& userName, const QString& userPassword,
              const QString& dataPassword);

    // Attaches, then registers the event alerts again.
    void OpenDataBase() override;
    // Drops the event alerts, closes, clears the backup list and service flags.
    void Close();

    // Distinct client processes attached ("select count(distinct RemotePID)
    // from Connections"); when that fails, the user names the server reports.
    int GetConnectionsCount();

    // Calls handler(eventName) when one of the comma-separated events is
    // posted (POST_EVENT). The handler runs on a thread of the client library.
    void AddEventAlert(const QString& eventNames, std::function<void(const QString&)> handler);

    // Gives a server user the rights of an ordinary user (the grant list,
    // each failure ignored; then the optional rights, failures raised).
    void Grant(const QString& userName, bool editCategory, bool editContField, bool editNoteIcon,
               bool inTransaction);

    // Takes back every right Grant gave the server user (failures ignored:
    // a right never given cannot be taken).
    void Revoke(const QString& userName);

    // Backs the open local database up beside itself under the dated backup
    // name of `t`, then deletes the oldest dated backups beyond `keep` (0 keeps
    // all) and lists the backups again. EOrvaError on failure.
    QString Backup(TDateTime t, int keep);
    // Sweeps the database: record versions no transaction needs go.
    void Compress();

    bool Locked() const { return FLocked; }
    bool BackupThreadRun() const { return FBackupThreadRun; }
    bool BackupServiceEnabled() const { return FBackupServiceEnabled; }
    bool SecurityServiceEnabled() const { return FSecurityServiceEnabled; }
    TDateTime LastBackup() const { return FLastBackup; }
    const QStringList& BackupFiles() const { return FBackupFiles; }

    // Login name and password of the last Open (the worker attaches with the
    // same connection parameters, see DBParams()).
    QString LoginName() const;

private:
    struct TEventAlert {
        QString EventNames;
        std::function<void(const QString&)> Handler;
    };

    bool RestoreBackup(QString& fileName);
    bool Login(const QString& databaseName, QString& userName, QString& password);
    void RunConnectionScript();
    void RecordProgramVersion();
    void ReadRights();
    void ListBackupFiles();
    void RegisterEvents();

    std::unique_ptr<TFbEvents> FEvents;
    std::vector<TEventAlert> FEventAlerts;
    TDateTime FLastBackup = 0;
    QStringList FBackupFiles;
    bool FBackupThreadRun = false;
    bool FValidateThreadRun = false;
    bool FValidateResult = false;
    bool FLocked = false;
    bool FBackupServiceEnabled = false;
    bool FSecurityServiceEnabled = false;
};

// --- names of backup files ---------------------------------------------------

// The database a chosen backup file restores into: the name up to
// ".backup_20" or ".backup_optimization", then "_restored.orva"; empty when
// the name is not a backup's.
QString RestoreTargetName(const QString& backupFileName);
// A name of the same folder that no file has yet: while the file exists, the
// name part before its first "-" (or before its extension) gets "-1", "-2", ...
QString UniqueFileName(const QString& fileName);
// "pim.orva" at time t -> "pim.backup_convert_20240131_1530.orva.bak".
QString ConvertBackupName(const QString& databaseFile, TDateTime t);
// Date and time of a backup file name ".backup_yyyymmdd_hhnn"; 0 when none.
TDateTime BackupFileTime(const QString& backupFileName);

// --- the schema version check ------------------------------------------------

// Reads the version of the open database and judges it. Ordinary users are
// accepted only at the current version; the administrator converts a
// database of the previous version (after copying a local file) and is
// refused for older or newer ones. `version` receives DBParams.DBVersion.
bool CheckDBVersion(TDatabase& db, const QString& loginName, int& version);
// Makes again the triggers whose text in the database differs from the
// current schema's (the administrator does it on every open): a database
// keeps the trigger texts it was made with, and later schema texts search
// by key where older ones walked a whole index (Status+0=). One read of the
// trigger texts when they all agree; a trigger the database lacks is left
// out; where the database refuses a change (a server database in use) the
// old text stays, which works alike. Answers how many differed.
int RefreshTriggers(TDatabase& db);
