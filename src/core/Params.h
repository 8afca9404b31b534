// The settings that survive a program run, held in process-wide values.
// LoadParams reads the settings file once at start, before the language files
// and any window; SaveParams writes it back once at the end. Windows and the
// synchronisation engine work only on the values in memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

inline const QString kAppName = QStringLiteral("Orva-Outlook Sync");
inline const QString kProgramKey = QStringLiteral("OrvaOutlSync");
inline const QString kDBFileExt = QStringLiteral(".orva");
inline const QString kProgramVersion = QStringLiteral("12.1");

// Most-recently-used lists keep at most this many entries in the file.
inline constexpr int kMaxMRU = 10;

struct TParams {
    // "Options"
    QString LanguageFile;  // file name (no folder) of the chosen language file
    int DBType = 0;        // 0 local database file, 1 database on a server
    QString LocDBFile;
    QString Server;
    QString NetFile;
    QString NetLogin;  // enciphered in the file
    QString NetPass;   // enciphered in the file
    bool NetRememb = false;
    QString OutlFileName;
    // One bit per item kind: 0 contacts, 2 notes, 3 appointments, 4 to-dos.
    int SyncItems = 29;
    bool DeleteItems = true;

    // "Sync"
    bool ConflictReplace = false;
    int idCalendar = 0;
    int idList = 0;

    // Most recent first. Logins entries are "user" or "user|password".
    QStringList Servers;
    QStringList Files;
    QStringList Logins;
    QStringList OutlSyncFiles;

    // Values of one run, not saved.
    QString OutlProfileName;
    int SyncMode = 0;  // 0 two-way, 1 PIM database to Outlook, 2 Outlook to PIM database
    QString ServerLogin;
    QString ServerPassword;
};

extern TParams Params;

// The settings folder ("~/.config/Orva-Outlook Sync/") and file.
QString SettingsFolder();
QString SettingsFileName();

// Reads the settings file (the default one when fileName is empty). A
// missing file or key gives the defaults.
void LoadParams(const QString& fileName = {});
// Writes the settings file; returns false when it could not be written.
bool SaveParams(const QString& fileName = {});

// Reversible encipherment bound to this machine: upper-case hexadecimal of
// an authenticated cipher text. A value that cannot be deciphered (another
// machine, tampering, not hexadecimal) reads as empty.
QString EncipherText(const QString& text);
QString DecipherText(const QString& hex);

// The machine identity the cipher key is derived from; tests set another one
// to play a second machine. An empty value restores the system's.
void SetMachineIdentity(const QByteArray& identity);
