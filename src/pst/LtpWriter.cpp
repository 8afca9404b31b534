// Heaps, BTrees-on-heap, property and table contexts for the writer.
#include "pst/LtpWriter.h"

#include <algorithm>
#include <cstring>

#include "pst/Bytes.h"
#include "pst/PropContext.h"

namespace pst {

namespace {

// Upper bound on the bytes of a heap page or row block. It is used by the fit check, by the fill
// levels and by row-block padding.
constexpr std::size_t kPageData = 8176;

// HNHDR/HNPAGEHDR rgbFillLevel value for a page with this many free bytes.
std::uint8_t FillLevel(std::size_t freeBytes) {
    static const std::size_t kLimits[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                          512,  256,  128,  64,   32,   16,   8};
    // Returns the index of the first limit that freeBytes reaches. For example, 3000 free bytes
    // pass 2560 at index 1 and give level 1, while fewer than 8 free bytes give 15.
    for (std::uint8_t i = 0; i < 15; ++i)
        if (freeBytes >= kLimits[i]) return i;
    return 15;
}

}  // namespace

std::size_t CellSize(std::uint16_t type) {
    // Variable-size and GUID values are stored as a 4-byte HNID pointing elsewhere. A fixed size
    // of 0 also falls back to 4.
    if (IsVariableSize(type) || type == ptGuid) return 4;  // an HNID
    const std::size_t size = FixedSize(type);
    return size == 0 ? 4 : size;
}

// --- heap pages

std::size_t HeapPageHeaderSize(std::size_t page) {
    if (page == 0) return 12;
    // Page 0 has a 12-byte header. Pages 8, 136, 264 and so on (page % 128 == 8) have 66 bytes,
    // and all other pages have 2. For example, page 136 gives 136 % 128 = 8, so its header is 66
    // bytes.
    return page % 128 == 8 ? 66 : 2;
}

// The page map: cAlloc (2), cFree (2), rgibAlloc (2 each, one more than
// the items: the last is where the free space begins).
bool HeapPageFits(std::size_t page, std::size_t used, std::size_t count) {
    const std::size_t mapSize = 4 + 2 * (count + 1);
    // The added 1 leaves room for the padding byte that can align the map. The limit of 2047 items
    // matches the 11-bit hidIndex. For example, page 1 with 2 items of 100 bytes needs 2 + 100 + 1
    // + 10 = 113 bytes.
    return HeapPageHeaderSize(page) + used + 1 + mapSize <= kPageData && count <= 2047;
}

TBytes HeapPageBytes(std::size_t page, const std::vector<TBytes>& items, std::uint8_t clientSig,
                     THid userRoot) {
    // The header bytes start zeroed, so Pages can later OR the fill levels into them.
    TBytes bytes(HeapPageHeaderSize(page), 0);
    std::vector<std::uint16_t> offsets;
    std::uint16_t freed = 0;
    for (const TBytes& item : items) {
        // Items are laid back to back after the header. Each one's start becomes an offset, and an
        // empty item counts toward cFree.
        offsets.push_back(static_cast<std::uint16_t>(bytes.size()));
        bytes.insert(bytes.end(), item.begin(), item.end());
        if (item.empty()) ++freed;
    }
    // The extra final offset marks where free space begins, giving cAlloc + 1 entries in all.
    offsets.push_back(static_cast<std::uint16_t>(bytes.size()));
    if (bytes.size() % 2) bytes.push_back(0);
    const std::uint16_t mapAt = static_cast<std::uint16_t>(bytes.size());
    AppendU16(bytes, static_cast<std::uint16_t>(items.size()));  // cAlloc
    AppendU16(bytes, freed);                                     // cFree
    for (std::uint16_t o : offsets) AppendU16(bytes, o);
    // ibHnpm can only be written once the map position is known, after the items and any padding.
    PutU16(bytes.data(), mapAt);  // ibHnpm
    if (page == 0) {
        bytes[2] = 0xEC;  // bSig
        bytes[3] = clientSig;
        PutU32(bytes.data() + 4, userRoot);
    }
    return bytes;
}

// --- heap

THid THeapBuilder::Add(TByteSpan data) {
    if (data.size() > kMaxHeapItem)
        Fail("heap item of " + std::to_string(data.size()) + " bytes is too large");
    // A new page starts when there is none yet, or when the last page cannot take one more item of
    // this size. Items are never placed on earlier pages.
    if (FPages.empty() || !HeapPageFits(FPages.size() - 1, FPages.back().Used + data.size(),
                                        FPages.back().Items.size() + 1))
        FPages.emplace_back();
    // hidBlockIndex has 16 bits, so page numbers above 0xFFFF cannot be encoded.
    if (FPages.size() > 0xFFFF) Refuse("heap has too many pages");
    TPage& page = FPages.back();
    page.Items.emplace_back(data.begin(), data.end());
    page.Used += data.size();
    // The index is the item count after the push, so the first item on a page gets index 1. For
    // example, the first item on page 0 gets HID 0x20.
    return MakeHid(FPages.size() - 1, page.Items.size());
}

void THeapBuilder::Set(THid hid, TByteSpan data) {
    const std::size_t page = HidPage(hid), index = HidIndex(hid);
    // Only an existing item of the same size can be replaced. This keeps every offset and page fit
    // unchanged, so placeholders added early can be filled once their contents are known.
    if (page >= FPages.size() || index == 0 || index > FPages[page].Items.size() ||
        FPages[page].Items[index - 1].size() != data.size())
        Fail("heap item " + HexNum(hid) + " cannot be replaced");
    std::copy(data.begin(), data.end(), FPages[page].Items[index - 1].begin());
}

std::size_t THeapBuilder::TotalSize() const {
    // Measures the heap by building every page, so each call repeats all the work of Pages.
    std::size_t n = 0;
    for (const TBytes& p : Pages()) n += p.size();
    return n;
}

std::vector<TBytes> THeapBuilder::Pages() const {
    std::vector<TBytes> out;
    std::vector<std::uint8_t> fill;
    // At least one page is produced, even with no items, so page 0 always carries the heap header.
    const std::size_t count = std::max<std::size_t>(FPages.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        static const TPage kEmpty;
        const TPage& p = i < FPages.size() ? FPages[i] : kEmpty;
        TBytes page = HeapPageBytes(i, p.Items, FClientSig, FUserRoot);
        fill.push_back(FillLevel(kPageData - page.size()));
        out.push_back(std::move(page));
    }
    TBytes& first = out[0];
    // Page 0 holds the fill levels of pages 0 to 7 in bytes 8 to 11, two to a byte, with the even
    // page in the low nibble. For example, page 3 at level 5 gives first[9] |= 0x50.
    for (std::size_t i = 0; i < 8 && i < fill.size(); ++i)
        first[8 + i / 2] |= static_cast<std::uint8_t>(fill[i] << (4 * (i % 2)));
    // Each bitmap page (8, 136, ...) holds, from offset 2, the levels of the 128 pages starting at
    // itself, in the same nibble order.
    for (std::size_t b = 8; b < out.size(); b += 128)
        for (std::size_t i = 0; i < 128 && b + i < fill.size(); ++i)
            out[b][2 + i / 2] |= static_cast<std::uint8_t>(fill[b + i] << (4 * (i % 2)));
    return out;
}

// --- BTree-on-heap

TBytes BTreeHeaderBytes(std::uint8_t keySize, std::uint8_t dataSize, std::uint8_t levels,
                        THid root) {
    // 8 bytes, the same size as the placeholder reserved by the callers, so heap.Set can take it.
    TBytes bytes;
    AppendU8(bytes, hcBTreeOnHeap);
    AppendU8(bytes, keySize);
    AppendU8(bytes, dataSize);
    AppendU8(bytes, levels);
    AppendU32(bytes, root);
    return bytes;
}

THid BuildBTreeOnHeap(THeapBuilder& heap, std::uint8_t keySize, std::uint8_t dataSize,
                      const std::vector<TBytes>& sortedRecords, THid header) {
    // With no records, levels stays 0 and root stays 0, which readers treat as an empty tree.
    std::uint8_t levels = 0;
    THid root = 0;
    if (!sortedRecords.empty()) {
        // (first key, HID) of each item of the level being built.
        std::vector<std::pair<TBytes, THid>> items;
        const std::size_t recSize = keySize + dataSize;
        // Records must already be sorted, and each must be at least keySize bytes long. Each leaf
        // item packs as many whole records as one heap item holds.
        const std::size_t perLeaf = kMaxHeapItem / recSize;
        for (std::size_t i = 0; i < sortedRecords.size(); i += perLeaf) {
            TBytes leaf;
            const std::size_t n = std::min(perLeaf, sortedRecords.size() - i);
            for (std::size_t j = 0; j < n; ++j)
                leaf.insert(leaf.end(), sortedRecords[i + j].begin(), sortedRecords[i + j].end());
            items.push_back({TBytes(sortedRecords[i].begin(), sortedRecords[i].begin() + keySize),
                             heap.Add(leaf)});
        }
        const std::size_t perIndex = kMaxHeapItem / (keySize + 4u);
        // Each pass groups up to perIndex children into index items, and counts one more level,
        // until a single item remains. For example, 3 leaves that fit in one index item give
        // levels = 1, with that index item as the root.
        while (items.size() > 1) {
            ++levels;
            std::vector<std::pair<TBytes, THid>> up;
            for (std::size_t i = 0; i < items.size(); i += perIndex) {
                TBytes index;
                const std::size_t n = std::min(perIndex, items.size() - i);
                for (std::size_t j = 0; j < n; ++j) {
                    // An index key equals the first key of the item below it.
                    index.insert(index.end(), items[i + j].first.begin(), items[i + j].first.end());
                    AppendU32(index, items[i + j].second);
                }
                // An index item is keyed by the first key of its first child, so keys stay in
                // order at every level.
                up.push_back({items[i].first, heap.Add(index)});
            }
            items.swap(up);
        }
        root = items[0].second;
    }
    const TBytes bytes = BTreeHeaderBytes(keySize, dataSize, levels, root);
    // With no header given, the header becomes a new item. Otherwise it overwrites the 8-byte
    // placeholder, which keeps the HID the caller reserved.
    if (!header) return heap.Add(bytes);
    heap.Set(header, bytes);
    return header;
}

// --- property context

namespace {

// Puts a variable-size value in the heap or a new subnode; returns the HNID.
std::uint32_t StoreValue(TNdbWriter& ndb, THeapBuilder& heap, TBuiltNode& built, const TBytes& data,
                         std::uint32_t& nextSubnodeIndex) {
    // Bytes counts every value, empty ones included. An empty value stores nothing and returns
    // HNID 0.
    built.Bytes += data.size();
    if (data.empty()) return 0;
    if (data.size() <= kMaxHeapItem) return heap.Add(data);
    TNodeEntry sub;
    // A value too large for one heap item goes to a new subnode. Its NID comes from the caller's
    // counter, which is shared with other subnodes of the same node, so each NID is unique.
    sub.Nid = MakeNid(ntLtp, nextSubnodeIndex++);
    sub.BidData = ndb.WriteData(data);
    built.Subnodes[sub.Nid] = sub;
    return sub.Nid;
}

}  // namespace

TBuiltNode BuildPropContext(TNdbWriter& ndb, const TPropMap& props,
                            std::uint32_t& nextSubnodeIndex) {
    TBuiltNode built;
    THeapBuilder heap(hcPropContext);
    // Reserved first so it gets HID 0x20. It is filled at the end, once the tree root is known.
    const THid header = heap.Add(TBytes(8, 0));  // the BTH header comes first (HID 0x20)
    std::vector<TBytes> records;
    for (const auto& [id, value] : props) {
        TBytes rec;
        AppendU16(rec, id);
        AppendU16(rec, value.Type);
        const std::size_t size = FixedSize(value.Type);
        // Fixed values of up to 4 bytes are stored inline in the record, zero-padded or cut to
        // exactly 4 bytes.
        if (!IsVariableSize(value.Type) && size <= 4) {
            std::uint8_t inline4[4] = {};
            std::memcpy(inline4, value.Data.data(), std::min<std::size_t>(value.Data.size(), 4));
            rec.insert(rec.end(), inline4, inline4 + 4);
            built.Bytes += 4;
        } else {
            // Object values are expected as 8 bytes. The reader builds the same shape: the subnode
            // NID followed by a size.
            if (value.Type == ptObject && value.Data.size() != 8)
                Fail("object property needs a subnode id and size");
            AppendU32(rec, StoreValue(ndb, heap, built, value.Data, nextSubnodeIndex));
        }
        records.push_back(std::move(rec));
    }
    // Records are key 2 (property id) and data 6 (type plus 4-byte value or HNID).
    // BuildBTreeOnHeap takes them in the order props yields them, and the user root is the BTH
    // header HID.
    heap.SetUserRoot(BuildBTreeOnHeap(heap, 2, 6, records, header));
    built.Pages = heap.Pages();
    for (const TBytes& p : built.Pages) built.Bytes += p.size();
    return built;
}

// --- table context

std::size_t RowBlockSize(std::size_t used, std::size_t rowSize) {
    // A block holding the most whole rows that fit is padded to kPageData, while a partly filled
    // block keeps its length. For example, with rowSize 100 a block can hold 81 rows: 8100 bytes
    // becomes 8176, while 4000 bytes stays 4000.
    return used / rowSize == kPageData / rowSize ? kPageData : used;
}

bool TTableColumn::Variable() const {
    const auto type = static_cast<std::uint16_t>(Tag);
    return IsVariableSize(type) || type == ptGuid;
}

TTableLayout LayOutTable(const std::vector<std::uint32_t>& columns) {
    const std::uint32_t rowId = PropTag(0x67F2, ptLong), rowVer = PropTag(0x67F3, ptLong);
    std::vector<std::uint32_t> tags = columns;
    // The row id and row version columns are always present, added as ptLong if the caller left
    // them out.
    for (std::uint32_t must : {rowId, rowVer})
        if (std::find(tags.begin(), tags.end(), must) == tags.end()) tags.push_back(must);
    std::sort(tags.begin(), tags.end());
    // cCols is a single byte in TCINFO.
    if (tags.size() > 255) Refuse("table has too many columns");

    TTableLayout layout;
    for (std::uint32_t t : tags)
        layout.Cols.push_back(
            {t, 0, static_cast<std::uint8_t>(CellSize(static_cast<std::uint16_t>(t))), 0});
    std::uint16_t at = 0;
    std::uint8_t bit = 0;
    // Offsets and bit numbers follow placement order, not tag order. So the row id gets bit 0 and
    // offset 0, and the row version gets bit 1.
    auto place = [&](TTableColumn& c) {
        c.Offset = at;
        at = static_cast<std::uint16_t>(at + c.Size);
        c.Bit = bit++;
    };
    for (std::uint32_t first : {rowId, rowVer})
        for (TTableColumn& c : layout.Cols)
            if (c.Tag == first) place(c);
    // After those two, the 8-byte and then the 4-byte cells are placed; Rgib[0] marks where that
    // region ends. The 2-byte and 1-byte cells follow, ending at Rgib[1] and Rgib[2].
    for (std::size_t size : {8u, 4u})
        for (TTableColumn& c : layout.Cols)
            if (c.Size == size && c.Tag != rowId && c.Tag != rowVer) place(c);
    layout.Rgib[0] = at;
    for (TTableColumn& c : layout.Cols)
        if (c.Size == 2) place(c);
    layout.Rgib[1] = at;
    for (TTableColumn& c : layout.Cols)
        if (c.Size == 1) place(c);
    layout.Rgib[2] = at;
    // The cell bitmap starts at Rgib[2] and has one bit per column, rounded up to whole bytes. For
    // example, 10 columns need 2 bytes.
    layout.Rgib[3] = static_cast<std::uint16_t>(at + (layout.Cols.size() + 7) / 8);
    return layout;
}

// TCINFO: bType (1), cCols (1), rgib (2 each), hidRowIndex (4), hnidRows
// (4), hidIndex (4, unused), then a TCOLDESC per column: tag (4), ibData
// (2), cbData (1), iBit (1).
TBytes TTableLayout::InfoBytes(THid rowIndex, std::uint32_t hnidRows) const {
    // 22 fixed bytes plus 8 per column. This matches the placeholder BuildTableContext reserves,
    // so heap.Set accepts it.
    TBytes info;
    AppendU8(info, hcTableContext);
    AppendU8(info, static_cast<std::uint8_t>(Cols.size()));
    for (std::uint16_t v : Rgib) AppendU16(info, v);
    AppendU32(info, rowIndex);
    AppendU32(info, hnidRows);
    AppendU32(info, 0);
    for (const TTableColumn& c : Cols) {
        AppendU32(info, c.Tag);
        AppendU16(info, c.Offset);
        AppendU8(info, c.Size);
        AppendU8(info, c.Bit);
    }
    return info;
}

TBytes TTableLayout::RowBytes(const TPropMap& row,
                              const std::function<std::uint32_t(const TBytes&)>& store) const {
    TBytes bytes(RowSize(), 0);
    for (const TTableColumn& c : Cols) {
        auto it = row.find(static_cast<std::uint16_t>(c.Tag >> 16));
        // A property that is missing, or whose type differs from the column's, leaves the cell
        // zeroed and its bit clear.
        if (it == row.end() || it->second.Type != static_cast<std::uint16_t>(c.Tag)) continue;
        const TBytes& v = it->second.Data;
        if (c.Variable())
            PutU32(bytes.data() + c.Offset, store(v));
        else
            std::memcpy(bytes.data() + c.Offset, v.data(), std::min<std::size_t>(v.size(), c.Size));
        // For example, bit 9 sets mask 0x40 in byte Rgib[2] + 1.
        bytes[Rgib[2] + c.Bit / 8] |=
            static_cast<std::uint8_t>(0x80 >> (c.Bit % 8));  // most significant bit first
    }
    return bytes;
}

TBuiltNode BuildTableContext(TNdbWriter& ndb, const std::vector<std::uint32_t>& columnTags,
                             const std::vector<const TPropMap*>& rows) {
    const TTableLayout layout = LayOutTable(columnTags);
    const std::size_t rowSize = layout.RowSize();

    TBuiltNode built;
    THeapBuilder heap(hcTableContext);
    std::uint32_t nextSub = 1;
    // The row index header first (HID 0x20, where readers look for a BTH
    // header in every heap), then TCINFO (0x40), then the values.
    const THid indexHeader = heap.Add(TBytes(8, 0));
    const THid infoHid = heap.Add(TBytes(22 + 8 * layout.Cols.size(), 0));

    // Rows sorted by row id.
    std::vector<const TPropMap*> sorted = rows;
    // A row with no row id sorts as 0. std::sort is not stable, so rows with equal ids may come
    // out in any order.
    auto rowId = [](const TPropMap* r) {
        auto it = r->find(0x67F2);
        return it == r->end() ? 0u : static_cast<std::uint32_t>(it->second.AsInt32());
    };
    std::sort(sorted.begin(), sorted.end(),
              [&](const TPropMap* a, const TPropMap* b) { return rowId(a) < rowId(b); });

    TBytes matrix;
    matrix.reserve(rowSize * sorted.size());
    std::vector<TBytes> indexRecords;
    const std::size_t rowsPerBlock = kPageData / rowSize;
    std::vector<TBytes> blocks;
    // Values too large for the heap become subnodes numbered from 1 by nextSub. The rows subnode
    // below takes the next number after them.
    auto store = [&](const TBytes& data) { return StoreValue(ndb, heap, built, data, nextSub); };
    for (std::size_t r = 0; r < sorted.size(); ++r) {
        const TPropMap& row = *sorted[r];
        const TBytes bytes = layout.RowBytes(row, store);
        TBytes rec;
        // Index records key each row id (4 bytes) to the row's position in the sorted order (4
        // bytes). They are already in ascending row-id order, as BuildBTreeOnHeap needs.
        AppendU32(rec, rowId(&row));
        AppendU32(rec, static_cast<std::uint32_t>(r));
        indexRecords.push_back(std::move(rec));
        // Rows are gathered both into one contiguous matrix and into blocks of at most
        // rowsPerBlock rows. Which one is stored depends on the matrix size.
        if (blocks.empty() || blocks.back().size() + rowSize > rowsPerBlock * rowSize)
            blocks.emplace_back();
        blocks.back().insert(blocks.back().end(), bytes.begin(), bytes.end());
        matrix.insert(matrix.end(), bytes.begin(), bytes.end());
    }
    for (TBytes& block : blocks) block.resize(RowBlockSize(block.size(), rowSize), 0);
    const THid rowIndex = BuildBTreeOnHeap(heap, 4, 4, indexRecords, indexHeader);
    std::uint32_t hnidRows = 0;
    // An empty table keeps hnidRows at 0. A matrix that fits one heap item goes in the heap; a
    // larger one is written as a subnode made of the padded blocks.
    if (!matrix.empty()) {
        if (matrix.size() <= kMaxHeapItem) {
            hnidRows = heap.Add(matrix);
        } else {
            TNodeEntry sub;
            sub.Nid = MakeNid(ntLtp, nextSub++);
            sub.BidData = ndb.WriteDataBlocks(blocks);
            built.Subnodes[sub.Nid] = sub;
            hnidRows = sub.Nid;
        }
    }
    // TCINFO can only be written now that the row index and rows HNIDs are known. The user root
    // points at it rather than at the BTH header.
    heap.Set(infoHid, layout.InfoBytes(rowIndex, hnidRows));
    heap.SetUserRoot(infoHid);
    built.Pages = heap.Pages();
    for (const TBytes& p : built.Pages) built.Bytes += p.size();
    return built;
}

// --- reading

TPropMap ReadPropContextW(TNdbWriter& ndb, TBid bidData, const TSubnodeMap& subnodes) {
    TPropMap props;
    // A zero block id yields an empty map, without reading anything.
    if (!bidData) return props;
    THeap heap(ndb.ReadDataBlocks(bidData));
    if (heap.ClientSig() != hcPropContext) Fail("node is not a property context");
    TBTreeOnHeap tree(heap, heap.UserRoot());
    tree.ForEach([&](TByteSpan key, TByteSpan data) {
        const std::uint16_t id = GetU16(key, 0, "property id");
        const std::uint16_t type = GetU16(data, 0, "property type");
        const std::uint32_t hnid = GetU32(data, 2, "property value");
        // Records with both id and type 0 are skipped.
        if (id == 0 && type == 0) return;
        TPropValue v;
        v.Type = type;
        const std::size_t size = FixedSize(type);
        // Inline values are taken from the 4-byte value field starting at data offset 2, cut to
        // the type's fixed size.
        if (!IsVariableSize(type) && size <= 4) {
            v.Data.assign(data.begin() + 2, data.begin() + 2 + size);
        } else if (type == ptObject && !IsHid(hnid)) {
            v.Data.assign(8, 0);  // the subnode's NID, and a size of 0
            PutU32(v.Data.data(), hnid);
        } else {
            v.Data = ReadHnid(ndb, heap, subnodes, hnid);
        }
        // If the same id appears twice, the later record replaces the earlier one.
        props[id] = std::move(v);
    });
    return props;
}

std::vector<TNid> PropContextSubnodes(TNdbWriter& ndb, TBid bidData) {
    std::vector<TNid> out;
    if (!bidData) return out;
    THeap heap(ndb.ReadDataBlocks(bidData));
    TBTreeOnHeap tree(heap, heap.UserRoot());
    tree.ForEach([&](TByteSpan, TByteSpan data) {
        const std::uint16_t type = GetU16(data, 0, "property type");
        const std::uint32_t hnid = GetU32(data, 2, "property value");
        // Collects values held outside the heap: non-zero HNIDs that are not HIDs, of variable or
        // over-4-byte types. Objects are left out.
        if ((IsVariableSize(type) || FixedSize(type) > 4) && type != ptObject && hnid &&
            !IsHid(hnid))
            out.push_back(hnid);
    });
    return out;
}

TTableImage ReadTableContextW(TNdbWriter& ndb, TBid bidData, TBid bidSub) {
    TTableImage image;
    if (!bidData) return image;
    THeap heap(ndb.ReadDataBlocks(bidData));
    if (heap.ClientSig() != hcTableContext) Fail("node is not a table context");
    const TSubnodeMap subnodes = ndb.ReadSubnodes(bidSub);
    TByteSpan info = heap.Item(heap.UserRoot());
    // Field positions within TCINFO: cCols at 1, rgib[2] (start of the cell bitmap) at 6, rgib[3]
    // (the row size) at 8, and hnidRows at 14. Column descriptors start at 22.
    const std::uint8_t count = GetU8(info, 1, "TCINFO cCols");
    const std::uint16_t bitmapAt = GetU16(info, 6, "TCINFO rgib");
    const std::size_t rowSize = GetU16(info, 8, "TCINFO rgib");
    const std::uint32_t hnidRows = GetU32(info, 14, "TCINFO hnidRows");
    std::vector<TTableColumn> cols;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 22 + 8 * i;
        cols.push_back({GetU32(info, at, "TCOLDESC tag"), GetU16(info, at + 4, "TCOLDESC ibData"),
                        GetU8(info, at + 6, "TCOLDESC cbData"),
                        GetU8(info, at + 7, "TCOLDESC iBit")});
        image.Columns.push_back(cols.back().Tag);
    }
    // With no rows, or with zero-width rows, only the column tags are returned.
    if (!hnidRows || rowSize == 0) return image;
    std::vector<TBytes> blocks;
    if (IsHid(hnidRows)) {
        TByteSpan item = heap.Item(hnidRows);
        blocks.emplace_back(item.begin(), item.end());
    } else {
        auto it = subnodes.find(hnidRows);
        if (it == subnodes.end()) Fail("table rows name a missing subnode");
        blocks = ndb.ReadDataBlocks(it->second.BidData);
    }
    for (const TBytes& block : blocks) {
        // Trailing bytes shorter than a row are ignored, which skips the padding added by
        // RowBlockSize. For example, an 8176-byte block with 100-byte rows gives 81 rows and
        // leaves 76 bytes unused.
        for (std::size_t at = 0; at + rowSize <= block.size(); at += rowSize) {
            TByteSpan row(block.data() + at, rowSize);
            TPropMap cells;
            for (const TTableColumn& c : cols) {
                // Cells whose bitmap bit is clear are left out of the row's map.
                if (!(GetU8(row, bitmapAt + c.Bit / 8, "cell bitmap") & (0x80 >> (c.Bit % 8))))
                    continue;
                TPropValue v;
                v.Type = static_cast<std::uint16_t>(c.Tag);
                if (IsVariableSize(v.Type) || v.Type == ptGuid) {
                    v.Data = ReadHnid(ndb, heap, subnodes, GetU32(row, c.Offset, "cell HNID"));
                } else {
                    TByteSpan cell = SubSpan(row, c.Offset, c.Size, "cell");
                    v.Data.assign(cell.begin(), cell.end());
                    // The cell is padded with zeros, or cut, to the type's fixed size, whatever
                    // cbData says.
                    v.Data.resize(FixedSize(v.Type));
                }
                cells[static_cast<std::uint16_t>(c.Tag >> 16)] = std::move(v);
            }
            image.Rows.push_back(std::move(cells));
        }
    }
    return image;
}

}  // namespace pst
