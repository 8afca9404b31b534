// The command line's options and the pieces its commands share.
#pragma once

#include <QString>
#include <QStringList>
#include <map>

class TDatabase;

struct TOptions {
    QString Command;
    std::map<QString, QString> Values;  // "--name" -> value ("1" for flags)
    QStringList Positional;
};

inline QString Value(const TOptions& o, const char* name) {
    auto it = o.Values.find(name);
    return it == o.Values.end() ? QString() : it->second;
}

// Opens the database of --database (or of the settings when not given) as a
// run does, with --user and --password-file for server databases; `name`
// receives the database name. Answers 0 when it is open, else the exit
// status, the user having been told why: 2 when no database is named at
// all, 1 when it did not open.
int OpenDatabaseFromOptions(const TOptions& o, TDatabase& db, QString& name);

struct TSyncSummary;

// A new personal folders file with the standard folders, through the provider.
void CreatePstFile(const QString& path);

int SyncCommand(const TOptions& o);
int DemoCommand(const TOptions& o);
int BackupCommand(const TOptions& o);
int RestoreCommand(const TOptions& o);
int ValidateCommand(const TOptions& o);
// One line per kind: what the run did on each side.
void PrintSyncSummary(const TSyncSummary& summary);
