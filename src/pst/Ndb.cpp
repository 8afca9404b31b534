// Node database reader. Layouts: docs/formats/pst.md, "Pages" and "Blocks".
#include "pst/Ndb.h"

#include <set>

#include "pst/Crc.h"

namespace pst {

namespace {

// Pages are 512 bytes long. The two types below are the ptype values that the page trailer must
// carry.
constexpr std::size_t kPageSize = 512;
constexpr std::uint8_t kPageBlockBTree = 0x80;
constexpr std::uint8_t kPageNodeBTree = 0x81;
// This limit covers the data, the padding and the trailer together.
constexpr std::size_t kMaxBlockSize = 8192;
constexpr std::uint8_t kBlockTypeData = 0x01;     // XBLOCK / XXBLOCK
constexpr std::uint8_t kBlockTypeSubnode = 0x02;  // SLBLOCK / SIBLOCK

const char* TreeName(std::uint8_t pageType) {
    // Every page type other than the node B-tree is labelled as the block B-tree in messages.
    return pageType == kPageNodeBTree ? "node B-tree" : "block B-tree";
}

std::size_t Align64(std::size_t n) {
    // Rounds up to a multiple of 64: 100 becomes 128, 64 stays 64 and 0 stays 0.
    return (n + 63) & ~std::size_t{63};
}

}  // namespace

TNdb::TNdb(std::unique_ptr<TSource> source) : FSource(std::move(source)) {
    // A file shorter than kHeaderReadSize gives ParseHeader only the bytes that exist. The file
    // size is then checked against the header's FileEof.
    TBytes head(std::min<std::uint64_t>(kHeaderReadSize, FSource->Size()));
    FSource->Read(0, head);
    FHeader = ParseHeader(head);
    if (FHeader.FileEof > FSource->Size())
        Fail("the file is truncated: the header gives " + std::to_string(FHeader.FileEof) +
             " bytes, the file has " + std::to_string(FSource->Size()));
}

// Page: data (496 U / 500 A), then the trailer. B-tree page data: entries,
// then cEnt, cEntMax, cbEnt, cLevel.
const TNdb::TPage& TNdb::ReadBTreePage(const TBref& ref, std::uint8_t pageType) {
    // Pages are cached by file offset. Later requests for an offset return the cached copy without
    // reading or checking it again.
    if (auto it = FPages.find(ref.Ib); it != FPages.end()) return it->second;
    const bool u = IsUnicode();
    const char* tree = TreeName(pageType);
    TBytes raw(kPageSize);
    // Ib is compared against the size before the subtraction so the bounds check cannot wrap
    // around.
    if (ref.Ib > FSource->Size() || kPageSize > FSource->Size() - ref.Ib)
        Fail(std::string(tree) + ": page " + HexNum(ref.Bid) + " at offset " +
             std::to_string(ref.Ib) + " lies past the end of the file");
    FSource->Read(ref.Ib, raw);
    // The data area is 496 bytes in Unicode files and 500 in ANSI ones. The trailer starts right
    // after it with ptype and its repeat.
    const std::size_t dataSize = u ? 496 : 500;
    TByteSpan page(raw);
    const std::uint8_t ptype = page[dataSize];
    const std::uint8_t ptypeRepeat = page[dataSize + 1];
    std::uint32_t crc;
    std::uint64_t bid;
    // The two formats order the trailer differently. Unicode puts the CRC at +4 and an 8-byte bid
    // at +8, while ANSI puts a 4-byte bid at +4 and the CRC at +8.
    if (u) {
        crc = GetU32(page, dataSize + 4, "page trailer");
        bid = GetU64(page, dataSize + 8, "page trailer");
    } else {
        bid = GetU32(page, dataSize + 4, "page trailer");
        crc = GetU32(page, dataSize + 8, "page trailer");
    }
    if (ptype != pageType || ptypeRepeat != pageType)
        Fail(std::string(tree) + ": page at offset " + std::to_string(ref.Ib) + " has type " +
             HexNum(ptype) + ", expected " + HexNum(pageType));
    if (bid != ref.Bid)
        Fail(std::string(tree) + ": page at offset " + std::to_string(ref.Ib) + " carries id " +
             HexNum(bid) + ", expected " + HexNum(ref.Bid));
    // The CRC covers only the data area, not the trailer.
    if (!CrcMatches(page.first(dataSize), crc))
        Fail(std::string(tree) + ": page " + HexNum(ref.Bid) + " checksum is wrong");

    // The entry area is 488 or 496 bytes. cEnt sits right after it, cbEnt at +2 and cLevel at +3,
    // and cEntMax at +1 is not used.
    const std::size_t entriesSize = u ? 488 : 496;
    TPage p;
    p.Count = page[entriesSize];
    p.EntrySize = page[entriesSize + 2];
    p.Level = page[entriesSize + 3];
    // A zero entry size is rejected, and the entries must fit the entry area. For example, 20
    // Unicode entries of 24 bytes take 480 bytes, which fits within 488.
    if (p.EntrySize == 0 || static_cast<std::size_t>(p.Count) * p.EntrySize > entriesSize)
        Fail(std::string(tree) + ": page " + HexNum(ref.Bid) +
             " entry count or size exceeds the page");
    // Only the bytes of the used entries are kept.
    p.Data.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(p.Count) * p.EntrySize);
    return FPages.emplace(ref.Ib, std::move(p)).first->second;
}

