/*
 * Provides an in-memory MAPI message store for tests, made of a store with five standard folders,
 * folders holding saved messages, and messages opened for editing. Property values live in
 * TMemProps maps: MakeValue turns them into SPropValue arrays on read, and ValueOf turns them back
 * on write. Opening a saved message gives a separate edit copy linked to it. SaveChanges copies
 * the edit's properties onto the saved message, or on the first save creates that message in the
 * folder under a new identifier. Reference counts tie the pieces together: the store holds its
 * folders, folders hold their messages, and each edit holds its saved message.
 */
#include "MemStore.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "MAPILoader.h"
#include "MapiRowTable.h"
#include "mapi/MapiGuids.h"

namespace {

// Days from 1601-01-01 to 1899-12-30, and FILETIME units in a day.
constexpr double kFileTimeEpochDays = 109205.0;

// At least one byte is always asked for, so a zero-length binary or list still gets a pointer. The
// block is chained to `parent` and is freed with it.
void* More(size_t size, void* parent) {
    void* block = nullptr;
    pMAPIAllocateMore(static_cast<ULONG>(std::max<size_t>(size, 1)), parent, &block);
    return block;
}

// One value in MAPI memory linked to `parent`; PT_ERROR when absent.
void MakeValue(const TMemProps& props, ULONG tag, SPropValue& out, void* parent) {
    // Zeroing first leaves no stray bytes in the union of a value that is only partly set.
    std::memset(&out, 0, sizeof out);
    auto it = props.find(tag);
    if (it == props.end()) {
        // An absent tag answers as PT_ERROR with the same property identifier, as a store does for
        // a property an item lacks.
        out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
        out.Value.err = MAPI_E_NOT_FOUND;
        return;
    }
    out.ulPropTag = tag;
    const TMemValue& v = it->second;
    switch (PROP_TYPE(tag)) {
        case PT_I2:
            out.Value.i = int16_t(v.Int);
            break;
        case PT_LONG:
            out.Value.l = LONG(v.Int);
            break;
        case PT_BOOLEAN:
            // Any non-zero integer becomes exactly 1.
            out.Value.b = v.Int ? 1 : 0;
            break;
        case PT_DOUBLE:
            out.Value.dbl = v.Double;
            break;
        case PT_I8:
            out.Value.li.QuadPart = v.Int;
            break;
        case PT_SYSTIME:
            // The stored 64-bit FILETIME is split into its low and high 32-bit halves.
            out.Value.ft.dwLowDateTime = DWORD(uint64_t(v.Int) & 0xFFFFFFFF);
            out.Value.ft.dwHighDateTime = DWORD(uint64_t(v.Int) >> 32);
            break;
        case PT_UNICODE: {
            // UTF-16 is two bytes a unit, and the extra unit copies the terminating zero.
            auto* copy = static_cast<WCHAR*>(More((v.Text.size() + 1) * 2, parent));
            std::memcpy(copy, v.Text.utf16(), (v.Text.size() + 1) * 2);
            out.Value.lpszW = copy;
            break;
        }
        case PT_STRING8: {
            // Conversion uses the local 8-bit code page, so characters outside it do not survive.
            const QByteArray bytes = v.Text.toLocal8Bit();
            auto* copy = static_cast<char*>(More(bytes.size() + 1, parent));
            std::memcpy(copy, bytes.constData(), bytes.size() + 1);
            out.Value.lpszA = copy;
            break;
        }
        case PT_BINARY: {
            auto* copy = static_cast<BYTE*>(More(v.Binary.size(), parent));
            std::memcpy(copy, v.Binary.constData(), v.Binary.size());
            out.Value.bin = {static_cast<ULONG>(v.Binary.size()), copy};
            break;
        }
        case PT_MV_LONG: {
            auto* values = static_cast<LONG*>(More(v.Longs.size() * sizeof(LONG), parent));
            for (size_t i = 0; i < v.Longs.size(); ++i) values[i] = v.Longs[i];
            out.Value.MVl = {static_cast<ULONG>(v.Longs.size()), values};
            break;
        }
        case PT_MV_UNICODE: {
            auto* list = static_cast<LPWSTR*>(More(v.Texts.size() * sizeof(LPWSTR), parent));
            for (qsizetype i = 0; i < v.Texts.size(); ++i) {
                auto* copy = static_cast<WCHAR*>(More((v.Texts[i].size() + 1) * 2, parent));
                std::memcpy(copy, v.Texts[i].utf16(), (v.Texts[i].size() + 1) * 2);
                list[i] = copy;
            }
            out.Value.MVszW = {static_cast<ULONG>(v.Texts.size()), list};
            break;
        }
        case PT_MV_BINARY: {
            auto* bins = static_cast<SBinary*>(More(v.Binaries.size() * sizeof(SBinary), parent));
            for (qsizetype i = 0; i < v.Binaries.size(); ++i) {
                auto* copy = static_cast<BYTE*>(More(v.Binaries[i].size(), parent));
                std::memcpy(copy, v.Binaries[i].constData(), v.Binaries[i].size());
                bins[i] = {static_cast<ULONG>(v.Binaries[i].size()), copy};
            }
            out.Value.MVbin = {static_cast<ULONG>(v.Binaries.size()), bins};
            break;
        }
        // Types not handled above also answer as not found rather than with an empty value.
        default:
            out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            out.Value.err = MAPI_E_NOT_FOUND;
            break;
    }
}

// Inverse of MakeValue for the same types. A PT_ERROR value, or any other type, gives an empty
// TMemValue.
TMemValue ValueOf(const SPropValue& in) {
    TMemValue v;
    switch (PROP_TYPE(in.ulPropTag)) {
        case PT_I2:
            v.Int = in.Value.i;
            break;
        case PT_LONG:
            v.Int = in.Value.l;
            break;
        case PT_BOOLEAN:
            v.Int = in.Value.b ? 1 : 0;
            break;
        case PT_DOUBLE:
            v.Double = in.Value.dbl;
            break;
        case PT_I8:
            v.Int = in.Value.li.QuadPart;
            break;
        case PT_SYSTIME:
            // Both halves are joined back into one 64-bit number, so a SYSTIME read through
            // MakeValue and written here keeps its value.
            v.Int = int64_t(uint64_t(in.Value.ft.dwHighDateTime) << 32 | in.Value.ft.dwLowDateTime);
            break;
        case PT_UNICODE:
            v.Text = QString::fromUtf16(in.Value.lpszW);
            break;
        case PT_STRING8:
            v.Text = QString::fromLocal8Bit(in.Value.lpszA);
            break;
        case PT_BINARY:
            v.Binary = QByteArray(reinterpret_cast<const char*>(in.Value.bin.lpb),
                                  static_cast<qsizetype>(in.Value.bin.cb));
            break;
        case PT_MV_LONG:
            for (ULONG i = 0; i < in.Value.MVl.cValues; ++i) v.Longs.push_back(in.Value.MVl.lpl[i]);
            break;
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < in.Value.MVszW.cValues; ++i)
                v.Texts << QString::fromUtf16(in.Value.MVszW.lppszW[i]);
            break;
        case PT_MV_BINARY:
            for (ULONG i = 0; i < in.Value.MVbin.cValues; ++i)
                v.Binaries << QByteArray(reinterpret_cast<const char*>(in.Value.MVbin.lpbin[i].lpb),
                                         static_cast<qsizetype>(in.Value.MVbin.lpbin[i].cb));
            break;
        default:
            break;
    }
    return v;
}

