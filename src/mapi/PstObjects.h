// The personal folders store behind the provider: the IMsgStore, folders,
// messages, attachments and streams over one .pst file, read with the
// file reader of src/pst and changed through its writer.
//
// Every object of one opened store shares a TPstContext. The reader is not
// thread-safe, so each call takes the context's lock for its whole length.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MapiObject.h"
#include "PropValue.h"
#include "pst/PstError.h"
#include "pst/PstFile.h"
#include "pst/TableContext.h"

namespace pst {
class TFileLock;
class TPstStore;
}  // namespace pst

namespace orva::mapi {

// Strings and binaries longer than this many bytes are not returned by
// GetProps of a folder, message or attachment: they come back as PT_ERROR
// MAPI_E_NOT_ENOUGH_MEMORY and are read with OpenProperty as a stream.
inline constexpr size_t kMaxInlineBytes = 8192;

// A table context of the file as the provider's tables last read it, good
// while its node stays as it is (see TNodeEntry).
struct TCachedTable {
    pst::TNodeEntry Node;
    std::unique_ptr<pst::TTableContext> Table;
    // The row of the row id `id`; nullopt when the table has none. `hint`
    // is where the caller last saw it.
    std::optional<size_t> RowOf(std::uint32_t id, size_t hint);
    // Takes the row lookup of `previous` (this table as it was before a
    // change) as a first guess: a change moves few rows, and each answer
    // from it is checked against the row before it is given.
    void TakeLookup(TCachedTable& previous);

private:
    // (row id, row) by row id, made when a row is first not where it was.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FById;
    bool FByIdInherited = false;  // FById is the previous table's: made again on a miss
};

struct TAdviseEntry {
    ULONG Connection = 0;
    ULONG EventMask = 0;
    std::string EntryID;  // empty: the whole store
    IMAPIAdviseSink* Sink = nullptr;
};

// What every store open on one file shares: one reader, one writer and the
// notifications. Two writers on one file would each keep their own idea of
// its B-trees and overwrite each other's changes.
//
// Saved changes are committed to the file in groups: every save is visible
// at once to every object of the file (the reader reads through the
// writer), but the file's commit, with its checksums and flushes to disk,
// comes after kCommitAfterChanges saves, kCommitAfter time, the store's
// SaveChanges, or when the last object of the file is released. A crash in
// between leaves the file as it was at the last commit; a program that needs
// its saves on disk before it goes on (before it records them elsewhere)
// calls the store's SaveChanges.
//
// While the state lives it holds a lock on the file (pst::TFileLock):
// exclusive once any store of it was opened for writing, shared while all
// only read, so that no other program writes the file meanwhile and no
// reader sees a change half made. It goes with the state, after the last
// commit.
struct TPstFileState {
    ~TPstFileState();

    // Locks the file for a store that is being opened, before anything of
    // it is read: shared to read, exclusive to write (a shared lock turns
    // exclusive). Throws pst::EPstError (pfInUse when another program holds
    // it). Call with Lock held.
    void HoldFile(const std::string& path, bool write);

    std::unique_ptr<pst::TFileLock> FileLock;  // declared first: released last
    std::string Path;                          // as the first store named it
    std::recursive_mutex Lock;
    std::unique_ptr<pst::TPstFile> Reader;
    std::unique_ptr<pst::TPstStore> Writer;
    // Contents tables read through Reader, the latest last; a few at most.
    std::vector<std::shared_ptr<TCachedTable>> Tables;
    std::vector<TAdviseEntry> Sinks;
    ULONG NextConnection = 1;
    size_t Uncommitted = 0;  // saves since the last commit
    std::chrono::steady_clock::time_point FirstUncommitted;
};

inline constexpr size_t kCommitAfterChanges = 2000;
inline constexpr std::chrono::milliseconds kCommitAfter{2000};

// The state of `path` while any store has it open; a new one otherwise.
std::shared_ptr<TPstFileState> FileState(const std::string& path);

// One opened store: its identity and access, over the file's shared state.
struct TPstContext {
    explicit TPstContext(std::shared_ptr<TPstFileState> state)
        : State(std::move(state)),
          Lock(State->Lock),
          Reader(State->Reader),
          Writer(State->Writer),
          Sinks(State->Sinks),
          NextConnection(State->NextConnection) {}

