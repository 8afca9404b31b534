// In-memory node and block B-trees with copy-on-write pages.
#include "pst/PagedBTree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "pst/Bytes.h"

namespace pst {

namespace {
constexpr std::size_t kEntriesArea = 488;  // bytes of entries in a Unicode B-tree page
constexpr std::size_t kInnerEntry = 24;    // key 8 + BREF 16
constexpr std::size_t kInnerMax = kEntriesArea / kInnerEntry;
// Read and Put refuse a level of 16 or more, which bounds the recursion on a damaged file. Inner
// pages hold 488/24 = 20 entries, and leaves hold 20 entries of 24 bytes or 15 of 32 bytes.
constexpr int kMaxLevels = 16;
}  // namespace

// A page held in memory. In an inner page, Keys[i] is the first key of Children[i]. Every change
// dirties the whole path down from the root, so a dirty page's ancestors are always dirty.
struct TPagedBTree::TPage {
    int Level = 0;
    std::vector<std::uint64_t> Keys;
    TBytes Entries;                                // leaf: Keys.size() entries back to back
    std::vector<std::unique_ptr<TPage>> Children;  // inner pages
    TBref Ref;                                     // where it is stored; Bid 0 = not yet
    // New pages, such as split halves or a fresh root, start dirty so that they get written; pages
    // read from the file are set clean.
    bool Dirty = true;
    // A page of the file not read yet: only Ref, Level and its key in the
    // parent (NotReadKey) are known.
    bool NotRead = false;
    std::uint64_t NotReadKey = 0;
    // A page not read yet answers with the key its parent gave, so parent keys can be refreshed
    // without reading the child. An empty page gives 0.
    std::uint64_t FirstKey() const {
        if (NotRead) return NotReadKey;
        return Keys.empty() ? 0 : Keys.front();
    }
};

// Type 0x81 gets 32-byte leaf entries and any other type gets 24. The tree starts as one empty,
// dirty leaf, so the first WriteDirty writes an empty page.
TPagedBTree::TPagedBTree(std::uint8_t ptype) : FType(ptype), FEntrySize(ptype == 0x81 ? 32 : 24) {
    FRoot = std::make_unique<TPage>();
}

TPagedBTree::~TPagedBTree() = default;

std::size_t TPagedBTree::LeafMax() const {
    return kEntriesArea / FEntrySize;
}

// Replaces the whole tree with the one at root. Only the root is read now, at whatever level it
// has; the rest is read on first use through readPage.
void TPagedBTree::Load(const TBref& root, std::function<TBytes(std::uint64_t)> readPage) {
    FReadPage = std::move(readPage);
    FPagesRead.clear();
    FFreed.clear();
    FRoot = std::make_unique<TPage>();
    FRoot->Ref = root;
    FRoot->Dirty = false;
    FRoot->NotRead = true;
    Read(*FRoot, -1);
}

void TPagedBTree::Read(TPage& page, int expectedLevel) const {
    const TBref ref = page.Ref;
    // Each page offset may be read once per Load. A second visit means two parents name the same
    // page, or the tree has a cycle, and it is refused.
    if (!FPagesRead.insert(ref.Ib).second)
        Fail("B-tree page at " + HexNum(ref.Ib) + " is reached twice");
    const TBytes data = FReadPage(ref.Ib);
    const std::uint8_t ptype = GetU8(data, 496, "B-tree page type");
    if (ptype != FType) Fail("B-tree page at " + HexNum(ref.Ib) + " has type " + HexNum(ptype));
    const std::uint8_t count = GetU8(data, 488, "B-tree page cEnt");
    const std::uint8_t entrySize = GetU8(data, 490, "B-tree page cbEnt");
    const std::uint8_t level = GetU8(data, 491, "B-tree page cLevel");
    if (expectedLevel >= 0 && level != expectedLevel)
        Fail("B-tree page at " + HexNum(ref.Ib) + " has the wrong level");
    if (level >= kMaxLevels) Fail("B-tree page level too high");
    const std::size_t want = level ? kInnerEntry : FEntrySize;
    // Inner entries are 24 bytes (key, bid, ib), while leaf entries use the tree's own size. The
    // area check keeps every entry inside the 488 bytes.
    if (entrySize != want || count * want > kEntriesArea)
        Fail("B-tree page entry size or count is wrong");
    if (level > 0 && count == 0) Fail("B-tree page at " + HexNum(ref.Ib) + " has no entries");
    page.Level = level;
    page.Keys.clear();
    page.Entries.clear();
    page.Children.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * want;
        const std::uint64_t key = GetU64(data, at, "B-tree key");
        // Keys must rise strictly, because Find and PutIn use upper_bound on them.
        if (!page.Keys.empty() && key <= page.Keys.back())
            Fail("B-tree page at " + HexNum(ref.Ib) + " has its keys out of order");
        page.Keys.push_back(key);
        if (level == 0) {
            // Leaf entries are copied whole, key included, so Find returns a pointer to the entry
            // bytes as stored.
            page.Entries.insert(page.Entries.end(), data.begin() + at, data.begin() + at + want);
        } else {
            // Children start as placeholders holding only their bid and ib. Child reads each one
            // on first use and checks that its level is one below the parent's.
            auto child = std::make_unique<TPage>();
            child->Level = level - 1;
            child->Ref = {GetU64(data, at + 8, "B-tree child bid"),
                          GetU64(data, at + 16, "B-tree child ib")};
            child->Dirty = false;
            child->NotRead = true;
            child->NotReadKey = key;
            page.Children.push_back(std::move(child));
        }
    }
    page.NotRead = false;
}