HRESULT MakeProps(const TMemProps& props, LPSPropTagArray tags, ULONG* count,
                  LPSPropValue* values) {
    // MakeValue is handed to the shared array builder, which calls it for each requested tag.
    return MakePropArray(MakeValue, props, tags, count, values);
}


QByteArray Bytes(ULONG size, const void* data) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}


}  // namespace

// Through whole milliseconds, as the program's own times are kept, so that a
// time set here reads back exactly.
int64_t MemFileTime(double utcDays) {
    // For example, utcDays 0 gives (0 + 109205) × 86400000 = 9435312000000 ms, then × 10000 to
    // reach 100-nanosecond units. Rounding to whole milliseconds happens before that scaling.
    return int64_t(std::llround((utcDays + kFileTimeEpochDays) * 86400000.0)) * 10000;
}

double MemUTCDays(int64_t fileTime) {
    // The integer division drops any sub-millisecond part first, which makes this the exact
    // inverse of MemFileTime.
    return double(fileTime / 10000) / 86400000.0 - kFileTimeEpochDays;
}

// ---------------------------------------------------------------------------
TMemStore::TMemStore() {
    FProps[PR_DISPLAY_NAME_W].Text = QStringLiteral("Memory Store");
    FInbox = AddFolder(QStringLiteral("Inbox"), QStringLiteral("IPF.Note"));
    FContacts = AddFolder(QStringLiteral("Contacts"), QStringLiteral("IPF.Contact"));
    FCalendar = AddFolder(QStringLiteral("Calendar"), QStringLiteral("IPF.Appointment"));
    FTasks = AddFolder(QStringLiteral("Tasks"), QStringLiteral("IPF.Task"));
    FNotes = AddFolder(QStringLiteral("Notes"), QStringLiteral("IPF.StickyNote"));
    // The inbox carries the entry identifiers of the other four folders under the special-folder
    // properties. GetReceiveFolder hands out the inbox.
    FInbox->Props[PR_IPM_CONTACT_ENTRYID].Binary = FContacts->ID();
    FInbox->Props[PR_IPM_APPOINTMENT_ENTRYID].Binary = FCalendar->ID();
    FInbox->Props[PR_IPM_TASK_ENTRYID].Binary = FTasks->ID();
    FInbox->Props[PR_IPM_NOTE_ENTRYID].Binary = FNotes->ID();
}

