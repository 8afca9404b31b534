// Node database: the lowest layer of a .pst. It finds nodes by NID in the
// node B-tree, blocks by BID in the block B-tree, reads and decodes blocks,
// follows data trees (XBLOCK/XXBLOCK) and subnode trees (SLBLOCK/SIBLOCK).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "pst/Bytes.h"
#include "pst/Header.h"
#include "pst/Source.h"

namespace pst {

using TNid = std::uint32_t;
using TBid = std::uint64_t;

enum TNidType : std::uint8_t {
    ntHid = 0x00,
    ntInternal = 0x01,
    ntNormalFolder = 0x02,
    ntSearchFolder = 0x03,
    ntNormalMessage = 0x04,
    ntAttachment = 0x05,
    ntSearchUpdateQueue = 0x06,
    ntSearchCriteriaObject = 0x07,
    ntAssocMessage = 0x08,
    ntContentsTableIndex = 0x0A,
    ntReceiveFolderTable = 0x0B,
    ntOutgoingQueueTable = 0x0C,
    ntHierarchyTable = 0x0D,
    ntContentsTable = 0x0E,
    ntAssocContentsTable = 0x0F,
    ntSearchContentsTable = 0x10,
    ntAttachmentTable = 0x11,
    ntRecipientTable = 0x12,
    ntSearchTableIndex = 0x13,
    ntLtp = 0x1F,
};

inline TNidType NidType(TNid nid) {
    return static_cast<TNidType>(nid & 0x1F);
}
inline TNid MakeNid(TNidType type, std::uint32_t index) {
    return (index << 5) | type;
}
// The NID with the same index as nid and another type (a folder's tables).
inline TNid SiblingNid(TNid nid, TNidType type) {
    return (nid & ~0x1Fu) | type;
}

inline constexpr TNid kNidMessageStore = 0x21;
inline constexpr TNid kNidNameToIdMap = 0x61;
inline constexpr TNid kNidRootFolder = 0x122;
inline constexpr TNid kNidAttachmentTable = 0x671;
inline constexpr TNid kNidRecipientTable = 0x692;

// Bit 1 of a BID marks an internal block (data or subnode tree, never encoded).
inline bool IsInternalBid(TBid bid) {
    return (bid & 2) != 0;
}

// A node as the node B-tree (or a subnode tree) lists it.
struct TNodeEntry {
    TNid Nid = 0;
    TBid BidData = 0;
    TBid BidSub = 0;     // 0 = no subnodes
    TNid NidParent = 0;  // 0 for subnodes
    // A changed node gets new blocks, and a BID is never given twice, so
    // an equal entry names the same contents.
    bool operator==(const TNodeEntry&) const = default;
};

// A block as the block B-tree lists it.
struct TBlockEntry {
    TBref Ref;
    std::uint16_t Size = 0;      // cb: data bytes without padding and trailer
    std::uint16_t RefCount = 0;  // cRef
};

// The subnodes of one node, by NID.
using TSubnodeMap = std::map<TNid, TNodeEntry>;

// What the layers above the node database read: nodes and their data.
// TNdb reads a file as last saved; TNdbWriter answers with the changes it
// holds that are not committed yet.
class INodeReader {
public:
    virtual ~INodeReader() = default;
    virtual std::optional<TNodeEntry> FindNode(TNid nid) = 0;
    // The data blocks of a node in order (one element per leaf block); an
    // empty vector for BID 0.
    virtual std::vector<TBytes> ReadDataBlocks(TBid bid) = 0;
    // A block's bytes as read before, by BID; null when not known. A BID is
    // never given to other bytes, so they may stand for the block.
    using TKnownBlocks = std::function<const TBytes*(TBid)>;
    // As ReadDataBlocks(bid), but leaves that `known` has are taken from
    // there instead of the file; leafBids receives the BID of every leaf in
    // order.
    virtual std::vector<TBytes> ReadDataBlocks(TBid bid, const TKnownBlocks& known,
                                               std::vector<TBid>& leafBids) = 0;
    // The node's data as one byte string.
    virtual TBytes ReadData(TBid bid) = 0;
    // The subnode tree rooted at bid (0 = none).
    virtual TSubnodeMap ReadSubnodes(TBid bid) = 0;
    // Bytes in the file: an upper bound for any size read from it.
    virtual std::uint64_t FileSize() const = 0;
    // Largest number of data bytes in one block (8176 Unicode, 8180 ANSI).
    virtual std::size_t MaxBlockData() const = 0;

    TNodeEntry GetNode(TNid nid);  // throws when missing
};

class TNdb : public INodeReader {
public:
    // Reads and checks the header; B-tree pages are read when first needed.
    explicit TNdb(std::unique_ptr<TSource> source);
    TNdb(const TNdb&) = delete;
    TNdb& operator=(const TNdb&) = delete;

    const THeader& Header() const { return FHeader; }
    bool IsUnicode() const { return FHeader.IsUnicode(); }
    std::uint64_t FileSize() const override { return FSource->Size(); }
    std::size_t MaxBlockData() const override { return IsUnicode() ? 8176 : 8180; }

    std::optional<TNodeEntry> FindNode(TNid nid) override;
    std::optional<TBlockEntry> FindBlock(TBid bid);

    // One block's data, checked against its trailer and decoded when it is
    // an external block.
    TBytes ReadBlock(TBid bid);
    std::vector<TBytes> ReadDataBlocks(TBid bid) override;
    std::vector<TBytes> ReadDataBlocks(TBid bid, const TKnownBlocks& known,
                                       std::vector<TBid>& leafBids) override;
    TBytes ReadData(TBid bid) override;
    TSubnodeMap ReadSubnodes(TBid bid) override;

    // Every node of the node B-tree, in NID order.
    std::vector<TNodeEntry> AllNodes();
    // Every block of the block B-tree, in BID order.
    std::vector<TBlockEntry> AllBlocks();

private:
    struct TPage {
        TBytes Data;  // the entries area
        std::uint8_t Count = 0, EntrySize = 0, Level = 0;
    };
    const TPage& ReadBTreePage(const TBref& ref, std::uint8_t pageType);
    // Walks a B-tree to the leaf entry whose key equals key; nullopt if none.
    std::optional<TBytes> SearchBTree(const TBref& root, std::uint8_t pageType, std::uint64_t key);
    void CollectLeaves(const TBref& ref, std::uint8_t pageType, int expectedLevel,
                       std::vector<TBytes>& out, std::set<std::uint64_t>& seen);
    TNodeEntry ParseNodeEntry(TByteSpan entry) const;
    TBlockEntry ParseBlockEntry(TByteSpan entry) const;
    void ReadXBlock(TBid bid, int level, std::uint64_t& remaining, std::vector<TBytes>& out,
                    const TKnownBlocks& known, std::vector<TBid>& leafBids);
    void ReadSubnodeBlock(TBid bid, int expectedLevel, TSubnodeMap& out);

    std::unique_ptr<TSource> FSource;
    THeader FHeader;
    std::unordered_map<std::uint64_t, TPage> FPages;  // by file offset
};

}  // namespace pst