std::optional<TBytes> TNdb::SearchBTree(const TBref& root, std::uint8_t pageType,
                                        std::uint64_t key) {
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    const char* tree = TreeName(pageType);
    TBref ref = root;
    // The root's level is taken as found. Each step down then expects one level fewer, so a cycle
    // or a misplaced page shows up as a level mismatch.
    int expectedLevel = -1;  // unknown for the root
    for (;;) {
        const TPage& page = ReadBTreePage(ref, pageType);
        if (expectedLevel >= 0 && page.Level != expectedLevel)
            Fail(std::string(tree) + ": page " + HexNum(ref.Bid) + " has level " +
                 std::to_string(page.Level) + ", expected " + std::to_string(expectedLevel) +
                 " (the tree is damaged or has a cycle)");
        TByteSpan data(page.Data);
        if (page.Level == 0) {
            // A leaf entry must be large enough for what the parsers read: a node entry is three
            // wide fields plus a 4-byte parent NID, and a block entry is two wide fields plus two
            // 2-byte counts.
            const std::size_t minSize = pageType == kPageNodeBTree ? (u ? 32 : 16) : (u ? 24 : 12);
            if (page.EntrySize < minSize)
                Fail(std::string(tree) + ": leaf entry size " + std::to_string(page.EntrySize) +
                     " is too small");
            for (std::size_t i = 0; i < page.Count; ++i) {
                TByteSpan entry = data.subspan(i * page.EntrySize, page.EntrySize);
                std::uint64_t k = GetWide(entry, 0, u, "B-tree key");
                // Block B-tree keys are compared with bit 0 cleared, just as FindBlock clears it
                // from the wanted bid.
                if (pageType == kPageBlockBTree) k &= ~std::uint64_t{1};
                // The raw entry is returned so that the caller can parse it as a node or block
                // entry.
                if (k == key) return TBytes(entry.begin(), entry.end());
            }
            return std::nullopt;
        }
        // An index entry holds a key, a child bid and a child offset, each w bytes wide.
        const std::size_t entrySize = 3 * w;
        if (page.EntrySize < entrySize)
            Fail(std::string(tree) + ": index entry size " + std::to_string(page.EntrySize) +
                 " is too small");
        // The last entry whose key is <= the wanted key covers it.
        std::optional<TBref> child;
        // The scan stops at the first key above the wanted one. With keys 10, 40 and 90, key 50
        // descends into the child of 40, while key 5 finds no child and the search reports
        // nothing.
        for (std::size_t i = 0; i < page.Count; ++i) {
            TByteSpan entry = data.subspan(i * page.EntrySize, page.EntrySize);
            std::uint64_t k = GetWide(entry, 0, u, "B-tree key");
            if (pageType == kPageBlockBTree) k &= ~std::uint64_t{1};
            if (k > key) break;
            child = TBref{GetWide(entry, w, u, "B-tree child bid"),
                          GetWide(entry, 2 * w, u, "B-tree child offset")};
        }
        if (!child) return std::nullopt;
        expectedLevel = page.Level - 1;
        ref = *child;
    }
}