    std::shared_ptr<TPstFileState> State;
    std::recursive_mutex& Lock;
    std::unique_ptr<pst::TPstFile>& Reader;
    std::unique_ptr<pst::TPstStore>& Writer;  // opened on the first change
    std::vector<TAdviseEntry>& Sinks;
    ULONG& NextConnection;

    std::string Path;
    std::string StoreEntryID;  // the provider's identifier of the store
    std::u16string DisplayName;
    bool Writable = false;

    // The writer, opened on first use. Throws pst::EPstError.
    pst::TPstStore& WriterStore();
    // Makes a change through the writer; the reader sees it at once, the
    // file gets it with the next commit. When the change fails after it
    // began to change the store, every change since the last commit is
    // forgotten (the writer cannot undo one alone) and the error says so;
    // refused input changes nothing.
    void Change(const std::function<void(pst::TPstStore&)>& change);
    // Commits the changes not committed yet to the file. Throws
    // pst::EPstError, having forgotten them, when that fails.
    void Commit();
    // Forgets the changes not committed yet.
    void DiscardUncommitted();
    // After a failed change or commit: forgets the changes not committed
    // yet and throws `error` again, saying how many saves were lost.
    [[noreturn]] void ForgetAndFail(const pst::EPstError& error);
    // The reader; throws pst::EPstError when the file could not be read
    // again after a failed change.
    pst::TPstFile& File();
    // Makes `reader` the reader (null: none until the file is read again).
    void SetReader(std::unique_ptr<pst::TPstFile> reader);
    // The table context of node tableNid as the file has it now, read again
    // only when it changed; null when there is no such node. Throws
    // pst::EPstError.
    std::shared_ptr<TCachedTable> Table(pst::TNid tableNid);
    std::string EntryIdOf(pst::TNid nid);
    // The NID an entry identifier of this store names; false otherwise.
    bool NidOf(const void* bytes, size_t size, pst::TNid& nid);
    // Tells the sinks that asked for fnevObjectCreated about a new object.
    void NotifyCreated(pst::TNid nid, pst::TNid parent, ULONG objectType);
};
using TPstContextPtr = std::shared_ptr<TPstContext>;

// ---------------------------------------------------------------------------
// Values

// The file's value as the provider's; false for types MAPI programs do not
// get (objects, restrictions, currency...). 8-bit strings are read in
// codePage (see pst/CodePage.h) and kept as UTF-8.
bool FromPstValue(std::uint16_t id, const pst::TPropValue& value, std::uint32_t codePage,
                  TPropValue& result);
// An object's properties; codePage is that of the object holding it (the
// store's, or the message's for recipients and attachments), for 8-bit
// strings when the object names no code page of its own.
TPropBag FromPstProps(const pst::TPropMap& props, std::uint32_t codePage);
// The provider's value as the file's; false for types the file cannot hold.
bool ToPstValue(const TPropValue& value, pst::TPropValue& result);

// The stored bytes of a string or binary value (UTF-16LE for PT_UNICODE).
std::string StreamBytes(const TPropValue& value);
bool IsLarge(const TPropValue& value);
// A table row: the bag without its large values, which MAPI tables leave
// out (they are read from the object with OpenProperty).
TPropBag WithoutLargeValues(TPropBag bag);
// Properties the provider works out from the file (ids, keys, counts, access,
// table positions) and never stores when a folder, message or attachment is
// saved.
bool IsComputedProp(ULONG propId);

// GetProps over a bag whose large values are withheld.
HRESULT GetPropsOf(const TPropBag& bag, LPSPropTagArray tags, ULONG flags, ULONG* count,
                   LPSPropValue* values);
HRESULT GetPropListOf(const TPropBag& bag, ULONG flags, LPSPropTagArray* result);

// What the user reads of a failure of the file `path`: the file named and
// what is wrong in words ("... is damaged: <what the reader found>.").
std::u16string PstErrorText(const std::string& path, const pst::EPstError& error);
// The MAPI error of such a failure (MAPI_E_CORRUPT_DATA for a damaged file,
// MAPI_E_BUSY for one in use, MAPI_E_NOT_FOUND, MAPI_E_NO_ACCESS...).
HRESULT PstErrorCode(const pst::EPstError& error);

// Runs `body`, turning exceptions into MAPI errors recorded in `lastError`
// (see PstErrorText; `path` is the store's file).
template <class Body>
HRESULT Guarded(const std::string& path, TLastError& lastError, Body&& body);

HRESULT FailFromException(const std::string& path, TLastError& lastError);

template <class Body>
HRESULT Guarded(const std::string& path, TLastError& lastError, Body&& body) {
    try {
        return body();
    } catch (...) {
        return FailFromException(path, lastError);
    }
}

// ---------------------------------------------------------------------------
// Objects

// Shared by the store, its folders and its messages.
HRESULT IdsFromNames(TPstContext& context, TLastError& lastError, ULONG cPropNames,
                     LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags);
HRESULT NamesFromIds(TPstContext& context, TLastError& lastError, LPSPropTagArray* lppPropTags,
                     LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
                     LPMAPINAMEID** lpppPropNames);
// What the store, its folders and its messages answer alike: no copying
// between objects, named properties through the store.
template <class Interface>
class TPstProp : public TMapiErrorObject<Interface> {
public:
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                            ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) override {
        return NamesFromIds(*FContext, this->FLastError, lppPropTags, lpPropSetGuid, ulFlags,
                            lpcPropNames, lpppPropNames);
    }
    HRESULT GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                            LPSPropTagArray* lppPropTags) override {
        return IdsFromNames(*FContext, this->FLastError, cPropNames, lppPropNames, ulFlags,
                            lppPropTags);
    }

