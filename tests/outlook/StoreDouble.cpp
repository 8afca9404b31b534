/*
 * Implements an in-memory message store and its folders for tests. The store keeps every folder it
 * has created in a flat list that holds one reference to each, while the tree itself lives in each
 * folder's Children and ParentFolder links. Property reads on both classes go through MakeValue,
 * which turns QVariant values into SPropValues whose memory is linked to a MAPI parent block;
 * tables are built the same way from rows of property maps. Deleting a folder records its ID and
 * the IDs below it in DeletedIDs and unlinks it from its parent, so lookups by ID fail while the
 * object stays alive until the store is destroyed.
 */
#include "StoreDouble.h"

#include <cstring>

#include "MAPILoader.h"
#include "MapiRowTable.h"

namespace {

// Allocates `size` bytes linked to `parent`, so freeing the parent array also frees every string
// and binary copied into it.
void* More(size_t size, void* parent) {
    void* block = nullptr;
    pMAPIAllocateMore(static_cast<ULONG>(size), parent, &block);
    return block;
}

// One value in MAPI memory linked to `parent`; PT_ERROR when absent.
void MakeValue(const TDoubleProps& props, ULONG tag, SPropValue& out, void* parent) {
    // Zeroing first means unused parts of the value union hold no stale bytes.
    std::memset(&out, 0, sizeof out);
    auto it = props.find(tag);
    if (it == props.end()) {
        // A missing tag keeps its property ID but gets type PT_ERROR with MAPI_E_NOT_FOUND, which
        // is how callers tell absent properties apart.
        out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
        out.Value.err = MAPI_E_NOT_FOUND;
        return;
    }
    out.ulPropTag = tag;
    const QVariant& v = it.value();
    switch (PROP_TYPE(tag)) {
        case PT_LONG:
            out.Value.l = v.toInt();
            break;
        case PT_BOOLEAN:
            out.Value.b = v.toBool() ? 1 : 0;
            break;
        case PT_UNICODE: {
            const QString text = v.toString();
            // Copies size + 1 UTF-16 units so the terminator that utf16() provides is included;
            // "Inbox" (5 characters) takes 12 bytes.
            auto* copy = static_cast<WCHAR*>(More((text.size() + 1) * 2, parent));
            std::memcpy(copy, text.utf16(), (text.size() + 1) * 2);
            out.Value.lpszW = copy;
            break;
        }
        case PT_BINARY: {
            const QByteArray bytes = v.toByteArray();
            auto* copy = static_cast<BYTE*>(More(bytes.size(), parent));
            std::memcpy(copy, bytes.constData(), bytes.size());
            out.Value.bin = {static_cast<ULONG>(bytes.size()), copy};
            break;
        }
        case PT_MV_BINARY: {
            const auto list = v.value<QList<QByteArray>>();
            // The SBinary array and each element's bytes are all linked to the same parent, so one
            // free of the parent releases them all.
            auto* bins = static_cast<SBinary*>(More(list.size() * sizeof(SBinary), parent));
            for (qsizetype i = 0; i < list.size(); ++i) {
                auto* copy = static_cast<BYTE*>(More(list[i].size(), parent));
                std::memcpy(copy, list[i].constData(), list[i].size());
                bins[i] = {static_cast<ULONG>(list[i].size()), copy};
            }
            out.Value.MVbin = {static_cast<ULONG>(list.size()), bins};
            break;
        }
        default:
            // Types outside the five that TDoubleProps documents are reported as not found instead
            // of being converted.
            out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            out.Value.err = MAPI_E_NOT_FOUND;
            break;
    }
}

HRESULT MakeProps(const TDoubleProps& props, LPSPropTagArray tags, ULONG* count,
                  LPSPropValue* values) {
    return MakePropArray(MakeValue, props, tags, count, values);
}



}  // namespace

// ---------------------------------------------------------------------------
TDoubleStore::TDoubleStore() {
    // The store's flat folder list owns the root's initial reference, as it does for every folder
    // that AddFolder creates.
    FRoot = new TDoubleFolder(this, NewID());
    FFolders.push_back(FRoot);
    FProps[PR_DISPLAY_NAME_W] = QStringLiteral("Test Store");
}

TDoubleStore::~TDoubleStore() {
    // Deleted folders stay in FFolders, so this releases them too; a folder that callers still
    // reference lives until their last Release.
    for (TDoubleFolder* folder : FFolders) folder->Release();
    if (Sink) Sink->Release();
}

QByteArray TDoubleStore::NewID() {
    // IDs are 24 bytes with byte 0 set to 1 and a running counter in byte 20, so the root gets
    // counter 1 and the first added folder gets 2.
    QByteArray id(24, '\0');
    id[0] = '\x01';
    id[20] = static_cast<char>(FNextID++);
    return id;
}

