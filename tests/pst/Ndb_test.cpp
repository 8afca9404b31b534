// Data trees and subnode trees the samples do not contain, on images built
// in memory: XXBLOCK over XBLOCKs, SIBLOCK over SLBLOCKs, and their faults.
#include <gtest/gtest.h>

#include <functional>

#include "PstTestImage.h"
#include "pst/Crc.h"
#include "pst/PropContext.h"
#include "pst/PstError.h"

namespace pst::test {
namespace {

// Byte i is seed + 7·i, wrapped to eight bits, so seed 1 gives 1, 8, 15, 22 and so on. Different
// seeds give different contents, which lets a test tell which block a read returned, for example
// Bytes(20, 2) against Bytes(10, 1).
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

TNdb Open(const std::vector<std::uint8_t>& file) {
    return TNdb(std::make_unique<TMemorySource>(file));
}

// Returns the what() text of an EPstError thrown by the action, or an empty string when the action
// returns normally. Any other exception escapes to gtest and fails the test, so a fault must
// surface as EPstError to be matched by the callers' find.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EPstError& e) {
        return e.what();
    }
    return "";
}

// The eight-byte steps and the byte-by-byte tail give the same CRC as the
// plain table, wherever a buffer is split.
TEST(Ndb, CrcAgreesAcrossSplitsAndWithTheStandardCheckValue) {
    const std::string check = "123456789";
    const TByteSpan digits(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
    // ComputeCrc takes the starting register and applies no final inversion, so the test supplies
    // both the all-ones start and the closing xor itself.
    EXPECT_EQ(ComputeCrc(digits, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);  // CRC-32/ISO-HDLC
    // 61 bytes is not a multiple of eight, so the splits below reach every alignment of the
    // eight-byte steps and the byte-by-byte tail.
    TBytes data(61);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::uint32_t bytewise = 0;
    // The reference feeds one byte per call, starting from 0 and chaining each result as the next
    // seed, so it only ever takes the byte-by-byte path.
    for (std::uint8_t b : data) bytewise = ComputeCrc(TByteSpan(&b, 1), bytewise);
    // Split runs from 0 to 61 inclusive, covering an empty first part and an empty rest. The
    // one-argument call must start from the same 0 as the reference, and its result seeds the call
    // for the rest.
    for (std::size_t split = 0; split <= data.size(); ++split) {
        const TByteSpan all(data);
        EXPECT_EQ(ComputeCrc(all.subspan(split), ComputeCrc(all.first(split))), bytewise) << split;
    }
}

TEST(Ndb, XXBlockConcatenatesItsLeavesInOrder) {
    TPstImage image;
    std::vector<std::uint8_t> expected;
    std::vector<TBid> xblocks;
    std::vector<std::size_t> blockSizes;
    for (int x = 0; x < 2; ++x) {
        std::vector<TBid> leaves;
        std::uint32_t total = 0;
        for (int i = 0; i < 3; ++i) {
            // Leaf sizes are 8176, 7176 and 6176 bytes for i = 0, 1, 2, and the seed x·10 + i
            // differs for all six leaves, so a swapped or repeated leaf changes the bytes read.
            auto data = Bytes(8176 - 1000 * i, static_cast<std::uint8_t>(x * 10 + i));
            expected.insert(expected.end(), data.begin(), data.end());
            blockSizes.push_back(data.size());
            // Each XBLOCK's total is 8176 + 7176 + 6176 = 21528, so the two together hold 43056
            // bytes, the size of expected.
            total += static_cast<std::uint32_t>(data.size());
            leaves.push_back(image.AddBlock(data, false));
        }
        // Level 1 builds an XBLOCK over data blocks, and level 2 at the next root builds the
        // XXBLOCK over these XBLOCKs. Each total must equal the bytes below it, or reading fails
        // as in DataTreeFaultsAreNamed.
        xblocks.push_back(image.AddDataTree(1, leaves, total));
    }
    const TBid root = image.AddDataTree(2, xblocks, static_cast<std::uint32_t>(expected.size()));
    // The node fields are nid, data block, subnode tree and parent nid, in the order
    // SIBlockJoinsItsLeaves reads them back.
    image.AddNode({kNidMessageStore, root, 0, 0});
    TNdb ndb = Open(image.Finish());
    EXPECT_FALSE(ndb.Header().AMapValid == 0);
    const auto node = ndb.GetNode(kNidMessageStore);
    EXPECT_EQ(ndb.ReadData(node.BidData), expected);
    // ReadDataBlocks keeps the six leaves apart, in build order, while ReadData joins them into
    // one buffer.
    const auto blocks = ndb.ReadDataBlocks(node.BidData);
    ASSERT_EQ(blocks.size(), blockSizes.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].size(), blockSizes[i]);
}

TEST(Ndb, SIBlockJoinsItsLeaves) {
    TPstImage image;
    const TBid a = image.AddBlock(Bytes(10, 1), false), b = image.AddBlock(Bytes(20, 2), false);
    // A one-entry leaf that becomes the subnode tree of subnode 0x0045, so a subnode carries its
    // own subnodes.
    const TBid nested = image.AddSubnodeLeaf({{0x0671, a, 0, 0}});
    const TBid leaf1 = image.AddSubnodeLeaf({{0x0025, a, 0, 0}, {0x0045, b, nested, 0}});
    const TBid leaf2 = image.AddSubnodeLeaf({{0x0692, b, 0, 0}});
    // Each index entry is keyed by the first nid of the leaf it names: 0x0025 for leaf1 and 0x0692
    // for leaf2.
    const TBid index = image.AddSubnodeIndex({{0x0025, leaf1}, {0x0692, leaf2}});
    image.AddNode({0x200024, a, index, 0x8022});
    TNdb ndb = Open(image.Finish());
    const auto node = ndb.GetNode(0x200024);
    EXPECT_EQ(node.NidParent, 0x8022u);
    const TSubnodeMap subs = ndb.ReadSubnodes(node.BidSub);
    // Two entries come from leaf1 and one from leaf2. The nested leaf's entry is not joined in; it
    // is read only through 0x0045's own BidSub below.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(ndb.ReadData(subs.at(0x0045).BidData), Bytes(20, 2));
    EXPECT_EQ(ndb.ReadData(subs.at(0x0692).BidData), Bytes(20, 2));
    EXPECT_EQ(ndb.ReadSubnodes(subs.at(0x0045).BidSub).size(), 1u);
    // A nid that was never added is reported by an empty result rather than an exception.
    EXPECT_FALSE(ndb.FindNode(0x200044));
}

TEST(Ndb, DataTreeFaultsAreNamed) {
    struct TCase {
        const char* Name;
        std::function<TBid(TPstImage&)> Build;
        const char* Error;
    };
    const std::vector<TCase> cases = {
        {"total larger than the leaves",
         [](TPstImage& im) { return im.AddDataTree(1, {im.AddBlock(Bytes(100, 1), false)}, 200); },
         "hold less than the total"},
        {"total smaller than the leaves",
         [](TPstImage& im) { return im.AddDataTree(1, {im.AddBlock(Bytes(100, 1), false)}, 50); },
         "hold more than the total"},
        {"total larger than the file",
         [](TPstImage& im) {
             // The total also exceeds the leaves, yet the file-size message is expected, so that
             // check must come before the comparison with the leaves.
             return im.AddDataTree(1, {im.AddBlock(Bytes(100, 1), false)}, 50000000);
         },
         "exceeds the file size"},
        {"XXBLOCK naming a data block",
         [](TPstImage& im) { return im.AddDataTree(2, {im.AddBlock(Bytes(100, 1), false)}, 100); },
         "is not an XBLOCK"},
        {"XBLOCK naming itself at the wrong level",
         [](TPstImage& im) {
             // An empty level-2 tree used as the child of another level-2 tree: the reader expects
             // level 1 under level 2 and names the level it found.
             TBid inner = im.AddDataTree(2, {}, 0);
             return im.AddDataTree(2, {inner}, 10);
         },
         "has level 2, expected 1"},
        {"entry count exceeds the block",
         [](TPstImage& im) {
             // A hand-made block passed as internal, whose header claims more entries than its
             // eight bytes can hold.
             std::vector<std::uint8_t> b = {0x01, 0x01, 0xFF, 0x00, 10, 0, 0, 0};
             return im.AddBlock(b, true);
         },
         "XBLOCK entry count exceeds block"},
        {"missing block", [](TPstImage&) { return TBid{0x7FF4}; }, "missing from the block B-tree"},
        {"subnode tree block as data", [](TPstImage& im) { return im.AddSubnodeLeaf({}); },
         "wrong block type"},
    };
    // Each case gets a fresh image and hangs its root on the message store node. The error is
    // matched by substring, so the messages may carry more detail.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPstImage image;
        const TBid root = c.Build(image);
        image.AddNode({kNidMessageStore, root, 0, 0});
        TNdb ndb = Open(image.Finish());
        const std::string error =
            ErrorOf([&] { ndb.ReadData(ndb.GetNode(kNidMessageStore).BidData); });
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

TEST(Ndb, SubnodeTreeFaultsAreNamed) {
    TPstImage image;
    const TBid data = image.AddBlock(Bytes(10, 1), false);
    const TBid leaf = image.AddSubnodeLeaf({{0x0025, data, 0, 0}});
    // An SIBLOCK whose only entry names another SIBLOCK. The reader wants leaves under an index,
    // hence "has level 1".
    const TBid indexOverIndex =
        image.AddSubnodeIndex({{0x0025, image.AddSubnodeIndex({{0x0025, leaf}})}});
    image.AddNode({0x21, data, indexOverIndex, 0});
    image.AddNode({0x61, data, data, 0});  // a data block as subnode tree
    TNdb ndb = Open(image.Finish());
    EXPECT_NE(ErrorOf([&] { ndb.ReadSubnodes(ndb.GetNode(0x21).BidSub); }).find("has level 1"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf([&] { ndb.ReadSubnodes(ndb.GetNode(0x61).BidSub); }).find("not an internal block"),
        std::string::npos);
}

}  // namespace
}  // namespace pst::test

namespace pst::test {
namespace {

// Heap pages for tests: items per page, laid out as the heap reader expects
// (page 0 HNHDR, pages 8, 136 ... HNBITMAPHDR, others HNPAGEHDR).
class THeapPages {
public:
    // FItems holds, for each page, the items in the order they were added.
    explicit THeapPages(std::size_t pages) : FItems(pages) {}
    // The HID carries the page in bits 16 and up and the 1-based item index from bit 5. The first
    // item on page 8 gives (8 << 16) | (1 << 5) = 0x80020.
    THid Add(std::size_t page, const std::vector<std::uint8_t>& item) {
        FItems[page].push_back(item);
        return static_cast<THid>((page << 16) | (FItems[page].size() << 5));
    }
    std::vector<std::uint8_t> Page(std::size_t i, std::uint8_t clientSig, THid userRoot) const {
        // The header is 12 bytes on page 0, 66 on pages 8, 136, 264 and so on, and 2 bytes
        // elsewhere. Items follow it back to back.
        const std::size_t header = i == 0 ? 12 : (i >= 8 && (i - 8) % 128 == 0 ? 66 : 2);
        std::vector<std::uint8_t> b(header, 0);
        // The offsets start at the header's end and gain each item's end, so n items give n + 1
        // offsets and item k lies between offsets k−1 and k.
        std::vector<std::uint16_t> offsets{static_cast<std::uint16_t>(header)};
        for (const auto& item : FItems[i]) {
            b.insert(b.end(), item.begin(), item.end());
            offsets.push_back(static_cast<std::uint16_t>(b.size()));
        }
        // Padding to an even length keeps the page map on a two-byte boundary.
        if (b.size() % 2) b.push_back(0);
        const std::size_t map = b.size();
        // Every page's first two bytes give the map's offset, which is written only now that the
        // items and padding are in place.
        b[0] = static_cast<std::uint8_t>(map);
        b[1] = static_cast<std::uint8_t>(map >> 8);
        if (i == 0) {
            b[2] = 0xEC;
            b[3] = clientSig;
            for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<std::uint8_t>(userRoot >> (8 * k));
        }
        // The map holds the item count, two zero bytes, then the offsets. One 8-byte item on a
        // 2-byte header gives map offset 10, count 1, offsets 2 and 10, and 18 bytes in all.
        const std::uint16_t count = static_cast<std::uint16_t>(FItems[i].size());
        b.push_back(static_cast<std::uint8_t>(count));
        b.push_back(static_cast<std::uint8_t>(count >> 8));
        b.push_back(0);
        b.push_back(0);
        for (std::uint16_t o : offsets) {
            b.push_back(static_cast<std::uint8_t>(o));
            b.push_back(static_cast<std::uint8_t>(o >> 8));
        }
        return b;
    }

private:
    std::vector<std::vector<std::vector<std::uint8_t>>> FItems;
};

// Eight little-endian bytes: a two-byte id, a two-byte type and a four-byte value.
std::vector<std::uint8_t> Record(std::uint16_t id, std::uint16_t type, std::uint32_t value) {
    return {static_cast<std::uint8_t>(id),          static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(type),        static_cast<std::uint8_t>(type >> 8),
            static_cast<std::uint8_t>(value),       static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A property context spread over nine heap pages (so that page 8 carries
// the bitmap header) with a two-level BTree-on-heap.
TEST(Ltp, PropertyContextOverNinePagesWithTwoLevelTree) {
    THeapPages heap(9);
    const std::vector<std::uint8_t> text = {'H', 0, 'i', 0, '!', 0};
    // The text goes on page 8, so resolving its HID must step over the 66-byte header.
    const THid textHid = heap.Add(8, text);
    std::vector<std::uint8_t> leaf1, leaf2;
    // Sixteen records, 0x3000 to 0x300F, each holding its id times three.
    for (std::uint16_t id = 0x3000; id < 0x3010; ++id) {
        auto r = Record(id, ptLong, id * 3u);
        leaf1.insert(leaf1.end(), r.begin(), r.end());
    }
    // The Unicode record's value is the HID of the text, not the text itself.
    for (auto part : {Record(0x3701, ptUnicode, textHid), Record(0x3702, ptBoolean, 1)})
        leaf2.insert(leaf2.end(), part.begin(), part.end());
    const THid leaf1Hid = heap.Add(3, leaf1), leaf2Hid = heap.Add(8, leaf2);
    // Two index entries of a two-byte key and a four-byte HID. Keys 0x3000 and 0x3701 are the
    // lowest keys of leaf1 and leaf2, and the loop below fills in the HIDs.
    std::vector<std::uint8_t> index = {0x00, 0x30, 0, 0, 0, 0, 0x01, 0x37, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        index[2 + k] = static_cast<std::uint8_t>(leaf1Hid >> (8 * k));
        index[8 + k] = static_cast<std::uint8_t>(leaf2Hid >> (8 * k));
    }
    const THid indexHid = heap.Add(0, index);
    // The last four bytes take the index HID, and page 0 names this header as its user root.
    std::vector<std::uint8_t> header = {0xB5, 2, 6, 1, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) header[4 + k] = static_cast<std::uint8_t>(indexHid >> (8 * k));
    const THid headerHid = heap.Add(0, header);

    TPstImage image;
    std::vector<TBid> blocks;
    std::uint32_t total = 0;
    // Each heap page becomes its own data block, and the XBLOCK total is the sum of the page
    // sizes.
    for (std::size_t i = 0; i < 9; ++i) {
        auto page = heap.Page(i, hcPropContext, headerHid);
        total += static_cast<std::uint32_t>(page.size());
        blocks.push_back(image.AddBlock(page, false));
    }
    image.AddNode({kNidMessageStore, image.AddDataTree(1, blocks, total), 0, 0});
    TNdb ndb(std::make_unique<TMemorySource>(image.Finish()));
    const TNodeEntry node = ndb.GetNode(kNidMessageStore);
    const TPropMap props = ReadPropContext(ndb, node, {});
    // Sixteen numeric records plus the text and the boolean make 18.
    ASSERT_EQ(props.size(), 18u);
    // 0x3005 is 12293, and three times that is 36879.
    EXPECT_EQ(props.at(0x3005).AsInt32(), 0x3005 * 3);
    EXPECT_EQ(props.at(0x3701).AsUnicode(), u"Hi!");
    EXPECT_TRUE(props.at(0x3702).AsBool());
}

}  // namespace
}  // namespace pst::test
