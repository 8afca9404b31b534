/*
 * Opens one MAPI message store and answers the store-level lookups. A store is found in the
 * session's stores table by file path or by display name. When no loaded store uses the file, a
 * personal folders service is added and configured for it. An open store can watch for newly
 * created messages through an advise sink, with SetStoreCopyID and OnNotify keeping the last
 * message's entry ID. It also maps named properties to tags through a per-store cache, finds or
 * creates default folders and opens folders by ID. The destructor removes the sink before logging
 * off.
 */
#include "MsgStore.h"

#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <iterator>
#include <vector>

#include "AdviseSink.h"
#include "EntryIDs.h"
#include "Folder.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPITables.h"
#include "PropReaders.h"
#include "mapi/MapiPtr.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

namespace {

// The personal folders service names, newest format first.
const char* const kPstServiceNames[] = {"MSUPST MS", "INTERSTOR", "MSPST MS"};

LPTSTR AnsiArg(const char* text) {
    return const_cast<LPTSTR>(text);
}

}  // namespace

// An existing file is looked up among the loaded stores first, and a missing file raises
// EFileNotFound unless creation is allowed. When no store matched, a personal folders service is
// added, marked new when the file did not exist.
TMsgStore::TMsgStore(IMAPISession* session, const QString& fileName, bool canCreate,
                     const QByteArray& password, bool showConfDlg) {
    const bool exists = QFileInfo::exists(fileName);
    if (exists)
        FindStoreByFile(session, fileName);
    else if (!canCreate)
        throw EFileNotFound();
    if (!FMsgStore) AddPersonalFolders(session, fileName, !exists, password, showConfDlg);
}

TMsgStore::TMsgStore(IMAPISession* session, const QString& displayName) {
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(session->GetMsgStoresTable(0, table.Put()), session);
    QByteArray entryID;
    bool found = false;
    // An empty displayName selects the default store; otherwise the first row whose display name
    // is exactly equal is taken. Later rows are skipped once `found` is set.
    ForEachRow(
        table.Get(), {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DEFAULT_STORE}, [&](const SRow& row) {
            if (found || PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) return;
            const bool match = displayName.isEmpty() ? PropToBoolean(row.lpProps[2])
                                                     : PropToString(row.lpProps[1]) == displayName;
            if (match) {
                const SBinary& bin = row.lpProps[0].Value.bin;
                // Copied because the row set is freed after each batch.
                entryID = QByteArray(reinterpret_cast<const char*>(bin.lpb), bin.cb);
                found = true;
            }
        });
    if (!found) throw EAddStoreError();
    CheckMAPIError(
        session->OpenMsgStore(0, static_cast<ULONG>(entryID.size()),
                              reinterpret_cast<LPENTRYID>(entryID.data()), &IID_IMsgStore,
                              MDB_NO_MAIL | MAPI_BEST_ACCESS, &FMsgStore),
        session);
}

// Wraps a store that is already open and adds a reference that the destructor releases.
TMsgStore::TMsgStore(IMsgStore* store) : FMsgStore(store) {
    if (FMsgStore) FMsgStore->AddRef();
}

TMsgStore::~TMsgStore() {
    try {
        // Removes the sink before logoff; an error is swallowed so the store is still logged off
        // and released.
        SetStoreCopyID(false);
    } catch (const EOrvaError&) {
        // The store goes anyway.
    }
    if (FMAPIAdviseSink) FMAPIAdviseSink->Release();
    if (FMsgStore) {
        // Saves still waiting for the file are committed here, where a
        // failure can be logged with the store's own words about it.
        ULONG flags = 0;
        const HRESULT result = FMsgStore->StoreLogoff(&flags);
        if (FAILED(result)) qWarning("%s", qPrintable(MAPIErrorMessage(result, FMsgStore)));
        FMsgStore->Release();
    }
}

