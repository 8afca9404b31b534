/*
 * Implements an in-memory MAPI store, folder and message for tests. The store creates every folder
 * and keeps them in one flat list, and each folder owns its saved messages and indexes them by
 * entry identifier. Opening a folder through the store hands out the live folder. Opening a
 * message hands out a separate TFakeMessage that copies a saved one and writes back only on
 * SaveChanges. Tables are snapshots of the properties at the moment they are asked for. Entry
 * identifiers for folders and messages all come from the store's NewID, so they share one
 * numbering.
 */
#include "FakeStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "EntryIDs.h"
#include "MAPILoader.h"
#include "MapiRowTable.h"

namespace {

// Wraps a raw entry identifier as bytes so it can be compared with stored identifiers and used as
// a hash key.
QByteArray Bytes(ULONG size, const void* data) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Every GetProps in this file goes through this one conversion from the per-tag test values to a
// MAPI value array.
HRESULT MakeProps(const TTestProps& props, LPSPropTagArray tags, ULONG* count,
                  LPSPropValue* values) {
    return MakePropArray(MakeMAPIValue, props, tags, count, values);
}

// A value as text, "<tag hex> <type>:<value>".
QString Describe(const SPropValue& value) {
    const _PV& v = value.Value;
    // The tag is written in lowercase hex padded to eight digits, so a PT_LONG tag 0x0E080003
    // holding 42 becomes "0e080003 long:42"; the list below is shared by the multi-valued cases.
    const QString text =
        QString::number(value.ulPropTag, 16).rightJustified(8, QLatin1Char('0')) + QLatin1Char(' ');
    QStringList items;
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_I2:
            return text + QStringLiteral("i2:%1").arg(v.i);
        case PT_LONG:
            return text + QStringLiteral("long:%1").arg(v.l);
        case PT_BOOLEAN:
            return text + QStringLiteral("bool:%1").arg(v.b);
        case PT_DOUBLE:
            return text + QStringLiteral("double:%1").arg(v.dbl);
        case PT_SYSTIME: {
            // The two 32-bit halves are joined into one 64-bit tick count: high 1 and low 2 give
            // 4294967298.
            const uint64_t ticks = (uint64_t(v.ft.dwHighDateTime) << 32) | v.ft.dwLowDateTime;
            return text + QStringLiteral("time:%1").arg(ticks);
        }
        case PT_STRING8:
            return text + QStringLiteral("ansi:") + QString::fromLocal8Bit(v.lpszA);
        case PT_UNICODE:
            return text + QStringLiteral("unicode:") + QString::fromUtf16(v.lpszW);
        case PT_BINARY:
            return text + QStringLiteral("binary:") + EntryIDToHex(v.bin);
        case PT_MV_LONG:
            // Multi-valued longs are joined with commas, strings and binaries with '|', so an
            // empty array leaves nothing after the colon.
            for (ULONG i = 0; i < v.MVl.cValues; ++i) items << QString::number(v.MVl.lpl[i]);
            return text + QStringLiteral("longs:") + items.join(QLatin1Char(','));
        case PT_MV_STRING8:
            for (ULONG i = 0; i < v.MVszA.cValues; ++i)
                items << QString::fromLocal8Bit(v.MVszA.lppszA[i]);
            return text + QStringLiteral("ansis:") + items.join(QLatin1Char('|'));
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < v.MVszW.cValues; ++i)
                items << QString::fromUtf16(v.MVszW.lppszW[i]);
            return text + QStringLiteral("unicodes:") + items.join(QLatin1Char('|'));
        case PT_MV_BINARY:
            for (ULONG i = 0; i < v.MVbin.cValues; ++i) items << EntryIDToHex(v.MVbin.lpbin[i]);
            return text + QStringLiteral("binaries:") + items.join(QLatin1Char('|'));
        default:
            // Types not listed still produce a line, so a test can see that a value was set even
            // when its content is not shown.
            return text + QStringLiteral("?");
    }
}

