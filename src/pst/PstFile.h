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
    // The store as another node reader sees it, such as a writer with
    // changes not committed yet; nodes must outlive this object.
    explicit TPstFile(INodeReader& nodes);
    TPstFile(const TPstFile&) = delete;
    TPstFile& operator=(const TPstFile&) = delete;

    INodeReader& Nodes() { return FNodes; }
    // The file's own node database and header: only for a TPstFile read
    // from a source (throws otherwise).
    TNdb& Ndb();
    const THeader& Header() { return Ndb().Header(); }

    // The message store's properties (record key, display name, entry ids...).
    const TPropMap& StoreProps();
    TGuid RecordKey();
    std::u16string DisplayName();
    // The code page of 8-bit text that names none of its own (CodePage.h).
    std::uint32_t CodePage();
    // The CRC of the store password; 0 = none. The reader does not need it.
    std::uint32_t PasswordCrc();
    // Folders the store names by entry id; nullopt when absent.
    std::optional<TNid> IpmSubtreeNid();
    std::optional<TNid> WastebasketNid();
    std::optional<TNid> FinderNid();

    const TNameMap& NameMap();
    // After a change of the nodes (through a writer): forgets what it read
    // of the store's properties and named property map if their nodes
    // changed. Folders, messages and tables are read anew at every open.
    void Refresh();

    TFolder OpenFolder(TNid nid);
    TFolder RootFolder() { return OpenFolder(kNidRootFolder); }
    TMessage OpenMessage(TNid nid);

    TEntryId EntryIdOf(TNid nid);
    // The NID an entry id names if it belongs to this store.
    std::optional<TNid> NidOfEntryId(TByteSpan entryId);

private:
    std::optional<TNid> FolderFromEntryIdProp(std::uint16_t propId);

    std::unique_ptr<TNdb> FOwnNdb;
    INodeReader& FNodes;
    std::optional<TPropMap> FStoreProps;
    std::optional<TNameMap> FNameMap;
    // The nodes they were read from; no node when the file has no name map.
    std::optional<TNodeEntry> FStoreNode, FNameMapNode;
};

}  // namespace pst
