// Data trees and subnode trees the samples do not contain, on images built
// in memory: XXBLOCK over XBLOCKs, SIBLOCK over SLBLOCKs, and their faults.
#include <gtest/gtest.h>

#include <functional>

#include "PstTestImage.h"
#include "pst/PstError.h"

namespace pst::test {
namespace {

// Byte i is seed + 7·i modulo 256, so seed 1 gives 1, 8, 15, ..., and leaves built with different
// seeds have different contents.
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

TNdb Open(const std::vector<std::uint8_t>& file) {
    return TNdb(std::make_unique<TMemorySource>(file));
}

// Returns the message of an EPstError, or an empty string when the action does not throw; other
// exceptions propagate.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EPstError& e) {
        return e.what();
    }
    return "";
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
            // Leaves of 8176, 7176 and 6176 bytes under each XBLOCK, with seeds 0–2 and 10–12,
            // give 21528 bytes per XBLOCK and 43056 in total.
            auto data = Bytes(8176 - 1000 * i, static_cast<std::uint8_t>(x * 10 + i));
            expected.insert(expected.end(), data.begin(), data.end());
            blockSizes.push_back(data.size());
            total += static_cast<std::uint32_t>(data.size());
            leaves.push_back(image.AddBlock(data, false));
        }
        xblocks.push_back(image.AddDataTree(1, leaves, total));
    }
    // The level 2 root over the two level 1 XBLOCKs forms the XXBLOCK, and its total must equal
    // the sum of all six leaves.
    const TBid root = image.AddDataTree(2, xblocks, static_cast<std::uint32_t>(expected.size()));
    image.AddNode({kNidMessageStore, root, 0, 0});
    TNdb ndb = Open(image.Finish());
    EXPECT_FALSE(ndb.Header().AMapValid == 0);
    const auto node = ndb.GetNode(kNidMessageStore);
    EXPECT_EQ(ndb.ReadData(node.BidData), expected);
    // ReadDataBlocks returns the leaves separately, in order, so their sizes must match the six
    // recorded above.
    const auto blocks = ndb.ReadDataBlocks(node.BidData);
    ASSERT_EQ(blocks.size(), blockSizes.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].size(), blockSizes[i]);
}

TEST(Ndb, SIBlockJoinsItsLeaves) {
    TPstImage image;
    const TBid a = image.AddBlock(Bytes(10, 1), false), b = image.AddBlock(Bytes(20, 2), false);
    // A subnode leaf hung below 0x0045 through its BidSub, to check that it stays out of the
    // top-level map.
    const TBid nested = image.AddSubnodeLeaf({{0x0671, a, 0, 0}});
    const TBid leaf1 = image.AddSubnodeLeaf({{0x0025, a, 0, 0}, {0x0045, b, nested, 0}});
    const TBid leaf2 = image.AddSubnodeLeaf({{0x0692, b, 0, 0}});
    // Index entries are keyed by the first node ID of each leaf they point to.
    const TBid index = image.AddSubnodeIndex({{0x0025, leaf1}, {0x0692, leaf2}});
    image.AddNode({0x200024, a, index, 0x8022});
    TNdb ndb = Open(image.Finish());
    const auto node = ndb.GetNode(0x200024);
    EXPECT_EQ(node.NidParent, 0x8022u);
    const TSubnodeMap subs = ndb.ReadSubnodes(node.BidSub);
    // Three entries: the two of leaf1 and the one of leaf2, without the nested 0x0671.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(ndb.ReadData(subs.at(0x0045).BidData), Bytes(20, 2));
    EXPECT_EQ(ndb.ReadData(subs.at(0x0692).BidData), Bytes(20, 2));
    EXPECT_EQ(ndb.ReadSubnodes(subs.at(0x0045).BidSub).size(), 1u);
    // Only 0x200024 was added as a node, so any other node ID is not found.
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
             return im.AddDataTree(1, {im.AddBlock(Bytes(100, 1), false)}, 50000000);
         },
         "exceeds the file size"},
        {"XXBLOCK naming a data block",
         [](TPstImage& im) { return im.AddDataTree(2, {im.AddBlock(Bytes(100, 1), false)}, 100); },
         "is not an XBLOCK"},
        {"XBLOCK naming itself at the wrong level",
         [](TPstImage& im) {
             // A level 2 block placed under another level 2 block, where the reader expects level
             // 1.
             TBid inner = im.AddDataTree(2, {}, 0);
             return im.AddDataTree(2, {inner}, 10);
         },
         "has level 2, expected 1"},
        {"entry count exceeds the block",
         [](TPstImage& im) {
             // Eight raw bytes added as an internal block; the expected error is that the entry
             // count it declares does not fit in it.
             std::vector<std::uint8_t> b = {0x01, 0x01, 0xFF, 0x00, 10, 0, 0, 0};
             return im.AddBlock(b, true);
         },
         "XBLOCK entry count exceeds block"},
        {"missing block", [](TPstImage&) { return TBid{0x7FF4}; }, "missing from the block B-tree"},
        {"subnode tree block as data", [](TPstImage& im) { return im.AddSubnodeLeaf({}); },
         "wrong block type"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPstImage image;
        // Each case builds into a fresh image, so the faults cannot affect one another.
        const TBid root = c.Build(image);
        image.AddNode({kNidMessageStore, root, 0, 0});
        TNdb ndb = Open(image.Finish());
        const std::string error =
            ErrorOf([&] { ndb.ReadData(ndb.GetNode(kNidMessageStore).BidData); });
        // Only a substring of the message is checked, so each fault must name its own cause.
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
}

TEST(Ndb, SubnodeTreeFaultsAreNamed) {
    TPstImage image;
    const TBid data = image.AddBlock(Bytes(10, 1), false);
    const TBid leaf = image.AddSubnodeLeaf({{0x0025, data, 0, 0}});
    // An index whose entry points to another index instead of a leaf, which the reader rejects by
    // its level.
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
