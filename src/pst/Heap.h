// Heap-on-node and BTree-on-heap: the storage inside a node that property
// and table contexts are built on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "pst/Bytes.h"

namespace pst {

using THid = std::uint32_t;

enum THeapClient : std::uint8_t {
    hcTableContext = 0x7C,
    hcBTreeOnHeap = 0xB5,
    hcPropContext = 0xBC,
};

inline bool IsHid(std::uint32_t hnid) {
    return (hnid & 0x1F) == 0;
}

// A HID: hidType (5 bits, 0), hidIndex (11 bits: the allocation on its
// page, from 1), hidBlockIndex (16 bits: the page).
inline THid MakeHid(std::size_t page, std::size_t index) {
    return static_cast<THid>((page << 16) | (index << 5));
}
inline std::size_t HidPage(THid hid) {
    return hid >> 16;
}
inline std::size_t HidIndex(THid hid) {
    return (hid >> 5) & 0x7FF;
}

// The allocation offsets of heap page `index` (rgibAlloc: cAlloc + 1
// entries, item k from [k - 1] to [k]); throws when the page map is damaged.
std::vector<std::uint16_t> HeapPageOffsets(TByteSpan page, std::size_t index);

class THeap {
public:
    // blocks: the node's data blocks in order; each is one heap page.
    explicit THeap(std::vector<TBytes> blocks);

    std::uint8_t ClientSig() const { return FClientSig; }
    THid UserRoot() const { return FUserRoot; }
    // The bytes of an allocation; throws when hid names none.
    TByteSpan Item(THid hid) const;
    std::size_t PageCount() const { return FPages.size(); }
    // A page's bytes as stored in its block.
    const TBytes& PageData(std::size_t page) const { return FPages.at(page).Data; }
    // Allocations on one page (freed ones included, as empty items).
    std::size_t ItemCount(std::size_t page) const { return FPages.at(page).Offsets.size() - 1; }

private:
    struct TPage {
        TBytes Data;
        std::vector<std::uint16_t> Offsets;  // rgibAlloc: cAlloc + 1 entries
    };
    std::vector<TPage> FPages;
    std::uint8_t FClientSig = 0;
    THid FUserRoot = 0;
};

// A B-tree whose records live in heap items.
class TBTreeOnHeap {
public:
    TBTreeOnHeap(const THeap& heap, THid header);
    std::uint8_t KeySize() const { return FKeySize; }
    std::uint8_t DataSize() const { return FDataSize; }
    // Calls visit(key, data) for every leaf record in key order.
    void ForEach(const std::function<void(TByteSpan key, TByteSpan data)>& visit) const;

private:
    void Walk(THid hid, int level, const std::function<void(TByteSpan, TByteSpan)>& visit,
              std::set<THid>& seen) const;
    const THeap& FHeap;
    std::uint8_t FKeySize = 0, FDataSize = 0, FLevels = 0;
    THid FRoot = 0;
};

}  // namespace pst
