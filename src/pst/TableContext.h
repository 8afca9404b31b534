// Table context: a table (hierarchy, contents, recipients, attachments)
// kept in a node's heap, with its rows in the heap or in a subnode.
#pragma once

#include <optional>

#include "pst/Heap.h"
#include "pst/Ndb.h"
#include "pst/PropTypes.h"

namespace pst {

struct TColumn {
    std::uint32_t Tag = 0;     // property id << 16 | type
    std::uint16_t Offset = 0;  // ibData: offset of the cell in the row
    std::uint8_t Size = 0;     // cbData
    std::uint8_t Bit = 0;      // iBit: bit in the cell-existence bitmap
    std::uint16_t Id() const { return static_cast<std::uint16_t>(Tag >> 16); }
    std::uint16_t Type() const { return static_cast<std::uint16_t>(Tag); }
};

class TTableContext {
public:
    // Reads the table header and locates the rows; cells are read on demand.
    // Blocks that `previous` (the same table read earlier through the same
    // reader) holds under the same BID are taken from it, not read again:
    // after a change that rewrote a few of its blocks only those are read.
    TTableContext(INodeReader& ndb, const TNodeEntry& node,
                  const TTableContext* previous = nullptr);

    const std::vector<TColumn>& Columns() const { return FColumns; }
    std::size_t RowCount() const { return FRowCount; }
    // dwRowID: for folder and message tables the NID of the row's object.
    std::uint32_t RowId(std::size_t row) const;
    std::optional<TPropValue> Cell(std::size_t row, std::uint16_t propId) const;
    // The row holding rowId, from the row index; nullopt when it has none.
    std::optional<std::size_t> FindRow(std::uint32_t rowId) const;
    // Every cell that exists in the row.
    TPropMap Row(std::size_t row) const;

private:
    TByteSpan RowBytes(std::size_t row) const;
    TPropValue CellValue(TByteSpan row, const TColumn& column) const;

    INodeReader& FNdb;
    TNodeEntry FNode;
    std::optional<THeap> FHeap;
    mutable TSubnodeMap FSubnodes;  // read when a cell first needs them
    mutable bool FSubnodesRead = false;
    std::vector<TColumn> FColumns;
    THid FRowIndex = 0;  // hidRowIndex: BTH of row id -> row number
    std::size_t FRowSize = 0, FBitmapOffset = 0, FRowsPerBlock = 0, FRowCount = 0;
    std::vector<TBytes> FRowBlocks;              // row matrix in a subnode
    std::vector<TBid> FHeapBids, FRowBlockBids;  // the BIDs of the heap pages and of FRowBlocks
    TBytes FHeapRows;                            // row matrix in the heap
};

}  // namespace pst
