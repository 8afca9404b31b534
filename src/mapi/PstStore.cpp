// The message store of a personal folders file, and the back end that
// prepares and opens such files for the provider's sessions.
#include "pst/PstStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "MapiStrings.h"
#include "Provider.h"
#include "PstObjects.h"
#include "StoreBackEnd.h"
#include "StoreEntryID.h"
#include "mapi/MapiEntryPoints.h"
#include "pst/Bytes.h"
#include "pst/FileLock.h"
#include "pst/PropIds.h"
#include "pst/TableContext.h"

namespace orva::mapi {

// ---------------------------------------------------------------------------
// Context

TPstFileState::~TPstFileState() {
    // The last object of the file is gone: what was saved goes to the file.
    // No object is left to carry the error (callers that need certainty
    // commit first, through SaveChanges or StoreLogoff); a failure goes to
    // the program's log, and the file stays as it was at the last commit.
    Tables.clear();
    // The cached tables and the reader are dropped before the writer saves. A reader made in
    // Change reads through the writer's own node database, so it must not outlive the writer or
    // see the save happen under it.
    Reader.reset();
    // A file whose stores never changed anything has no writer or nothing pending, and is not
    // written to at all.
    if (Writer && Writer->HasChanges()) {
        try {
            Writer->SaveChanges();
        } catch (const std::exception& e) {
            // Uncommitted counts the Change calls since the last commit, so the log tells how many
            // saves the failure lost.
            std::fprintf(stderr, "%s: %zu saves were not written to the file: %s\n", Path.c_str(),
                         Uncommitted, e.what());
            // The pending edits are dropped so the writer does not try to write them again. A
            // second failure is swallowed because a destructor must not throw.
            try {
                Writer->DiscardChanges();
            } catch (const std::exception&) {
                // The file itself is untouched since the last commit.
            }
        }
    }
    // Each sink gained a reference in Advise, and any still registered gives it back here.
    for (auto& entry : Sinks)
        if (entry.Sink) entry.Sink->Release();
}

// The lock is made by the first caller, shared or exclusive as that caller needs. A later writing
// caller upgrades it to exclusive. A later reading caller keeps whatever is held, so the lock
// never drops back from exclusive to shared here.
void TPstFileState::HoldFile(const std::string& path, bool write) {
    if (!FileLock)
        FileLock = std::make_unique<pst::TFileLock>(path, write ? pst::lmExclusive : pst::lmShared);
    else if (write)
        FileLock->MakeExclusive();
}

// Gives every context of one file the same state, so one file has one lock, one set of cached
// tables and one count of uncommitted saves. Paths are keyed after weakly_canonical, so
// "dir/../a.pst" and "a.pst" share a state; weakly_canonical also works for a file that does not
// exist yet. The registry keeps only weak pointers, so a state dies with its last holder.
std::shared_ptr<TPstFileState> FileState(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<TPstFileState>> files;
    std::error_code ec;
    // If canonicalization fails or gives nothing, the raw path is the key instead.
    std::string key = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || key.empty()) key = path;
    std::lock_guard guard(lock);
    // Entries whose state has died are swept on every call, so the map does not keep growing with
    // dead paths.
    for (auto it = files.begin(); it != files.end();)
        it = it->second.expired() ? files.erase(it) : std::next(it);
    // operator[] inserts an empty weak pointer for a new key. Its lock() yields null, so control
    // falls through and a fresh state is made.
    if (auto state = files[key].lock()) return state;
    auto state = std::make_shared<TPstFileState>();
    // Path keeps the caller's spelling, not the canonical key. It is used for messages and to open
    // the file.
    state->Path = path;
    files[key] = state;
    return state;
}

// The writer is opened on the first change only. A context that never changes anything never opens
// the file for writing.
pst::TPstStore& TPstContext::WriterStore() {
    if (!Writer) Writer = pst::TPstStore::OpenForWrite(Path);
    return *Writer;
}

// This always throws. With nothing uncommitted, the original error goes up unchanged. Otherwise
// the message gains the count, e.g. 3 pending saves append "(the last 3 saves since the file was
// last committed were not kept)", with the same fault and system error kept.
void TPstContext::ForgetAndFail(const pst::EPstError& error) {
    const size_t forgotten = State->Uncommitted;
    DiscardUncommitted();
    if (forgotten == 0) throw error;
    throw pst::EPstError(std::string(error.what()) + " (the last " + std::to_string(forgotten) +
                             " saves since the file was last committed were not kept)",
                         error.Fault(), error.SystemError());
}