// A read-only stream over a copy of some bytes, a few at a time.
class TPieceStream final : public IStream {
public:
    // Starts with one reference, owned by whoever created it; the destructor is private, so only
    // Release deletes it.
    explicit TPieceStream(QByteArray data) : FData(std::move(data)) {}

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
        return Answer(this, iid, {IID_IUnknown, IID_IStream, IID_ISequentialStream}, object);
    }
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override {
        const ULONG refs = --FRefs;
        if (refs == 0) delete this;
        return refs;
    }
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        // Hands out at most 7 bytes a call: 20 bytes come back as 7, 7 and 6, then 0 with S_OK,
        // which is how a reader sees the end.
        const ULONG n = std::min<ULONG>({size, 7u, static_cast<ULONG>(FData.size() - FPosition)});
        std::memcpy(buffer, FData.constData() + FPosition, n);
        FPosition += n;
        if (read) *read = n;
        return S_OK;
    }
    // Writing is refused and every other operation except Commit and Revert is unsupported, so a
    // reader can only read forward from the start.
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetSize(ULARGE_INTEGER) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return MAPI_E_NO_SUPPORT; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Stat(STATSTG*, DWORD) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Clone(IStream**) override { return MAPI_E_NO_SUPPORT; }

private:
    ~TPieceStream() = default;
    QByteArray FData;
    qsizetype FPosition = 0;
    ULONG FRefs = 1;
};

}  // namespace

// ---------------------------------------------------------------------------
TFakeStore::TFakeStore() {
    // The root takes the first identifier and is also the IPM subtree that the store's properties
    // point to; FFolders holds its only reference.
    FRoot = new TFakeFolder(this, NewID());
    FFolders.push_back(FRoot);
    Props[PR_DISPLAY_NAME_W].Text = QStringLiteral("Test Store");
    Props[PR_IPM_SUBTREE_ENTRYID].Binary = FRoot->ID();
}

TFakeStore::~TFakeStore() {
    // Releases the one reference per folder held in FFolders, which still lists folders taken out
    // by Remove, and the advise sink's reference if one is left.
    for (TFakeFolder* folder : FFolders) folder->Release();
    if (Sink) Sink->Release();
}

TFakeFolder* TFakeStore::AddFolder(TFakeFolder* parent, const QString& name,
                                   const QString& containerClass, bool hidden) {
    // A new folder starts with one reference, kept by FFolders; the parent's Children list holds a
    // plain pointer.
    if (!parent) parent = FRoot;
    auto* folder = new TFakeFolder(this, NewID());
    folder->Props[PR_DISPLAY_NAME_W].Text = name;
    // The container class and the hidden flag are stored only when given, so a folder made with
    // the defaults has neither property.
    if (!containerClass.isEmpty()) folder->Props[PR_CONTAINER_CLASS_W].Text = containerClass;
    if (hidden) folder->Props[PR_ATTR_HIDDEN].Int = 1;
    folder->ParentFolder = parent;
    parent->Children.push_back(folder);
    FFolders.push_back(folder);
    return folder;
}

void TFakeStore::AddStandardFolders() {
    TFakeFolder* inbox = AddFolder(nullptr, QStringLiteral("Inbox"), QStringLiteral("IPF.Note"));
    FContacts = AddFolder(nullptr, QStringLiteral("Contacts"), QStringLiteral("IPF.Contact"));
    FCalendar = AddFolder(nullptr, QStringLiteral("Calendar"), QStringLiteral("IPF.Appointment"));
    FTasks = AddFolder(nullptr, QStringLiteral("Tasks"), QStringLiteral("IPF.Task"));
    FNotes = AddFolder(nullptr, QStringLiteral("Notes"), QStringLiteral("IPF.StickyNote"));
    // The inbox carries the entry identifiers of the other four, and setting InboxID makes
    // GetReceiveFolder answer for "IPM.Note".
    inbox->Props[PR_IPM_CONTACT_ENTRYID] = FContacts->ID();
    inbox->Props[PR_IPM_APPOINTMENT_ENTRYID] = FCalendar->ID();
    inbox->Props[PR_IPM_TASK_ENTRYID] = FTasks->ID();
    inbox->Props[PR_IPM_NOTE_ENTRYID] = FNotes->ID();
    InboxID = inbox->ID();
}

