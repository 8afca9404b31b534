// Table contexts changed in place: page-granular heap, row blocks, row index.
#include "pst/TableWriter.h"

#include <algorithm>
#include <cstring>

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

struct THeapPage {
    std::vector<TBytes> Items;  // an empty item is a freed one
    std::size_t Used = 0;
    TBid Bid = 0;          // the block holding it as last written
    std::size_t Size = 0;  // that block's size
    bool Dirty = true;
};

struct TLeaf {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Records;  // row id, row number
    THid Hid = 0;
    bool Dirty = true;
};

// A data tree kept from save to save: an XBLOCK whose leaves did not change
// is used again; only changed XBLOCKs and the XXBLOCK above are rewritten.
struct TTreeState {
    std::vector<std::vector<TBid>> Groups;  // leaf BIDs under each XBLOCK
    std::vector<TBid> GroupBids;            // the XBLOCKs (none when one leaf)
    TBid Top = 0;                           // the XXBLOCK, if any

    TBid Write(TNdbWriter& ndb, const std::vector<std::pair<TBid, std::uint64_t>>& leaves,
               std::vector<TBid>& freed) {
        const std::size_t fan = TNdbWriter::kTreeFanout;
        if (Top) freed.push_back(Top);
        Top = 0;
        if (leaves.size() <= 1) {
            for (TBid b : GroupBids) freed.push_back(b);
            Groups.clear();
            GroupBids.clear();
            return leaves.empty() ? 0 : leaves[0].first;
        }
        std::vector<std::vector<TBid>> groups;
        std::vector<TBid> bids;
        std::vector<std::pair<TBid, std::uint64_t>> tops;
        for (std::size_t g = 0; g * fan < leaves.size(); ++g) {
            std::vector<std::pair<TBid, std::uint64_t>> part(
                leaves.begin() + g * fan, leaves.begin() + std::min(leaves.size(), (g + 1) * fan));
            std::vector<TBid> ids;
            std::uint64_t total = 0;
            for (const auto& l : part) {
                ids.push_back(l.first);
                total += l.second;
            }
            TBid bid;
            if (g < Groups.size() && Groups[g] == ids) {
                bid = GroupBids[g];
            } else {
                if (g < GroupBids.size()) freed.push_back(GroupBids[g]);
                bid = ndb.WriteTreeBlock(1, part);
            }
            groups.push_back(std::move(ids));
            bids.push_back(bid);
            tops.push_back({bid, total});
        }
        for (std::size_t g = groups.size(); g < GroupBids.size(); ++g)
            freed.push_back(GroupBids[g]);
        Groups = std::move(groups);
        GroupBids = std::move(bids);
        if (tops.size() == 1) return tops[0].first;
        if (tops.size() > fan) Refuse("table too large for one node");
        Top = ndb.WriteTreeBlock(2, tops);
        return Top;
    }
};

struct TRowBlock {
    TBytes Data;
    TBid Bid = 0;
    bool Dirty = true;
};

}  // namespace

struct TTableWriter::TImpl {
    TTableLayout Layout;
    std::size_t RowSize = 0, RowsPerBlock = 0;
    std::vector<THeapPage> Pages;
    THid HeaderHid = 0, InfoHid = 0, IndexHid = 0;
    std::vector<TLeaf> Leaves;
    std::vector<TRowBlock> Blocks;
    std::vector<std::uint32_t> RowIds;  // by row number
    // The data trees above the leaf blocks, and the subnode block.
    TTreeState HeapTree, RowTree;
    TBid SubnodeBlock = 0;
    std::vector<TBid> DroppedBlocks;
    bool Written = false;
    std::unordered_map<std::uint32_t, std::uint32_t> RowOf;

