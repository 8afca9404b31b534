#include "StoreDouble.h"

#include <cstring>

#include "MAPILoader.h"

namespace {

void* More(size_t size, void* parent) {
    void* block = nullptr;
    pMAPIAllocateMore(static_cast<ULONG>(size), parent, &block);
    return block;
}

// One value in MAPI memory linked to `parent`; PT_ERROR when absent.
void MakeValue(const TDoubleProps& props, ULONG tag, SPropValue& out, void* parent) {
    std::memset(&out, 0, sizeof out);
    auto it = props.find(tag);
    if (it == props.end()) {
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
            out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            out.Value.err = MAPI_E_NOT_FOUND;
            break;
    }
}

HRESULT MakeProps(const TDoubleProps& props, LPSPropTagArray tags, ULONG* count,
                  LPSPropValue* values) {
    void* block = nullptr;
    pMAPIAllocateBuffer(static_cast<ULONG>(tags->cValues * sizeof(SPropValue)), &block);
    auto* array = static_cast<LPSPropValue>(block);
    bool errors = false;
    for (ULONG i = 0; i < tags->cValues; ++i) {
        MakeValue(props, tags->aulPropTag[i], array[i], block);
        errors = errors || PROP_TYPE(array[i].ulPropTag) == PT_ERROR;
    }
    *count = tags->cValues;
    *values = array;
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

template <class I>
HRESULT Answer(I* self, REFIID iid, std::initializer_list<IID> ids, LPVOID* object) {
    for (const IID& id : ids)
        if (iid == id) {
            self->AddRef();
            *object = self;
            return S_OK;
        }
    *object = nullptr;
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
}

class TDoubleTable final : public TTableDefaults {
public:
    explicit TDoubleTable(std::vector<TDoubleProps> rows) : FRows(std::move(rows)) {}

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
        return Answer(this, iid, {IID_IUnknown, IID_IMAPITable}, object);
    }
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override {
        ULONG refs = --FRefs;
        if (!refs) delete this;
        return refs;
    }
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override {
        *e = nullptr;
        return S_OK;
    }
    HRESULT SetColumns(LPSPropTagArray tags, ULONG) override {
        FColumns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        return S_OK;
    }
    HRESULT QueryColumns(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        *count = static_cast<ULONG>(FRows.size());
        return S_OK;
    }
    HRESULT SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
        LONG base = origin == BOOKMARK_END       ? LONG(FRows.size())
                    : origin == BOOKMARK_CURRENT ? FPos
                                                 : 0;
        FPos = std::max<LONG>(0, std::min<LONG>(LONG(FRows.size()), base + rows));
        if (sought) *sought = FPos - base;
        return S_OK;
    }
    HRESULT QueryRows(LONG count, ULONG, LPSRowSet* result) override {
        const LONG n = std::max<LONG>(0, std::min<LONG>(count, LONG(FRows.size()) - FPos));
        void* block = nullptr;
        pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(std::max<LONG>(n, 1))), &block);
        auto* rows = static_cast<LPSRowSet>(block);
        rows->cRows = static_cast<ULONG>(n);
        for (LONG r = 0; r < n; ++r) {
            void* values = nullptr;
            pMAPIAllocateBuffer(static_cast<ULONG>(FColumns.size() * sizeof(SPropValue)), &values);
            for (size_t c = 0; c < FColumns.size(); ++c)
                MakeValue(FRows[FPos + r], FColumns[c], static_cast<LPSPropValue>(values)[c],
                          values);
            rows->aRow[r] = {0, static_cast<ULONG>(FColumns.size()),
                             static_cast<LPSPropValue>(values)};
        }
        FPos += n;
        *result = rows;
        return S_OK;
    }

private:
    ~TDoubleTable() = default;
    std::vector<TDoubleProps> FRows;
    std::vector<ULONG> FColumns;
    LONG FPos = 0;
    ULONG FRefs = 1;
};

}  // namespace

// ---------------------------------------------------------------------------
TDoubleStore::TDoubleStore() {
    FRoot = new TDoubleFolder(this, NewID());
    FFolders.push_back(FRoot);
    FProps[PR_DISPLAY_NAME_W] = QStringLiteral("Test Store");
}

TDoubleStore::~TDoubleStore() {
    for (TDoubleFolder* folder : FFolders) folder->Release();
    if (Sink) Sink->Release();
}

QByteArray TDoubleStore::NewID() {
    QByteArray id(24, '\0');
    id[0] = '\x01';
    id[20] = static_cast<char>(FNextID++);
    return id;
}

