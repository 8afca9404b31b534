// An open personal folders file: the message store, its folders and
// messages. Opening reads only the header; everything else on demand.
// Not thread-safe: one thread uses a TPstFile (and the folders, messages
// and tables it hands out, which must not outlive it) at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pst/EntryId.h"
#include "pst/Folder.h"
#include "pst/Message.h"
#include "pst/NameMap.h"
#include "pst/Ndb.h"

namespace pst {

class TPstFile {
public:
    explicit TPstFile(std::unique_ptr<TSource> source);
    static std::unique_ptr<TPstFile> Open(const std::string& path);
    TPstFile(const TPstFile&) = delete;
    TPstFile& operator=(const TPstFile&) = delete;

    TNdb& Ndb() { return FNdb; }
    const THeader& Header() const { return FNdb.Header(); }

    // The message store's properties (record key, display name, entry ids...).
    const TPropMap& StoreProps();
    TGuid RecordKey();
    std::u16string DisplayName();
    // The CRC of the store password; 0 = none. The reader does not need it.
    std::uint32_t PasswordCrc();
    // Folders the store names by entry id; nullopt when absent.
    std::optional<TNid> IpmSubtreeNid();
    std::optional<TNid> WastebasketNid();
    std::optional<TNid> FinderNid();

    const TNameMap& NameMap();

    TFolder OpenFolder(TNid nid);
    TFolder RootFolder() { return OpenFolder(kNidRootFolder); }
    TMessage OpenMessage(TNid nid);

    TEntryId EntryIdOf(TNid nid);
    // The NID an entry id names if it belongs to this store.
    std::optional<TNid> NidOfEntryId(TByteSpan entryId);

private:
    std::optional<TNid> FolderFromEntryIdProp(std::uint16_t propId);

    TNdb FNdb;
    std::optional<TPropMap> FStoreProps;
    std::optional<TNameMap> FNameMap;
};

}  // namespace pst
