// Building heaps-on-node, BTrees-on-heap, property contexts and table
// contexts, and reading them back from a file being written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "pst/Heap.h"
#include "pst/NdbWriter.h"
#include "pst/PropTypes.h"

namespace pst {

// Largest heap item; larger values go to a subnode.
inline constexpr std::size_t kMaxHeapItem = 3580;

// Heap pages, as THeapBuilder and the table writer (TableWriter.h) lay them
// out: the page header, the items back to back, then the page map.

// Bytes of the header of heap page `page`: HNHDR (12) on the first,
// HNBITMAPHDR (66) on the 8th and every 128th after it, HNPAGEHDR (2) on
// the others.
std::size_t HeapPageHeaderSize(std::size_t page);
// Whether `count` items of `used` bytes in all fit in heap page `page`
// with the page map behind them (and the byte that aligns it). A page holds
// at most 2047 items, as many as a HID can number.
bool HeapPageFits(std::size_t page, std::size_t used, std::size_t count);
// Heap page `page` holding `items`; an empty item counts as a freed one
// (cFree). The first page's HNHDR names the client and the user root; the
// fill levels are left at 0.
TBytes HeapPageBytes(std::size_t page, const std::vector<TBytes>& items, std::uint8_t clientSig,
                     THid userRoot);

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
    std::vector<TPage> FPages;
    std::uint8_t FClientSig;
    THid FUserRoot = 0;
};

// A BTree-on-heap header (BTHHEADER): client, key and data sizes, index
// levels above the leaves, root (0 = no records).
TBytes BTreeHeaderBytes(std::uint8_t keySize, std::uint8_t dataSize, std::uint8_t levels,
                        THid root);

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

// Where a table's cells lie in its rows (TCOLDESC).
struct TTableColumn {
    std::uint32_t Tag = 0;
    std::uint16_t Offset = 0;  // ibData: the cell's first byte in the row
    std::uint8_t Size = 0;     // cbData: 8, 4, 2 or 1 (4 for an HNID)
    std::uint8_t Bit = 0;      // iBit: the cell's bit in the row's existence bitmap
    // Whether the cell holds the HNID of its value rather than the value.
    bool Variable() const;
};

// The layout of a table's rows, fixed by its columns.
struct TTableLayout {
    std::vector<TTableColumn> Cols;  // by tag
    // rgib: where the 8- and 4-byte cells end, the 2-byte ones, the 1-byte
    // ones, and the existence bitmap (the row's size).
    std::uint16_t Rgib[4] = {};
    std::size_t RowSize() const { return Rgib[3]; }

    // TCINFO: the columns, the row index (a HID) and the rows (an HNID;
    // 0 = none).
    TBytes InfoBytes(THid rowIndex, std::uint32_t hnidRows) const;
    // One row: the cells of `row` whose types are their columns'; `store`
    // keeps a variable-size value where the table names it and returns its
    // HNID.
    TBytes RowBytes(const TPropMap& row,
                    const std::function<std::uint32_t(const TBytes&)>& store) const;
};

// The layout of a table of these columns and of the row id and version
// (0x67F2, 0x67F3) that every table has: row id and version first, then the
// other cells by size (8 and 4, 2, 1 bytes), then the bitmap. Refuses more
// than 255 columns.
TTableLayout LayOutTable(const std::vector<std::uint32_t>& columns);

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