void TMsgStore::FindStoreByFile(IMAPISession* session, const QString& fileName) {
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(session->GetMsgStoresTable(0, table.Put()), session);
    QByteArray entryID;
    ForEachRow(table.Get(), {PR_ENTRYID}, [&](const SRow& row) {
        // Only the first match is kept, and rows whose entry ID is not binary are skipped.
        if (!entryID.isEmpty() || PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) return;
        const QString text = EntryIDToHex(row.lpProps[0].Value.bin);
        // The path comparison ignores case, so "C:\Data\A.PST" matches "c:\data\a.pst".
        if (!text.isEmpty() && StoreIDToPath(text).compare(fileName, Qt::CaseInsensitive) == 0)
            entryID = HexToEntryID(text);
    });
    // No match leaves FMsgStore null, and the callers check for that.
    if (entryID.isEmpty()) return;
    HRESULT hr = session->OpenMsgStore(0, static_cast<ULONG>(entryID.size()),
                                       reinterpret_cast<LPENTRYID>(entryID.data()), &IID_IMsgStore,
                                       MDB_NO_MAIL | MDB_TEMPORARY | MAPI_BEST_ACCESS, &FMsgStore);
    // MAPI_E_EXTENDED_ERROR is raised as EOutl2003NotInst instead of as a MAPI error.
    if (hr == MAPI_E_EXTENDED_ERROR) throw EOutl2003NotInst();
    CheckMAPIError(hr, session);
}

void TMsgStore::AddPersonalFolders(IMAPISession* session, const QString& fileName, bool isNew,
                                   const QByteArray& password, bool showConfDlg) {
    TMapiPtr<IMsgServiceAdmin> admin;
    CheckMAPIError(session->AdminServices(0, admin.Put()), session);
    bool created = false;
    // Tries each service name in order and keeps the first one that is created. If none is, the
    // first name is tried once more so that its error is the one raised.
    for (const char* name : kPstServiceNames)
        if (SUCCEEDED(admin->CreateMsgService(AnsiArg(name), nullptr, 0, 0))) {
            created = true;
            break;
        }
    if (!created)
        CheckMAPIError(admin->CreateMsgService(AnsiArg(kPstServiceNames[0]), nullptr, 0, 0),
                       admin.Get());

    // Service UIDs in service-table order; rows without a binary UID keep an empty entry, so the
    // indexes stay in step with the table rows.
    std::vector<QByteArray> serviceUids;
    {
        TMapiPtr<IMAPITable> services;
        CheckMAPIError(admin->GetMsgServiceTable(0, services.Put()), admin.Get());
        ForEachRow(services.Get(), {PR_SERVICE_UID}, [&](const SRow& row) {
            const SBinary& bin = row.lpProps[0].Value.bin;
            serviceUids.push_back(PROP_TYPE(row.lpProps[0].ulPropTag) == PT_BINARY
                                      ? QByteArray(reinterpret_cast<const char*>(bin.lpb), bin.cb)
                                      : QByteArray());
        });
    }
    // The store of the service just added is the one not configured yet:
    // its entry identifier starts with 0xFF.
    qsizetype position = -1;
    {
        TMapiPtr<IMAPITable> stores;
        CheckMAPIError(session->GetMsgStoresTable(0, stores.Put()), session);
        qsizetype index = 0;
        ForEachRow(stores.Get(), {PR_ENTRYID}, [&](const SRow& row) {
            const SPropValue& id = row.lpProps[0];
            if (position < 0 && PROP_TYPE(id.ulPropTag) == PT_BINARY && id.Value.bin.cb > 0 &&
                id.Value.bin.lpb[0] == 0xFF)
                position = index;
            // `index` counts every row, matching or not, so `position` is the row's place in the
            // stores table.
            ++index;
        });
    }
    // The store's position is used as the index into the service UIDs. A position out of range, or
    // a UID that is not exactly MAPIUID-sized, skips configuration and leaves only the lookup
    // below.
    if (position >= 0 && position < static_cast<qsizetype>(serviceUids.size()) &&
        serviceUids[position].size() == sizeof(MAPIUID)) {
        std::vector<SPropValue> props;
        auto add = [&](ULONG tag) -> SPropValue& {
            SPropValue& value = props.emplace_back();
            value = SPropValue{};
            value.ulPropTag = tag;
            return value;
        };
        // `path` and `passwordCopy` own the buffers the property values point to, so they must
        // live until ConfigureMsgService returns.
        std::u16string path = fileName.toStdU16String();
        QByteArray passwordCopy = password;
        add(PR_PST_PATH_W).Value.lpszW = path.data();
        ULONG flags;
        // A new file with no dialog gets the default display name and no UI. Otherwise UI is
        // allowed, and a given password is passed as the old one and remembered; with the dialog
        // off it is also passed as the new one and UI is turned off.
        if (isNew && !showConfDlg) {
            add(PR_DISPLAY_NAME_W).Value.lpszW = const_cast<LPWSTR>(PST_DEFAULT_DISPLAY_NAME_W);
            flags = 0;
        } else {
            flags = SERVICE_UI_ALLOWED;
            if (!password.isEmpty()) {
                add(PR_PST_PW_SZ_OLD_A).Value.lpszA = passwordCopy.data();
                add(PR_PST_REMEMBER_PW).Value.b = 1;
                if (!showConfDlg) {
                    add(PR_PST_PW_SZ_NEW_A).Value.lpszA = passwordCopy.data();
                    flags = 0;
                }
            }
        }
        HRESULT hr =
            admin->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(serviceUids[position].data()), 0,
                                       flags, static_cast<ULONG>(props.size()), props.data());
        // Cancelling the dialog raises EUserCancel with an empty message.
        if (hr == MAPI_E_USER_CANCEL) throw EUserCancel(QString());
        CheckMAPIError(hr, admin.Get());
    }
    // Found by its file just as an existing file would be; if there is still no match,
    // EAddStoreError is raised.
    FindStoreByFile(session, fileName);
    if (!FMsgStore) throw EAddStoreError();
}

