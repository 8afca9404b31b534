// The message store of an open file.
#include "pst/PstFile.h"

#include "pst/PropContext.h"
#include "pst/PropIds.h"

namespace pst {

// FOwnNdb is declared before FNodes, so it is built before FNodes binds to it.
TPstFile::TPstFile(std::unique_ptr<TSource> source)
    : FOwnNdb(std::make_unique<TNdb>(std::move(source))), FNodes(*FOwnNdb) {}

// No own node database: Ndb() and Header() throw for this object.
TPstFile::TPstFile(INodeReader& nodes) : FNodes(nodes) {}

TNdb& TPstFile::Ndb() {
    if (!FOwnNdb) Fail("this view of the store has no file header");
    return *FOwnNdb;
}

std::unique_ptr<TPstFile> TPstFile::Open(const std::string& path) {
    return std::make_unique<TPstFile>(std::make_unique<TFileSource>(path));
}

const TPropMap& TPstFile::StoreProps() {
    // Read once and cached along with the node entry it came from; Refresh compares that entry to
    // decide whether to read again.
    if (!FStoreProps) {
        const TNodeEntry node = FNodes.GetNode(kNidMessageStore);
        FStoreProps = ReadPropContext(FNodes, node, FNodes.ReadSubnodes(node.BidSub));
        FStoreNode = node;
    }
    return *FStoreProps;
}

TGuid TPstFile::RecordKey() {
    const TPropMap& props = StoreProps();
    auto it = props.find(kPidRecordKey);
    // The key fills a TGuid, so it must be exactly 16 bytes.
    if (it == props.end() || it->second.Data.size() != 16)
        Fail("message store: record key is missing or not 16 bytes");
    TGuid key;
    std::copy(it->second.Data.begin(), it->second.Data.end(), key.begin());
    return key;
}

std::u16string TPstFile::DisplayName() {
    const TPropMap& props = StoreProps();
    auto it = props.find(kPidDisplayName);
    // A missing name gives empty text, whereas a missing record key fails.
    if (it == props.end()) return {};
    return it->second.AsText(CodePage());
}

std::uint32_t TPstFile::CodePage() {
    return CodePageOf(StoreProps(), kDefaultCodePage);
}

std::uint32_t TPstFile::PasswordCrc() {
    const TPropMap& props = StoreProps();
    auto it = props.find(kPidPstPassword);
    // The stored value passes through AsInt32 and is cast back to unsigned; when absent, the
    // result is 0.
    return it == props.end() ? 0 : static_cast<std::uint32_t>(it->second.AsInt32());
}

std::optional<TNid> TPstFile::FolderFromEntryIdProp(std::uint16_t propId) {
    const TPropMap& props = StoreProps();
    auto it = props.find(propId);
    if (it == props.end()) return std::nullopt;
    return NidOfEntryId(it->second.Data);
}

std::optional<TNid> TPstFile::IpmSubtreeNid() {
    return FolderFromEntryIdProp(kPidIpmSubTreeEntryId);
}
std::optional<TNid> TPstFile::WastebasketNid() {
    return FolderFromEntryIdProp(kPidIpmWastebasketEntryId);
}
std::optional<TNid> TPstFile::FinderNid() {
    return FolderFromEntryIdProp(kPidFinderEntryId);
}

const TNameMap& TPstFile::NameMap() {
    if (!FNameMap) {
        auto node = FNodes.FindNode(kNidNameToIdMap);
        // A file without the map node gets an empty map and no stored node, so Refresh drops the
        // map once such a node appears.
        FNameMap = node
                       ? TNameMap(ReadPropContext(FNodes, *node, FNodes.ReadSubnodes(node->BidSub)))
                       : TNameMap();
        FNameMapNode = node;
    }
    return *FNameMap;
}

void TPstFile::Refresh() {
    // Any difference in the node entry resets the cache, so the next StoreProps or NameMap reads
    // it again.
    if (FStoreProps && FNodes.FindNode(kNidMessageStore) != FStoreNode) FStoreProps.reset();
    if (FNameMap && FNodes.FindNode(kNidNameToIdMap) != FNameMapNode) FNameMap.reset();
}

TFolder TPstFile::OpenFolder(TNid nid) {
    return TFolder(FNodes, nid);
}

TMessage TPstFile::OpenMessage(TNid nid) {
    const TNidType type = NidType(nid);
    // The NID's type is checked before the node is looked up.
    if (type != ntNormalMessage && type != ntAssocMessage)
        Fail("node " + HexNum(nid) + " is not a message");
    return TMessage(FNodes, FNodes.GetNode(nid));
}

TEntryId TPstFile::EntryIdOf(TNid nid) {
    TEntryId id;
    id.StoreKey = RecordKey();
    id.Nid = nid;
    return id;
}

std::optional<TNid> TPstFile::NidOfEntryId(TByteSpan entryId) {
    auto id = TEntryId::Parse(entryId);
    // An unparsable entry id, or one with another store's record key, gives nullopt; RecordKey is
    // read on each call and throws when the key is missing.
    if (!id || id->StoreKey != RecordKey()) return std::nullopt;
    return id->Nid;
}

}  // namespace pst
