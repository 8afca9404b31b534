/*
 * Builds a minimal Unicode .pst image in memory for tests. The Add* calls append blocks in call
 * order, each with a fresh BID from one shared counter, and AddNode queues node B-tree entries.
 * Finish then lays the blocks out from offset 1024, adds one leaf page for the block B-tree and
 * one for the node B-tree, and fills in the header last, because its checksums cover the fields
 * written before them. Finish is const, so it can be called again after further additions.
 */
#include "PstTestImage.h"

#include <algorithm>
#include <stdexcept>

#include "pst/Crc.h"

namespace pst::test {

namespace {
// These are little-endian stores into bytes that already exist, so the caller must size the buffer
// first.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Grows the buffer by 8 bytes and writes v into them, so repeated calls lay entries end to end.
void Append64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    b.resize(b.size() + 8);
    Put64(b, b.size() - 8, v);
}
}  // namespace

TBid TPstImage::AddBlock(const std::vector<std::uint8_t>& data, bool internal) {
    // Indices start at 1 and are shifted left by 2, leaving bit 0 clear and using bit 1 as the
    // internal flag. The first call gives 4, or 6 when internal, and since indices are never
    // reused, BIDs rise in call order.
    const TBid bid = (FNextIndex++ << 2) | (internal ? 2 : 0);
    FBlocks.push_back({bid, data});
    return bid;
}

TBid TPstImage::AddDataTree(int level, const std::vector<TBid>& children, std::uint32_t total) {
    // The 8-byte header holds type 0x01, the level, a 16-bit child count and the total in bytes
    // 4-7, followed by one 8-byte BID per child; two children make a 24-byte block.
    std::vector<std::uint8_t> b(8);
    b[0] = 0x01;
    b[1] = static_cast<std::uint8_t>(level);
    Put16(b, 2, static_cast<std::uint16_t>(children.size()));
    Put32(b, 4, total);
    for (TBid c : children) Append64(b, c);
    return AddBlock(b, true);
}

TBid TPstImage::AddSubnodeLeaf(const std::vector<TNodeEntry>& entries) {
    // Uses the same header with type 0x02 and level 0, with bytes 4-7 left zero; each entry takes
    // 24 bytes, and NidParent is not stored.
    std::vector<std::uint8_t> b(8);
    b[0] = 0x02;
    b[1] = 0;
    Put16(b, 2, static_cast<std::uint16_t>(entries.size()));
    for (const TNodeEntry& e : entries) {
        Append64(b, e.Nid);
        Append64(b, e.BidData);
        Append64(b, e.BidSub);
    }
    return AddBlock(b, true);
}

TBid TPstImage::AddSubnodeIndex(const std::vector<std::pair<TNid, TBid>>& entries) {
    std::vector<std::uint8_t> b(8);
    b[0] = 0x02;
    b[1] = 1;
    Put16(b, 2, static_cast<std::uint16_t>(entries.size()));
    for (auto [nid, bid] : entries) {
        Append64(b, nid);
        Append64(b, bid);
    }
    return AddBlock(b, true);
}

