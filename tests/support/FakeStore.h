// An in-memory message store for what a real personal folders file cannot
// show a test: a call that fails or is refused, something the provider
// does not support (deleting and emptying folders), how often a call was
// made, a notification delivered as the test wants it, entry identifiers
// of the test's choosing and messages without the times a store stamps.
// Everything else is tested on a real .pst through the provider
// (TestPst.h).
//
// Folders and messages keep their properties per tag; an opened message
// works on a copy until SaveChanges, which stamps the modification time
// like a store (unless the edit set one). Values come back in memory of the loaded MAPI library, so
// LoadMAPI must have succeeded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "MapiDefaults.h"
#include "TestProps.h"

class TFakeFolder;
class TFakeMessage;

class TFakeStore final : public TStoreDefaults<IMsgStore> {
public:
    // A store with its root folder only, which is also its IPM subtree.
    TFakeStore();
    ~TFakeStore();

    TTestProps Props;

    // A folder below `parent` (null: the root folder).
    TFakeFolder* AddFolder(TFakeFolder* parent, const QString& name,
                           const QString& containerClass = QString(), bool hidden = false);
    // Inbox, Contacts, Calendar, Tasks and Notes below the root; the inbox
    // receives mail and names the other four as the default folders.
    void AddStandardFolders();
    TFakeFolder* Contacts() const { return FContacts; }
    TFakeFolder* Calendar() const { return FCalendar; }
    TFakeFolder* Tasks() const { return FTasks; }
    TFakeFolder* Notes() const { return FNotes; }

    // A live folder (not deleted) and a saved message by entry identifier.
    TFakeFolder* FolderByID(const QByteArray& id) const;
    TFakeMessage* MessageByID(const QByteArray& id, TFakeFolder** folder = nullptr) const;
    // Deletes a folder with its subfolders: their identifiers no longer open.
    void Remove(TFakeFolder* folder);

    // The receive folder of "IPM.Note"; empty: none.
    QByteArray InboxID;
    // The entry identifier the next folder or message gets; empty: a
    // running number in the last bytes.
    QByteArray NextEntryID;
    QByteArray NewID();

    // GetIDsFromNames: calls made, the names asked ("guid-data1/id" or
    // "guid-data1/name"), and whether to answer PT_ERROR for every name.
    int NameLookups = 0;
    QStringList NamesAsked;
    bool RefuseNames = false;
    // The one sink advised (null: none) and the events it asked for.
    IMAPIAdviseSink* Sink = nullptr;
    ULONG SinkEvents = 0;

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override { return --FRefs; }  // owned by the test

    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) override;
    HRESULT Advise(ULONG, LPENTRYID, ULONG events, LPMAPIADVISESINK sink,
                   ULONG* connection) override;
    HRESULT Unadvise(ULONG connection) override;
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* size, LPENTRYID* id,
                             LPTSTR* explicitClass) override;

private:
    TFakeFolder* FRoot = nullptr;
    TFakeFolder* FContacts = nullptr;
    TFakeFolder* FCalendar = nullptr;
    TFakeFolder* FTasks = nullptr;
    TFakeFolder* FNotes = nullptr;
    std::vector<TFakeFolder*> FFolders;  // one reference each
    QList<QByteArray> FDeletedIDs;
    QMap<QString, ULONG> FNamedIDs;
    int FNextID = 1;
    ULONG FRefs = 1;
};

class TFakeMessage final : public TMessageDefaults<IMessage> {
public:
    // A message of nothing, owned by the caller's reference, that records
    // the calls made on it.
    TFakeMessage() : FRecording(true) {}
    // A new message of `folder`, or an opened copy of `saved`.
    TFakeMessage(TFakeStore* store, TFakeFolder* folder, TFakeMessage* saved = nullptr);

    TTestProps Props;
    QByteArray ID() const;

    // Recording (messages made by a folder do not record): the calls in
    // order ("SetProps", "DeleteProps", "SaveChanges 2", "OpenProperty"),
    // the values of SetProps as text ("<tag hex> <type>:<value>", so they
    // outlive the caller's memory) and the tags of DeleteProps.
    QStringList Calls;
    QStringList SetValues;
    QList<ULONG> DeletedTags;
    // What SetProps answers; a failure stores nothing.
    HRESULT SetPropsResult = S_OK;
    ULONG References() const { return FRefs; }

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override;

    HRESULT SaveChanges(ULONG flags) override;
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    // A read-only stream over a stored text or binary value that hands out
    // a few bytes a call, so that a reader must loop.
    HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, LPUNKNOWN* unknown) override;
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override;

private:
    ~TFakeMessage();
    TFakeStore* FStore = nullptr;
    TFakeFolder* FFolder = nullptr;
    TFakeMessage* FSaved = nullptr;  // the stored message this one edits; null: new
    bool FRecording = false;
    bool FModifiedSet = false;  // PR_LAST_MODIFICATION_TIME set since the last save
    ULONG FRefs = 1;
};

class TFakeFolder final : public TFolderDefaults<IMAPIFolder> {
public:
    TFakeFolder(TFakeStore* store, const QByteArray& id);

    TTestProps Props;
    std::vector<TFakeFolder*> Children;
    TFakeFolder* ParentFolder = nullptr;
    // The saved messages in the folder's default order (oldest first); one
    // reference each.
    std::vector<TFakeMessage*> Messages;
    // Calls made on the folder.
    int ContentsTables = 0;  // GetContentsTable
    int RowQueries = 0;      // QueryRows on its contents tables
    int Opens = 0;           // opened as a folder through the store
    int Deletes = 0;         // messages deleted
    ULONG EmptyFlags = 0;    // flags of the last EmptyFolder

    QByteArray ID() const { return Props.at(PR_ENTRYID).Binary; }
    // A saved message with exactly these properties, plus an entry
    // identifier and the creation and modification times of now where
    // they are not given; returns it.
    TFakeMessage* AddMessage(const TTestProps& props);
    TFakeMessage* FindMessage(const QByteArray& id) const;
    void Store(TFakeMessage* saved);

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override;

    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override;
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;
    HRESULT CreateFolder(ULONG type, LPTSTR name, LPTSTR comment, LPCIID iid, ULONG flags,
                         LPMAPIFOLDER* folder) override;
    HRESULT DeleteFolder(ULONG size, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;

private:
    ~TFakeFolder();
    TFakeStore* FStore;
    // Messages by entry identifier, so that a large folder costs a test or
    // a benchmark what a store's lookup costs.
    QHash<QByteArray, TFakeMessage*> FByID;
    ULONG FRefs = 1;
};
