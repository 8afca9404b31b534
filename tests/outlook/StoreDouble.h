// A small in-memory message store for testing the folder tree, default
// folders, named properties and creation notifications of the Outlook
// layer until the provider opens real stores. Folders keep their
// properties per tag; messages are only entry identifiers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <vector>

#include "MapiDefaults.h"
#include "mapi/MapiInterfaces.h"

class TDoubleFolder;

// Property values per tag: QByteArray (PT_BINARY), QString (PT_UNICODE),
// int (PT_LONG), bool (PT_BOOLEAN), QList<QByteArray> (PT_MV_BINARY).
using TDoubleProps = QMap<ULONG, QVariant>;

class TDoubleStore final : public TStoreDefaults<IMsgStore> {
public:
    TDoubleStore();

    // Adds a folder below `parent` (null: the store's root) and returns it.
    TDoubleFolder* AddFolder(TDoubleFolder* parent, const QString& name,
                             const QString& containerClass = QString(), bool hidden = false);
    TDoubleFolder* Root() const { return FRoot; }
    TDoubleFolder* FolderByID(const QByteArray& id) const;
    TDoubleProps& Props() { return FProps; }
    // Entry identifiers that no longer open (deleted folders).
    QList<QByteArray> DeletedIDs;
    QByteArray InboxID;
    int NameLookups = 0;        // GetIDsFromNames calls
    bool RefuseNames = false;   // GetIDsFromNames answers PT_ERROR
    QList<QString> NamesAsked;  // "guid-data1/id" or "guid-data1/name"
    IMAPIAdviseSink* Sink = nullptr;
    ULONG SinkEvents = 0;

    QByteArray NewID();
    void Remove(TDoubleFolder* folder);

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override { return --FRefs; }  // owned by the test

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override;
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

    ~TDoubleStore();

private:
    TDoubleProps FProps;
    TDoubleFolder* FRoot = nullptr;
    std::vector<TDoubleFolder*> FFolders;  // one reference each
    QMap<QString, ULONG> FNamedIDs;
    int FNextID = 1;
    ULONG FRefs = 1;
};

class TDoubleFolder final : public TFolderDefaults<IMAPIFolder> {
public:
    TDoubleFolder(TDoubleStore* store, const QByteArray& id) : FStore(store) {
        Props[PR_ENTRYID] = id;
    }

    TDoubleProps Props;
    std::vector<TDoubleFolder*> Children;
    TDoubleFolder* ParentFolder = nullptr;
    QList<QByteArray> Messages;

    QByteArray ID() const { return Props.value(PR_ENTRYID).toByteArray(); }

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override;

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override;
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override {
        return FStore->OpenEntry(size, id, iid, flags, type, object);
    }
    HRESULT CreateFolder(ULONG type, LPTSTR name, LPTSTR comment, LPCIID iid, ULONG flags,
                         LPMAPIFOLDER* folder) override;
    HRESULT DeleteFolder(ULONG size, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;

    ULONG EmptyFlags = 0;  // flags of the last EmptyFolder

private:
    ~TDoubleFolder() = default;
    TDoubleStore* FStore;
    ULONG FRefs = 1;
};