TDoubleFolder* TDoubleStore::AddFolder(TDoubleFolder* parent, const QString& name,
                                       const QString& containerClass, bool hidden) {
    // A null parent means the root.
    if (!parent) parent = FRoot;
    auto* folder = new TDoubleFolder(this, NewID());
    folder->Props[PR_DISPLAY_NAME_W] = name;
    // An empty container class leaves PR_CONTAINER_CLASS_W unset rather than storing an empty
    // string.
    if (!containerClass.isEmpty()) folder->Props[PR_CONTAINER_CLASS_W] = containerClass;
    if (hidden) folder->Props[PR_ATTR_HIDDEN] = true;
    folder->ParentFolder = parent;
    parent->Children.push_back(folder);
    FFolders.push_back(folder);
    return folder;
}

// A linear scan over all folders; a folder whose ID is in DeletedIDs yields null even though the
// object still exists.
TDoubleFolder* TDoubleStore::FolderByID(const QByteArray& id) const {
    for (TDoubleFolder* folder : FFolders)
        if (folder->ID() == id && !DeletedIDs.contains(id)) return folder;
    return nullptr;
}

void TDoubleStore::Remove(TDoubleFolder* folder) {
    // Iterates a copy because each recursive call erases the child from folder->Children; children
    // are marked before their parent.
    for (TDoubleFolder* child : std::vector<TDoubleFolder*>(folder->Children)) Remove(child);
    DeletedIDs << folder->ID();
    auto& siblings = folder->ParentFolder->Children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), folder));
}

HRESULT TDoubleStore::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMsgStore}, object);
}

HRESULT TDoubleStore::GetLastError(HRESULT, ULONG, LPMAPIERROR* e) {
    *e = nullptr;
    return S_OK;
}

HRESULT TDoubleStore::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(FProps, tags, count, values);
}

HRESULT TDoubleStore::GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                                      LPSPropTagArray* tags) {
    // NameLookups counts calls, while NamesAsked below records one key for each name in each call.
    ++NameLookups;
    void* block = nullptr;
    pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &block);
    auto* result = static_cast<LPSPropTagArray>(block);
    result->cValues = count;
    for (ULONG i = 0; i < count; ++i) {
        const MAPINAMEID& name = *names[i];
        // The key is the GUID's Data1 in hex, a slash, then the string name or the numeric ID in
        // hex; Data1 0x62008 with ID 0x8503 gives "62008/8503".
        const QString key = QString::number(name.lpguid->Data1, 16) + QLatin1Char('/') +
                            (name.ulKind == MNID_STRING ? QString::fromUtf16(name.Kind.lpwstrName)
                                                        : QString::number(name.Kind.lID, 16));
        NamesAsked << key;
        // Without MAPI_CREATE every name gets PT_ERROR, even a name that an earlier call already
        // mapped.
        if (RefuseNames || !(flags & MAPI_CREATE)) {
            result->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
            continue;
        }
        // The size is read before the new key is inserted, so the first name gets 0x8000, the
        // second 0x8001, and repeated names keep their ID.
        if (!FNamedIDs.contains(key))
            FNamedIDs[key] = 0x8000 + static_cast<ULONG>(FNamedIDs.size());
        result->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, FNamedIDs[key]);
    }
    *tags = result;
    return S_OK;
}

HRESULT TDoubleStore::Advise(ULONG, LPENTRYID, ULONG events, LPMAPIADVISESINK sink,
                             ULONG* connection) {
    // Only one sink can be registered at a time; a second Advise fails until Unadvise is called.
    if (Sink) return MAPI_E_CALL_FAILED;
    Sink = sink;
    Sink->AddRef();
    SinkEvents = events;
    *connection = 7;
    return S_OK;
}

HRESULT TDoubleStore::Unadvise(ULONG connection) {
    if (connection != 7 || !Sink) return MAPI_E_NOT_FOUND;
    Sink->Release();
    Sink = nullptr;
    return S_OK;
}

HRESULT TDoubleStore::OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type,
                                LPUNKNOWN* object) {
    *object = nullptr;
    // Entry IDs are compared byte for byte with the folders' PR_ENTRYID, so IDs of deleted folders
    // are rejected here.
    TDoubleFolder* folder =
        FolderByID(QByteArray(reinterpret_cast<const char*>(id), static_cast<qsizetype>(size)));
    if (!folder) return MAPI_E_INVALID_ENTRYID;
    // The caller receives its own reference and must release it; the store's reference stays in
    // FFolders.
    folder->AddRef();
    *object = folder;
    if (type) *type = MAPI_FOLDER;
    return S_OK;
}