TNodeEntry TNdb::ParseNodeEntry(TByteSpan entry) const {
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    TNodeEntry n;
    n.Nid = static_cast<TNid>(GetWide(entry, 0, u, "node entry nid"));
    n.BidData = GetWide(entry, w, u, "node entry bidData");
    n.BidSub = GetWide(entry, 2 * w, u, "node entry bidSub");
    // nidParent is read as 4 bytes in both formats.
    n.NidParent = GetU32(entry, 3 * w, "node entry nidParent");
    return n;
}

std::optional<TNodeEntry> TNdb::FindNode(TNid nid) {
    auto entry = SearchBTree(FHeader.NodeBTree, kPageNodeBTree, nid);
    if (!entry) return std::nullopt;
    return ParseNodeEntry(*entry);
}

TNodeEntry INodeReader::GetNode(TNid nid) {
    auto node = FindNode(nid);
    // GetNode turns an absent node into a failure, whereas FindNode reports absence.
    if (!node) Fail("node " + HexNum(nid) + " is missing from the node B-tree");
    return *node;
}

std::optional<TBlockEntry> TNdb::FindBlock(TBid bid) {
    // Bit 0 is cleared to match the way SearchBTree compares block keys.
    auto entry = SearchBTree(FHeader.BlockBTree, kPageBlockBTree, bid & ~TBid{1});
    if (!entry) return std::nullopt;
    return ParseBlockEntry(*entry);
}

TBlockEntry TNdb::ParseBlockEntry(TByteSpan entry) const {
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    TBlockEntry b;
    b.Ref.Bid = GetWide(entry, 0, u, "block entry bid");
    b.Ref.Ib = GetWide(entry, w, u, "block entry offset");
    b.Size = GetU16(entry, 2 * w, "block entry cb");
    b.RefCount = GetU16(entry, 2 * w + 2, "block entry cRef");
    return b;
}

std::vector<TBlockEntry> TNdb::AllBlocks() {
    std::vector<TBytes> leaves;
    std::set<std::uint64_t> seen;
    // The walk starts with level -1 so that any root level is accepted, and the seen set is shared
    // across the whole walk.
    CollectLeaves(FHeader.BlockBTree, kPageBlockBTree, -1, leaves, seen);
    std::vector<TBlockEntry> blocks;
    blocks.reserve(leaves.size());
    for (const TBytes& e : leaves) blocks.push_back(ParseBlockEntry(e));
    return blocks;
}

void TNdb::CollectLeaves(const TBref& ref, std::uint8_t pageType, int expectedLevel,
                         std::vector<TBytes>& out, std::set<std::uint64_t>& seen) {
    // In a sound tree every page is reached once; a second visit means pages
    // are shared and the walk could grow without bound.
    if (!seen.insert(ref.Ib).second)
        Fail(std::string(TreeName(pageType)) + ": page " + HexNum(ref.Bid) +
             " is referenced twice (the tree is damaged)");
    const TPage& page = ReadBTreePage(ref, pageType);
    const char* tree = TreeName(pageType);
    if (expectedLevel >= 0 && page.Level != expectedLevel)
        Fail(std::string(tree) + ": page " + HexNum(ref.Bid) + " has level " +
             std::to_string(page.Level) + ", expected " + std::to_string(expectedLevel) +
             " (the tree is damaged or has a cycle)");
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    // The entries and header fields are copied before recursing, because the recursive page reads
    // add to the cache that page refers into.
    const TBytes data = page.Data;  // the cache may rehash while we recurse
    const std::uint8_t level = page.Level, count = page.Count, entrySize = page.EntrySize;
    for (std::size_t i = 0; i < count; ++i) {
        TByteSpan entry = TByteSpan(data).subspan(i * entrySize, entrySize);
        if (level == 0) {
            out.emplace_back(entry.begin(), entry.end());
        } else {
            // Each index entry must hold a key, a child bid and a child offset before the child is
            // followed one level down.
            if (entrySize < 3 * w) Fail(std::string(tree) + ": index entry size is too small");
            CollectLeaves({GetWide(entry, w, u, "B-tree child bid"),
                           GetWide(entry, 2 * w, u, "B-tree child offset")},
                          pageType, level - 1, out, seen);
        }
    }
}

