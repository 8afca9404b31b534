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

class TMemStore final : public IMsgStore {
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
    HRESULT SaveChanges(ULONG) override { return S_OK; }
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) override;
    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK sink, ULONG* connection) override;
    HRESULT Unadvise(ULONG connection) override;
    HRESULT CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* size, LPENTRYID* id,
                             LPTSTR* explicitClass) override;
    HRESULT GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT StoreLogoff(ULONG*) override { return S_OK; }
    HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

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

class TMemMessage final : public IMessage {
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
    HRESULT GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override;
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetAttachmentTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenAttach(ULONG, LPCIID, ULONG, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetRecipientTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }

private:
    friend class TMemFolder;
    friend class TMemStore;
    ~TMemMessage() = default;
    TMemStore* FStore;
    TMemFolder* FFolder;
    TMemMessage* FSaved = nullptr;  // the stored message this one edits; null: new
    ULONG FRefs = 1;
};

class TMemFolder final : public IMAPIFolder {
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
    HRESULT SaveChanges(ULONG) override { return S_OK; }
    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override;
    HRESULT GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT GetHierarchyTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                      LPUNKNOWN* object) override;
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override;
    HRESULT CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override;
    HRESULT CreateFolder(ULONG, LPTSTR, LPTSTR, LPCIID, ULONG, LPMAPIFOLDER*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG_PTR, LPMAPIPROGRESS,
                       ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

private:
    // Messages by entry identifier, as Store and DeleteMessages keep it.
    QHash<QByteArray, TMemMessage*> FByID;
    friend class TMemStore;
    ~TMemFolder();
    TMemStore* FStore;
    ULONG FRefs = 1;
};
