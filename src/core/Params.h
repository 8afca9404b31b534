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

// The settings folder ("~/.config/Orva-Outlook Sync/") and file. Both are
// kept owner-only (0700 and 0600).
QString SettingsFolder();
QString SettingsFileName();

// Reads the settings file (the default one when fileName is empty). A
// missing file or key gives the defaults. Values enciphered under an older
// key (see SetMachineIdentity) are written again at once under the user's
// key; if that fails they stay in memory for the next save.
void LoadParams(const QString& fileName = {});
// Writes the settings file owner-only; returns false when it could not be
// written, with the reason in `error`. The file stays as it was then.
bool SaveParams(const QString& fileName = {}, QString* error = nullptr);

// Reversible encipherment under the user's key: upper-case hexadecimal of an
// authenticated cipher text (AES-256-GCM). EncipherText makes the key on
// first need and raises EOrvaError when it cannot be kept owner-only. A
// value that cannot be deciphered (another user or machine, tampering, not
// hexadecimal) reads as empty.
QString EncipherText(const QString& text);
QString DecipherText(const QString& hex);

// The user's key: 32 random bytes in a file of mode 0600 in the user's data
// folder ("~/.local/share/Orva-Outlook Sync/", mode 0700). A key file that
// another user owns or may read is never enciphered with: what it can still
// decipher is read once and written again under a new key.
QString KeyFolder();
QString KeyFileName();
// Tests point the key at a temporary folder (another folder plays another
// user); an empty value restores the user's data folder.
void SetKeyFolder(const QString& folder);

// Older versions keyed the cipher to the machine identity, which every local
// user can read; their values are still deciphered so that they can be
// written again under the user's key. Tests set another identity to play
// another machine; an empty value restores the system's.
void SetMachineIdentity(const QByteArray& identity);