std::vector<TNodeEntry> TNdb::AllNodes() {
    std::vector<TBytes> leaves;
    std::set<std::uint64_t> seen;
    CollectLeaves(FHeader.NodeBTree, kPageNodeBTree, -1, leaves, seen);
    std::vector<TNodeEntry> nodes;
    nodes.reserve(leaves.size());
    const std::size_t minSize = IsUnicode() ? 32 : 16;
    for (const TBytes& e : leaves) {
        // ParseNodeEntry reads 3 * w + 4 bytes, so shorter leaf entries are rejected first.
        if (e.size() < minSize) Fail("node B-tree: leaf entry size is too small");
        nodes.push_back(ParseNodeEntry(e));
    }
    return nodes;
}

// Block: cb data bytes, padding to a multiple of 64 with the trailer at the
// end. Trailer U: cb (2), wSig (2), dwCRC (4), bid (8); A: cb, wSig, bid (4), dwCRC (4).
TBytes TNdb::ReadBlock(TBid bid) {
    auto entry = FindBlock(bid);
    if (!entry) Fail("block " + HexNum(bid) + " is missing from the block B-tree");
    const bool u = IsUnicode();
    const std::size_t trailerSize = u ? 16 : 12;
    // The on-disk size is cb plus the trailer, rounded up to 64 bytes. A Unicode cb of 100 takes
    // 128 bytes, and a cb of 8176 takes exactly 8192.
    const std::size_t total = Align64(entry->Size + trailerSize);
    if (total > kMaxBlockSize)
        Fail("block " + HexNum(bid) + ": size " + std::to_string(entry->Size) +
             " exceeds the largest block");
    // Ib is tested first so that the subtraction cannot wrap.
    if (entry->Ref.Ib > FSource->Size() || total > FSource->Size() - entry->Ref.Ib)
        Fail("block " + HexNum(bid) + " at offset " + std::to_string(entry->Ref.Ib) +
             " lies past the end of the file");
    TBytes raw(total);
    FSource->Read(entry->Ref.Ib, raw);
    TByteSpan trailer = TByteSpan(raw).last(trailerSize);
    const std::uint16_t cb = GetU16(trailer, 0, "block trailer cb");
    const std::uint64_t trailerBid =
        u ? GetU64(trailer, 8, "block trailer bid") : GetU32(trailer, 4, "block trailer bid");
    const std::uint32_t crc =
        u ? GetU32(trailer, 4, "block trailer CRC") : GetU32(trailer, 8, "block trailer CRC");
    // The trailer's cb must equal the block B-tree's cb. Its bid must match with bit 0 cleared on
    // both sides.
    if (cb != entry->Size)
        Fail("block " + HexNum(bid) + ": trailer size " + std::to_string(cb) +
             " differs from the block B-tree (" + std::to_string(entry->Size) + ")");
    if ((trailerBid & ~TBid{1}) != (bid & ~TBid{1}))
        Fail("block " + HexNum(bid) + ": trailer carries id " + HexNum(trailerBid));
    // Cutting the buffer back to cb drops the padding and the trailer, so the CRC covers only the
    // data bytes.
    raw.resize(cb);
    if (!CrcMatches(raw, crc)) Fail("block " + HexNum(bid) + " checksum is wrong");
    // Only blocks for which IsInternalBid is false are decoded with the header's crypt method.
    // Internal blocks, such as XBLOCKs and subnode blocks, are returned as stored.
    if (!IsInternalBid(bid)) DecodeBlock(raw, FHeader.CryptMethod, bid);
    return raw;
}