TPagedBTree::TPage& TPagedBTree::Child(const TPage& page, std::size_t i) const {
    TPage& child = *page.Children[i];
    if (child.NotRead) Read(child, page.Level - 1);
    return child;
}

const std::uint8_t* TPagedBTree::Find(std::uint64_t key) const {
    const TPage* page = FRoot.get();
    while (page) {
        // upper_bound finds the first key above the wanted key, so the entry before it is the
        // largest key at or below it. With inner keys {10, 50}, key 30 goes into child 0, and key
        // 5 is not found.
        auto it = std::upper_bound(page->Keys.begin(), page->Keys.end(), key);
        if (page->Level == 0) {
            if (it == page->Keys.begin() || *(it - 1) != key) return nullptr;
            return page->Entries.data() + (it - 1 - page->Keys.begin()) * FEntrySize;
        }
        if (it == page->Keys.begin()) return nullptr;
        page = &Child(*page, it - 1 - page->Keys.begin());
    }
    return nullptr;
}

// Copy-on-write: the first change to a clean page queues its old location for TakeFreed and clears
// Ref, so the page is later written somewhere else. Changes after that find the page dirty and
// queue nothing.
void TPagedBTree::MarkDirty(TPage& page) {
    if (page.Dirty) return;
    page.Dirty = true;
    if (page.Ref.Bid) FFreed.push_back(page.Ref);
    page.Ref = {};
}

// Moves the upper half into a new, dirty page. For example, 16 leaf entries of 32 bytes leave 8
// and 8, and 21 inner keys leave 10 and 11. Moved children keep their own state.
std::unique_ptr<TPagedBTree::TPage> TPagedBTree::Split(TPage& page) {
    auto right = std::make_unique<TPage>();
    right->Level = page.Level;
    const std::size_t half = page.Keys.size() / 2;
    right->Keys.assign(page.Keys.begin() + half, page.Keys.end());
    page.Keys.resize(half);
    if (page.Level == 0) {
        right->Entries.assign(page.Entries.begin() + half * FEntrySize, page.Entries.end());
        page.Entries.resize(half * FEntrySize);
    } else {
        for (std::size_t i = half; i < page.Children.size(); ++i)
            right->Children.push_back(std::move(page.Children[i]));
        page.Children.resize(half);
    }
    return right;
}

std::unique_ptr<TPagedBTree::TPage> TPagedBTree::PutIn(TPage& page, std::uint64_t key,
                                                       TByteSpan entry, bool& added) {
    // Every page on the path is dirtied, even when the key already exists and its entry is only
    // overwritten.
    MarkDirty(page);
    auto it = std::upper_bound(page.Keys.begin(), page.Keys.end(), key);
    if (page.Level == 0) {
        if (it != page.Keys.begin() && *(it - 1) == key) {
            std::memcpy(page.Entries.data() + (it - 1 - page.Keys.begin()) * FEntrySize,
                        entry.data(), FEntrySize);
            added = false;
            return nullptr;
        }
        const std::size_t at = it - page.Keys.begin();
        page.Keys.insert(it, key);
        page.Entries.insert(page.Entries.begin() + at * FEntrySize, entry.begin(), entry.end());
        added = true;
        return page.Keys.size() > LeafMax() ? Split(page) : nullptr;
    }
    // A key below the first key goes into child 0, and the step after the recursion then lowers
    // Keys[0] to match it.
    std::size_t i = it == page.Keys.begin() ? 0 : (it - 1 - page.Keys.begin());
    auto sibling = PutIn(Child(page, i), key, entry, added);
    page.Keys[i] = page.Children[i]->FirstKey();  // an index key equals its child's first key
    if (sibling) {
        page.Keys.insert(page.Keys.begin() + i + 1, sibling->FirstKey());
        page.Children.insert(page.Children.begin() + i + 1, std::move(sibling));
        // An inner page with more than 20 keys splits, and the new sibling is returned to the
        // caller to insert.
        if (page.Keys.size() > kInnerMax) return Split(page);
    }
    return nullptr;
}

void TPagedBTree::Put(std::uint64_t key, TByteSpan entry) {
    if (entry.size() != FEntrySize) Fail("B-tree entry has the wrong size");
    bool added = false;
    // A split root is replaced by a new inner root over the two halves. This is the only way the
    // tree grows taller.
    auto sibling = PutIn(*FRoot, key, entry, added);
    if (sibling) {
        auto root = std::make_unique<TPage>();
        root->Level = FRoot->Level + 1;
        if (root->Level >= kMaxLevels) Fail("B-tree too deep");
        root->Keys = {FRoot->FirstKey(), sibling->FirstKey()};
        root->Children.push_back(std::move(FRoot));
        root->Children.push_back(std::move(sibling));
        FRoot = std::move(root);
    }
}

