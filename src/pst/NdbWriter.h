// The write half of the node database: allocates space, writes blocks,
// data trees (XBLOCK/XXBLOCK) and subnode trees (SLBLOCK/SIBLOCK), keeps
// the node and block B-trees, the allocation maps and the header's
// counters, and commits a set of changes so that a crash leaves either the
// old or the new state.
//
// How a change becomes durable (Commit):
//   1. every block and B-tree page of the change is written into space that
//      is free in the committed state (never over live data); space freed by
//      the change stays reserved until the commit is over;
//   2. the header is rewritten with the OLD roots and fAMapValid = 0, so
//      that a crash while the maps change makes the next writer rebuild them;
//   3. the allocation maps and the density list are written in place;
//   4. the header is rewritten with the new roots, counters and
//      fAMapValid = 2. This one 564-byte write is the moment of the switch;
//   5. the data blocks the change freed are overwritten with zeros, so that
//      what was deleted cannot be read back from the file's free space (the
//      zeros reach the disk with the next flush); freed internal blocks and
//      B-tree pages, which hold only ids and offsets, are left as they are.
// A failed write (a full disk) throws EPstError; Rollback (called by the
// caller, or by the destructor of an unfinished change) zeroes what the
// change wrote into space free in the committed state, truncates the file to
// its old size and reloads the committed state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pst/Bytes.h"
#include "pst/Encoding.h"
#include "pst/Header.h"
#include "pst/Ndb.h"

namespace pst {

class TPagedBTree;

class TNdbWriter : public INodeReader {
public:
    // A new file with an empty node database (header, density list, first
    // allocation map, empty B-trees). Fails if the file exists.
    static std::unique_ptr<TNdbWriter> Create(const std::string& path,
                                              TCryptMethod crypt = cmPermute);
    // An existing Unicode file. Rebuilds the allocation maps in memory when
    // the header says they are invalid (a crash during an earlier commit).
    static std::unique_ptr<TNdbWriter> Open(const std::string& path);
    ~TNdbWriter();
    TNdbWriter(const TNdbWriter&) = delete;
    TNdbWriter& operator=(const TNdbWriter&) = delete;

    const std::string& Path() const { return FPath; }
    TCryptMethod CryptMethod() const { return FCrypt; }

    // --- reading the current (uncommitted) state
    std::optional<TNodeEntry> FindNode(TNid nid) const;
    std::optional<TNodeEntry> FindNode(TNid nid) override {
        return std::as_const(*this).FindNode(nid);
    }
    std::vector<TNodeEntry> AllNodes() const;
    std::vector<TBytes> ReadDataBlocks(TBid bid) override;
    std::vector<TBytes> ReadDataBlocks(TBid bid, const TKnownBlocks& known,
                                       std::vector<TBid>& leafBids) override;
    TBytes ReadData(TBid bid) override;
    TSubnodeMap ReadSubnodes(TBid bid) override;

    // --- changing
    // Writes data as one block or a data tree; 0 for empty data.
    TBid WriteData(TByteSpan data);
    // Writes each element as one block (heap pages must not be split), with
    // a data tree above when there are several. Each element <= 8176 bytes.
    TBid WriteDataBlocks(const std::vector<TBytes>& blocks);
    // One data block (<= 8176 bytes), for callers that keep blocks themselves.
    TBid WriteLeafBlock(TByteSpan data) { return WriteBlock(data, false); }
    // One block as stored (decoded when external), for the same callers.
    TBytes BlockData(TBid bid) { return ReadBlock(bid); }
    // The bytes of data a block holds (cb), without reading it; nullopt
    // when the block B-tree has no such block.
    std::optional<std::uint16_t> BlockSize(TBid bid) const {
        const auto info = FindBlock(bid);
        return info ? std::optional(info->Cb) : std::nullopt;
    }
    // A data tree over existing data blocks (bid, size); takes over one
    // reference to each. One block is returned as it is.
    TBid WriteDataTree(const std::vector<std::pair<TBid, std::uint64_t>>& leaves,
                       std::vector<TBid>* internals = nullptr);
    // One XBLOCK (level 1) or XXBLOCK (level 2) over children (bid, bytes).
    TBid WriteTreeBlock(std::uint8_t level,
                        const std::vector<std::pair<TBid, std::uint64_t>>& children);
    static constexpr std::size_t kTreeFanout = 1021;  // BIDs in one XBLOCK/XXBLOCK
    // Writes a subnode tree; 0 when subnodes is empty. The map takes over one
    // reference to each subnode's trees.
    TBid WriteSubnodes(const TSubnodeMap& subnodes);
    // One more user of a tree (a node sharing another node's data).
    void AddRef(TBid bid);
    // One user fewer; the tree's blocks are freed with the last one.
    void Release(TBid bid);
    // One user fewer of this block alone: what it names is left as it is
    // (for callers that keep the blocks of a tree themselves).
    void ReleaseBlockOnly(TBid bid);
    // Releases a subnode tree and the trees of every subnode in it.
    void ReleaseSubnodes(TBid bid);

    // Adds or replaces a node (the caller releases the trees it replaces).
    void PutNode(const TNodeEntry& node);
    // Removes a node and releases its data and subnodes.
    void DeleteNode(TNid nid);
    // A NID of the type that no node uses yet; counts in the header's rgnid.
    TNid NewNid(TNidType type);