// Runs one edit against the writer and flushes it. It then brings the reader up to date, counts
// the edit as one uncommitted save, and commits once enough saves or enough time have piled up.
void TPstContext::Change(const std::function<void(pst::TPstStore&)>& change) {
    pst::TPstStore& writer = WriterStore();
    // The writer's edit counter before the change tells afterwards whether the failed change
    // touched anything.
    const uint64_t edits = writer.Edits();
    try {
        change(writer);
        writer.Flush();
    } catch (const pst::EPstError& e) {
        // A change refused before its first edit leaves earlier uncommitted saves intact.
        if (writer.Edits() == edits) throw;  // refused before anything changed
        // A change that failed midway may leave the store half-edited. Every uncommitted save is
        // rolled back with it, which is why the count goes into the error.
        ForgetAndFail(e);
    } catch (...) {
        // Any other exception also discards, since the writer's state is unknown, but the error
        // passes up unchanged.
        DiscardUncommitted();
        throw;
    }
    // The reader reads through the writer from now on, and follows it: only
    // what it keeps of the store's own nodes is read again when they changed.
    if (Reader && &Reader->Nodes() == &writer.Ndb())
        Reader->Refresh();
    else
        SetReader(std::make_unique<pst::TPstFile>(writer.Ndb()));
    // The first change of a batch starts the clock (Uncommitted goes 0 to 1). Both thresholds are
    // checked only here, after a change; no timer commits an idle file.
    const auto now = std::chrono::steady_clock::now();
    if (State->Uncommitted++ == 0) State->FirstUncommitted = now;
    if (State->Uncommitted >= kCommitAfterChanges || now - State->FirstUncommitted >= kCommitAfter)
        Commit();
}

// With no writer or nothing pending, only the counter is reset and nothing is written.
void TPstContext::Commit() {
    if (!Writer || !Writer->HasChanges()) {
        State->Uncommitted = 0;
        return;
    }
    try {
        Writer->SaveChanges();
    } catch (const pst::EPstError& e) {
        // On failure the pending edits are discarded and the error is thrown with their count, so
        // the line below runs only after a successful save.
        ForgetAndFail(e);
    }
    State->Uncommitted = 0;
}

// The counter is reset first, so it is zero whichever way this ends. The first try rolls the
// writer back to its committed state and rebuilds the reader over it.
void TPstContext::DiscardUncommitted() {
    State->Uncommitted = 0;
    if (!Writer) return;
    try {
        Writer->DiscardChanges();  // back to the committed state
        SetReader(std::make_unique<pst::TPstFile>(Writer->Ndb()));
        return;
    } catch (...) {
    }
    // The reader and its tables go before the writer they may read through. The file is then
    // reopened from disk; the next Change reopens a writer through WriterStore.
    SetReader(nullptr);
    Writer.reset();
    try {
        SetReader(pst::TPstFile::Open(Path));
    } catch (...) {
        // File() reports it from now on.
    }
}

// The reader is null after DiscardUncommitted could neither roll back nor reopen the file. Every
// later read then fails here with that reason.
pst::TPstFile& TPstContext::File() {
    if (!Reader) pst::Fail("it could not be read again after a failed change");
    return *Reader;
}

void TPstContext::SetReader(std::unique_ptr<pst::TPstFile> reader) {
    // The tables read through the old reader go with it (a discarded change
    // may even give its BIDs again).
    State->Tables.clear();
    Reader = std::move(reader);
}

// Keeps at most four table contexts per file, the most recently used at the back. A cached table
// whose node entry still equals the file's is moved to the back and returned. A changed node gets
// a new table built with the old one's blocks and id lookup. Null means the node is gone.
std::shared_ptr<TCachedTable> TPstContext::Table(pst::TNid tableNid) {
    constexpr size_t kTablesKept = 4;
    auto& tables = State->Tables;
    const std::optional<pst::TNodeEntry> node = File().Nodes().FindNode(tableNid);
    std::shared_ptr<TCachedTable> previous;  // the table before a change: its blocks serve again
    // The loop ends right after erase, by break or return, so the invalidated iterator is never
    // advanced.
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if ((*it)->Node.Nid != tableNid) continue;
        previous = *it;
        tables.erase(it);
        // A node that is gone or changed stops the loop. The stale entry is already out, and a
        // missing node returns null just below.
        if (!node || previous->Node != *node) break;
        tables.push_back(previous);
        return previous;
    }
    if (!node) return nullptr;
    auto table = std::make_shared<TCachedTable>();
    table->Node = *node;
    table->Table = std::make_unique<pst::TTableContext>(File().Nodes(), *node,
                                                        previous ? previous->Table.get() : nullptr);
    if (previous) table->TakeLookup(*previous);
    // The front is the least recently used, because every hit is moved to the back.
    if (tables.size() >= kTablesKept) tables.erase(tables.begin());
    tables.push_back(table);
    return table;
}

