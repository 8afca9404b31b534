// The Firebird service manager: backup, restore, validation and sweep with
// their output read line by line, and the login checks of the backup service
// and of a server's user administration. A local service (empty server) runs in the
// embedded engine.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TFbService {
public:
    TFbService();
    ~TFbService();  // detaches
    TFbService(const TFbService&) = delete;
    TFbService& operator=(const TFbService&) = delete;

    // Attaches "service_mgr" of the server ("host:service_mgr"), or of the
    // embedded engine when server is empty. EFbError on failure.
    void Attach(const QString& server, const QString& userName, const QString& password);
    void Detach();
    bool Attached() const;

    // Starts restoring backupFile into databasePath (a path on the service's
    // own machine), replacing it and using all space, with the given page
    // size and page buffers and verbose output.
    // Without `replace` an existing database file makes the service fail
    // instead of being overwritten.
    void StartRestore(const QString& backupFile, const QString& databasePath, int pageSize,
                      int pageBuffers, bool replace = true);
    // Starts backing databasePath up into backupFile (gbak's format), with
    // verbose output.
    void StartBackup(const QString& databasePath, const QString& backupFile);
    // Starts a validation of every page and record of databasePath; with
    // `mend`, damaged structures are also repaired.
    void StartValidate(const QString& databasePath, bool mend);
    // Starts a sweep of databasePath (old record versions removed).
    void StartSweep(const QString& databasePath);
    // Waits up to about a second for the next output line. Returns false when
    // the service has finished and all its output was read; true with an
    // empty `line` when nothing arrived in time.
    bool ReadLine(QString& line);

    // The user names of the server's user administration (security database).
    QStringList DisplayUsers();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
