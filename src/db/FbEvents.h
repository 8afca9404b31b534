// Firebird events (POST_EVENT) on an attachment of their own to the same
// database, so that waiting for them never blocks the statements of the
// program's own attachment.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TFbEvents {
public:
    using THandler = std::function<void(const QString& eventName)>;

    TFbEvents();
    ~TFbEvents();  // cancels the registration and detaches
    TFbEvents(const TFbEvents&) = delete;
    TFbEvents& operator=(const TFbEvents&) = delete;

    // Attaches to databaseName with the connection parameter lines and
    // listens for the events; handler runs on a client library thread each
    // time one of them is posted and committed. EFbError on failure.
    void Register(const QString& databaseName, const QStringList& params, const QStringList& events,
                  THandler handler);
    void Unregister();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