QByteArray TFakeStore::NewID() {
    // A preset identifier is used once and then cleared, so the call after it falls back to the
    // running number.
    if (!NextEntryID.isEmpty()) return std::exchange(NextEntryID, QByteArray());
    // 24 bytes like a store's long-term identifier: flags, a store part and
    // a running number at the end.
    QByteArray id(24, '\0');
    id[4] = '\x4D';
    id[5] = '\x45';
    // The counter goes big-endian into the last four bytes: the third identifier ends in 00 00 00
    // 03.
    const int n = FNextID++;
    id[20] = char(n >> 24);
    id[21] = char(n >> 16);
    id[22] = char(n >> 8);
    id[23] = char(n);
    return id;
}

TFakeFolder* TFakeStore::FolderByID(const QByteArray& id) const {
    // Removed folders stay in FFolders, so the deleted list is checked first to make their
    // identifiers fail.
    if (FDeletedIDs.contains(id)) return nullptr;
    for (TFakeFolder* folder : FFolders)
        if (folder->ID() == id) return folder;
    return nullptr;
}

TFakeMessage* TFakeStore::MessageByID(const QByteArray& id, TFakeFolder** folder) const {
    // Searches folders in creation order and stops at the first one whose index has the
    // identifier.
    for (TFakeFolder* f : FFolders)
        if (TFakeMessage* message = f->FindMessage(id)) {
            if (folder) *folder = f;
            return message;
        }
    return nullptr;
}

void TFakeStore::Remove(TFakeFolder* folder) {
    // Children are removed depth-first over a copy of the list, because each recursive call erases
    // that child from this folder's Children. The folder must have a parent, since the root's
    // ParentFolder is null. No folder is released here, so a test's pointers stay usable until the
    // store is destroyed.
    for (TFakeFolder* child : std::vector<TFakeFolder*>(folder->Children)) Remove(child);
    FDeletedIDs << folder->ID();
    auto& siblings = folder->ParentFolder->Children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), folder));
}

HRESULT TFakeStore::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMsgStore}, object);
}

HRESULT TFakeStore::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TFakeStore::GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                    LPSPropTagArray* tags) {
    ++NameLookups;
    void* block = nullptr;
    // The result comes from the MAPI allocator, so the caller frees it with MAPIFreeBuffer; it
    // holds one tag per name, in the order asked.
    pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &block);
    auto* result = static_cast<LPSPropTagArray>(block);
    result->cValues = count;
    for (ULONG i = 0; i < count; ++i) {
        const MAPINAMEID& name = *names[i];
        // A name is keyed by the first field of its GUID in hex, a slash, then its string or its
        // numeric id in hex: Data1 0x1234 with id 0x10 gives "1234/10".
        const QString key = QString::number(name.lpguid->Data1, 16) + QLatin1Char('/') +
                            (name.ulKind == MNID_STRING ? QString::fromUtf16(name.Kind.lpwstrName)
                                                        : QString::number(name.Kind.lID, 16));
        NamesAsked << key;
        // An unknown name without MAPI_CREATE, or any name while RefuseNames is set, gets a
        // PT_ERROR tag, and the call as a whole still succeeds.
        if (RefuseNames || (!FNamedIDs.contains(key) && !(flags & MAPI_CREATE))) {
            result->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
            continue;
        }
        // New names are numbered from 0x8000 by how many are already known: the first gets 0x8000,
        // the second 0x8001. Asking again returns the same id, and the type in the tag is left
        // unspecified.
        if (!FNamedIDs.contains(key))
            FNamedIDs[key] = 0x8000 + static_cast<ULONG>(FNamedIDs.size());
        result->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, FNamedIDs[key]);
    }
    *tags = result;
    return S_OK;
}

HRESULT TFakeStore::Advise(ULONG, LPENTRYID, ULONG events, LPMAPIADVISESINK sink,
                           ULONG* connection) {
    // Only one sink can be advised at a time, so a second Advise fails until Unadvise. The
    // connection number is always 7, and Unadvise accepts no other.
    if (Sink) return MAPI_E_CALL_FAILED;
    Sink = sink;
    // The store keeps its own reference, which Unadvise or the destructor drops.
    Sink->AddRef();
    SinkEvents = events;
    *connection = 7;
    return S_OK;
}

HRESULT TFakeStore::Unadvise(ULONG connection) {
    if (connection != 7 || !Sink) return MAPI_E_NOT_FOUND;
    Sink->Release();
    Sink = nullptr;
    return S_OK;
}