// Finds the row of a row id in three steps. First the caller's hint, then a lookup inherited from
// the previous table if it agrees with this table, then a lookup built lazily from this table.
// FById is sorted (row id, row) pairs searched with lower_bound. Example: ids 7, 3, 9 in rows 0 to
// 2 give {(3,1),(7,0),(9,2)}. RowOf(9, 0) misses the hint, finds (9,2) and returns 2.
std::optional<size_t> TCachedTable::RowOf(std::uint32_t id, size_t hint) {
    if (hint < Table->RowCount() && Table->RowId(hint) == id) return hint;
    auto look = [&]() -> std::optional<size_t> {
        auto it = std::lower_bound(FById.begin(), FById.end(),
                                   std::pair<std::uint32_t, std::uint32_t>(id, 0));
        if (it == FById.end() || it->first != id) return std::nullopt;
        return it->second;
    };
    // An inherited answer is trusted only after checking this table's row. A verified hit keeps
    // the inherited list for later calls, each checked the same way.
    if (FByIdInherited) {
        if (const auto row = look(); row && *row < Table->RowCount() && Table->RowId(*row) == id)
            return row;
        // One wrong answer discards the whole inherited list, and it is rebuilt below from this
        // table's own rows.
        FById.clear();  // moved or new since: make it from this table's rows
        FByIdInherited = false;
    }
    // An empty table builds nothing, and look() then reports no row.
    if (FById.empty() && Table->RowCount() > 0) {
        FById.reserve(Table->RowCount());
        for (size_t row = 0; row < Table->RowCount(); ++row)
            FById.emplace_back(Table->RowId(row), static_cast<std::uint32_t>(row));
        std::sort(FById.begin(), FById.end());
    }
    return look();
}

// Hands the previous table's id lookup to its successor, marked as inherited so RowOf checks each
// answer before trusting it. An empty lookup is not taken, and the successor builds its own on
// demand.
void TCachedTable::TakeLookup(TCachedTable& previous) {
    if (previous.FById.empty()) return;
    FById = std::move(previous.FById);
    // A moved-from vector is only valid, not empty. Clearing it lets the previous table rebuild
    // its own lookup if it is used again.
    previous.FById.clear();
    previous.FByIdInherited = false;
    FByIdInherited = true;
}

// Fills the identity properties every folder and message reports. A PR_RECORD_KEY already in the
// bag is kept; otherwise it is the object's entry id bytes. PR_PARENT_ENTRYID is set only when the
// node has a nonzero parent. The access level is 1 on a writable store and 0 otherwise.
void AddObjectIdentity(TPstContext& context, pst::TNid nid, ULONG objectType, TPropBag& bag) {
    bag.Set(TPropValue::Binary(PR_ENTRYID, context.EntryIdOf(nid)));
    bag.Set(TPropValue::Binary(PR_STORE_ENTRYID, context.StoreEntryID));
    pst::TGuid key = context.File().RecordKey();
    bag.Set(TPropValue::Binary(PR_STORE_RECORD_KEY, std::string(key.begin(), key.end())));
    bag.Set(TPropValue::Long(PR_OBJECT_TYPE, objectType));
    if (!bag.Find(PROP_ID(PR_RECORD_KEY))) {
        pst::TBytes id = context.File().EntryIdOf(nid).Bytes();
        bag.Set(TPropValue::Binary(PR_RECORD_KEY, std::string(id.begin(), id.end())));
    }
    if (auto node = context.File().Nodes().FindNode(nid); node && node->NidParent)
        bag.Set(TPropValue::Binary(PR_PARENT_ENTRYID, context.EntryIdOf(node->NidParent)));
    bag.Set(TPropValue::Long(PR_ACCESS_LEVEL, context.Writable ? 1 : 0));
}

// The pst map is keyed by property id alone, so the type is dropped and a later value with the
// same id replaces an earlier one. Values ToPstValue cannot convert are left out without an error.
pst::TPropMap ToPstProps(const std::vector<TPropValue>& values) {
    pst::TPropMap props;
    for (const auto& value : values) {
        pst::TPropValue converted;
        if (ToPstValue(value, converted))
            props[static_cast<uint16_t>(PROP_ID(value.Tag))] = converted;
    }
    return props;
}

