// Table contexts changed in place: page-granular heap, row blocks, row index.
#include "pst/TableWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pst/Bytes.h"
#include "pst/Heap.h"
#include "pst/LtpWriter.h"
#include "pst/PstError.h"

namespace pst {

namespace {

constexpr std::size_t kPageData = 8176;
constexpr std::size_t kLeafRecords =
    kMaxHeapItem / 8;  // row index records per leaf (key 4 + row 4)
constexpr std::size_t kIndexEntries = kMaxHeapItem / 8;  // leaves one index item names
const TNid kRowsNid = MakeNid(ntLtp, 1);

// A heap page. One that an adopted table has not needed yet is not loaded:
// only where it is stored is known.
struct THeapPage {
    std::vector<TBytes> Items;  // an empty item is a freed one
    std::size_t Used = 0;
    TBid Bid = 0;          // the block holding it as last written
    std::size_t Size = 0;  // that block's size
    bool Loaded = true;
};

// A leaf of the row index; FirstKey stays known while the records are not
// loaded (an adopted table's index item names it).
struct TLeaf {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Records;  // row id, row number
    std::uint32_t FirstKey = 0;
    THid Hid = 0;
    bool Loaded = true;
    bool Dirty = true;
};

// A block of the row matrix, loaded when a row on it is read or changed.
struct TRowBlock {
    TBytes Data;  // Rows rows, without the padding of a full block
    std::size_t Rows = 0;
    TBid Bid = 0;
    bool Loaded = true;
};

// A data tree kept from save to save: its leaf blocks in order, the XBLOCK
// above each run of kTreeFanout of them and the XXBLOCK above those. A save
// rewrites only the XBLOCKs whose leaves changed, and the XXBLOCK.
struct TTreeState {
    static constexpr std::size_t kFan = TNdbWriter::kTreeFanout;
    std::vector<std::pair<TBid, std::uint64_t>> Leaves;  // block, bytes
    std::vector<TBid> GroupBids;                         // the XBLOCKs (none when one leaf)
    std::vector<std::uint64_t> GroupBytes;               // the bytes under each
    std::set<std::size_t> DirtyGroups;
    TBid Top = 0;  // the XXBLOCK, if any

    void Set(std::size_t leaf, TBid bid, std::uint64_t bytes) {
        if (leaf >= Leaves.size()) Leaves.resize(leaf + 1);
        Leaves[leaf] = {bid, bytes};
        DirtyGroups.insert(leaf / kFan);
    }
    void Truncate(std::size_t count) {
        if (count >= Leaves.size()) return;
        Leaves.resize(count);
        if (count) DirtyGroups.insert((count - 1) / kFan);
    }

    // Writes what changed and returns the root; the blocks it replaced go
    // to freed.
    TBid Write(TNdbWriter& ndb, std::vector<TBid>& freed) {
        const std::size_t n = Leaves.size();
        if (n <= 1) {
            if (Top) freed.push_back(Top);
            for (TBid b : GroupBids) freed.push_back(b);
            Top = 0;
            GroupBids.clear();
            GroupBytes.clear();
            DirtyGroups.clear();
            return n ? Leaves[0].first : 0;
        }
        const std::size_t groups = (n + kFan - 1) / kFan;
        if (groups > kFan) Refuse("table too large for one node");
        for (std::size_t g = groups; g < GroupBids.size(); ++g) freed.push_back(GroupBids[g]);
        for (std::size_t g = GroupBids.size(); g < groups; ++g) DirtyGroups.insert(g);
        GroupBids.resize(groups, 0);
        GroupBytes.resize(groups, 0);
        const bool changed = !DirtyGroups.empty();
        for (std::size_t g : DirtyGroups) {
            if (g >= groups) continue;
            const std::vector<std::pair<TBid, std::uint64_t>> part(
                Leaves.begin() + g * kFan, Leaves.begin() + std::min(n, (g + 1) * kFan));
            if (GroupBids[g]) freed.push_back(GroupBids[g]);
            GroupBids[g] = ndb.WriteTreeBlock(1, part);
            GroupBytes[g] = 0;
            for (const auto& l : part) GroupBytes[g] += l.second;
        }
        DirtyGroups.clear();
        if (groups == 1) {
            if (Top) freed.push_back(Top);
            Top = 0;
            return GroupBids[0];
        }
        if (changed || !Top) {
            if (Top) freed.push_back(Top);
            std::vector<std::pair<TBid, std::uint64_t>> tops;
            for (std::size_t g = 0; g < groups; ++g) tops.push_back({GroupBids[g], GroupBytes[g]});
            Top = ndb.WriteTreeBlock(2, tops);
        }
        return Top;
    }