HRESULT TDoubleStore::GetReceiveFolder(LPTSTR messageClass, ULONG, ULONG* size, LPENTRYID* id,
                                       LPTSTR* explicitClass) {
    if (explicitClass) *explicitClass = nullptr;
    *id = nullptr;
    *size = 0;
    // Only the exact class "IPM.Note" with a set InboxID yields an ID; any other case succeeds
    // with a null ID and a size of 0.
    if (InboxID.isEmpty() || QByteArray(messageClass) != "IPM.Note") return S_OK;
    void* block = nullptr;
    // The ID is copied into a MAPI buffer that the caller frees.
    pMAPIAllocateBuffer(static_cast<ULONG>(InboxID.size()), &block);
    std::memcpy(block, InboxID.constData(), InboxID.size());
    *id = static_cast<LPENTRYID>(block);
    *size = static_cast<ULONG>(InboxID.size());
    return S_OK;
}

// ---------------------------------------------------------------------------
HRESULT TDoubleFolder::QueryInterface(REFIID iid, LPVOID* object) {
    return Answer(this, iid, {IID_IUnknown, IID_IMAPIProp, IID_IMAPIContainer, IID_IMAPIFolder},
                  object);
}

ULONG TDoubleFolder::Release() {
    ULONG refs = --FRefs;
    // The destructor is private, so a folder is only destroyed here, when the last reference is
    // released.
    if (!refs) delete this;
    return refs;
}

HRESULT TDoubleFolder::GetLastError(HRESULT, ULONG, LPMAPIERROR* e) {
    *e = nullptr;
    return S_OK;
}

HRESULT TDoubleFolder::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) {
    return MakeProps(Props, tags, count, values);
}

HRESULT TDoubleFolder::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
    if (problems) *problems = nullptr;
    // Only PT_UNICODE values are stored; values of other types are skipped without a problem entry
    // and the call still returns S_OK.
    for (ULONG i = 0; i < count; ++i)
        if (PROP_TYPE(values[i].ulPropTag) == PT_UNICODE)
            Props[values[i].ulPropTag] = QString::fromUtf16(values[i].Value.lpszW);
    return S_OK;
}

HRESULT TDoubleFolder::GetContentsTable(ULONG, LPMAPITABLE* table) {
    std::vector<TDoubleProps> rows;
    // Each message becomes a row with only PR_ENTRYID; the table converts values through MakeValue
    // like GetProps does.
    for (const QByteArray& id : Messages) rows.push_back({{PR_ENTRYID, id}});
    *table = new TRowTable<TDoubleProps>(std::move(rows), MakeValue);
    return S_OK;
}

HRESULT TDoubleFolder::GetHierarchyTable(ULONG, LPMAPITABLE* table) {
    std::vector<TDoubleProps> rows;
    // Only direct children are listed, and deleted folders no longer appear because Remove unlinks
    // them from Children.
    for (TDoubleFolder* child : Children) {
        TDoubleProps row = child->Props;
        // Both columns are computed from the child's current state; a child with two messages and
        // no subfolders gives 2 and false.
        row[PR_CONTENT_COUNT] = static_cast<int>(child->Messages.size());
        row[PR_SUBFOLDERS] = !child->Children.empty();
        rows.push_back(row);
    }
    *table = new TRowTable<TDoubleProps>(std::move(rows), MakeValue);
    return S_OK;
}

HRESULT TDoubleFolder::CreateFolder(ULONG type, LPTSTR name, LPTSTR, LPCIID, ULONG flags,
                                    LPMAPIFOLDER* folder) {
    // Only generic folders with UTF-16 names are accepted; the comment and interface arguments are
    // ignored.
    if (type != FOLDER_GENERIC || !(flags & MAPI_UNICODE)) return MAPI_E_INVALID_PARAMETER;
    TDoubleFolder* created =
        FStore->AddFolder(this, QString::fromUtf16(reinterpret_cast<const char16_t*>(name)));
    // AddFolder leaves the store's reference in FFolders, so the folder returned here carries an
    // extra reference for the caller.
    created->AddRef();
    *folder = created;
    return S_OK;
}

HRESULT TDoubleFolder::DeleteFolder(ULONG size, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    const QByteArray key(reinterpret_cast<const char*>(id), static_cast<qsizetype>(size));
    // Only direct children are matched; an ID of a deeper folder gives MAPI_E_NOT_FOUND.
    for (TDoubleFolder* child : Children)
        if (child->ID() == key) {
            FStore->Remove(child);
            return S_OK;
        }
    return MAPI_E_NOT_FOUND;
}

HRESULT TDoubleFolder::EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) {
    EmptyFlags = flags;
    // Clears the message IDs only; child folders are kept.
    Messages.clear();
    return S_OK;
}