    // Makes every change since the last commit durable (see above).
    void Commit();
    // Forgets every change since the last commit.
    void Rollback();
    bool HasChanges() const { return FChanged; }

    // false = skip fsync (tests and benchmarks on throwaway files: a killed
    // process still leaves a consistent file, only power loss is not covered).
    void SetSync(bool sync) { FSync = sync; }

    // Test hook: the process dies (SIGKILL to itself) during write number n
    // (1-based, counted over the life of the process); when tornBytes > 0 the
    // dying write puts only that many bytes on disk first.
    static void KillAtWriteForTest(std::uint64_t n, std::size_t tornBytes = 0);
    static std::uint64_t WritesForTest();

    std::uint64_t FileSize() const override { return FEof; }
    std::size_t MaxBlockData() const override { return 8176; }  // Unicode only
    std::size_t NodeCount() const;

private:
    friend class TPagedBTree;
    explicit TNdbWriter(const std::string& path);
    void Load();
    void CreateEmpty(TCryptMethod crypt);

    // I/O; every write goes through PWrite.
    void PWrite(std::uint64_t offset, TByteSpan data);
    void PRead(std::uint64_t offset, std::span<std::uint8_t> out) const;
    void SyncFile();

    // Space: one bit per 64 bytes from the first allocation map on.
    std::uint64_t Allocate(std::size_t bytes, std::size_t align);
    void MarkUsed(std::uint64_t offset, std::size_t bytes, bool used);
    // Whether the last committed state uses any of these bytes.
    bool CommittedUses(std::uint64_t offset, std::size_t bytes) const;
    // Frees space now, or at the commit when the committed state uses it.
    // zero: overwrite it with zeros once it is free on disk. Data blocks are
    // (they hold what was deleted); internal blocks (XBLOCK, XXBLOCK,
    // SLBLOCK, SIBLOCK) and B-tree pages hold only ids, sizes and offsets,
    // and a large table replaces some of them with every save, so they are
    // left as they are.
    void FreeSpace(std::uint64_t offset, std::size_t bytes, bool zero = true);
    // Overwrites with zeros the parts of ranges (offset, bytes) that bits
    // marks free, below eof.
    void ZeroFreeSpace(const std::vector<std::pair<std::uint64_t, std::size_t>>& ranges,
                       const std::vector<std::uint8_t>& bits, std::uint64_t eof);
    void AddRange();
    void RebuildAllocationMaps();
    std::size_t RangeCount() const { return FBits.size() / kAMapBytes; }

    TBid NextBlockBid(bool internal);
    TBid NextPageBid();
    TBid WriteBlock(TByteSpan data, bool internal);
    struct TBlockInfo {
        std::uint64_t Ib = 0;
        std::uint16_t Cb = 0;
        std::uint16_t RefCount = 0;
    };
    std::optional<TBlockInfo> FindBlock(TBid bid) const;
    void PutBlock(TBid bid, const TBlockInfo& info);
    TBytes ReadBlock(TBid bid);
    void FreeBlockTree(TBid bid);
    void ReadXBlock(TBid bid, std::vector<TBytes>& out, const TKnownBlocks& known,
                    std::vector<TBid>& leafBids);

    TBytes HeaderBytes(bool amapValid);
    void WritePage(std::uint64_t ib, TByteSpan data, std::uint8_t ptype, TBid bid, bool withSig);
    void WriteMapPages();

    static constexpr std::uint64_t kFirstAMap = 0x4400;
    static constexpr std::uint64_t kRangeSize = 253952;  // bytes one allocation map covers
    static constexpr std::size_t kAMapBytes = 496;

    std::string FPath;
    int FFd = -1;
    bool FSync = true;
    TBytes FHeader;    // the 564 header bytes as last committed
    TBytes FBlockBuf;  // WriteBlock's scratch: the block as it goes to disk
    TCryptMethod FCrypt = cmNone;
    std::uint64_t FNextBid = 0, FNextPageBid = 0;
    std::array<std::uint32_t, 32> FNextNid{};
    std::uint64_t FEof = 0;
    bool FAMapWasValid = true;
    std::vector<std::uint8_t> FBits;           // allocation maps, as stored
    std::vector<std::uint8_t> FCommittedBits;  // FBits as last committed
    std::set<std::size_t> FDirtyRanges;        // allocation map pages to rewrite
    std::vector<std::pair<std::uint64_t, std::size_t>> FPendingFree;  // freed at commit
    // The data blocks freed since the last commit, to be zeroed once free
    // on disk (a deleted item's text must not stay readable there).
    std::vector<std::pair<std::uint64_t, std::size_t>> FFreed;
    // Free space as extents of 64-byte units (from the first allocation map
    // on), by start and by size: allocation takes the smallest that fits.
    std::map<std::uint64_t, std::uint64_t> FFreeByStart;
    std::set<std::pair<std::uint64_t, std::uint64_t>> FFreeBySize;  // (length, start)
    void ExtentInsert(std::uint64_t unit, std::uint64_t count);
    void ExtentTake(std::uint64_t unit, std::uint64_t count);
    void RebuildExtents();
    std::uint64_t FFreeUnits = 0;  // clear bits in FBits
    std::unique_ptr<TPagedBTree> FNodes, FBlocks;
    bool FChanged = false;
    std::uint64_t FCommittedEof = 0;
};

}  // namespace pst
