// Building heaps-on-node, BTrees-on-heap, property contexts and table
// contexts, and reading them back from a file being written.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pst/Heap.h"
#include "pst/NdbWriter.h"
#include "pst/PropTypes.h"

namespace pst {

// Largest heap item; larger values go to a subnode.
inline constexpr std::size_t kMaxHeapItem = 3580;

class THeapBuilder {
public:
    explicit THeapBuilder(std::uint8_t clientSig) : FClientSig(clientSig) {}
    // Allocates an item (<= kMaxHeapItem bytes) and returns its HID.
    THid Add(TByteSpan data);
    // Replaces an item's bytes with as many others (filling in a reserved item).
    void Set(THid hid, TByteSpan data);
    void SetUserRoot(THid hid) { FUserRoot = hid; }
    // One element per heap page, ready for TNdbWriter::WriteDataBlocks.
    std::vector<TBytes> Pages() const;
    std::size_t TotalSize() const;

private:
    struct TPage {
        std::vector<TBytes> Items;
        std::size_t Used = 0;  // item bytes
    };
    std::size_t HeaderSize(std::size_t page) const;
    std::vector<TPage> FPages;
    std::uint8_t FClientSig;
    THid FUserRoot = 0;
};

// Builds a BTree-on-heap from records sorted by key (each keySize +
// dataSize bytes) and returns the HID of its header. header: an 8-byte item
// reserved for the header (0 = add one at the end). Readers expect a
// property context's header to be the heap's first item.
THid BuildBTreeOnHeap(THeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize,
                      const std::vector<TBytes>& sortedRecords, THid header = 0);

// A node's content as built: heap pages and the subnodes that its large
// values went to (new NIDs, taken from nextSubnodeIndex).
struct TBuiltNode {
    std::vector<TBytes> Pages;
    TSubnodeMap Subnodes;
    std::size_t Bytes = 0;  // heap bytes plus subnode value bytes
};

// A property context. Values larger than a heap item are written to
// subnodes of type ntLtp starting at index nextSubnodeIndex (advanced).
TBuiltNode BuildPropContext(TNdbWriter& ndb, const TPropMap& props,
                            std::uint32_t& nextSubnodeIndex);

// A table: the column tags and one property map per row (0x67F2 gives
// the row id). Cells whose type differs from the column's are left out.
TBuiltNode BuildTableContext(TNdbWriter& ndb, const std::vector<std::uint32_t>& columns,
                             const std::vector<const TPropMap*>& rows);

// Reading from the writer's current state.
TPropMap ReadPropContextW(TNdbWriter& ndb, TBid bidData, const TSubnodeMap& subnodes);
// The PC's values that live in subnodes (their NIDs).
std::vector<TNid> PropContextSubnodes(TNdbWriter& ndb, TBid bidData);
struct TTableImage {
    std::vector<std::uint32_t> Columns;
    std::vector<TPropMap> Rows;
};
TTableImage ReadTableContextW(TNdbWriter& ndb, TBid bidData, TBid bidSub);

// The bytes a block of a table's row matrix takes for `used` bytes of rows.
// Rows never straddle blocks: a block holds up to 8176 / rowSize rows, and
// one that holds that many is padded to 8176 bytes, as Outlook writes them
// and as readers that find a row by counting whole blocks expect.
std::size_t RowBlockSize(std::size_t used, std::size_t rowSize);

// Values a table cell or a property may hold inline.
std::size_t CellSize(std::uint16_t type);  // 8, 4, 2 or 1

}  // namespace pst