void TMsgStore::SetStoreCopyID(bool value) {
    // Nothing to do when the state is already as asked, or when there is no store.
    if (value == FStoreCopyID || !FMsgStore) return;
    if (value) {
        // The sink calls back into this object, so it has to be unadvised while the object is
        // alive; the destructor does this through SetStoreCopyID(false).
        auto* sink = new TMAPIAdviseSink(
            [this](ULONG count, LPNOTIFICATION notifications) { OnNotify(count, notifications); });
        HRESULT hr = FMsgStore->Advise(0, nullptr, fnevObjectCreated, sink, &FConnection);
        if (FAILED(hr)) {
            // On failure the local reference is released and the error raised, leaving
            // FMAPIAdviseSink and FStoreCopyID unchanged.
            sink->Release();
            CheckMAPIError(hr, FMsgStore);
        }
        FMAPIAdviseSink = sink;
    } else {
        // The teardown runs even when Unadvise fails: the callback is cleared, the sink released
        // and the flag reset, and only then is the error raised.
        HRESULT hr = FMsgStore->Unadvise(FConnection);
        FMAPIAdviseSink->SetOnMAPINotify({});
        FMAPIAdviseSink->Release();
        FMAPIAdviseSink = nullptr;
        FStoreCopyID = false;
        CheckMAPIError(hr, FMsgStore);
        return;
    }
    FStoreCopyID = value;
}

void TMsgStore::OnNotify(ULONG count, LPNOTIFICATION notifications) {
    // Only the first notification of a batch counts.
    if (count == 0 || !notifications) return;
    const OBJECT_NOTIFICATION& object = notifications[0].info.obj;
    // Only message creations are recorded; other object types leave FLastCopyIDStr as it was.
    if (object.ulObjType == MAPI_MESSAGE)
        FLastCopyIDStr = EntryIDToHex(object.cbEntryID, object.lpEntryID);
}

void TMsgStore::SaveChanges() {
    const HRESULT hr = FMsgStore->SaveChanges(KEEP_OPEN_READWRITE);
    // MAPI_E_NO_SUPPORT is accepted; any other failure raises.
    if (hr != MAPI_E_NO_SUPPORT) CheckMAPIError(hr, FMsgStore);
}

ULONG TMsgStore::GetPropertyID(TNamedProperty property) {
    // Cached per property, with 0 meaning not resolved, so a lookup that produced 0 is tried again
    // on the next call.
    if (FPropertiesID[property] != 0) return FPropertiesID[property];
    const NamedProperty& row = NamedPropertyOf(property);
    // Local copies, because MAPINAMEID takes non-const pointers.
    GUID guid = row.Guid;
    std::u16string name = row.Name ? std::u16string(row.Name) : std::u16string();
    MAPINAMEID nameID{};
    nameID.lpguid = &guid;
    // An ID of -1 marks a property named by a string; any other value is a numeric ID.
    if (row.ID == -1) {
        nameID.ulKind = MNID_STRING;
        nameID.Kind.lpwstrName = name.data();
    } else {
        nameID.ulKind = MNID_ID;
        nameID.Kind.lID = row.ID;
    }
    LPMAPINAMEID names[] = {&nameID};
    TMAPIBuffer<SPropTagArray> tags;
    // With MAPI_CREATE, a name that is new to the store is given an ID.
    CheckMAPIError(FMsgStore->GetIDsFromNames(1, names, MAPI_CREATE, tags.Put()), FMsgStore);
    ULONG result = 0;
    // The store's property ID is combined with the table's property type; an error entry or a zero
    // ID gives 0.
    if (tags && tags->cValues == 1 && PROP_TYPE(tags->aulPropTag[0]) != PT_ERROR &&
        PROP_ID(tags->aulPropTag[0]) != 0)
        result = CHANGE_PROP_TYPE(tags->aulPropTag[0], row.PropType);
    FPropertiesID[property] = result;
    return result;
}

