// Table context reader. Layout: docs/formats/pst.md, "Table context".
#include "pst/TableContext.h"

#include <unordered_map>

#include "pst/PropContext.h"

namespace pst {

namespace {
constexpr std::uint8_t kTableSig = 0x7C;
constexpr std::size_t kColumnDescSize = 8;
}  // namespace

// TCINFO: bType (1) = 0x7C, cCols (1), rgib[4] (2 each), hidRowIndex (4),
// hnidRows (4), hidIndex (4), then cCols TCOLDESC: tag (4), ibData (2),
// cbData (1), iBit (1).
TTableContext::TTableContext(INodeReader& ndb, const TNodeEntry& node,
                             const TTableContext* previous)
    : FNdb(ndb), FNode(node) {
    // Maps each BID of the earlier table's heap pages and row blocks to its bytes. The pointers
    // are used only while this constructor runs, so previous must stay alive until then.
    std::unordered_map<TBid, const TBytes*> before;
    if (previous) {
        for (std::size_t i = 0; i < previous->FHeapBids.size(); ++i)
            before[previous->FHeapBids[i]] = &previous->FHeap->PageData(i);
        for (std::size_t i = 0; i < previous->FRowBlockBids.size(); ++i)
            before[previous->FRowBlockBids[i]] = &previous->FRowBlocks[i];
    }
    INodeReader::TKnownBlocks known;
    // With no earlier blocks, known stays empty and every block is read from the node database.
    if (!before.empty())
        known = [&](TBid bid) -> const TBytes* {
            auto it = before.find(bid);
            return it == before.end() ? nullptr : it->second;
        };
    // ReadDataBlocks records the BIDs of the pages it returns in FHeapBids. A later TTableContext
    // reads them back through its previous argument.
    FHeap.emplace(ndb.ReadDataBlocks(node.BidData, known, FHeapBids));
    const std::string name = "table " + HexNum(node.Nid);
    if (FHeap->ClientSig() != hcTableContext)
        Fail(name + " is not a table context (heap client " + HexNum(FHeap->ClientSig()) + ")");
    TByteSpan info = FHeap->Item(FHeap->UserRoot());
    if (GetU8(info, 0, "TCINFO bType") != kTableSig) Fail(name + ": TCINFO type is not 0x7C");
    const std::size_t columnCount = GetU8(info, 1, "TCINFO cCols");
    const std::size_t endFixed4 = GetU16(info, 2, "TCINFO rgib"),
                      endFixed2 = GetU16(info, 4, "TCINFO rgib");
    const std::size_t endFixed1 = GetU16(info, 6, "TCINFO rgib"),
                      endBitmap = GetU16(info, 8, "TCINFO rgib");
    FRowIndex = GetU32(info, 10, "TCINFO hidRowIndex");
    const std::uint32_t hnidRows = GetU32(info, 14, "TCINFO hnidRows");
    // Each row is laid out as 4-byte cells, then 2-byte cells, then 1-byte cells, then the bitmap,
    // so the end offsets must rise. The first region starts at 4 or later because RowId reads a
    // 4-byte row id at offset 0. endBitmap is the row size.
    if (!(4 <= endFixed4 && endFixed4 <= endFixed2 && endFixed2 <= endFixed1 &&
          endFixed1 <= endBitmap))
        Fail(name + ": TCINFO row layout offsets are out of order");
    // The bitmap needs one bit per column: 10 columns need (10+7)/8 = 2 bytes.
    if (endBitmap - endFixed1 < (columnCount + 7) / 8)
        Fail(name + ": cell-existence bitmap is too small for the columns");
    // Rows never span blocks, so a row must fit within one block.
    if (endBitmap > ndb.MaxBlockData()) Fail(name + ": row size exceeds a block");
    FRowSize = endBitmap;
    FBitmapOffset = endFixed1;
    CheckRange(info, 22, columnCount * kColumnDescSize, "TCINFO column descriptions");
    for (std::size_t i = 0; i < columnCount; ++i) {
        const std::size_t at = 22 + i * kColumnDescSize;
        TColumn c;
        c.Tag = GetU32(info, at, "TCOLDESC tag");
        c.Offset = GetU16(info, at + 4, "TCOLDESC ibData");
        c.Size = GetU8(info, at + 6, "TCOLDESC cbData");
        c.Bit = GetU8(info, at + 7, "TCOLDESC iBit");
        if (!IsKnownType(c.Type()))
            Fail(name + ": column " + HexNum(c.Id()) + " has unknown type " + HexNum(c.Type()));
        // A cell must end before the bitmap starts, and its bit must fall inside the bitmap. A
        // 2-byte bitmap allows bits 0 to 15.
        if (std::size_t{c.Offset} + c.Size > endFixed1 || c.Bit >= (endBitmap - endFixed1) * 8)
            Fail(name + ": column " + HexNum(c.Tag) + " lies outside the row");
        FColumns.push_back(c);
    }

    // hnidRows is 0 when there are no rows, so FRowCount stays 0 and the subnodes are left unread.
    if (hnidRows == 0) return;  // no rows
    if (IsHid(hnidRows)) {
        TByteSpan rows = FHeap->Item(hnidRows);
        FHeapRows.assign(rows.begin(), rows.end());
        // Rows held in the heap form a single item. Trailing bytes that do not make up a whole row
        // are not counted.
        FRowsPerBlock = FHeapRows.size() / FRowSize;
        FRowCount = FRowsPerBlock;
    } else {
        FSubnodes = ndb.ReadSubnodes(node.BidSub);
        FSubnodesRead = true;
        auto it = FSubnodes.find(hnidRows);
        if (it == FSubnodes.end())
            Fail(name + ": row matrix subnode " + HexNum(hnidRows) + " is missing");
        FRowBlocks = ndb.ReadDataBlocks(it->second.BidData, known, FRowBlockBids);
        // Rows never span blocks: every block but the last is full.
        FRowsPerBlock = ndb.MaxBlockData() / FRowSize;
        for (const TBytes& b : FRowBlocks) FRowCount += b.size() / FRowSize;
    }
}

TByteSpan TTableContext::RowBytes(std::size_t row) const {
    if (row >= FRowCount)
        Fail("table " + HexNum(FNode.Nid) + ": row " + std::to_string(row) + " does not exist");
    if (!FRowBlocks.empty()) {
        // With 80 rows per block and a row size of 100, row 170 lies in block 2 at byte (170 % 80)
        // * 100 = 1000.
        const std::size_t block = row / FRowsPerBlock;
        if (block >= FRowBlocks.size())
            Fail("table " + HexNum(FNode.Nid) + ": row " + std::to_string(row) +
                 " lies beyond the row matrix");
        return SubSpan(FRowBlocks[block], (row % FRowsPerBlock) * FRowSize, FRowSize, "table row");
    }
    return SubSpan(FHeapRows, row * FRowSize, FRowSize, "table row");
}

// Row index records: dwRowID (4), then the row number (4 Unicode, 2 ANSI).
std::optional<std::size_t> TTableContext::FindRow(std::uint32_t rowId) const {
    if (FRowIndex == 0) return std::nullopt;
    TBTreeOnHeap index(*FHeap, FRowIndex);
    // Each record is keyed by the 4-byte dwRowID, and its data is a 4-byte or 2-byte row number.
    if (index.KeySize() != 4 || (index.DataSize() != 4 && index.DataSize() != 2))
        Fail("table " + HexNum(FNode.Nid) + ": row index record sizes are " +
             std::to_string(index.KeySize()) + "/" + std::to_string(index.DataSize()));
    std::optional<std::size_t> found;
    index.ForEach([&](TByteSpan key, TByteSpan data) {
        // ForEach visits every record, so the lookup is linear. Only the first matching record is
        // used.
        if (found || GetU32(key, 0, "row index key") != rowId) return;
        const std::size_t row = data.size() == 4 ? GetU32(data, 0, "row index entry")
                                                 : GetU16(data, 0, "row index entry");
        // A row number taken from the index is checked against FRowCount, so a damaged index
        // cannot reach past the rows.
        if (row >= FRowCount)
            Fail("table " + HexNum(FNode.Nid) + ": row index names row " + std::to_string(row) +
                 " beyond the rows");
        found = row;
    });
    return found;
}

std::uint32_t TTableContext::RowId(std::size_t row) const {
    return GetU32(RowBytes(row), 0, "table row id");
}

TPropValue TTableContext::CellValue(TByteSpan row, const TColumn& column) const {
    TPropValue value;
    value.Type = column.Type();
    const std::size_t size = FixedSize(column.Type());
    TByteSpan cell = row.subspan(column.Offset, column.Size);
    // Fixed-size values of 8 bytes or fewer are stored in the cell itself. Every other value
    // stores an HNID there instead. The subspan stays in range because the constructor checked
    // Offset + Size against the row layout.
    if (!IsMultiValued(column.Type()) && size > 0 && size <= 8) {
        // Fixed values of up to eight bytes sit in the row.
        if (cell.size() < size)
            Fail("table " + HexNum(FNode.Nid) + ": cell of column " + HexNum(column.Tag) +
                 " is too small");
        value.Data.assign(cell.begin(), cell.begin() + size);
        return value;
    }
    // A ptNull cell holds no data, so it returns an empty value of that type.
    if (column.Type() == ptNull) return value;
    const std::uint32_t hnid = GetU32(cell, 0, "table cell HNID");
    // An HNID that is not a HID names a subnode. The subnode map is therefore loaded on first need
    // and kept; it is mutable so that const readers can fill it.
    if (!IsHid(hnid) && !FSubnodesRead) {
        FSubnodes = FNdb.ReadSubnodes(FNode.BidSub);
        FSubnodesRead = true;
    }
    value.Data = ReadHnid(FNdb, *FHeap, FSubnodes, hnid);
    // Object values are cut to their first 8 bytes.
    if (column.Type() == ptObject && value.Data.size() > 8) value.Data.resize(8);
    return value;
}

std::optional<TPropValue> TTableContext::Cell(std::size_t row, std::uint16_t propId) const {
    TByteSpan bytes = RowBytes(row);
    for (const TColumn& c : FColumns) {
        // The first column with a matching id decides the result.
        if (c.Id() != propId) continue;
        // Bits are numbered from the high bit of each byte: bit 9 is in byte FBitmapOffset + 1,
        // under mask 0x80 >> 1 = 0x40.
        if (!(bytes[FBitmapOffset + c.Bit / 8] & (0x80 >> (c.Bit % 8)))) return std::nullopt;
        return CellValue(bytes, c);
    }
    return std::nullopt;
}

TPropMap TTableContext::Row(std::size_t row) const {
    TByteSpan bytes = RowBytes(row);
    TPropMap props;
    std::uint64_t totalSize = 0;
    for (const TColumn& c : FColumns) {
        if (!(bytes[FBitmapOffset + c.Bit / 8] & (0x80 >> (c.Bit % 8)))) continue;
        TPropValue value = CellValue(bytes, c);
        totalSize += value.Data.size();
        // The running total of cell sizes may not exceed the file size, which bounds the memory a
        // damaged table can make a single row use.
        if (totalSize > FNdb.FileSize())
            Fail("table " + HexNum(FNode.Nid) +
                 ": the cells of a row add up to more than the file size");
        props[c.Id()] = std::move(value);
    }
    return props;
}

}  // namespace pst