protected:
    explicit TPstProp(TPstContextPtr context) : FContext(std::move(context)) {}

    TPstContextPtr FContext;
};

// The store and its folders: GetProps and GetPropList read the object's
// properties from the file at every call, under the file's lock.
template <class Interface>
class TPstFileProp : public TPstProp<Interface> {
public:
    HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                     LPSPropValue* lppPropArray) override {
        std::lock_guard lock(this->FContext->Lock);
        return Guarded(this->FContext->Path, this->FLastError, [&] {
            return GetPropsOf(Props(), lpPropTagArray, ulFlags, lpcValues, lppPropArray);
        });
    }
    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
        std::lock_guard lock(this->FContext->Lock);
        return Guarded(this->FContext->Path, this->FLastError,
                       [&] { return GetPropListOf(Props(), ulFlags, lppPropTagArray); });
    }

protected:
    using TPstProp<Interface>::TPstProp;

    // The object's properties as the file has them now, with those the
    // provider works out. Called with the file's lock held; throws
    // pst::EPstError.
    virtual TPropBag Props() = 0;
};

HRESULT OpenStoreEntry(const TPstContextPtr& context, TLastError& lastError, ULONG cbEntryID,
                       LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                       LPUNKNOWN* lppUnk);
// The properties every folder or message reports besides its own.
void AddObjectIdentity(TPstContext& context, pst::TNid nid, ULONG objectType, TPropBag& bag);
// A bag's values as the file's, for the writer; types it cannot hold are left out.
pst::TPropMap ToPstProps(const std::vector<TPropValue>& values);

HRESULT NewPstStore(TPstContextPtr context, IMsgStore** result);
HRESULT NewPstFolder(TPstContextPtr context, pst::TNid nid, bool modify, IMAPIFolder** result);
HRESULT NewPstMessage(TPstContextPtr context, pst::TNid nid, bool modify, IMessage** result);
// A message not yet saved, in `folder`.
HRESULT NewPstDraftMessage(TPstContextPtr context, pst::TNid folder, bool associated,
                           IMessage** result);
// A stream over a copy of `bytes`. `onCommit` (may be empty) receives the
// content when a writable stream is committed or released after a write.
class TStreamSink {
public:
    virtual ~TStreamSink() = default;
    virtual void StreamWritten(const std::string& bytes) = 0;
};
HRESULT NewMemStream(std::string bytes, bool writable, std::shared_ptr<TStreamSink> sink,
                     IStream** result);

// A table snapshot of the rows of a .pst table.
HRESULT NewRowsTable(std::vector<TPropBag> rows, LPMAPITABLE* result);
// The contents table (associated: the associated contents) of `folder`; its
// rows are those of the folder now. Throws pst::EPstError.
HRESULT NewPstContentsTable(const TPstContextPtr& context, pst::TNid folder, bool associated,
                            LPMAPITABLE* result);

}  // namespace orva::mapi