std::string TPstContext::EntryIdOf(pst::TNid nid) {
    pst::TBytes bytes = File().EntryIdOf(nid).Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// An identifier of any other size is refused at once, without reading the file.
bool TPstContext::NidOf(const void* bytes, size_t size, pst::TNid& nid) {
    if (!bytes || size != pst::TEntryId::kSize) return false;
    auto found = File().NidOfEntryId(pst::TByteSpan(static_cast<const uint8_t*>(bytes), size));
    if (!found) return false;
    nid = *found;
    return true;
}

// A sink with fnevObjectCreated in its mask and no entry id hears every creation. One advised on
// an entry id hears only creations whose parent id equals it byte for byte. The notification
// points into the local strings, so it is valid only during OnNotify.
void TPstContext::NotifyCreated(pst::TNid nid, pst::TNid parent, ULONG objectType) {
    std::string id = EntryIdOf(nid);
    std::string parentId = EntryIdOf(parent);
    for (const auto& entry : Sinks) {
        if (!(entry.EventMask & fnevObjectCreated) || !entry.Sink) continue;
        if (!entry.EntryID.empty() && entry.EntryID != parentId) continue;
        NOTIFICATION n{};
        n.ulEventType = fnevObjectCreated;
        n.info.obj.cbEntryID = static_cast<ULONG>(id.size());
        n.info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(id.data());
        n.info.obj.ulObjType = objectType;
        n.info.obj.cbParentID = static_cast<ULONG>(parentId.size());
        n.info.obj.lpParentID = reinterpret_cast<LPENTRYID>(parentId.data());
        entry.Sink->OnNotify(1, &n);
    }
}

// ---------------------------------------------------------------------------
// Named properties (shared by every object of the store)

HRESULT IdsFromNames(TPstContext& context, TLastError& lastError, ULONG cPropNames,
                     LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags) {
    // A null name array is refused only when names are asked for. Zero names is the request for
    // every mapping, which is refused below.
    if (!lppPropTags || (cPropNames && !lppPropNames)) return MAPI_E_INVALID_PARAMETER;
    *lppPropTags = nullptr;
    if (cPropNames == 0)
        return lastError.Fail(MAPI_E_NO_SUPPORT, u"Listing every named property is not supported.");
    std::lock_guard lock(context.Lock);
    return Guarded(context.Path, lastError, [&]() -> HRESULT {
        // A store opened read-only maps only the names it has already.
        bool create = (ulFlags & MAPI_CREATE) != 0 && context.Writable;
        // Each slot starts as PT_ERROR with id 0, so any name left unresolved is reported as an
        // error.
        std::vector<ULONG> tags(cPropNames, PROP_TAG(PT_ERROR, 0));
        std::vector<ULONG> missing;
        // Looks one name up through the writer, creating it, or through the file's name map, only
        // reading. A null name, null GUID or null string name leaves its slot as an error and is
        // never added to missing, so it is never created.
        auto lookUp = [&](ULONG i, pst::TPstStore* writer) {
            const MAPINAMEID* name = lppPropNames[i];
            if (!name || !name->lpguid) return;
            pst::TGuid guid;
            std::memcpy(guid.data(), name->lpguid, 16);
            bool isString = name->ulKind == MNID_STRING;
            if (isString && !name->Kind.lpwstrName) return;
            std::u16string text = isString ? std::u16string(name->Kind.lpwstrName) : u"";
            auto lid = static_cast<uint32_t>(name->Kind.lID);
            std::optional<uint16_t> id;
            if (writer)
                id = isString ? writer->NamedPropId(guid, text, true)
                              : writer->NamedPropId(guid, lid, true);
            else
                id = isString ? context.File().NameMap().IdOf(guid, text)
                              : context.File().NameMap().IdOf(guid, lid);
            if (id)
                tags[i] = PROP_TAG(PT_UNSPECIFIED, *id);
            else
                missing.push_back(i);
        };
        // First every name is looked up without writing. Only if creation is allowed and some are
        // unknown does one Change create them all, which counts as a single save. Example: three
        // names, the second unknown, MAPI_CREATE on a writable store: slots 0 and 2 resolve,
        // missing = {1}, and the Change creates 1.
        for (ULONG i = 0; i < cPropNames; ++i) lookUp(i, nullptr);
        if (create && !missing.empty()) {
            std::vector<ULONG> toCreate;
            // The swap empties missing before the second pass, so it then holds only names the
            // writer still could not map.
            toCreate.swap(missing);
            context.Change([&](pst::TPstStore& writer) {
                for (ULONG i : toCreate) lookUp(i, &writer);
            });
        }
        void* block = nullptr;
        // The result is one MAPI buffer that the caller frees with MAPIFreeBuffer.
        SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(cPropNames)), &block);
        if (FAILED(sc)) return sc;
        auto* result = static_cast<LPSPropTagArray>(block);
        result->cValues = cPropNames;
        bool errors = false;
        for (ULONG i = 0; i < cPropNames; ++i) {
            result->aulPropTag[i] = tags[i];
            errors = errors || PROP_TYPE(tags[i]) == PT_ERROR;
        }
        *lppPropTags = result;
        // MAPI_W_ERRORS_RETURNED tells the caller that some slots hold PT_ERROR tags, not that the
        // call failed.
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    });
}