TMemStore::~TMemStore() {
    // Each folder's release in turn releases its messages. The advise sink, if any, is given back
    // too.
    for (TMemFolder* folder : FFolders) folder->Release();
    if (FSink) FSink->Release();
}

TMemFolder* TMemStore::AddFolder(const QString& name, const QString& containerClass) {
    auto* folder = new TMemFolder(this, NewID());
    folder->Props[PR_DISPLAY_NAME_W].Text = name;
    folder->Props[PR_CONTAINER_CLASS_W].Text = containerClass;
    FFolders.push_back(folder);
    return folder;
}

QByteArray TMemStore::NewID() {
    // A test can set NextMessageID to choose the next identifier. std::exchange hands it out once
    // and clears it, so later calls number again.
    if (!NextMessageID.isEmpty()) return std::exchange(NextMessageID, QByteArray());
    // 24 bytes like a store's long-term identifier: flags, a store part and
    // a running number at the end.
    QByteArray id(24, '\0');
    id[4] = '\x4D';
    id[5] = '\x45';
    // The running number is written big-endian into the last four bytes, so FNextID 258 ends the
    // identifier with 00 00 01 02.
    const int n = FNextID++;
    id[20] = char(n >> 24);
    id[21] = char(n >> 16);
    id[22] = char(n >> 8);
    id[23] = char(n);
    return id;
}

double TMemStore::NowUTC() const {
    // A non-zero FixedNow freezes the clock for every save and new message.
    if (FixedNow != 0) return FixedNow;
    // Milliseconds since 1970 become days, plus 25569, the day count from 1899-12-30 to
    // 1970-01-01.
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

TMemFolder* TMemStore::FolderByID(const QByteArray& id) const {
    for (TMemFolder* folder : FFolders)
        if (folder->ID() == id) return folder;
    return nullptr;
}

TMemMessage* TMemStore::MessageByID(const QByteArray& id, TMemFolder** folder) const {
    for (TMemFolder* f : FFolders)
        if (TMemMessage* message = f->FindMessage(id)) {
            if (folder) *folder = f;
            return message;
        }
    return nullptr;
}

ULONG TMemStore::NamedTag(const QString& key) const {
    return FNamedIDs.value(key, 0);
}

HRESULT TMemStore::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMsgStore}, object);
}

HRESULT TMemStore::GetLastError(HRESULT, ULONG, LPMAPIERROR* e) {
    *e = nullptr;
    return S_OK;
}

HRESULT TMemStore::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(FProps, tags, count, values);
}

HRESULT TMemStore::GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                   LPSPropTagArray* tags) {
    void* block = nullptr;
    pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &block);
    auto* result = static_cast<LPSPropTagArray>(block);
    result->cValues = count;
    for (ULONG i = 0; i < count; ++i) {
        const MAPINAMEID& name = *names[i];
        // The key uses only the GUID's first field plus the name or the hex number. Two property
        // sets with the same first field therefore share identifiers.
        const QString key = QString::number(name.lpguid->Data1, 16) + QLatin1Char('/') +
                            (name.ulKind == MNID_STRING ? QString::fromUtf16(name.Kind.lpwstrName)
                                                        : QString::number(name.Kind.lID, 16));
        if (!FNamedIDs.contains(key)) {
            if (!(flags & MAPI_CREATE)) {
                // Without MAPI_CREATE, an unknown name gets an error tag with identifier 0, and
                // the remaining names are still resolved.
                result->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
                continue;
            }
            // New identifiers count up from 0x8000: the first name gets 0x8000 and the second
            // 0x8001. This is because size is read before the key is added.
            FNamedIDs[key] = 0x8000 + static_cast<ULONG>(FNamedIDs.size());
        }
        result->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, FNamedIDs[key]);
    }
    *tags = result;
    return S_OK;
}