    // Takes over a stored tree without reading its leaf blocks. false when
    // it is not laid out as Write lays it out (full XBLOCKs but the last).
    bool Read(TNdbWriter& ndb, TBid bid) {
        if (!bid) return true;
        auto leaf = [&](TBid b) {
            const auto size = ndb.BlockSize(b);
            if (!size || IsInternalBid(b)) return false;
            Leaves.push_back({b, *size});
            return true;
        };
        if (!IsInternalBid(bid)) return leaf(bid);
        auto children = [&](TBid x, std::uint8_t level) {
            const TBytes b = ndb.BlockData(x);
            if (GetU8(b, 0, "data tree btype") != 1 || GetU8(b, 1, "data tree level") != level)
                Fail("not a data tree block");
            std::vector<TBid> out;
            for (std::size_t i = 0, n = GetU16(b, 2, "data tree cEnt"); i < n; ++i)
                out.push_back(GetU64(b, 8 + 8 * i, "data tree entry"));
            return out;
        };
        auto group = [&](TBid x) {
            if (Leaves.size() % kFan) return false;  // an earlier group was not full
            std::uint64_t bytes = 0;
            for (TBid b : children(x, 1)) {
                if (!leaf(b)) return false;
                bytes += Leaves.back().second;
            }
            GroupBids.push_back(x);
            GroupBytes.push_back(bytes);
            return true;
        };
        if (GetU8(ndb.BlockData(bid), 1, "data tree level") == 2) {
            Top = bid;
            for (TBid x : children(bid, 2))
                if (!group(x)) return false;
        } else if (!group(bid)) {
            return false;
        }
        return Leaves.size() > 1;
    }
};

}  // namespace

struct TTableWriter::TImpl {
    TTableLayout Layout;
    std::size_t RowSize = 0, RowsPerBlock = 0;
    TNdbWriter* Ndb = nullptr;  // where pages and blocks not loaded yet are read from
    std::vector<THeapPage> Pages;
    std::set<std::size_t> DirtyPages;
    // Pages and blocks held in memory; after a save only the last of each
    // (new rows and cells go there) and the pages of the row index's top
    // stay, so memory follows the changes.
    std::set<std::size_t> LoadedPages, LoadedBlocks;
    THid HeaderHid = 0, InfoHid = 0, IndexHid = 0;
    std::vector<TLeaf> Leaves;
    std::vector<TRowBlock> Blocks;
    std::set<std::size_t> DirtyBlocks;
    std::size_t RowCount = 0;
    // The data trees above the leaf blocks, and the subnode block.
    TTreeState HeapTree, RowTree;
    TBid SubnodeBlock = 0;
    std::vector<TBid> DroppedBlocks;
    bool Written = false;