// Maps each tag's property id back to its name through the file's name map. A name outside
// lpPropSetGuid, when one is given, counts as missing. Every name, GUID and string is allocated
// with MAPIAllocateMore on the one block, so one MAPIFreeBuffer frees the whole answer. Missing
// slots stay null.
HRESULT NamesFromIds(TPstContext& context, TLastError& lastError, LPSPropTagArray* lppPropTags,
                     LPGUID lpPropSetGuid, ULONG, ULONG* lpcPropNames,
                     LPMAPINAMEID** lpppPropNames) {
    // A null tag array would mean listing every name, which is not supported.
    if (!lppPropTags || !*lppPropTags || !lpcPropNames || !lpppPropNames)
        return lastError.Fail(MAPI_E_NO_SUPPORT, u"Listing every named property is not supported.");
    std::lock_guard lock(context.Lock);
    return Guarded(context.Path, lastError, [&]() -> HRESULT {
        LPSPropTagArray tags = *lppPropTags;
        ULONG count = tags->cValues;
        void* block = nullptr;
        SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(count * sizeof(LPMAPINAMEID) + 1), &block);
        if (FAILED(sc)) return sc;
        auto* names = static_cast<LPMAPINAMEID*>(block);
        bool missing = false;
        for (ULONG i = 0; i < count; ++i) {
            names[i] = nullptr;
            auto named = context.File().NameMap().NameOf(
                static_cast<uint16_t>(PROP_ID(tags->aulPropTag[i])));
            if (named && lpPropSetGuid && std::memcmp(named->Guid.data(), lpPropSetGuid, 16) != 0)
                named.reset();
            if (!named) {
                missing = true;
                continue;
            }
            void* one = nullptr;
            MAPIAllocateMore(sizeof(MAPINAMEID), block, &one);
            auto* name = static_cast<LPMAPINAMEID>(one);
            void* guid = nullptr;
            MAPIAllocateMore(sizeof(GUID), block, &guid);
            std::memcpy(guid, named->Guid.data(), 16);
            name->lpguid = static_cast<LPGUID>(guid);
            if (named->IsString) {
                name->ulKind = MNID_STRING;
                void* text = nullptr;
                MAPIAllocateMore(static_cast<ULONG>((named->Name.size() + 1) * 2), block, &text);
                // The string and its terminator are copied, 2 bytes per UTF-16 unit: "Foo" takes
                // (3 + 1) × 2 = 8 bytes.
                std::memcpy(text, named->Name.c_str(), (named->Name.size() + 1) * 2);
                name->Kind.lpwstrName = static_cast<LPWSTR>(text);
            } else {
                name->ulKind = MNID_ID;
                name->Kind.lID = static_cast<LONG>(named->Lid);
            }
            names[i] = name;
        }
        *lpcPropNames = count;
        *lpppPropNames = names;
        return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
    });
}

// Opens a folder or message of the store by entry identifier; a null
// identifier opens the root folder.
HRESULT OpenStoreEntry(const TPstContextPtr& context, TLastError& lastError, ULONG cbEntryID,
                       LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                       LPUNKNOWN* lppUnk) {
    if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    std::lock_guard lock(context->Lock);
    return Guarded(context->Path, lastError, [&]() -> HRESULT {
        pst::TNid nid = pst::kNidRootFolder;
        // An entry id of zero length stands for the root folder. Any other must be one of this
        // store's own.
        if (cbEntryID != 0 && !context->NidOf(lpEntryID, cbEntryID, nid))
            return lastError.Fail(MAPI_E_INVALID_ENTRYID,
                                  u"The entry identifier does not belong to this store.");
        // An id can outlive its object, so the node is checked before an object is made.
        if (!context->File().Nodes().FindNode(nid))
            return lastError.Fail(MAPI_E_INVALID_ENTRYID,
                                  u"The object of the entry identifier is no longer in the store.");
        // MAPI_BEST_ACCESS on a read-only store opens read-only. MAPI_MODIFY there is refused just
        // below.
        bool modify = (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) && context->Writable;
        if ((ulFlags & MAPI_MODIFY) && !context->Writable)
            return lastError.Fail(MAPI_E_NO_ACCESS, u"The store was opened read-only.");
        // The node id's type decides whether a folder or a message is made. Ids of any other type
        // are refused.
        switch (pst::NidType(nid)) {
            case pst::ntNormalFolder:
            case pst::ntSearchFolder: {
                // A null interface is allowed and takes the default for the kind of object.
                if (lpInterface && !IsOneOf(*lpInterface, {IID_IMAPIFolder, IID_IMAPIContainer,
                                                           IID_IMAPIProp, IID_IUnknown}))
                    return lastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                          u"A folder opens as IMAPIFolder.");
                IMAPIFolder* folder = nullptr;
                HRESULT hr = NewPstFolder(context, nid, modify, &folder);
                if (FAILED(hr)) return hr;
                if (lpulObjType) *lpulObjType = MAPI_FOLDER;
                *lppUnk = folder;
                return S_OK;
            }
            case pst::ntNormalMessage:
            case pst::ntAssocMessage: {
                if (lpInterface &&
                    !IsOneOf(*lpInterface, {IID_IMessage, IID_IMAPIProp, IID_IUnknown}))
                    return lastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                          u"A message opens as IMessage.");
                IMessage* message = nullptr;
                HRESULT hr = NewPstMessage(context, nid, modify, &message);
                if (FAILED(hr)) return hr;
                if (lpulObjType) *lpulObjType = MAPI_MESSAGE;
                *lppUnk = message;
                return S_OK;
            }
            default:
                return lastError.Fail(MAPI_E_INVALID_ENTRYID,
                                      u"The entry identifier names no folder or message.");
        }
    });
}