namespace {

QByteArray BinaryValue(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_BINARY || !value.Value.bin.lpb) return {};
    return QByteArray(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
}

// One property of an object; a PT_ERROR value reads as absent (null tag).
void ReadOne(IMAPIProp* object, ULONG tag, TMAPIBuffer<SPropValue>& value) {
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    CheckMAPIError(object->GetProps(tags.Ptr(), 0, &count, value.Put()), object);
    // Any count other than one drops the result, so the holder reads as empty.
    if (count != 1) value.Reset();
}

}  // namespace

QByteArray TMsgStore::GetDefaultFolder(TOutlookDefFolder folderType) {
    // The receive folder of ordinary mail is the inbox.
    QByteArray inbox;
    {
        ULONG size = 0;
        TMAPIBuffer<ENTRYID> entryID;
        // A writable array, because GetReceiveFolder takes a non-const class name.
        char messageClass[] = "IPM.Note";
        CheckMAPIError(FMsgStore->GetReceiveFolder(messageClass, 0, &size, entryID.Put(), nullptr),
                       FMsgStore);
        // When the store has no receive folder, `inbox` stays empty.
        if (entryID) inbox = QByteArray(reinterpret_cast<const char*>(entryID.Get()), size);
    }
    if (folderType == olFolderInbox) return inbox;

    // Where a folder's entry ID is read from: a property of the store, or a property of the inbox
    // when FromInbox is set.
    struct TSource {
        ULONG Tag;
        bool FromInbox;
    };
    TSource source{};
    switch (folderType) {
        case olFolderOutbox:
            source = {PR_IPM_OUTBOX_ENTRYID, false};
            break;
        case olFolderSentMail:
            source = {PR_IPM_SENTMAIL_ENTRYID, false};
            break;
        case olFolderDeletedItems:
            source = {PR_IPM_WASTEBASKET_ENTRYID, false};
            break;
        case olFolderDrafts:
            source = {PR_IPM_DRAFTS_ENTRYID, true};
            break;
        case olFolderJunk:
            source = {PR_ADDITIONAL_REN_ENTRYIDS, true};
            break;
        case olFolderCalendar:
            source = {PR_IPM_APPOINTMENT_ENTRYID, true};
            break;
        case olFolderContacts:
            source = {PR_IPM_CONTACT_ENTRYID, true};
            break;
        case olFolderJournal:
            source = {PR_IPM_JOURNAL_ENTRYID, true};
            break;
        case olFolderNotes:
            source = {PR_IPM_NOTE_ENTRYID, true};
            break;
        case olFolderTasks:
            source = {PR_IPM_TASK_ENTRYID, true};
            break;
        default:
            return {};
    }

    QByteArray found;
    TMAPIBuffer<SPropValue> value;
    // With no inbox, an inbox-held tag leaves `value` empty and falls through to the folder search
    // below.
    if (!source.FromInbox) {
        ReadOne(FMsgStore, source.Tag, value);
    } else if (!inbox.isEmpty()) {
        TMapiPtr<IMAPIFolder> inboxFolder;
        ULONG objectType = 0;
        CheckMAPIError(
            FMsgStore->OpenEntry(static_cast<ULONG>(inbox.size()),
                                 reinterpret_cast<LPENTRYID>(inbox.data()), &IID_IMAPIFolder,
                                 MAPI_BEST_ACCESS, &objectType, inboxFolder.PutAs<IUnknown>()),
            FMsgStore);
        ReadOne(inboxFolder.Get(), source.Tag, value);
    }
    if (value) {
        const SPropValue& v = *value.Get();
        if (folderType == olFolderJunk) {
            // The fifth element of the additional special folders.
            if (PROP_TYPE(v.ulPropTag) == PT_MV_BINARY && v.Value.MVbin.cValues > 4 &&
                v.Value.MVbin.lpbin[4].lpb)
                found = QByteArray(reinterpret_cast<const char*>(v.Value.MVbin.lpbin[4].lpb),
                                   v.Value.MVbin.lpbin[4].cb);
        } else {
            // Every kind other than junk needs a PT_BINARY value; any other type gives an empty
            // ID.
            found = BinaryValue(v);
        }
    }

    if (!found.isEmpty()) {
        TMapiPtr<IUnknown> trial;
        ULONG objectType = 0;
        HRESULT hr = FMsgStore->OpenEntry(static_cast<ULONG>(found.size()),
                                          reinterpret_cast<LPENTRYID>(found.data()), nullptr, 0,
                                          &objectType, trial.Put());
        // The ID is returned unless opening it reports an invalid entry ID; any other failure
        // still returns it.
        if (hr != MAPI_E_INVALID_ENTRYID) return found;
    }

    // Fallback for the five kinds that have an item type: the first folder in list order whose
    // default item type matches. The search starts at index 1, so the first list entry is skipped.
    TOutlookItemType kind;
    switch (folderType) {
        case olFolderCalendar:
            kind = itAppointment;
            break;
        case olFolderContacts:
            kind = itContact;
            break;
        case olFolderJournal:
            kind = itJournal;
            break;
        case olFolderNotes:
            kind = itNote;
            break;
        case olFolderTasks:
            kind = itTask;
            break;
        default:
            return {};
    }
    TFolderList folders;
    folders.Load(this, false);
    for (int i = 1; i < folders.Count(); ++i)
        if (folders.Items(i)->DefaultItemType() == kind) return folders.Items(i)->FolderID();
    return {};
}