std::vector<std::uint8_t> TPstImage::Finish() const {
    std::vector<std::uint8_t> file(1024, 0);  // header, then blocks from 1024
    struct TPlaced {
        TBid Bid;
        std::uint64_t Ib;
        std::uint16_t Cb;
    };
    std::vector<TPlaced> placed;
    for (const TBlock& block : FBlocks) {
        const std::size_t at = file.size();
        // The size is the data plus a 16-byte trailer, rounded up to 64: a 24-byte block takes 64
        // bytes, with its trailer at offset 48.
        const std::size_t total = (block.Data.size() + 16 + 63) & ~std::size_t{63};
        file.resize(at + total, 0);
        std::copy(block.Data.begin(), block.Data.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(at));
        // The trailer holds the data size at 0, the CRC of the data at 4 and the BID at 8.
        const std::size_t trailer = at + total - 16;
        Put16(file, trailer, static_cast<std::uint16_t>(block.Data.size()));
        Put32(file, trailer + 4, ComputeCrc(block.Data));
        Put64(file, trailer + 8, block.Bid);
        placed.push_back({block.Bid, at, static_cast<std::uint16_t>(block.Data.size())});
    }
    std::sort(placed.begin(), placed.end(),
              [](const TPlaced& a, const TPlaced& b) { return a.Bid < b.Bid; });
    std::vector<TNodeEntry> nodes = FNodes;
    std::sort(nodes.begin(), nodes.end(),
              [](const TNodeEntry& a, const TNodeEntry& b) { return a.Nid < b.Nid; });
    // These limits equal one page's capacity: 488 / 24 = 20 block entries and 488 / 32 = 15 node
    // entries. More would overrun the page metadata at 488.
    if (placed.size() > 20 || nodes.size() > 15)
        throw std::runtime_error("test image: too many entries for one page");

    // Pads the file to a 512-byte boundary and appends a page with its entries from the start.
    // Then it writes count, capacity, entry size and level 0 at 488, the type twice at 496, a CRC
    // of the first 496 bytes at 500 and the page BID at 504, and returns the page's offset.
    auto page = [&](std::uint8_t type, std::uint8_t entrySize, std::size_t count,
                    std::uint64_t pageBid, auto writeEntry) {
        file.resize((file.size() + 511) & ~std::size_t{511}, 0);
        const std::size_t at = file.size();
        file.resize(at + 512, 0);
        for (std::size_t i = 0; i < count; ++i) writeEntry(at + i * entrySize, i);
        file[at + 488] = static_cast<std::uint8_t>(count);
        file[at + 489] = static_cast<std::uint8_t>(488 / entrySize);
        file[at + 490] = entrySize;
        file[at + 491] = 0;  // leaf
        file[at + 496] = type;
        file[at + 497] = type;
        Put32(file, at + 500, ComputeCrc(std::span<const std::uint8_t>(file).subspan(at, 496)));
        Put64(file, at + 504, pageBid);
        return at;
    };
    // The two pages take the next two indices with the internal bit set, so their BIDs cannot
    // clash with any added block.
    const std::uint64_t bbtBid = (FNextIndex << 2) | 2, nbtBid = ((FNextIndex + 1) << 2) | 2;
    const std::size_t bbt =
        page(0x80, 24, placed.size(), bbtBid, [&](std::size_t at, std::size_t i) {
            Put64(file, at, placed[i].Bid);
            Put64(file, at + 8, placed[i].Ib);
            Put16(file, at + 16, placed[i].Cb);
            Put16(file, at + 18, 1);
        });
    const std::size_t nbt =
        page(0x81, 32, nodes.size(), nbtBid, [&](std::size_t at, std::size_t i) {
            Put64(file, at, nodes[i].Nid);
            Put64(file, at + 8, nodes[i].BidData);
            Put64(file, at + 16, nodes[i].BidSub);
            Put32(file, at + 24, nodes[i].NidParent);
        });

    // Header (Unicode): magic, version 23, ROOT at 180, sentinel, no encoding.
    Put32(file, 0, 0x4E444221);
    Put16(file, 8, 0x4D53);
    Put16(file, 10, 23);
    Put16(file, 12, 19);
    file[14] = file[15] = 1;
    // This is written after both pages have been appended, so it equals the final file length.
    Put64(file, 180 + 4, file.size());  // ibFileEof
    Put64(file, 180 + 36, nbtBid);
    Put64(file, 180 + 44, nbt);
    Put64(file, 180 + 52, bbtBid);
    Put64(file, 180 + 60, bbt);
    file[180 + 68] = 1;  // fAMapValid
    file[512] = 0x80;
    file[513] = 0;
    // The next BID to allocate starts past the two page BIDs.
    Put64(file, 516, (FNextIndex + 2) << 2);
    // The checksums come last because they cover the header bytes set above: 471 bytes from offset
    // 8 go into the CRC at 4, and 516 bytes from offset 8 into the CRC at 524.
    Put32(file, 4, ComputeCrc(std::span<const std::uint8_t>(file).subspan(8, 471)));
    Put32(file, 524, ComputeCrc(std::span<const std::uint8_t>(file).subspan(8, 516)));
    return file;
}

}  // namespace pst::test