// ---------------------------------------------------------------------------
// The store

namespace {

// PR_STORE_SUPPORT_MASK bits: entry ids unique and permanent, read-only
// possible, attachments, create, modify, Unicode, notifications.
constexpr ULONG kStoreSupportMask =
    0x00000001 | 0x00000002 | 0x00000020 | 0x00000010 | 0x00000008 | 0x00040000 | 0x00000100;

// The IMsgStore of one open request. Its properties are computed from the file on every read, and
// its own properties cannot be written.
class TPstMsgStore final : public TPstFileProp<IMsgStore> {
public:
    explicit TPstMsgStore(TPstContextPtr context) : TPstFileProp(std::move(context)) {}

    // Commits every save made through any store of the file.
    HRESULT SaveChanges(ULONG) override {
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            // Commit works on the file's shared state, so saves made through any store of the same
            // file are written.
            FContext->Commit();
            return S_OK;
        });
    }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* lppUnk) override {
        if (lppUnk) *lppUnk = nullptr;
        return FLastError.Fail(MAPI_E_NO_SUPPORT,
                               u"The store has no properties to open as objects.");
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        return FLastError.Fail(MAPI_E_NO_ACCESS,
                               u"The store's own properties are kept by the provider.");
    }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray* problems) override {
        if (problems) *problems = nullptr;
        return FLastError.Fail(MAPI_E_NO_ACCESS,
                               u"The store's own properties are kept by the provider.");
    }

    // Connection numbers come from a counter on the context. The entry id is copied byte for byte
    // and later compared against parent ids in NotifyCreated. The sink gains a reference that
    // Unadvise gives back.
    HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                   LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) override {
        if (!lpAdviseSink || !lpulConnection || ulEventMask == 0) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard lock(FContext->Lock);
        TAdviseEntry entry;
        entry.Connection = FContext->NextConnection++;
        entry.EventMask = ulEventMask;
        if (cbEntryID && lpEntryID)
            entry.EntryID.assign(reinterpret_cast<const char*>(lpEntryID), cbEntryID);
        entry.Sink = lpAdviseSink;
        lpAdviseSink->AddRef();
        FContext->Sinks.push_back(entry);
        *lpulConnection = entry.Connection;
        return S_OK;
    }
    HRESULT Unadvise(ULONG ulConnection) override {
        std::lock_guard lock(FContext->Lock);
        auto& sinks = FContext->Sinks;
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (it->Connection == ulConnection) {
                // The sink is taken before erase, because erase destroys the entry that holds it.
                // The loop returns at once, so the invalidated iterator is never used again.
                IMAPIAdviseSink* sink = it->Sink;
                sinks.erase(it);
                sink->Release();
                return S_OK;
            }
        return FLastError.Fail(MAPI_E_NOT_FOUND, u"No notification with this connection number.");
    }
    // Ids are equal only when their lengths and bytes match, and two empty ids are equal. The
    // flags are not used.
    HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                            LPENTRYID lpEntryID2, ULONG, ULONG* lpulResult) override {
        if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
        *lpulResult = cbEntryID1 == cbEntryID2 &&
                      (cbEntryID1 == 0 || std::memcmp(lpEntryID1, lpEntryID2, cbEntryID1) == 0);
        return S_OK;
    }
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                      ULONG* lpulObjType, LPUNKNOWN* lppUnk) override {
        return OpenStoreEntry(FContext, FLastError, cbEntryID, lpEntryID, lpInterface, ulFlags,
                              lpulObjType, lppUnk);
    }
    HRESULT SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetReceiveFolder(LPTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID,
                             LPENTRYID* lppEntryID, LPTSTR* lppszExplicitClass) override {
        // The outputs are cleared first, so they are null on every failure.
        if (!lpcbEntryID || !lppEntryID) return MAPI_E_INVALID_PARAMETER;
        *lpcbEntryID = 0;
        *lppEntryID = nullptr;
        if (lppszExplicitClass) *lppszExplicitClass = nullptr;
        // ArgumentText reads the class as wide or 8-bit text according to MAPI_UNICODE in ulFlags.
        std::string messageClass = lpszMessageClass
                                       ? pst::Utf8FromUtf16(ArgumentText(lpszMessageClass, ulFlags))
                                       : std::string();
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            std::string explicitClass;
            auto nid = ReceiveFolder(messageClass, explicitClass);
            if (!nid) return FLastError.Fail(MAPI_E_NOT_FOUND, u"The store has no receive folder.");
            std::string id = FContext->EntryIdOf(*nid);
            void* block = nullptr;
            // The entry id is returned in its own MAPI buffer, separate from the class text.
            SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(id.size()), &block);
            if (FAILED(sc)) return sc;
            std::memcpy(block, id.data(), id.size());
            *lpcbEntryID = static_cast<ULONG>(id.size());
            *lppEntryID = static_cast<LPENTRYID>(block);
            if (lppszExplicitClass) {
                void* text = nullptr;
                if (ulFlags & MAPI_UNICODE) {
                    std::u16string wide = pst::Utf16FromUtf8(explicitClass);
                    // The class is returned in the caller's character width: "IPM" takes (3 + 1) ×
                    // 2 = 8 bytes wide, or 4 bytes as 8-bit text.
                    sc = MAPIAllocateBuffer(static_cast<ULONG>((wide.size() + 1) * 2), &text);
                    if (SUCCEEDED(sc)) std::memcpy(text, wide.c_str(), (wide.size() + 1) * 2);
                } else {
                    sc = MAPIAllocateBuffer(static_cast<ULONG>(explicitClass.size() + 1), &text);
                    if (SUCCEEDED(sc))
                        std::memcpy(text, explicitClass.c_str(), explicitClass.size() + 1);
                }
                if (SUCCEEDED(sc)) *lppszExplicitClass = static_cast<LPTSTR>(text);
            }
            return S_OK;
        });
    }
    HRESULT GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    // The store is about to be released: what was saved through any store
    // of the file is committed now, while a failure can still be told.
    HRESULT StoreLogoff(ULONG*) override { return SaveChanges(0); }
    HRESULT AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    HRESULT NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

