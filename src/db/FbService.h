// The Firebird service manager: restore of a backup file with its verbose
// output read line by line, and the login checks of the backup service and of
// a server's user administration. A local service (empty server) runs in the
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
    void StartRestore(const QString& backupFile, const QString& databasePath, int pageSize,
                      int pageBuffers);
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