HRESULT TMemStore::Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK sink, ULONG* connection) {
    // Only one sink is kept at a time, and its connection number is always 1.
    if (FSink) return MAPI_E_CALL_FAILED;
    FSink = sink;
    FSink->AddRef();
    *connection = 1;
    return S_OK;
}

HRESULT TMemStore::Unadvise(ULONG connection) {
    if (connection != 1 || !FSink) return MAPI_E_NOT_FOUND;
    FSink->Release();
    FSink = nullptr;
    return S_OK;
}

HRESULT TMemStore::OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG, ULONG* type,
                             LPUNKNOWN* object) {
    *object = nullptr;
    const QByteArray key = Bytes(size, id);
    if (TMemFolder* folder = FolderByID(key)) {
        // Opens counts only requests for the folder interface, while the reference is taken for
        // every open.
        if (iid && *iid == IID_IMAPIFolder) ++folder->Opens;
        folder->AddRef();
        *object = reinterpret_cast<LPUNKNOWN>(static_cast<IMAPIFolder*>(folder));
        if (type) *type = MAPI_FOLDER;
        return S_OK;
    }
    TMemFolder* folder = nullptr;
    if (TMemMessage* saved = MessageByID(key, &folder)) {
        // The edit starts as a copy of the saved properties. Changes to it do not reach the saved
        // message until SaveChanges. The edit keeps its own reference to the saved message, and
        // Release gives that reference back.
        auto* edit = new TMemMessage(this, folder);
        edit->Props = saved->Props;
        edit->FSaved = saved;
        saved->AddRef();
        *object = reinterpret_cast<LPUNKNOWN>(static_cast<IMessage*>(edit));
        if (type) *type = MAPI_MESSAGE;
        return S_OK;
    }
    return MAPI_E_INVALID_ENTRYID;
}

HRESULT TMemStore::GetReceiveFolder(LPTSTR, ULONG, ULONG* size, LPENTRYID* id,
                                    LPTSTR* explicitClass) {
    if (explicitClass) *explicitClass = nullptr;
    const QByteArray inbox = FInbox->ID();
    void* block = nullptr;
    // The caller owns the returned buffer, as with any MAPIAllocateBuffer result.
    pMAPIAllocateBuffer(static_cast<ULONG>(inbox.size()), &block);
    std::memcpy(block, inbox.constData(), inbox.size());
    *id = static_cast<LPENTRYID>(block);
    *size = static_cast<ULONG>(inbox.size());
    return S_OK;
}

// ---------------------------------------------------------------------------
QByteArray TMemMessage::ID() const {
    auto it = Props.find(PR_ENTRYID);
    return it == Props.end() ? QByteArray() : it->second.Binary;
}

QString TMemMessage::Text(ULONG tag) const {
    auto it = Props.find(tag);
    return it == Props.end() ? QString() : it->second.Text;
}

void TMemMessage::SetText(ULONG tag, const QString& value) {
    Props[tag].Text = value;
}

double TMemMessage::ModifiedUTC() const {
    auto it = Props.find(PR_LAST_MODIFICATION_TIME);
    return it == Props.end() ? 0 : MemUTCDays(it->second.Int);
}

void TMemMessage::SetModifiedUTC(double utcDays) {
    Props[PR_LAST_MODIFICATION_TIME].Int = MemFileTime(utcDays);
}

HRESULT TMemMessage::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMessage}, object);
}

ULONG TMemMessage::Release() {
    const ULONG refs = --FRefs;
    if (!refs) {
        // The saved message's reference taken by OpenEntry or SaveChanges is released together
        // with the edit.
        if (FSaved) FSaved->Release();
        delete this;
    }
    return refs;
}

HRESULT TMemMessage::GetLastError(HRESULT, ULONG, LPMAPIERROR* e) {
    *e = nullptr;
    return S_OK;
}

HRESULT TMemMessage::SaveChanges(ULONG) {
    // Every save stamps the modification time, even when nothing changed.
    const int64_t now = MemFileTime(FStore->NowUTC());
    Props[PR_LAST_MODIFICATION_TIME].Int = now;
    if (!FSaved) {
        auto* saved = new TMemMessage(FStore, FFolder);
        // The identifier and creation time go onto the edit before it is copied, so the edit and
        // the saved message agree on both.
        Props[PR_ENTRYID].Binary = FStore->NewID();
        if (!Props.count(PR_CREATION_TIME)) Props[PR_CREATION_TIME].Int = now;
        saved->Props = Props;
        FFolder->Store(saved);  // the folder's reference
        saved->AddRef();        // this edit's reference
        FSaved = saved;
    } else {
        // Later saves replace the saved properties wholesale, so properties deleted on the edit
        // disappear from the saved message too.
        FSaved->Props = Props;
    }
    // OnSave runs after the saved message is updated, so a hook sees the new state.
    if (FStore->OnSave) FStore->OnSave();
    return S_OK;
}