TMapiPtr<IMAPIFolder> TMsgStore::OpenFolder(const QByteArray& folderID) {
    TMapiPtr<IMAPIFolder> folder;
    ULONG objectType = 0;
    // A non-const copy for the LPENTRYID cast. An empty ID passes null, which opens the store's
    // root folder.
    QByteArray id = folderID;
    CheckMAPIError(FMsgStore->OpenEntry(
                       static_cast<ULONG>(id.size()),
                       id.isEmpty() ? nullptr : reinterpret_cast<LPENTRYID>(id.data()),
                       &IID_IMAPIFolder, MAPI_BEST_ACCESS, &objectType, folder.PutAs<IUnknown>()),
                   FMsgStore);
    return folder;
}

QByteArray TMsgStore::CreateDefaultFolder(TOutlookDefFolder folderType) {
    struct TStandard {
        TOutlookDefFolder Folder;
        const char* Name;
        TOutlookItemType Kind;
        ULONG Tag;  // where clients find it
    };
    static const TStandard kStandard[] = {
        {olFolderCalendar, "Calendar", itAppointment, PR_IPM_APPOINTMENT_ENTRYID},
        {olFolderContacts, "Contacts", itContact, PR_IPM_CONTACT_ENTRYID},
        {olFolderJournal, "Journal", itJournal, PR_IPM_JOURNAL_ENTRYID},
        {olFolderNotes, "Notes", itNote, PR_IPM_NOTE_ENTRYID},
        {olFolderTasks, "Tasks", itTask, PR_IPM_TASK_ENTRYID},
    };
    const auto standard = std::find_if(std::begin(kStandard), std::end(kStandard),
                                       [&](const TStandard& s) { return s.Folder == folderType; });
    // Only the five kinds in the table can be created; any other kind returns an empty ID.
    if (standard == std::end(kStandard)) return {};

    TFolderList folders;
    folders.Load(this, true);
    TFolder* top = folders.Items(0);
    QString name = QString::fromLatin1(standard->Name);
    // Takes the first free name under the top folder: "Calendar", then "Calendar (2)", "Calendar
    // (3)" and so on.
    for (int number = 2; folders.FindSubFolder(top, name); ++number)
        name = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(standard->Name)).arg(number);
    const QByteArray created = top->CreateFolder(name, standard->Kind)->FolderID();

    // The root folder (the empty identifier) and the inbox, when there is one.
    std::vector<QByteArray> holders{QByteArray()};
    if (QByteArray inbox = GetDefaultFolder(olFolderInbox); !inbox.isEmpty())
        holders.push_back(inbox);
    // The new folder's ID is written under the standard tag on each holder and saved there, and
    // after that the store is saved.
    for (const QByteArray& holderID : holders) {
        TMapiPtr<IMAPIFolder> holder = OpenFolder(holderID);
        SPropValue value{};
        value.ulPropTag = standard->Tag;
        value.Value.bin.cb = static_cast<ULONG>(created.size());
        // Points straight into `created`, which outlives the SetProps call.
        value.Value.bin.lpb = reinterpret_cast<LPBYTE>(const_cast<char*>(created.constData()));
        TMAPIBuffer<SPropProblemArray> problems;
        CheckMAPIError(holder->SetProps(1, &value, problems.Put()), holder.Get());
        CheckMAPIError(holder->SaveChanges(KEEP_OPEN_READWRITE), holder.Get());
    }
    SaveChanges();
    return created;
}
