// Heap-on-node and BTree-on-heap readers. Layout: docs/formats/pst.md.
#include "pst/Heap.h"

#include <algorithm>

namespace pst {

namespace {
constexpr std::uint8_t kHeapSig = 0xEC;
constexpr std::uint8_t kBTreeSig = 0xB5;
}  // namespace

std::vector<std::uint16_t> HeapPageOffsets(TByteSpan data, std::size_t index) {
    // ibHnpm, the first two bytes of every page, gives the position of the page map. The map
    // starts with cAlloc, and the offsets begin 4 bytes later.
    const std::uint16_t mapAt = GetU16(data, 0, "heap page ibHnpm");
    const std::uint16_t count = GetU16(data, mapAt, "heap page map cAlloc");
    // The whole rgibAlloc array is range-checked up front. For example, cAlloc = 2 needs 3
    // offsets, which sit at mapAt+4, mapAt+6 and mapAt+8.
    CheckRange(data, mapAt + 4, (std::size_t{count} + 1) * 2, "heap page map rgibAlloc");
    std::vector<std::uint16_t> offsets(std::size_t{count} + 1);
    for (std::size_t k = 0; k <= count; ++k) {
        offsets[k] = GetU16(data, mapAt + 4 + 2 * k, "heap page map rgibAlloc");
        // Offsets must never decrease and must never pass the page map. Equal neighbours are
        // allowed, which gives an empty (freed) item.
        if (offsets[k] > mapAt || (k > 0 && offsets[k] < offsets[k - 1]))
            Fail("heap page " + std::to_string(index) +
                 ": allocation offsets are out of order or overlap the page map");
    }
    return offsets;
}

// Page 0: HNHDR ibHnpm (2), bSig (1), bClientSig (1), hidUserRoot (4),
// rgbFillLevel (4). Pages 8, 136, 264 ...: HNBITMAPHDR; others HNPAGEHDR.
// Both begin with ibHnpm. Page map: cAlloc (2), cFree (2), rgibAlloc[cAlloc + 1].
THeap::THeap(std::vector<TBytes> blocks) {
    // Page 0 carries the heap header, so a node without blocks has nothing to parse.
    if (blocks.empty()) Fail("heap: the node has no data");
    FPages.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TPage page;
        page.Data = std::move(blocks[i]);
        TByteSpan data(page.Data);
        // Only page 0 holds the signature, the client signature and the user root; every other
        // page contributes only its allocation offsets.
        if (i == 0) {
            if (GetU8(data, 2, "heap header bSig") != kHeapSig) Fail("heap: signature is not 0xEC");
            FClientSig = GetU8(data, 3, "heap header bClientSig");
            FUserRoot = GetU32(data, 4, "heap header hidUserRoot");
        }
        page.Offsets = HeapPageOffsets(data, i);
        FPages.push_back(std::move(page));
    }
}

TByteSpan THeap::Item(THid hid) const {
    if (!IsHid(hid)) Fail("heap: " + HexNum(hid) + " is not a heap id");
    const std::size_t pageIndex = HidPage(hid);
    const std::size_t index = HidIndex(hid);
    if (pageIndex >= FPages.size())
        Fail("heap: id " + HexNum(hid) + " names page " + std::to_string(pageIndex) +
             " beyond the node");
    const TPage& page = FPages[pageIndex];
    // Allocation indices start at 1, because item k spans Offsets[k-1] to Offsets[k]. For example,
    // hid 0x20 decodes to page 0, index 1, and yields bytes Offsets[0] up to Offsets[1] of page 0.
    if (index == 0 || index >= page.Offsets.size())
        Fail("heap: id " + HexNum(hid) + " names no allocation");
    const std::size_t start = page.Offsets[index - 1], end = page.Offsets[index];
    return SubSpan(page.Data, start, end - start, "heap item");
}

// BTHHEADER: bType (1) = 0xB5, cbKey (1), cbEnt (1), bIdxLevels (1), hidRoot (4).
TBTreeOnHeap::TBTreeOnHeap(const THeap& heap, THid header) : FHeap(heap) {
    TByteSpan h = heap.Item(header);
    if (GetU8(h, 0, "BTH header bType") != kBTreeSig)
        Fail("BTree-on-heap: header type is not 0xB5");
    FKeySize = GetU8(h, 1, "BTH header cbKey");
    FDataSize = GetU8(h, 2, "BTH header cbEnt");
    FLevels = GetU8(h, 3, "BTH header bIdxLevels");
    FRoot = GetU32(h, 4, "BTH header hidRoot");
    // A zero key size would make leaf records unreadable, and the limit of 16 bounds the sizes
    // this reader accepts. The data size has no check of its own.
    if (FKeySize == 0 || FKeySize > 16)
        Fail("BTree-on-heap: key size " + std::to_string(FKeySize) + " is not supported");
}

void TBTreeOnHeap::ForEach(const std::function<void(TByteSpan, TByteSpan)>& visit) const {
    // A root of 0 marks an empty tree, so visit is never called.
    if (FRoot == 0) return;
    // The set of visited items is fresh for each ForEach call, so walking the same tree twice does
    // not trip the duplicate check.
    std::set<THid> seen;
    Walk(FRoot, FLevels, visit, seen);
}

// Leaves hold key + data; upper levels key + HID of the level below.
void TBTreeOnHeap::Walk(THid hid, int level, const std::function<void(TByteSpan, TByteSpan)>& visit,
                        std::set<THid>& seen) const {
    // Each heap item may appear once in the tree; a repeat means a loop or
    // sharing that could make the walk explode.
    if (!seen.insert(hid).second)
        Fail("BTree-on-heap: item " + HexNum(hid) + " is referenced twice");
    TByteSpan records = FHeap.Item(hid);
    // Leaf records are the key plus the data, while index records are the key plus a 4-byte child
    // HID. For example, key 2 and data 6 give 8-byte leaf records and 6-byte index records.
    const std::size_t recordSize = FKeySize + (level == 0 ? FDataSize : 4);
    if (recordSize == 0 || records.size() % recordSize != 0)
        Fail("BTree-on-heap: item " + HexNum(hid) + " size is not a multiple of the record size");
    // Records are visited in their stored order. Each index record recurses one level down until
    // level 0 is reached, where visit receives the key and the data.
    for (std::size_t at = 0; at < records.size(); at += recordSize) {
        TByteSpan key = records.subspan(at, FKeySize);
        if (level == 0)
            visit(key, records.subspan(at + FKeySize, FDataSize));
        else
            Walk(GetU32(records, at + FKeySize, "BTH index record hid"), level - 1, visit, seen);
    }
}

}  // namespace pst
