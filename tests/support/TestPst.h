// A personal folders file of one test, opened through the provider, and the
// helpers with which tests write and read the messages of a store (of any
// store: the real one and the in-memory one of FakeStore.h alike).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "MAPISession.h"
#include "MsgStore.h"
#include "TestProps.h"

// A .pst in a temporary folder, open for as long as the object lives: MAPI
// is started with the temporary profile, whose profile file lives in that
// folder too (XDG_CONFIG_HOME points there), and stopped when the object
// goes. Raises what opening the store raises.
class TTestPst {
public:
    // A new file with the standard folders, or a copy of the file
    // `copyOf` of the test data (tests/data/pst/) named `fileName`.
    explicit TTestPst(const QString& copyOf = QString(),
                      const QString& fileName = QStringLiteral("Test.pst"));
    ~TTestPst();
    TTestPst(const TTestPst&) = delete;
    TTestPst& operator=(const TTestPst&) = delete;

    TMsgStore& Store() const { return *FStore; }
    // The file of Store(), for the independent readers.
    QString FilePath() const { return FPath; }
    IMsgStore* MsgStore() const { return FStore->MsgStore(); }

    // Another file of the same folder, opened in the same session (new, or
    // a copy as above).
    std::unique_ptr<TMsgStore> OpenFile(const QString& fileName, const QString& copyOf = QString());

private:
    QString NewFile(const QString& fileName, const QString& copyOf);

    QTemporaryDir FDir;
    QString FPath;
    std::optional<TMAPIScope> FMAPI;
    std::unique_ptr<TMsgStore> FStore;  // goes before MAPI stops
};

// Folders and messages of any store, by entry identifier. Every call is
// checked (EMAPIError).
//
// A new folder below `parent` with `props` besides its name; its entry
// identifier.
QByteArray AddFolder(IMAPIFolder* parent, const QString& name, const TTestProps& props = {});
// Sets `props` on an object in one call (a message keeps them until saved).
void SetTestProps(IMAPIProp* object, const TTestProps& props);
QByteArray EntryIDOf(IMAPIProp* object);
// A new message of `folder` with `props`, saved; its entry identifier.
QByteArray AddMessage(IMAPIFolder* folder, const TTestProps& props);
// What the saved message holds of `tags` (absent ones left out); long
// values, which a store hands out only as streams, are read through them.
TTestProps ReadMessage(IMsgStore* store, const QByteArray& id, const QList<ULONG>& tags);
// Sets `props` on the saved message, deletes `deleted` and saves it.
void ChangeMessage(IMsgStore* store, const QByteArray& id, const TTestProps& props,
                   const QList<ULONG>& deleted = {});
void DeleteMessage(IMAPIFolder* folder, const QByteArray& id);
// The entry identifiers of the folder's messages in its default order.
QList<QByteArray> MessageIDs(IMAPIFolder* folder);