HRESULT TFakeStore::OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* type,
                              LPUNKNOWN* object) {
    *object = nullptr;
    const QByteArray key = Bytes(size, id);
    if (TFakeFolder* folder = FolderByID(key)) {
        // Opens counts only requests made for IID_IMAPIFolder. The caller gets the live folder
        // with an extra reference, so its edits change the store directly.
        if (iid && *iid == IID_IMAPIFolder) ++folder->Opens;
        folder->AddRef();
        *object = reinterpret_cast<LPUNKNOWN>(static_cast<IMAPIFolder*>(folder));
        if (type) *type = MAPI_FOLDER;
        return S_OK;
    }
    TFakeFolder* folder = nullptr;
    // A message opens as a new editing copy of the saved one, owned by the caller's single
    // reference; its changes reach the store only through SaveChanges.
    if (TFakeMessage* saved = MessageByID(key, &folder)) {
        *object = reinterpret_cast<LPUNKNOWN>(
            static_cast<IMessage*>(new TFakeMessage(this, folder, saved)));
        if (type) *type = MAPI_MESSAGE;
        return S_OK;
    }
    // Neither a live folder nor a saved message matched, so *object stays null.
    return MAPI_E_INVALID_ENTRYID;
}

HRESULT TFakeStore::GetReceiveFolder(LPTSTR messageClass, ULONG, ULONG* size, LPENTRYID* id,
                                     LPTSTR* explicitClass) {
    // The outputs are cleared first so that every return, including the early one, leaves them
    // defined.
    if (explicitClass) *explicitClass = nullptr;
    *id = nullptr;
    *size = 0;
    // Only the exact class "IPM.Note" with an inbox set gets an answer; anything else succeeds
    // with no identifier and size 0.
    if (InboxID.isEmpty() || QByteArray(messageClass) != "IPM.Note") return S_OK;
    void* block = nullptr;
    // The identifier is copied into a MAPI buffer, which the caller frees.
    pMAPIAllocateBuffer(static_cast<ULONG>(InboxID.size()), &block);
    std::memcpy(block, InboxID.constData(), InboxID.size());
    *id = static_cast<LPENTRYID>(block);
    *size = static_cast<ULONG>(InboxID.size());
    return S_OK;
}

// ---------------------------------------------------------------------------
TFakeMessage::TFakeMessage(TFakeStore* store, TFakeFolder* folder, TFakeMessage* saved)
    : FStore(store), FFolder(folder), FSaved(saved) {
    // An editing copy keeps a reference on the saved message, so the saved one survives being
    // deleted from its folder while the edit is open.
    if (FSaved) {
        FSaved->AddRef();
        Props = FSaved->Props;
    }
}

TFakeMessage::~TFakeMessage() {
    if (FSaved) FSaved->Release();
}

QByteArray TFakeMessage::ID() const {
    // Empty for a message never saved, since only SaveChanges or AddMessage gives it PR_ENTRYID.
    const auto it = Props.find(PR_ENTRYID);
    return it == Props.end() ? QByteArray() : it->second.Binary;
}

HRESULT TFakeMessage::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMessage}, object);
}

ULONG TFakeMessage::Release() {
    const ULONG refs = --FRefs;
    if (!refs) delete this;
    return refs;
}

HRESULT TFakeMessage::SaveChanges(ULONG flags) {
    if (FRecording) Calls << QStringLiteral("SaveChanges %1").arg(flags);
    // A message without a folder, such as the recording one, only records the call.
    if (!FFolder) return S_OK;
    // Stamped like a store stamps it, unless this edit set it.
    const int64_t now = FileTimeOf(NowUTC());
    // The flag is cleared on every save, so the next save stamps the time again unless that edit
    // also sets it.
    if (!std::exchange(FModifiedSet, false)) Props[PR_LAST_MODIFICATION_TIME].Int = now;
    // On the first save of a new message, the identifier and creation time are set before the copy
    // is made, because Store indexes the saved message by its ID().
    if (!FSaved) {
        Props[PR_ENTRYID].Binary = FStore->NewID();
        if (!Props.count(PR_CREATION_TIME)) Props[PR_CREATION_TIME].Int = now;
        FSaved = new TFakeMessage(FStore, FFolder);
        FSaved->Props = Props;
        FFolder->Store(FSaved);  // the folder's reference
        FSaved->AddRef();        // this edit's reference
    } else {
        // Later saves overwrite the saved message's properties with this edit's, so deletions made
        // in the edit carry over too.
        FSaved->Props = Props;
    }
    return S_OK;
}