    // --- heap
    THeapPage& Page(std::size_t index) {
        THeapPage& p = Pages.at(index);
        if (p.Loaded) return p;
        const TBytes data = Ndb->BlockData(p.Bid);
        const std::vector<std::uint16_t> offsets = HeapPageOffsets(data, index);
        for (std::size_t k = 1; k < offsets.size(); ++k) {
            p.Items.emplace_back(data.begin() + offsets[k - 1], data.begin() + offsets[k]);
            p.Used += p.Items.back().size();
        }
        p.Loaded = true;
        LoadedPages.insert(index);
        return p;
    }
    THid Add(TByteSpan data) {
        if (Pages.empty() ||
            !HeapPageFits(Pages.size() - 1, Page(Pages.size() - 1).Used + data.size(),
                          Pages.back().Items.size() + 1)) {
            Pages.emplace_back();
            LoadedPages.insert(Pages.size() - 1);
        }
        if (Pages.size() > 0xFFFF) Refuse("table heap has too many pages");
        THeapPage& p = Pages.back();
        p.Items.emplace_back(data.begin(), data.end());
        p.Used += data.size();
        DirtyPages.insert(Pages.size() - 1);
        return MakeHid(Pages.size() - 1, p.Items.size());
    }
    TBytes& Item(THid hid) {
        THeapPage& p = Page(HidPage(hid));
        if (HidIndex(hid) == 0 || HidIndex(hid) > p.Items.size())
            Fail("table heap: " + HexNum(hid) + " names no allocation");
        return p.Items[HidIndex(hid) - 1];
    }
    void Free(THid hid) {
        if (!hid) return;
        TBytes& item = Item(hid);
        Pages[HidPage(hid)].Used -= item.size();
        item.clear();
        DirtyPages.insert(HidPage(hid));
    }
    // Keeps the HID (and the page) when the page has room for the new size:
    // a growing item must not leave a trail of emptied copies behind. An
    // item that does not change leaves its page clean.
    THid Replace(THid hid, TByteSpan data) {
        if (hid) {
            TBytes& item = Item(hid);
            if (std::ranges::equal(item, data)) return hid;  // its page stays as it is
            THeapPage& p = Pages[HidPage(hid)];
            const std::size_t used = p.Used - item.size() + data.size();
            if (HeapPageFits(HidPage(hid), used, p.Items.size())) {
                item.assign(data.begin(), data.end());
                p.Used = used;
                DirtyPages.insert(HidPage(hid));
                return hid;
            }
        }
        Free(hid);
        return Add(data);
    }
    // Freed items stay as empty allocations, counted in the page map.
    TBytes PageBytes(std::size_t index) const {
        return HeapPageBytes(index, Pages[index].Items, hcTableContext, InfoHid);
    }

    // Keeps the pages every save reads: the first (row index header and
    // TCINFO), the index item's, the last leaf's and the last.
    void Unload() {
        std::set<std::size_t> keep = {0, Pages.size() - 1, HidPage(IndexHid)};
        if (!Leaves.empty()) keep.insert(HidPage(Leaves.back().Hid));
        for (std::size_t i : LoadedPages) {
            if (keep.count(i)) continue;
            THeapPage& p = Pages[i];
            p.Items = {};
            p.Used = 0;
            p.Loaded = false;
        }
        for (std::size_t i : LoadedBlocks) {
            if (i + 1 >= Blocks.size()) continue;
            Blocks[i].Data = {};
            Blocks[i].Loaded = false;
        }
        LoadedPages.clear();
        LoadedBlocks.clear();
        for (std::size_t i : keep)
            if (i < Pages.size() && Pages[i].Loaded) LoadedPages.insert(i);
        if (!Blocks.empty() && Blocks.back().Loaded) LoadedBlocks.insert(Blocks.size() - 1);
    }

    // --- rows
    TRowBlock& Block(std::size_t index) {
        TRowBlock& b = Blocks.at(index);
        if (b.Loaded) return b;
        b.Data = Ndb->BlockData(b.Bid);
        if (b.Data.size() != RowBlockSize(b.Rows * RowSize, RowSize))
            Fail("row block " + HexNum(b.Bid) + " has the wrong size");
        b.Data.resize(b.Rows * RowSize);  // without the padding of a full block
        b.Loaded = true;
        LoadedBlocks.insert(index);
        return b;
    }
    std::uint8_t* RowAt(std::uint32_t number) {
        return Block(number / RowsPerBlock).Data.data() + (number % RowsPerBlock) * RowSize;
    }
    std::uint32_t RowIdAt(std::uint32_t number) {
        return GetU32(TByteSpan(RowAt(number), RowSize), 0, "row id");
    }
    void FreeCells(const std::uint8_t* row) {
        for (const TTableColumn& c : Layout.Cols) {
            if (!c.Variable() || !(row[Layout.Rgib[2] + c.Bit / 8] & (0x80 >> (c.Bit % 8))))
                continue;
            const std::uint32_t hnid = GetU32(TByteSpan(row, RowSize), c.Offset, "cell HNID");
            if (hnid && IsHid(hnid)) Free(hnid);
        }
    }
    TBytes RowBytes(const TPropMap& row) {
        return Layout.RowBytes(row, [this](const TBytes& v) { return v.empty() ? 0 : Add(v); });
    }