HRESULT TMemMessage::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TMemMessage::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
    if (problems) *problems = nullptr;
    // A value of an unsupported type is stored empty, under its tag.
    for (ULONG i = 0; i < count; ++i) Props[values[i].ulPropTag] = ValueOf(values[i]);
    return S_OK;
}

HRESULT TMemMessage::DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) {
    if (problems) *problems = nullptr;
    // Tags that are not present are ignored, and no problem is reported for them.
    for (ULONG i = 0; i < tags->cValues; ++i) Props.erase(tags->aulPropTag[i]);
    return S_OK;
}

// ---------------------------------------------------------------------------
TMemFolder::~TMemFolder() {
    for (TMemMessage* message : Messages) message->Release();
}

TMemMessage* TMemFolder::AddMessage(const TMemProps& props) {
    auto* message = new TMemMessage(FStore, this);
    message->Props = props;
    const int64_t now = MemFileTime(FStore->NowUTC());
    // Entry identifier, creation and modification times are filled only when the caller did not
    // supply them. The two times share the same instant.
    if (!message->Props.count(PR_ENTRYID)) message->Props[PR_ENTRYID].Binary = FStore->NewID();
    if (!message->Props.count(PR_CREATION_TIME)) message->Props[PR_CREATION_TIME].Int = now;
    if (!message->Props.count(PR_LAST_MODIFICATION_TIME))
        message->Props[PR_LAST_MODIFICATION_TIME].Int = now;
    Store(message);
    return message;
}

TMemMessage* TMemFolder::FindMessage(const QByteArray& id) const {
    // By the index, so that large folders in benchmarks cost what a store's
    // lookup costs; a message put into Messages directly is found by a scan.
    if (TMemMessage* message = FByID.value(id, nullptr); message && message->ID() == id)
        return message;
    for (TMemMessage* message : Messages)
        if (message->ID() == id) return message;
    return nullptr;
}

void TMemFolder::Store(TMemMessage* saved) {
    Messages.push_back(saved);
    // The index is keyed by the identifier at the time of storing. A later message with the same
    // identifier takes over the index entry, while both stay in Messages.
    FByID.insert(saved->ID(), saved);
}

HRESULT TMemFolder::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMAPIContainer, IID_IMAPIFolder},
                  object);
}

ULONG TMemFolder::Release() {
    const ULONG refs = --FRefs;
    if (!refs) delete this;
    return refs;
}

HRESULT TMemFolder::GetLastError(HRESULT, ULONG, LPMAPIERROR* e) {
    *e = nullptr;
    return S_OK;
}

HRESULT TMemFolder::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TMemFolder::GetContentsTable(ULONG, LPMAPITABLE* table) {
    ++ContentsTables;
    std::vector<TMemProps> rows;
    rows.reserve(Messages.size());
    // Rows are copied now, so the table does not see messages saved or deleted after it was made.
    // ContentsTables counts how many tables were asked for.
    for (TMemMessage* message : Messages) rows.push_back(message->Props);
    *table = new TRowTable<TMemProps>(std::move(rows), MakeValue, &RowQueries);
    return S_OK;
}

HRESULT TMemFolder::OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                              LPUNKNOWN* object) {
    return FStore->OpenEntry(size, id, iid, flags, type, object);
}

HRESULT TMemFolder::CreateMessage(LPCIID, ULONG, LPMESSAGE* message) {
    *message = new TMemMessage(FStore, this);
    return S_OK;
}

HRESULT TMemFolder::DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    for (ULONG i = 0; i < list->cValues; ++i) {
        const QByteArray id = Bytes(list->lpbin[i].cb, list->lpbin[i].lpb);
        auto it = std::find_if(Messages.begin(), Messages.end(),
                               [&](TMemMessage* m) { return m->ID() == id; });
        // An unknown identifier stops the loop with an error. Messages before it in the list stay
        // deleted.
        if (it == Messages.end()) return MAPI_E_NOT_FOUND;
        FByID.remove(id);
        (*it)->Release();
        Messages.erase(it);
        ++Deletes;
    }
    return S_OK;
}