// XBLOCK / XXBLOCK: btype (1) = 1, cLevel (1), cEnt (2), lcbTotal (4), rgbid.
void TNdb::ReadXBlock(TBid bid, int level, std::uint64_t& remaining, std::vector<TBytes>& out,
                      const TKnownBlocks& known, std::vector<TBid>& leafBids) {
    TBytes block = ReadBlock(bid);
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    if (GetU8(block, 0, "XBLOCK btype") != kBlockTypeData)
        Fail("data tree block " + HexNum(bid) + " has a wrong block type");
    if (GetU8(block, 1, "XBLOCK cLevel") != level)
        Fail("data tree block " + HexNum(bid) + " has level " + std::to_string(block[1]) +
             ", expected " + std::to_string(level));
    const std::uint16_t count = GetU16(block, 2, "XBLOCK cEnt");
    // An XBLOCK has an 8-byte header followed by cEnt bids, each w bytes wide.
    if (8 + std::size_t{count} * w > block.size())
        Fail("data tree block " + HexNum(bid) + ": XBLOCK entry count exceeds block");
    for (std::size_t i = 0; i < count; ++i) {
        const TBid child = GetWide(block, 8 + i * w, u, "XBLOCK entry");
        // Level-2 entries must be internal bids and are read as level-1 XBLOCKs. Level-1 entries
        // must be data blocks.
        if (level == 2) {
            if (!IsInternalBid(child))
                Fail("data tree block " + HexNum(bid) + ": XXBLOCK entry is not an XBLOCK");
            ReadXBlock(child, 1, remaining, out, known, leafBids);
        } else {
            if (IsInternalBid(child))
                Fail("data tree block " + HexNum(bid) + ": XBLOCK entry is not a data block");
            // When a known callback is given and returns bytes for a bid, those bytes are used
            // instead of reading the block.
            const TBytes* before = known ? known(child) : nullptr;
            TBytes data = before ? *before : ReadBlock(child);
            if (data.empty())
                Fail("data tree " + HexNum(bid) + ": empty data block " + HexNum(child));
            // remaining starts at lcbTotal. For example, with lcbTotal 10000, leaves of 8176 and
            // 1824 bytes bring it to 0, and any further leaf fails here.
            if (data.size() > remaining)
                Fail("data tree " + HexNum(bid) +
                     ": blocks hold more than the total size lcbTotal");
            remaining -= data.size();
            out.push_back(std::move(data));
            // leafBids receives each leaf's bid in the same order as out receives its data.
            leafBids.push_back(child);
        }
    }
}

std::vector<TBytes> TNdb::ReadDataBlocks(TBid bid) {
    std::vector<TBid> leafBids;
    // This overload reads everything from the file and discards the leaf bids.
    return ReadDataBlocks(bid, nullptr, leafBids);
}

std::vector<TBytes> TNdb::ReadDataBlocks(TBid bid, const TKnownBlocks& known,
                                         std::vector<TBid>& leafBids) {
    std::vector<TBytes> blocks;
    // A bid of 0 means no data, so the result is an empty vector.
    if (bid == 0) return blocks;
    // A single data block is returned as one element, and no lcbTotal check applies to it.
    if (!IsInternalBid(bid)) {
        const TBytes* before = known ? known(bid) : nullptr;
        blocks.push_back(before ? *before : ReadBlock(bid));
        leafBids.push_back(bid);
        return blocks;
    }
    // Only the header of the root is needed to learn its level and total.
    TBytes root = ReadBlock(bid);
    if (GetU8(root, 0, "XBLOCK btype") != kBlockTypeData)
        Fail("data tree " + HexNum(bid) + " has a wrong block type");
    // Only level 1 (XBLOCK) and level 2 (XXBLOCK) roots are accepted.
    const int level = GetU8(root, 1, "XBLOCK cLevel");
    if (level != 1 && level != 2)
        Fail("data tree " + HexNum(bid) + " has level " + std::to_string(level));
    const std::uint64_t total = GetU32(root, 4, "XBLOCK lcbTotal");
    // A claimed total larger than the whole file is rejected before the tree is walked.
    if (total > FSource->Size())
        Fail("data tree " + HexNum(bid) + ": total size lcbTotal " + std::to_string(total) +
             " exceeds the file size");
    std::uint64_t remaining = total;
    ReadXBlock(bid, level, remaining, blocks, known, leafBids);
    // The leaves must add up to exactly lcbTotal, so too few bytes fail here just as too many fail
    // inside ReadXBlock.
    if (remaining != 0)
        Fail("data tree " + HexNum(bid) + ": blocks hold less than the total size lcbTotal");
    return blocks;
}

