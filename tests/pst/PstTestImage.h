// Builds small Unicode .pst images in memory for tests of structures the
// samples do not contain (XXBLOCK data trees, SIBLOCK subnode trees,
// unencoded blocks). Blocks are stored unencoded; one leaf page per B-tree.
#pragma once

#include <cstdint>
#include <vector>

#include "pst/Ndb.h"

namespace pst::test {

class TPstImage {
public:
    // A data block (external) or an internal block; returns its BID.
    TBid AddBlock(const std::vector<std::uint8_t>& data, bool internal);
    // XBLOCK (level 1) or XXBLOCK (level 2) over children; total = lcbTotal.
    TBid AddDataTree(int level, const std::vector<TBid>& children, std::uint32_t total);
    // SLBLOCK over entries (nid, bidData, bidSub).
    TBid AddSubnodeLeaf(const std::vector<TNodeEntry>& entries);
    // SIBLOCK over (nid, SLBLOCK bid) pairs.
    TBid AddSubnodeIndex(const std::vector<std::pair<TNid, TBid>>& entries);
    void AddNode(const TNodeEntry& node) { FNodes.push_back(node); }

    // The whole file: header, blocks, then one BBT and one NBT leaf page.
    std::vector<std::uint8_t> Finish() const;

private:
    struct TBlock {
        TBid Bid;
        std::vector<std::uint8_t> Data;
    };
    std::vector<TBlock> FBlocks;
    std::vector<TNodeEntry> FNodes;
    std::uint64_t FNextIndex = 1;
};

}  // namespace pst::test
