// An in-memory message store with folders and messages, for running the
// conversions and the synchronisation above MAPI until the provider opens
// real personal folders files. Messages keep their properties per tag;
// saving stamps the modification time like a store does. Values come back in
// memory of the loaded MAPI library, so LoadMAPI must have succeeded.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "MapiDefaults.h"
#include "mapi/MapiInterfaces.h"

class TMemFolder;
class TMemMessage;

// One property value; which member is used follows the tag's type.
struct TMemValue {
    int64_t Int = 0;             // PT_I2, PT_LONG, PT_BOOLEAN, PT_SYSTIME (FILETIME), PT_I8
    double Double = 0;           // PT_DOUBLE
    QString Text;                // PT_UNICODE, PT_STRING8
    QByteArray Binary;           // PT_BINARY
    QStringList Texts;           // PT_MV_UNICODE
    QList<QByteArray> Binaries;  // PT_MV_BINARY
    std::vector<int32_t> Longs;  // PT_MV_LONG
};
using TMemProps = std::map<ULONG, TMemValue>;

// FILETIME of a UTC date-time (days since 1899-12-30) and back.
int64_t MemFileTime(double utcDays);
double MemUTCDays(int64_t fileTime);

class TMemStore final : public TStoreDefaults<IMsgStore> {
public:
    TMemStore();
    ~TMemStore();

    // A folder below the store's root with a container class; the notes,
    // contacts, calendar and tasks folders are made by the constructor and
    // named by the inbox as the default folders.
    TMemFolder* AddFolder(const QString& name, const QString& containerClass);
    TMemFolder* Inbox() const { return FInbox; }
    TMemFolder* Notes() const { return FNotes; }
    TMemFolder* Contacts() const { return FContacts; }
    TMemFolder* Calendar() const { return FCalendar; }
    TMemFolder* Tasks() const { return FTasks; }

    // The entry identifier the next saved message gets; empty: a running
    // number. Lets a test choose the last 4 bytes.
    QByteArray NextMessageID;
    QByteArray NewID();
    // The UTC time (days) saving stamps; 0: the clock.
    double FixedNow = 0;
    double NowUTC() const;
    // Called after every message save (for example to cancel a run midway).
    std::function<void()> OnSave;

    TMemFolder* FolderByID(const QByteArray& id) const;
    TMemMessage* MessageByID(const QByteArray& id, TMemFolder** folder = nullptr) const;
    ULONG NamedTag(const QString& key) const;  // "guid-data1/id" after GetIDsFromNames

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override { return --FRefs; }  // owned by the test

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override;
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) override;
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK sink, ULONG* connection) override;
    HRESULT Unadvise(ULONG connection) override;
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* size, LPENTRYID* id,
                             LPTSTR* explicitClass) override;

private:
    TMemProps FProps;
    std::vector<TMemFolder*> FFolders;  // one reference each
    TMemFolder* FInbox = nullptr;
    TMemFolder* FNotes = nullptr;
    TMemFolder* FContacts = nullptr;
    TMemFolder* FCalendar = nullptr;
    TMemFolder* FTasks = nullptr;
    QMap<QString, ULONG> FNamedIDs;
    IMAPIAdviseSink* FSink = nullptr;
    int FNextID = 1;
    ULONG FRefs = 1;
};

class TMemMessage final : public TMessageDefaults<IMessage> {
public:
    TMemMessage(TMemStore* store, TMemFolder* folder) : FStore(store), FFolder(folder) {}

    // The saved state; an opened message works on a copy until SaveChanges.
    TMemProps Props;
    QByteArray ID() const;
    // Test access by tag.
    QString Text(ULONG tag) const;
    void SetText(ULONG tag, const QString& value);
    // PR_LAST_MODIFICATION_TIME / PR_CREATION_TIME as UTC days.
    double ModifiedUTC() const;
    void SetModifiedUTC(double utcDays);

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override;

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override;
    HRESULT SaveChanges(ULONG flags) override;
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override;

private:
    friend class TMemFolder;
    friend class TMemStore;
    ~TMemMessage() = default;
    TMemStore* FStore;
    TMemFolder* FFolder;
    TMemMessage* FSaved = nullptr;  // the stored message this one edits; null: new
    ULONG FRefs = 1;
};

class TMemFolder final : public TFolderDefaults<IMAPIFolder> {
public:
    TMemFolder(TMemStore* store, const QByteArray& id) : FStore(store) {
        Props[PR_ENTRYID].Binary = id;
    }

    TMemProps Props;
    // The stored messages in the folder's default order (oldest first); one
    // reference each.
    std::vector<TMemMessage*> Messages;
    // Calls made on the folder, for tests.
    int ContentsTables = 0;  // GetContentsTable
    int RowQueries = 0;      // QueryRows on its contents tables
    int Opens = 0;           // opened as a folder through the store
    int Deletes = 0;         // messages deleted

    QByteArray ID() const { return Props.at(PR_ENTRYID).Binary; }
    // A stored message with these properties (an entry identifier, times now
    // unless given); returns it.
    TMemMessage* AddMessage(const TMemProps& props);
    TMemMessage* FindMessage(const QByteArray& id) const;
    void Store(TMemMessage* saved);

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override;

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override;
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override;
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;

private:
    // Messages by entry identifier, as Store and DeleteMessages keep it.
    QHash<QByteArray, TMemMessage*> FByID;
    friend class TMemStore;
    ~TMemFolder();
    TMemStore* FStore;
    ULONG FRefs = 1;
};