TDoubleFolder* TDoubleStore::AddFolder(TDoubleFolder* parent, const QString& name,
                                       const QString& containerClass, bool hidden) {
    if (!parent) parent = FRoot;
    auto* folder = new TDoubleFolder(this, NewID());
    folder->Props[PR_DISPLAY_NAME_W] = name;
    if (!containerClass.isEmpty()) folder->Props[PR_CONTAINER_CLASS_W] = containerClass;
    if (hidden) folder->Props[PR_ATTR_HIDDEN] = true;
    folder->ParentFolder = parent;
    parent->Children.push_back(folder);
    FFolders.push_back(folder);
    return folder;
}

TDoubleFolder* TDoubleStore::FolderByID(const QByteArray& id) const {
    for (TDoubleFolder* folder : FFolders)
        if (folder->ID() == id && !DeletedIDs.contains(id)) return folder;
    return nullptr;
}

void TDoubleStore::Remove(TDoubleFolder* folder) {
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
    ++NameLookups;
    void* block = nullptr;
    pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &block);
    auto* result = static_cast<LPSPropTagArray>(block);
    result->cValues = count;
    for (ULONG i = 0; i < count; ++i) {
        const MAPINAMEID& name = *names[i];
        const QString key = QString::number(name.lpguid->Data1, 16) + QLatin1Char('/') +
                            (name.ulKind == MNID_STRING ? QString::fromUtf16(name.Kind.lpwstrName)
                                                        : QString::number(name.Kind.lID, 16));
        NamesAsked << key;
        if (RefuseNames || !(flags & MAPI_CREATE)) {
            result->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
            continue;
        }
        if (!FNamedIDs.contains(key))
            FNamedIDs[key] = 0x8000 + static_cast<ULONG>(FNamedIDs.size());
        result->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, FNamedIDs[key]);
    }
    *tags = result;
    return S_OK;
}

HRESULT TDoubleStore::Advise(ULONG, LPENTRYID, ULONG events, LPMAPIADVISESINK sink,
                             ULONG* connection) {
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
    TDoubleFolder* folder =
        FolderByID(QByteArray(reinterpret_cast<const char*>(id), static_cast<qsizetype>(size)));
    if (!folder) return MAPI_E_INVALID_ENTRYID;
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
    if (InboxID.isEmpty() || QByteArray(messageClass) != "IPM.Note") return S_OK;
    void* block = nullptr;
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
    for (ULONG i = 0; i < count; ++i)
        if (PROP_TYPE(values[i].ulPropTag) == PT_UNICODE)
            Props[values[i].ulPropTag] = QString::fromUtf16(values[i].Value.lpszW);
    return S_OK;
}

HRESULT TDoubleFolder::GetContentsTable(ULONG, LPMAPITABLE* table) {
    std::vector<TDoubleProps> rows;
    for (const QByteArray& id : Messages) rows.push_back({{PR_ENTRYID, id}});
    *table = new TDoubleTable(std::move(rows));
    return S_OK;
}

HRESULT TDoubleFolder::GetHierarchyTable(ULONG, LPMAPITABLE* table) {
    std::vector<TDoubleProps> rows;
    for (TDoubleFolder* child : Children) {
        TDoubleProps row = child->Props;
        row[PR_CONTENT_COUNT] = static_cast<int>(child->Messages.size());
        row[PR_SUBFOLDERS] = !child->Children.empty();
        rows.push_back(row);
    }
    *table = new TDoubleTable(std::move(rows));
    return S_OK;
}

HRESULT TDoubleFolder::CreateFolder(ULONG type, LPTSTR name, LPTSTR, LPCIID, ULONG flags,
                                    LPMAPIFOLDER* folder) {
    if (type != FOLDER_GENERIC || !(flags & MAPI_UNICODE)) return MAPI_E_INVALID_PARAMETER;
    TDoubleFolder* created =
        FStore->AddFolder(this, QString::fromUtf16(reinterpret_cast<const char16_t*>(name)));
    created->AddRef();
    *folder = created;
    return S_OK;
}

HRESULT TDoubleFolder::DeleteFolder(ULONG size, LPENTRYID id, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
    const QByteArray key(reinterpret_cast<const char*>(id), static_cast<qsizetype>(size));
    for (TDoubleFolder* child : Children)
        if (child->ID() == key) {
            FStore->Remove(child);
            return S_OK;
        }
    return MAPI_E_NOT_FOUND;
}

HRESULT TDoubleFolder::EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG flags) {
    EmptyFlags = flags;
    Messages.clear();
    return S_OK;
}