HRESULT TFakeMessage::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TFakeMessage::OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, LPUNKNOWN* unknown) {
    *unknown = nullptr;
    if (FRecording) Calls << QStringLiteral("OpenProperty");
    const auto it = Props.find(tag);
    // Only a present property asked for as IID_IStream opens; a request for any other interface
    // reads as not found.
    if (it == Props.end() || !iid || !(*iid == IID_IStream)) return MAPI_E_NOT_FOUND;
    const TTestValue& value = it->second;
    QByteArray bytes;
    switch (PROP_TYPE(tag)) {
        case PT_UNICODE:
            // Unicode text is handed out as its UTF-16 code units with no terminator, so "abc"
            // gives 6 bytes.
            bytes = QByteArray(reinterpret_cast<const char*>(value.Text.utf16()),
                               value.Text.size() * 2);
            break;
        case PT_STRING8:
            bytes = value.Text.toLocal8Bit();
            break;
        case PT_BINARY:
            bytes = value.Binary;
            break;
        default:
            return MAPI_E_NO_SUPPORT;
    }
    *unknown = new TPieceStream(bytes);
    return S_OK;
}

HRESULT TFakeMessage::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
    if (FRecording) Calls << QStringLiteral("SetProps");
    if (problems) *problems = nullptr;
    // A set failure returns before anything is stored or added to SetValues, though the call
    // itself is already recorded.
    if (FAILED(SetPropsResult)) return SetPropsResult;
    for (ULONG i = 0; i < count; ++i) {
        if (FRecording) SetValues << Describe(values[i]);
        Props[values[i].ulPropTag] = TestValueOf(values[i]);
        // Once any value since the last save was the modification time, this stays set until
        // SaveChanges clears it.
        FModifiedSet = FModifiedSet || values[i].ulPropTag == PR_LAST_MODIFICATION_TIME;
    }
    return S_OK;
}

HRESULT TFakeMessage::DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) {
    if (FRecording) Calls << QStringLiteral("DeleteProps");
    if (problems) *problems = nullptr;
    for (ULONG i = 0; i < tags->cValues; ++i) {
        if (FRecording) DeletedTags << tags->aulPropTag[i];
        // Tags that are not present are ignored, and the call still succeeds.
        Props.erase(tags->aulPropTag[i]);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
TFakeFolder::TFakeFolder(TFakeStore* store, const QByteArray& id) : FStore(store) {
    // The identifier lives only as PR_ENTRYID, which ID() reads with at(), so a folder must keep
    // that property.
    Props[PR_ENTRYID].Binary = id;
}

TFakeFolder::~TFakeFolder() {
    // Drops the folder's reference on each saved message; an open edit that holds its own
    // reference keeps that message alive.
    for (TFakeMessage* message : Messages) message->Release();
}

TFakeMessage* TFakeFolder::AddMessage(const TTestProps& props) {
    auto* message = new TFakeMessage(FStore, this);
    message->Props = props;
    const int64_t now = FileTimeOf(NowUTC());
    // Given properties win and only missing ones are filled; both times use the same value of now.
    if (!props.count(PR_ENTRYID)) message->Props[PR_ENTRYID].Binary = FStore->NewID();
    if (!props.count(PR_CREATION_TIME)) message->Props[PR_CREATION_TIME].Int = now;
    if (!props.count(PR_LAST_MODIFICATION_TIME))
        message->Props[PR_LAST_MODIFICATION_TIME].Int = now;
    // The folder keeps the creation reference, so the returned pointer is borrowed.
    Store(message);
    return message;
}

TFakeMessage* TFakeFolder::FindMessage(const QByteArray& id) const {
    // Returns null when no saved message has that identifier.
    return FByID.value(id, nullptr);
}

void TFakeFolder::Store(TFakeMessage* saved) {
    Messages.push_back(saved);
    // The index uses the identifier the message has at this moment. A second message with the same
    // identifier replaces the index entry, while both stay in Messages.
    FByID.insert(saved->ID(), saved);
}

HRESULT TFakeFolder::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMAPIContainer, IID_IMAPIFolder},
                  object);
}