    // --- row index
    std::size_t LeafFor(std::uint32_t key) const {
        std::size_t lo = 0, hi = Leaves.size();
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (Leaves[mid].FirstKey <= key)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }
    // Loads a leaf of an adopted table, checking it against the index item
    // above it and the rows.
    TLeaf& Leaf(std::size_t l) {
        TLeaf& leaf = Leaves[l];
        if (leaf.Loaded) return leaf;
        const TBytes& bytes = Item(leaf.Hid);
        if (bytes.empty() || bytes.size() % 8 || bytes.size() / 8 > kLeafRecords)
            Fail("row index leaf " + HexNum(leaf.Hid) + " has the wrong size");
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint32_t key = GetU32(bytes, i, "row index key");
            const std::uint32_t number = GetU32(bytes, i + 4, "row index row");
            if ((i == 0 && key != leaf.FirstKey) || (i > 0 && key <= leaf.Records.back().first) ||
                (l + 1 < Leaves.size() && key >= Leaves[l + 1].FirstKey) || number >= RowCount)
                Fail("row index leaf " + HexNum(leaf.Hid) + " is out of order");
            leaf.Records.push_back({key, number});
        }
        leaf.Loaded = true;
        return leaf;
    }
    static auto Lower(TLeaf& leaf, std::uint32_t key) {
        return std::lower_bound(leaf.Records.begin(), leaf.Records.end(), std::make_pair(key, 0u),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // The row number of a row id, checked against the row it names.
    std::optional<std::uint32_t> RowOf(std::uint32_t key) {
        if (Leaves.empty()) return std::nullopt;
        TLeaf& leaf = Leaf(LeafFor(key));
        auto it = Lower(leaf, key);
        if (it == leaf.Records.end() || it->first != key) return std::nullopt;
        if (it->second >= RowCount || RowIdAt(it->second) != key)
            Fail("row index names the wrong row for " + HexNum(key));
        return it->second;
    }
    void IndexPut(std::uint32_t key, std::uint32_t value) {
        if (Leaves.empty()) Leaves.emplace_back();
        const std::size_t l = LeafFor(key);
        TLeaf& leaf = Leaf(l);
        auto it = Lower(leaf, key);
        leaf.Dirty = true;
        if (it != leaf.Records.end() && it->first == key) {
            it->second = value;
            return;
        }
        const bool append = it == leaf.Records.end() && l + 1 == Leaves.size();
        leaf.Records.insert(it, {key, value});
        leaf.FirstKey = leaf.Records.front().first;
        if (leaf.Records.size() > kLeafRecords) {
            // Appending (new messages have ever larger NIDs) leaves full leaves
            // behind; an insertion in the middle splits in halves.
            const std::size_t keep = append ? kLeafRecords : kLeafRecords / 2;
            TLeaf right;
            right.Records.assign(leaf.Records.begin() + keep, leaf.Records.end());
            right.FirstKey = right.Records.front().first;
            leaf.Records.resize(keep);
            Leaves.insert(Leaves.begin() + l + 1, std::move(right));
        }
    }
    void IndexErase(std::uint32_t key) {
        const std::size_t l = LeafFor(key);
        TLeaf& leaf = Leaf(l);
        auto it = Lower(leaf, key);
        if (it == leaf.Records.end() || it->first != key) return;
        leaf.Records.erase(it);
        leaf.Dirty = true;
        if (!leaf.Records.empty()) {
            leaf.FirstKey = leaf.Records.front().first;
        } else if (Leaves.size() > 1) {
            Free(leaf.Hid);
            Leaves.erase(Leaves.begin() + l);
        }
    }
    void WriteIndex() {
        std::uint8_t levels = 0;
        THid root = 0;
        for (TLeaf& leaf : Leaves) {
            if (!leaf.Dirty) continue;
            TBytes bytes;
            bytes.reserve(8 * leaf.Records.size());
            for (const auto& [k, v] : leaf.Records) {
                AppendU32(bytes, k);
                AppendU32(bytes, v);
            }
            if (bytes.empty()) {
                Free(leaf.Hid);
                leaf.Hid = 0;
            } else {
                leaf.Hid = Replace(leaf.Hid, bytes);
            }
            leaf.Dirty = false;
        }
        if (Leaves.size() == 1) {
            root = Leaves[0].Hid;
            Free(IndexHid);
            IndexHid = 0;
        } else if (Leaves.size() > 1) {
            TBytes index;
            index.reserve(8 * Leaves.size());
            for (const TLeaf& leaf : Leaves) {
                AppendU32(index, leaf.FirstKey);
                AppendU32(index, leaf.Hid);
            }
            IndexHid = Replace(IndexHid, index);
            root = IndexHid;
            levels = 1;
        }
        Replace(HeaderHid, BTreeHeaderBytes(4, 4, levels, root));
    }
    // TCINFO: the columns and where the rows are.
    TBytes InfoBytes(bool hasRows) const {
        return Layout.InfoBytes(HeaderHid, hasRows ? kRowsNid : 0);
    }
    void WriteInfo() { Replace(InfoHid, InfoBytes(RowCount > 0)); }
};

TTableWriter::TTableWriter(const std::vector<std::uint32_t>& columns)
    : F(std::make_unique<TImpl>()) {
    F->Layout = LayOutTable(columns);
    F->RowSize = F->Layout.RowSize();
    F->RowsPerBlock = kPageData / F->RowSize;
    F->HeaderHid = F->Add(TBytes(8, 0));                             // 0x20
    F->InfoHid = F->Add(TBytes(22 + 8 * F->Layout.Cols.size(), 0));  // 0x40
}

TTableWriter::~TTableWriter() = default;

bool TTableWriter::HasWritten() const {
    return F->Written;
}

bool TTableWriter::Adopt(TNdbWriter& ndb, TBid bidData, TBid bidSub) {
    TImpl& f = *F;
    TImpl next;
    next.Layout = f.Layout;
    next.RowSize = f.RowSize;
    next.RowsPerBlock = f.RowsPerBlock;
    next.HeaderHid = f.HeaderHid;
    next.InfoHid = f.InfoHid;
    next.Ndb = &ndb;
    try {
        // The heap: where its pages are; each is read when first needed.
        if (!bidData || !next.HeapTree.Read(ndb, bidData)) return false;
        if (next.HeapTree.Leaves.size() > 0xFFFF) return false;
        for (const auto& [bid, size] : next.HeapTree.Leaves) {
            THeapPage page;
            page.Bid = bid;
            page.Size = size;
            page.Loaded = false;
            next.Pages.push_back(std::move(page));
        }
        const TBytes first = ndb.BlockData(next.Pages[0].Bid);
        if (first.size() < 8 || first[2] != 0xEC || first[3] != hcTableContext ||
            GetU32(first, 4, "heap user root") != next.InfoHid)
            return false;

        // The row index: a BTH of 4-byte keys and values with at most one level
        // of index items above its leaves, as WriteIndex makes it. The leaves
        // are read when a row on them is looked up.
        const TBytes header = next.Item(next.HeaderHid);
        if (header.size() != 8 || header[0] != hcBTreeOnHeap || header[1] != 4 || header[2] != 4 ||
            header[3] > 1)
            return false;
        const THid root = GetU32(header, 4, "row index root");
        if (header[3] == 1) {
            next.IndexHid = root;
            const TBytes index = next.Item(root);
            if (index.empty() || index.size() % 8 || index.size() / 8 > kIndexEntries) return false;
            for (std::size_t i = 0; i < index.size(); i += 8) {
                TLeaf leaf;
                leaf.FirstKey = GetU32(index, i, "row index item key");
                leaf.Hid = GetU32(index, i + 4, "row index item");
                leaf.Loaded = false;
                leaf.Dirty = false;
                if (!next.Leaves.empty() && leaf.FirstKey <= next.Leaves.back().FirstKey)
                    return false;
                next.Leaves.push_back(leaf);
            }
        } else if (root) {
            TLeaf leaf;
            leaf.Hid = root;
            leaf.Dirty = false;
            const TBytes& bytes = next.Item(root);
            leaf.FirstKey = bytes.size() >= 4 ? GetU32(bytes, 0, "row index key") : 0;
            leaf.Loaded = false;
            next.Leaves.push_back(leaf);
        }

        // The row matrix: subnode 0x3F alone, in full (padded) blocks but the
        // last; how many rows each holds follows from its size.
        if (!next.Leaves.empty()) {
            const TSubnodeMap subs = ndb.ReadSubnodes(bidSub);
            const TBytes sub = ndb.BlockData(bidSub);
            if (subs.size() != 1 || !subs.count(kRowsNid) || subs.at(kRowsNid).BidSub != 0 ||
                sub[0] != 2 || sub[1] != 0 || !next.RowTree.Read(ndb, subs.at(kRowsNid).BidData))
                return false;
        } else if (bidSub) {
            return false;
        }
        const auto& rowLeaves = next.RowTree.Leaves;
        for (std::size_t i = 0; i < rowLeaves.size(); ++i) {
            const std::size_t size = rowLeaves[i].second;
            const std::size_t rows = std::min(size / next.RowSize, next.RowsPerBlock);
            const bool last = i + 1 == rowLeaves.size();
            if (rows == 0 || size != RowBlockSize(rows * next.RowSize, next.RowSize) ||
                (!last && rows != next.RowsPerBlock))
                return false;
            TRowBlock block;
            block.Rows = rows;
            block.Bid = rowLeaves[i].first;
            block.Loaded = false;
            next.Blocks.push_back(std::move(block));
            next.RowCount += rows;
        }
        if (next.Leaves.empty() != (next.RowCount == 0)) return false;
        if (next.Leaves.size() == 1) {
            // One leaf names every row.
            const TLeaf& leaf = next.Leaf(0);
            if (leaf.Records.size() != next.RowCount) return false;
        }

        // The column descriptions are this writer's.
        const TBytes info = next.InfoBytes(next.RowCount > 0);
        if (!std::ranges::equal(next.Item(next.InfoHid), info)) return false;
    } catch (const EPstError&) {
        return false;
    }
    next.SubnodeBlock = bidSub;
    next.Written = true;
    f = std::move(next);
    return true;
}

std::optional<std::vector<std::uint32_t>> TTableWriter::StoredColumns(TNdbWriter& ndb,
                                                                      TBid bidData) {
    try {
        TBid bid = bidData;
        // XXBLOCK and XBLOCK: btype (1) = 1, level (1), cEnt (2), lcbTotal (4),
        // then the children's BIDs (8 each); the first names page 0.
        for (int depth = 0; bid && IsInternalBid(bid); ++depth) {
            const TBytes tree = ndb.BlockData(bid);
            if (depth > 1 || GetU8(tree, 0, "data tree btype") != 1 ||
                GetU16(tree, 2, "data tree cEnt") == 0)
                return std::nullopt;
            bid = GetU64(tree, 8, "data tree entry");
        }
        if (!bid) return std::nullopt;
        const TBytes page = ndb.BlockData(bid);
        if (page.size() < 8 || page[2] != 0xEC || page[3] != hcTableContext) return std::nullopt;
        const THid root = GetU32(page, 4, "heap user root");
        const std::vector<std::uint16_t> offsets = HeapPageOffsets(page, 0);
        if (HidPage(root) != 0 || HidIndex(root) == 0 || HidIndex(root) >= offsets.size())
            return std::nullopt;
        const TByteSpan info =
            SubSpan(page, offsets[HidIndex(root) - 1],
                    offsets[HidIndex(root)] - offsets[HidIndex(root) - 1], "TCINFO");
        // TCINFO: bType (1), cCols (1), rgib (8), three HIDs (12), then a
        // TCOLDESC of 8 bytes per column beginning with its tag.
        if (GetU8(info, 0, "TCINFO bType") != 0x7C) return std::nullopt;
        std::vector<std::uint32_t> tags;
        for (std::size_t i = 0, n = GetU8(info, 1, "TCINFO cCols"); i < n; ++i)
            tags.push_back(GetU32(info, 22 + 8 * i, "TCOLDESC tag"));
        return tags;
    } catch (const EPstError&) {
        return std::nullopt;
    }
}

std::size_t TTableWriter::RowCount() const {
    return F->RowCount;
}

namespace {

// A 4-byte cell of a row; nullopt when the row has none.
std::optional<std::int32_t> Int32Cell(const TTableLayout& layout, const TTableColumn* column,
                                      TByteSpan row) {
    if (!column || column->Size != 4 ||
        !(row[layout.Rgib[2] + column->Bit / 8] & (0x80 >> (column->Bit % 8))))
        return std::nullopt;
    return static_cast<std::int32_t>(GetU32(row, column->Offset, "table cell"));
}

const TTableColumn* ColumnOf(const TTableLayout& layout, std::uint32_t tag) {
    for (const TTableColumn& c : layout.Cols)
        if (c.Tag == tag) return &c;
    return nullptr;
}

}  // namespace

bool TTableWriter::FindRow(std::uint32_t id, std::uint32_t tag, std::optional<std::int32_t>& cell) {
    const auto number = F->RowOf(id);
    if (!number) return false;
    cell = Int32Cell(F->Layout, ColumnOf(F->Layout, tag), TByteSpan(F->RowAt(*number), F->RowSize));
    return true;
}

void TTableWriter::ScanRows(
    const std::vector<std::uint32_t>& tags,
    const std::function<void(const std::vector<std::optional<std::int32_t>>&)>& visit) {
    TImpl& f = *F;
    std::vector<const TTableColumn*> columns;
    for (std::uint32_t tag : tags) columns.push_back(ColumnOf(f.Layout, tag));
    std::vector<std::optional<std::int32_t>> cells(tags.size());
    for (std::size_t i = 0; i < f.Blocks.size(); ++i) {
        const TRowBlock& b = f.Blocks[i];
        const TBytes stored = b.Loaded ? TBytes() : f.Ndb->BlockData(b.Bid);
        const TBytes& data = b.Loaded ? b.Data : stored;
        if (data.size() < b.Rows * f.RowSize) Fail("row block " + HexNum(b.Bid) + " is too short");
        for (std::size_t r = 0; r < b.Rows; ++r) {
            const TByteSpan row(data.data() + r * f.RowSize, f.RowSize);
            for (std::size_t c = 0; c < columns.size(); ++c)
                cells[c] = Int32Cell(f.Layout, columns[c], row);
            visit(cells);
        }
    }
}

bool TTableWriter::Save(TNdbWriter& ndb, const std::map<std::uint32_t, TPropMap>& rows,
                        const std::set<std::uint32_t>& changed,
                        const std::set<std::uint32_t>& deleted, TBid& bidData, TBid& bidSub) {
    TImpl& f = *F;
    f.Ndb = &ndb;
    // A value too large for the heap: refused before anything changes.
    for (std::uint32_t id : changed) {
        auto it = rows.find(id);
        if (it == rows.end()) continue;
        for (const auto& [pid, v] : it->second)
            if (v.Data.size() > kMaxHeapItem) return false;
    }
    // The rows change in memory first, reading what an adopted table has
    // not loaded yet. A stored table found damaged on the way has had
    // nothing written: the caller builds it whole and drops this writer.
    try {
        for (std::uint32_t id : deleted) {
            const auto found = f.RowOf(id);
            if (!found) continue;
            const std::uint32_t number = *found;
            f.FreeCells(f.RowAt(number));
            const std::uint32_t last = static_cast<std::uint32_t>(f.RowCount - 1);
            if (number != last) {
                const std::uint32_t moved = f.RowIdAt(last);
                std::memcpy(f.RowAt(number), f.RowAt(last), f.RowSize);
                f.DirtyBlocks.insert(number / f.RowsPerBlock);
                f.IndexPut(moved, number);
            }
            --f.RowCount;
            TRowBlock& tail = f.Block(f.Blocks.size() - 1);
            tail.Data.resize(tail.Data.size() - f.RowSize);
            --tail.Rows;
            f.DirtyBlocks.insert(f.Blocks.size() - 1);
            if (tail.Data.empty()) {
                if (tail.Bid) f.DroppedBlocks.push_back(tail.Bid);
                f.Blocks.pop_back();
            }
            f.IndexErase(id);
        }
        for (std::uint32_t id : changed) {
            auto row = rows.find(id);
            if (row == rows.end()) continue;
            if (const auto number = f.RowOf(id)) {
                f.FreeCells(f.RowAt(*number));
                const TBytes bytes = f.RowBytes(row->second);
                std::memcpy(f.RowAt(*number), bytes.data(), f.RowSize);
                f.DirtyBlocks.insert(*number / f.RowsPerBlock);
                continue;
            }
            const std::uint32_t number = static_cast<std::uint32_t>(f.RowCount);
            if (f.Blocks.empty() || f.Blocks.back().Rows == f.RowsPerBlock) {
                f.Blocks.emplace_back();
                f.LoadedBlocks.insert(f.Blocks.size() - 1);
            }
            const TBytes bytes = f.RowBytes(row->second);
            TRowBlock& tail = f.Block(f.Blocks.size() - 1);
            tail.Data.insert(tail.Data.end(), bytes.begin(), bytes.end());
            ++tail.Rows;
            f.DirtyBlocks.insert(f.Blocks.size() - 1);
            ++f.RowCount;
            f.IndexPut(id, number);
        }
        // The row index has one level of index items above its leaves; nothing
        // is written yet, so the caller can still build the table whole (and
        // drops this writer, whose state no longer matches the file).
        if (f.Leaves.size() > kIndexEntries) return false;
        f.WriteIndex();
        f.WriteInfo();
    } catch (const EPstError&) {
        if (!f.Written) throw;
        return false;
    }

    // Only the row blocks and heap pages that changed are written; the
    // others stay where they are and keep their one user. Replaced ones and
    // the tree blocks above them are released.
    std::vector<TBid> oldBlocks;
    f.RowTree.Truncate(f.Blocks.size());
    for (std::size_t i : f.DirtyBlocks) {
        if (i >= f.Blocks.size()) continue;
        TRowBlock& b = f.Blocks[i];
        if (b.Bid) oldBlocks.push_back(b.Bid);
        const std::size_t blockSize = RowBlockSize(b.Data.size(), f.RowSize);
        TBytes bytes;
        bytes.reserve(blockSize);  // one allocation: the rows, then the padding
        bytes.assign(b.Data.begin(), b.Data.end());
        bytes.resize(blockSize, 0);
        b.Bid = ndb.WriteLeafBlock(bytes);
        f.RowTree.Set(i, b.Bid, bytes.size());
    }
    f.DirtyBlocks.clear();
    for (std::size_t i : f.DirtyPages) {
        THeapPage& p = f.Pages[i];
        if (p.Bid) oldBlocks.push_back(p.Bid);
        const TBytes bytes = f.PageBytes(i);
        p.Bid = ndb.WriteLeafBlock(bytes);
        p.Size = bytes.size();
        f.HeapTree.Set(i, p.Bid, p.Size);
    }
    f.DirtyPages.clear();
    // Row blocks that a deletion emptied.
    for (TBid bid : f.DroppedBlocks) oldBlocks.push_back(bid);
    f.DroppedBlocks.clear();
    std::vector<TBid> freed;
    bidData = f.HeapTree.Write(ndb, freed);
    TSubnodeMap subs;
    const TBid rowRoot = f.RowTree.Write(ndb, freed);
    if (rowRoot) subs[kRowsNid] = {kRowsNid, rowRoot, 0, 0};
    bidSub = ndb.WriteSubnodes(subs);
    if (f.Written) {
        for (TBid bid : freed) ndb.ReleaseBlockOnly(bid);
        ndb.ReleaseBlockOnly(f.SubnodeBlock);
        for (TBid bid : oldBlocks) ndb.ReleaseBlockOnly(bid);
    }
    f.SubnodeBlock = bidSub;
    f.Written = true;
    f.Unload();
    return true;
}

}  // namespace pst