protected:
    bool SupportsInterface(REFIID iid) const override {
        return IsOneOf(iid, {IID_IMsgStore, IID_IMAPIProp});
    }

private:
    // Built fresh from the file on each read. Entry ids come from the open request. Both record
    // keys are the file's record-key GUID bytes. The display name is the request's when it gave
    // one, else the file's.
    TPropBag Props() override {
        pst::TPstFile& file = FContext->File();
        TPropBag bag = FromPstProps(file.StoreProps(), pst::kDefaultCodePage);
        bag.Delete(pst::kPidPstPassword);  // the CRC of the password stays inside
        bag.Set(TPropValue::Binary(PR_ENTRYID, FContext->StoreEntryID));
        bag.Set(TPropValue::Binary(PR_STORE_ENTRYID, FContext->StoreEntryID));
        pst::TGuid key = file.RecordKey();
        std::string keyBytes(key.begin(), key.end());
        bag.Set(TPropValue::Binary(PR_RECORD_KEY, keyBytes));
        bag.Set(TPropValue::Binary(PR_STORE_RECORD_KEY, keyBytes));
        std::u16string name =
            FContext->DisplayName.empty() ? file.DisplayName() : FContext->DisplayName;
        bag.Set(TPropValue::Unicode(PR_DISPLAY_NAME_W, name));
        bag.Set(TPropValue::Long(PR_OBJECT_TYPE, MAPI_STORE));
        bag.Set(TPropValue::Binary(PR_MDB_PROVIDER, UidBytes(kStoreProviderUid)));
        bag.Set(TPropValue::Long(PR_STORE_SUPPORT_MASK, kStoreSupportMask));
        bag.Set(TPropValue::Long(PR_ACCESS_LEVEL, FContext->Writable ? 1 : 0));
        return bag;
    }

    // The folder that receives `messageClass`: the receive folder table's
    // entry of the longest class that is a prefix of it at a dot ("" matches
    // everything); without a table, the IPM subtree's "Inbox".
    std::optional<pst::TNid> ReceiveFolder(const std::string& messageClass,
                                           std::string& explicitClass) {
        pst::TPstFile& file = FContext->File();
        constexpr pst::TNid kNidReceiveFolderTable = 0x62B;
        constexpr uint16_t kPidReceiveFolderNid = 0x6605;
        std::optional<pst::TNid> best;
        size_t bestLength = 0;
        // Without this table node, the Inbox fallback below is used.
        if (auto node = file.Nodes().FindNode(kNidReceiveFolderTable)) {
            pst::TTableContext table(file.Nodes(), *node);
            for (size_t row = 0; row < table.RowCount(); ++row) {
                auto cls = table.Cell(row, pst::kPidMessageClass);
                auto folder = table.Cell(row, kPidReceiveFolderNid);
                if (!folder) continue;
                std::string text = cls ? cls->AsUtf8() : std::string();
                // The comparison ignores case, and the match must end at a dot or at the end of
                // the class. For "IPM.Note.X", rows "", "IPM" and "IPM.Note" all match and
                // "IPM.Note" wins. A row "IPM.No" does not match, because the next character is
                // 't'.
                bool matches =
                    text.empty() ||
                    (messageClass.size() >= text.size() &&
                     strncasecmp(messageClass.c_str(), text.c_str(), text.size()) == 0 &&
                     (messageClass.size() == text.size() || messageClass[text.size()] == '.'));
                // A row of equal length does not skip, so among equally long matches the last row
                // wins.
                if (!matches || (best && text.size() < bestLength)) continue;
                auto nid = static_cast<pst::TNid>(folder->AsInt32());
                // A row that points at a folder no longer in the store is passed over.
                if (!file.Nodes().FindNode(nid)) continue;
                best = nid;
                bestLength = text.size();
                explicitClass = text;
            }
        }
        if (best) return best;
        // The fallback takes the first existing subfolder of the IPM subtree named exactly
        // "Inbox", case included, and reports no explicit class.
        if (auto subtree = file.IpmSubtreeNid()) {
            pst::TFolder top = file.OpenFolder(*subtree);
            for (pst::TNid child : top.SubfolderNids()) {
                if (!file.Nodes().FindNode(child)) continue;
                if (file.OpenFolder(child).DisplayName() == u"Inbox") {
                    explicitClass.clear();
                    return child;
                }
            }
        }
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// The back end

// The password: the file keeps only a checksum of it and encrypts nothing
// with it, and the files here do not tell which checksum their passwords
// give, so a password is taken as given and never refused (see
// docs/formats/pst.md).
class TPstBackEnd final : public IStoreBackEnd {
public:
    // A missing file is created, as long as its folder exists. An existing file is read under a
    // shared lock through the file's shared state, and the store properties and root folder are
    // parsed so damage shows now. Nothing read here is kept once the call returns.
    HRESULT PrepareFile(const std::string& path, const std::string&,
                        const std::u16string& displayName, std::u16string& errorText) override {
        TLastError lastError;
        HRESULT hr = Guarded(path, lastError, [&]() -> HRESULT {
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) {
                std::filesystem::path folder = std::filesystem::path(path).parent_path();
                if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
                    errorText = u"The folder of the personal folders file \"" +
                                pst::Utf16FromUtf8(path) + u"\" does not exist.";
                    return MAPI_E_NOT_FOUND;
                }
                // The new file stays locked until it is whole.
                pst::TPstStore::Create(path, displayName.empty()
                                                 ? std::u16string(PST_DEFAULT_DISPLAY_NAME_W)
                                                 : displayName);
                return S_OK;
            }
            // Read under the file's lock, as a store would read it: a file
            // another program is writing is in use, not damaged.
            auto state = FileState(path);
            std::lock_guard lock(state->Lock);
            state->HoldFile(path, false);
            auto file = pst::TPstFile::Open(path);
            file->StoreProps();
            file->RootFolder();
            return S_OK;
        });
        // An errorText set in the callback takes precedence; otherwise the error recorded by
        // Guarded is reported.
        if (FAILED(hr) && errorText.empty()) errorText = lastError.Text();
        return hr;
    }

    // Each request gets its own context, but contexts of the same file share one state through
    // FileState. The store is writable when MDB_WRITE or MAPI_BEST_ACCESS is asked for.
    HRESULT OpenStore(const TStoreOpenRequest& request, IMsgStore** store,
                      std::u16string& errorText) override {
        if (!store) return MAPI_E_INVALID_PARAMETER;
        *store = nullptr;
        TLastError lastError;
        HRESULT hr = Guarded(request.Path, lastError, [&]() -> HRESULT {
            auto context = std::make_shared<TPstContext>(FileState(request.Path));
            std::lock_guard lock(context->Lock);
            context->Path = request.Path;
            context->StoreEntryID = request.EntryID;
            context->DisplayName = request.DisplayName;
            context->Writable = (request.Flags & (MDB_WRITE | MAPI_BEST_ACCESS)) != 0;
            // Locked before anything is read, so that what the store reads
            // stays true while it is open.
            context->State->HoldFile(request.Path, context->Writable);
            // A reader already on the context is kept; only a missing one is opened here.
            if (!context->Reader) {
                auto reader = pst::TPstFile::Open(request.Path);
                // Reading the store and the root folder now reports a damaged
                // file at once, not at the first folder the program opens.
                reader->StoreProps();
                reader->RootFolder();
                context->SetReader(std::move(reader));
            }
            return NewPstStore(context, store);
        });
        if (FAILED(hr) && errorText.empty()) errorText = lastError.Text();
        return hr;
    }
};

// Defined before gRegisterBackEnd in the same file, so it is constructed before its address is
// registered.
TPstBackEnd gPstBackEnd;

// The provider serves personal folders files as soon as it is loaded.
struct TRegisterBackEnd {
    // Registration happens during static initialization, so the back end is in place before any
    // call into the provider.
    TRegisterBackEnd() { SetStoreBackEnd(&gPstBackEnd); }
} gRegisterBackEnd;

}  // namespace

// The new store holds the context and so keeps the file's shared state alive.
HRESULT NewPstStore(TPstContextPtr context, IMsgStore** result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = new TPstMsgStore(std::move(context));
    return S_OK;
}

}  // namespace orva::mapi