// Pages are dirtied only after the key is found, so erasing a missing key changes nothing.
// Underfull pages are never merged; a child is dropped only when it is empty.
bool TPagedBTree::EraseIn(TPage& page, std::uint64_t key) {
    auto it = std::upper_bound(page.Keys.begin(), page.Keys.end(), key);
    if (it == page.Keys.begin()) return false;
    const std::size_t i = it - 1 - page.Keys.begin();
    if (page.Level == 0) {
        if (page.Keys[i] != key) return false;
        MarkDirty(page);
        page.Keys.erase(page.Keys.begin() + i);
        page.Entries.erase(page.Entries.begin() + i * FEntrySize,
                           page.Entries.begin() + (i + 1) * FEntrySize);
        return true;
    }
    if (!EraseIn(Child(page, i), key)) return false;
    MarkDirty(page);
    TPage& child = *page.Children[i];
    if (child.Keys.empty()) {
        if (child.Ref.Bid) FFreed.push_back(child.Ref);
        page.Keys.erase(page.Keys.begin() + i);
        page.Children.erase(page.Children.begin() + i);
    } else {
        page.Keys[i] = child.FirstKey();
    }
    return true;
}

bool TPagedBTree::Erase(std::uint64_t key) {
    if (!EraseIn(*FRoot, key)) return false;
    // Shrinks the root while it is an inner page with at most one child. With no children it
    // becomes an empty leaf; with one child, that child is read (and its level checked) and then
    // promoted.
    while (FRoot->Level > 0 && FRoot->Children.size() <= 1) {
        if (FRoot->Children.empty()) {
            FRoot = std::make_unique<TPage>();
            break;
        }
        Child(*FRoot, 0);
        auto child = std::move(FRoot->Children.front());
        FRoot = std::move(child);
    }
    return true;
}

// Visits leaf entries in key order and reads every page not yet read.
void TPagedBTree::ForEach(const std::function<void(const std::uint8_t*)>& visit) const {
    std::function<void(const TPage&)> walk = [&](const TPage& page) {
        if (page.Level == 0) {
            for (std::size_t i = 0; i < page.Keys.size(); ++i)
                visit(page.Entries.data() + i * FEntrySize);
        } else {
            for (std::size_t i = 0; i < page.Children.size(); ++i) walk(Child(page, i));
        }
    };
    walk(*FRoot);
}

// Counts by walking every leaf, so it reads the whole tree.
std::size_t TPagedBTree::Size() const {
    std::size_t n = 0;
    ForEach([&](const std::uint8_t*) { ++n; });
    return n;
}

// Reports the stored location of each page that has one. Dirty pages have a cleared Ref and are
// skipped, but their children are still walked; any page not yet read is read.
void TPagedBTree::ForEachPage(const std::function<void(const TBref&)>& visit) const {
    std::function<void(const TPage&)> walk = [&](const TPage& page) {
        if (page.Ref.Bid) visit(page.Ref);
        for (std::size_t i = 0; i < page.Children.size(); ++i) walk(Child(page, i));
    };
    walk(*FRoot);
}

// Writes dirty pages children first, so each inner entry carries its child's new bid and ib. A
// clean page is skipped along with everything below it, which is correct because a dirty page
// always has dirty ancestors.
TBref TPagedBTree::WriteDirty(const std::function<TBref(const TBytes&)>& writePage) {
    std::function<void(TPage&)> write = [&](TPage& page) {
        if (!page.Dirty) return;
        for (auto& c : page.Children) write(*c);
        // Only the first 496 bytes are built here: the entries, then cEnt, cEntMax, cbEnt and
        // cLevel at bytes 488 to 491. The page type that Read checks at byte 496 is left to
        // writePage.
        TBytes data(496, 0);
        const std::size_t size = page.Level ? kInnerEntry : FEntrySize;
        for (std::size_t i = 0; i < page.Keys.size(); ++i) {
            std::uint8_t* at = data.data() + i * size;
            if (page.Level == 0) {
                std::memcpy(at, page.Entries.data() + i * FEntrySize, FEntrySize);
            } else {
                PutU64(at, page.Children[i]->FirstKey());
                PutU64(at + 8, page.Children[i]->Ref.Bid);
                PutU64(at + 16, page.Children[i]->Ref.Ib);
            }
        }
        data[488] = static_cast<std::uint8_t>(page.Keys.size());
        data[489] = static_cast<std::uint8_t>(page.Level ? kInnerMax : LeafMax());
        data[490] = static_cast<std::uint8_t>(size);
        data[491] = static_cast<std::uint8_t>(page.Level);
        page.Ref = writePage(data);
        page.Dirty = false;
    };
    write(*FRoot);
    return FRoot->Ref;
}

// Hands the caller the locations of pages superseded since the last call, and empties the list.
std::vector<TBref> TPagedBTree::TakeFreed() {
    std::vector<TBref> out;
    out.swap(FFreed);
    return out;
}

}  // namespace pst