ULONG TFakeFolder::Release() {
    const ULONG refs = --FRefs;
    if (!refs) delete this;
    return refs;
}

HRESULT TFakeFolder::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TFakeFolder::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
    if (problems) *problems = nullptr;
    for (ULONG i = 0; i < count; ++i) Props[values[i].ulPropTag] = TestValueOf(values[i]);
    return S_OK;
}

HRESULT TFakeFolder::GetContentsTable(ULONG, LPMAPITABLE* table) {
    ++ContentsTables;
    std::vector<TTestProps> rows;
    rows.reserve(Messages.size());
    // The rows are copies taken now, so messages saved or deleted later do not show in this table;
    // RowQueries is passed so the table can count its QueryRows calls.
    for (TFakeMessage* message : Messages) rows.push_back(message->Props);
    *table = new TRowTable<TTestProps>(std::move(rows), MakeMAPIValue, &RowQueries);
    return S_OK;
}

HRESULT TFakeFolder::GetHierarchyTable(ULONG, LPMAPITABLE* table) {
    std::vector<TTestProps> rows;
    for (TFakeFolder* child : Children) {
        TTestProps row = child->Props;
        // Counts are worked out on each call: a child with three messages and no subfolders gets
        // PR_CONTENT_COUNT 3 and PR_SUBFOLDERS 0.
        row[PR_CONTENT_COUNT].Int = static_cast<int64_t>(child->Messages.size());
        row[PR_SUBFOLDERS].Int = !child->Children.empty();
        rows.push_back(row);
    }
    *table = new TRowTable<TTestProps>(std::move(rows), MakeMAPIValue);
    return S_OK;
}

HRESULT TFakeFolder::OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                               LPUNKNOWN* object) {
    // Opening through a folder reaches the whole store, not only this folder's contents.
    return FStore->OpenEntry(size, id, iid, flags, type, object);
}

HRESULT TFakeFolder::CreateMessage(LPCIID, ULONG, LPMESSAGE* message) {
    *message = new TFakeMessage(FStore, this);
    return S_OK;
}

HRESULT TFakeFolder::DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    for (ULONG i = 0; i < list->cValues; ++i) {
        const QByteArray id = Bytes(list->lpbin[i].cb, list->lpbin[i].lpb);
        const auto it = std::find_if(Messages.begin(), Messages.end(),
                                     [&](TFakeMessage* m) { return m->ID() == id; });
        // Stops at the first unknown identifier, and messages earlier in the list stay deleted.
        if (it == Messages.end()) return MAPI_E_NOT_FOUND;
        FByID.remove(id);
        (*it)->Release();
        Messages.erase(it);
        ++Deletes;
    }
    return S_OK;
}

HRESULT TFakeFolder::CreateFolder(ULONG type, LPTSTR name, LPTSTR, LPCIID, ULONG flags,
                                  LPMAPIFOLDER* folder) {
    // Only generic folders with a Unicode name are made, and the name is read as UTF-16.
    if (type != FOLDER_GENERIC || !(flags & MAPI_UNICODE)) return MAPI_E_INVALID_PARAMETER;
    TFakeFolder* created =
        FStore->AddFolder(this, QString::fromUtf16(reinterpret_cast<const char16_t*>(name)));
    // Adds one reference for the caller on top of the one FFolders keeps.
    created->AddRef();
    *folder = created;
    return S_OK;
}

HRESULT TFakeFolder::DeleteFolder(ULONG size, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    const QByteArray key = Bytes(size, id);
    // Only direct children are searched, so a grandchild's identifier is not found here.
    for (TFakeFolder* child : Children)
        if (child->ID() == key) {
            FStore->Remove(child);
            return S_OK;
        }
    return MAPI_E_NOT_FOUND;
}

HRESULT TFakeFolder::EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) {
    // Records the flags for the test; only the messages go, and subfolders are left alone.
    EmptyFlags = flags;
    for (TFakeMessage* message : Messages) message->Release();
    Messages.clear();
    FByID.clear();
    return S_OK;
}