    // --- heap
    THid Add(TByteSpan data) {
        if (Pages.empty() || !HeapPageFits(Pages.size() - 1, Pages.back().Used + data.size(),
                                           Pages.back().Items.size() + 1))
            Pages.emplace_back();
        if (Pages.size() > 0xFFFF) Refuse("table heap has too many pages");
        THeapPage& p = Pages.back();
        p.Items.emplace_back(data.begin(), data.end());
        p.Used += data.size();
        p.Dirty = true;
        return MakeHid(Pages.size() - 1, p.Items.size());
    }
    TBytes& Item(THid hid) { return Pages[HidPage(hid)].Items[HidIndex(hid) - 1]; }
    void Free(THid hid) {
        if (!hid) return;
        THeapPage& p = Pages[HidPage(hid)];
        TBytes& item = Item(hid);
        p.Used -= item.size();
        item.clear();
        p.Dirty = true;
    }
    // Keeps the HID (and the page) when the page has room for the new size:
    // a growing item must not leave a trail of emptied copies behind.
    THid Replace(THid hid, TByteSpan data) {
        if (hid) {
            THeapPage& p = Pages[HidPage(hid)];
            TBytes& item = Item(hid);
            const std::size_t used = p.Used - item.size() + data.size();
            if (HeapPageFits(HidPage(hid), used, p.Items.size())) {
                item.assign(data.begin(), data.end());
                p.Used = used;
                p.Dirty = true;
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

    // --- rows
    std::uint8_t* RowAt(std::uint32_t number) {
        return Blocks[number / RowsPerBlock].Data.data() + (number % RowsPerBlock) * RowSize;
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
            if (Leaves[mid].Records.front().first <= key)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }
    void IndexPut(std::uint32_t key, std::uint32_t value) {
        if (Leaves.empty()) Leaves.emplace_back();
        const std::size_t l = Leaves.empty() || Leaves[0].Records.empty() ? 0 : LeafFor(key);
        TLeaf& leaf = Leaves[l];
        auto it =
            std::lower_bound(leaf.Records.begin(), leaf.Records.end(), std::make_pair(key, 0u),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        leaf.Dirty = true;
        if (it != leaf.Records.end() && it->first == key) {
            it->second = value;
            return;
        }
        const bool append = it == leaf.Records.end() && l + 1 == Leaves.size();
        leaf.Records.insert(it, {key, value});
        if (leaf.Records.size() > kLeafRecords) {
            // Appending (new messages have ever larger NIDs) leaves full leaves
            // behind; an insertion in the middle splits in halves.
            const std::size_t keep = append ? kLeafRecords : kLeafRecords / 2;
            TLeaf right;
            right.Records.assign(leaf.Records.begin() + keep, leaf.Records.end());
            leaf.Records.resize(keep);
            Leaves.insert(Leaves.begin() + l + 1, std::move(right));
        }
    }
    void IndexErase(std::uint32_t key) {
        const std::size_t l = LeafFor(key);
        TLeaf& leaf = Leaves[l];
        auto it =
            std::lower_bound(leaf.Records.begin(), leaf.Records.end(), std::make_pair(key, 0u),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        if (it == leaf.Records.end() || it->first != key) return;
        leaf.Records.erase(it);
        leaf.Dirty = true;
        if (leaf.Records.empty() && Leaves.size() > 1) {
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
            for (const TLeaf& leaf : Leaves) {
                AppendU32(index, leaf.Records.front().first);  // equals the leaf's first key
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
    void WriteInfo() { Replace(InfoHid, InfoBytes(!RowIds.empty())); }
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

namespace {

// The leaves of a data tree and the tree above them as TTreeState keeps it.
void ReadTree(TNdbWriter& ndb, TBid bid, TTreeState& tree,
              std::vector<std::pair<TBid, TBytes>>& leaves) {
    if (!bid) return;
    if (!IsInternalBid(bid)) {
        leaves.push_back({bid, ndb.BlockData(bid)});
        return;
    }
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
        std::vector<TBid> ids = children(x, 1);
        for (TBid leaf : ids) {
            if (IsInternalBid(leaf)) Fail("data tree too deep");
            leaves.push_back({leaf, ndb.BlockData(leaf)});
        }
        tree.Groups.push_back(ids);
        tree.GroupBids.push_back(x);
    };
    if (GetU8(ndb.BlockData(bid), 1, "data tree level") == 2) {
        tree.Top = bid;
        for (TBid x : children(bid, 2)) group(x);
    } else {
        group(bid);
    }
}

}  // namespace

bool TTableWriter::Adopt(TNdbWriter& ndb, TBid bidData, TBid bidSub) {
    TImpl& f = *F;
    TImpl next;
    next.Layout = f.Layout;
    next.RowSize = f.RowSize;
    next.RowsPerBlock = f.RowsPerBlock;
    next.HeaderHid = f.HeaderHid;
    next.InfoHid = f.InfoHid;
    try {
        // The heap, page by page.
        std::vector<std::pair<TBid, TBytes>> heapLeaves;
        ReadTree(ndb, bidData, next.HeapTree, heapLeaves);
        if (heapLeaves.empty()) return false;
        std::vector<TBytes> blocks;
        for (const auto& leaf : heapLeaves) blocks.push_back(leaf.second);
        const THeap heap(std::move(blocks));
        if (heap.ClientSig() != hcTableContext || heap.UserRoot() != next.InfoHid) return false;
        for (std::size_t p = 0; p < heap.PageCount(); ++p) {
            THeapPage page;
            for (std::size_t k = 1; k <= heap.ItemCount(p); ++k) {
                const TByteSpan item = heap.Item(MakeHid(p, k));
                page.Items.emplace_back(item.begin(), item.end());
                page.Used += item.size();
            }
            page.Bid = heapLeaves[p].first;
            page.Size = heapLeaves[p].second.size();
            page.Dirty = false;
            next.Pages.push_back(std::move(page));
        }
        auto item = [&](THid hid) { return heap.Item(hid); };

        // The row index: a BTH of 4-byte keys and values with at most one level
        // of index items above its leaves, as WriteIndex makes it.
        const TByteSpan header = item(next.HeaderHid);
        if (header.size() != 8 || header[0] != hcBTreeOnHeap || header[1] != 4 || header[2] != 4 ||
            header[3] > 1)
            return false;
        const THid root = GetU32(header, 4, "row index root");
        std::vector<THid> leafHids;
        if (header[3] == 1) {
            next.IndexHid = root;
            const TByteSpan index = item(root);
            if (index.empty() || index.size() % 8 || index.size() / 8 > kIndexEntries) return false;
            for (std::size_t i = 0; i < index.size(); i += 8)
                leafHids.push_back(GetU32(index, i + 4, "row index item"));
        } else if (root) {
            leafHids.push_back(root);
        }
        std::size_t records = 0;
        std::uint32_t lastKey = 0;
        for (THid hid : leafHids) {
            const TByteSpan bytes = item(hid);
            if (bytes.empty() || bytes.size() % 8 || bytes.size() / 8 > kLeafRecords) return false;
            TLeaf leaf;
            leaf.Hid = hid;
            leaf.Dirty = false;
            for (std::size_t i = 0; i < bytes.size(); i += 8) {
                const std::uint32_t key = GetU32(bytes, i, "row index key");
                if (records > 0 && key <= lastKey) return false;
                lastKey = key;
                leaf.Records.push_back({key, GetU32(bytes, i + 4, "row index row")});
                ++records;
            }
            next.Leaves.push_back(std::move(leaf));
        }

        // The row matrix: subnode 0x3F alone, in full (padded) blocks but the last.
        std::vector<std::pair<TBid, TBytes>> rowLeaves;
        if (records > 0) {
            const TSubnodeMap subs = ndb.ReadSubnodes(bidSub);
            const TBytes sub = ndb.BlockData(bidSub);
            if (subs.size() != 1 || !subs.count(kRowsNid) || subs.at(kRowsNid).BidSub != 0 ||
                sub[0] != 2 || sub[1] != 0)
                return false;
            ReadTree(ndb, subs.at(kRowsNid).BidData, next.RowTree, rowLeaves);
        } else if (bidSub) {
            return false;
        }
        for (std::size_t i = 0; i < rowLeaves.size(); ++i) {
            TBytes& data = rowLeaves[i].second;
            const std::size_t rows = data.size() / next.RowSize;
            const bool last = i + 1 == rowLeaves.size();
            if (rows == 0 || rows > next.RowsPerBlock ||
                data.size() != RowBlockSize(rows * next.RowSize, next.RowSize) ||
                (!last && rows != next.RowsPerBlock))
                return false;
            data.resize(rows * next.RowSize);  // without the padding of a full block
            for (std::size_t at = 0; at < data.size(); at += next.RowSize)
                next.RowIds.push_back(GetU32(data, at, "row id"));
            next.Blocks.push_back({data, rowLeaves[i].first, false});
        }
        if (next.RowIds.size() != records) return false;
        for (const TLeaf& leaf : next.Leaves)
            for (const auto& [key, number] : leaf.Records) {
                if (number >= next.RowIds.size() || next.RowIds[number] != key) return false;
                next.RowOf[key] = number;
            }

        // The column descriptions are this writer's.
        const TBytes info = next.InfoBytes(records > 0);
        if (!std::ranges::equal(item(next.InfoHid), info)) return false;
    } catch (const EPstError&) {
        return false;
    }
    next.SubnodeBlock = bidSub;
    next.Written = true;
    f = std::move(next);
    return true;
}

bool TTableWriter::Save(TNdbWriter& ndb, const std::map<std::uint32_t, TPropMap>& rows,
                        const std::set<std::uint32_t>& changed,
                        const std::set<std::uint32_t>& deleted, TBid& bidData, TBid& bidSub) {
    TImpl& f = *F;
    // A value too large for the heap: refused before anything changes.

    for (std::uint32_t id : changed) {
        auto it = rows.find(id);
        if (it == rows.end()) continue;
        for (const auto& [pid, v] : it->second)
            if (v.Data.size() > kMaxHeapItem) return false;
    }
    for (std::uint32_t id : deleted) {
        auto it = f.RowOf.find(id);
        if (it == f.RowOf.end()) continue;
        const std::uint32_t number = it->second;
        f.FreeCells(f.RowAt(number));
        const std::uint32_t last = static_cast<std::uint32_t>(f.RowIds.size() - 1);
        if (number != last) {
            std::memcpy(f.RowAt(number), f.RowAt(last), f.RowSize);
            f.Blocks[number / f.RowsPerBlock].Dirty = true;
            const std::uint32_t moved = f.RowIds[last];
            f.RowIds[number] = moved;
            f.RowOf[moved] = number;
            f.IndexPut(moved, number);
        }
        f.RowIds.pop_back();
        TRowBlock& tail = f.Blocks.back();
        tail.Data.resize(tail.Data.size() - f.RowSize);
        tail.Dirty = true;
        if (tail.Data.empty()) {
            if (tail.Bid) f.DroppedBlocks.push_back(tail.Bid);
            f.Blocks.pop_back();
        }
        f.RowOf.erase(it);
        f.IndexErase(id);
    }
    for (std::uint32_t id : changed) {
        auto row = rows.find(id);
        if (row == rows.end()) continue;
        auto it = f.RowOf.find(id);
        if (it != f.RowOf.end()) {
            f.FreeCells(f.RowAt(it->second));
            const TBytes bytes = f.RowBytes(row->second);
            std::memcpy(f.RowAt(it->second), bytes.data(), f.RowSize);
            f.Blocks[it->second / f.RowsPerBlock].Dirty = true;
            continue;
        }
        const std::uint32_t number = static_cast<std::uint32_t>(f.RowIds.size());
        if (f.Blocks.empty() || f.Blocks.back().Data.size() / f.RowSize == f.RowsPerBlock)
            f.Blocks.emplace_back();
        const TBytes bytes = f.RowBytes(row->second);
        f.Blocks.back().Data.insert(f.Blocks.back().Data.end(), bytes.begin(), bytes.end());
        f.Blocks.back().Dirty = true;
        f.RowIds.push_back(id);
        f.RowOf[id] = number;
        f.IndexPut(id, number);
    }
    // The row index has one level of index items above its leaves; nothing
    // is written yet, so the caller can still build the table whole (and
    // drops this writer, whose state no longer matches the file).
    if (f.Leaves.size() > kIndexEntries) return false;
    f.WriteIndex();
    f.WriteInfo();

    // Unchanged leaf blocks stay where they are and keep their one user;
    // replaced ones and the old trees above them are released.
    std::vector<TBid> oldBlocks;
    std::vector<std::pair<TBid, std::uint64_t>> rowLeaves;
    for (TRowBlock& b : f.Blocks) {
        const std::size_t size = RowBlockSize(b.Data.size(), f.RowSize);
        if (b.Dirty) {
            if (b.Bid) oldBlocks.push_back(b.Bid);
            TBytes bytes = b.Data;
            bytes.resize(size, 0);
            b.Bid = ndb.WriteLeafBlock(bytes);
            b.Dirty = false;
        }
        rowLeaves.push_back({b.Bid, size});
    }
    std::vector<std::pair<TBid, std::uint64_t>> heapLeaves;
    for (std::size_t i = 0; i < f.Pages.size(); ++i) {
        THeapPage& p = f.Pages[i];
        if (p.Dirty) {
            if (p.Bid) oldBlocks.push_back(p.Bid);
            const TBytes bytes = f.PageBytes(i);
            p.Bid = ndb.WriteLeafBlock(bytes);
            p.Size = bytes.size();
            p.Dirty = false;
        }
        heapLeaves.push_back({p.Bid, p.Size});
    }
    // Row blocks that a deletion emptied.
    for (TBid bid : f.DroppedBlocks) oldBlocks.push_back(bid);
    f.DroppedBlocks.clear();
    std::vector<TBid> freed;
    bidData = f.HeapTree.Write(ndb, heapLeaves, freed);
    TSubnodeMap subs;
    if (!rowLeaves.empty())
        subs[kRowsNid] = {kRowsNid, f.RowTree.Write(ndb, rowLeaves, freed), 0, 0};
    else
        f.RowTree.Write(ndb, rowLeaves, freed);
    bidSub = ndb.WriteSubnodes(subs);
    if (f.Written) {
        for (TBid bid : freed) ndb.ReleaseBlockOnly(bid);
        ndb.ReleaseBlockOnly(f.SubnodeBlock);
        for (TBid bid : oldBlocks) ndb.ReleaseBlockOnly(bid);
    }
    f.SubnodeBlock = bidSub;
    f.Written = true;
    return true;
}

}  // namespace pst