TBytes TNdb::ReadData(TBid bid) {
    std::vector<TBytes> blocks = ReadDataBlocks(bid);
    // A single block is moved out as it is. Otherwise the blocks are concatenated in tree order.
    if (blocks.size() == 1) return std::move(blocks[0]);
    TBytes all;
    for (const TBytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// SLBLOCK (cLevel 0) / SIBLOCK (cLevel 1): btype (1) = 2, cLevel (1), cEnt (2),
// U: 4 padding; SLENTRY nid, bidData, bidSub; SIENTRY nid, bid.
void TNdb::ReadSubnodeBlock(TBid bid, int expectedLevel, TSubnodeMap& out) {
    // Subnode tree blocks must have internal bids, so they are never decoded by ReadBlock.
    if (!IsInternalBid(bid))
        Fail("subnode tree block " + HexNum(bid) + " is not an internal block");
    TBytes block = ReadBlock(bid);
    const bool u = IsUnicode();
    const std::size_t w = u ? 8 : 4;
    // The header is 4 bytes. Unicode files add 4 bytes of padding, which makes 8.
    const std::size_t headerSize = u ? 8 : 4;
    if (GetU8(block, 0, "subnode block btype") != kBlockTypeSubnode)
        Fail("subnode tree block " + HexNum(bid) + " has a wrong block type");
    const int level = GetU8(block, 1, "subnode block cLevel");
    // Only levels 0 and 1 exist. The root, read with -1, may be either, and each SIBLOCK child
    // must be level 0, so the tree has at most two levels.
    if (level > 1 || (expectedLevel >= 0 && level != expectedLevel))
        Fail("subnode tree block " + HexNum(bid) + " has level " + std::to_string(level));
    const std::uint16_t count = GetU16(block, 2, "subnode block cEnt");
    // An SLENTRY is 3 * w bytes and an SIENTRY is 2 * w bytes. For example, a Unicode SLBLOCK with
    // 10 entries needs 8 + 240 = 248 bytes.
    const std::size_t entrySize = level == 0 ? 3 * w : 2 * w;
    if (headerSize + std::size_t{count} * entrySize > block.size())
        Fail("subnode tree block " + HexNum(bid) + ": entry count exceeds block");
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = headerSize + i * entrySize;
        const TNid nid = static_cast<TNid>(GetWide(block, at, u, "subnode entry nid"));
        if (level == 0) {
            TNodeEntry e;
            e.Nid = nid;
            e.BidData = GetWide(block, at + w, u, "SLENTRY bidData");
            e.BidSub = GetWide(block, at + 2 * w, u, "SLENTRY bidSub");
            // A repeated NID overwrites the earlier entry. NidParent is left at its default for
            // subnodes.
            out[nid] = e;
        } else {
            // Each SIBLOCK child is read as a level-0 block into the same map, which flattens the
            // tree into one NID-keyed map.
            ReadSubnodeBlock(GetWide(block, at + w, u, "SIENTRY bid"), 0, out);
        }
    }
}

TSubnodeMap TNdb::ReadSubnodes(TBid bid) {
    TSubnodeMap map;
    // A bid of 0 means the node has no subnodes, so the result is an empty map.
    if (bid != 0) ReadSubnodeBlock(bid, -1, map);
    return map;
}

}  // namespace pst
