// The node and block B-trees of a file being written: kept in memory as
// pages, read from the file when a lookup or change first reaches them; a
// change marks the pages on its path dirty, and a commit writes only dirty
// pages (to new places, so the committed tree stays intact).
// A leaf entry's first 8 bytes are its key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "pst/Bytes.h"
#include "pst/Header.h"

namespace pst {

class TPagedBTree {
public:
    // ptype 0x80 (blocks, 24-byte leaf entries) or 0x81 (nodes, 32 bytes).
    explicit TPagedBTree(std::uint8_t ptype);
    ~TPagedBTree();

    // Takes the tree at root; readPage(ib) gives a page's 512 bytes. Reads
    // the root page now and every other page when it is first reached
    // (readPage must stay valid meanwhile); a damaged page throws then.
    void Load(const TBref& root, std::function<TBytes(std::uint64_t)> readPage);

    // The entry with this key, or nullptr.
    const std::uint8_t* Find(std::uint64_t key) const;
    void Put(std::uint64_t key, TByteSpan entry);
    bool Erase(std::uint64_t key);
    // Both read every page not read yet.
    void ForEach(const std::function<void(const std::uint8_t* entry)>& visit) const;
    void ForEachPage(const std::function<void(const TBref&)>& visit) const;
    std::size_t Size() const;  // reads every page

    // Writes the dirty pages; writePage(data496, level) returns the page's
    // BREF. Returns the root's BREF.
    TBref WriteDirty(const std::function<TBref(const TBytes& data)>& writePage);
    // The places of pages replaced since the last WriteDirty/TakeFreed.
    std::vector<TBref> TakeFreed();

    struct TPage;

private:
    std::size_t LeafMax() const;
    // Child i of an inner page, read from the file first if need be.
    TPage& Child(const TPage& page, std::size_t i) const;
    // Reads a page not read yet into `page` (its children not read yet).
    void Read(TPage& page, int expectedLevel) const;
    std::unique_ptr<TPage> Split(TPage& page);
    void MarkDirty(TPage& page);
    std::unique_ptr<TPage> PutIn(TPage& page, std::uint64_t key, TByteSpan entry, bool& added);
    bool EraseIn(TPage& page, std::uint64_t key);

    std::uint8_t FType;
    std::size_t FEntrySize;
    std::unique_ptr<TPage> FRoot;
    std::function<TBytes(std::uint64_t)> FReadPage;
    mutable std::set<std::uint64_t> FPagesRead;  // places read, so that none is reached twice
    std::vector<TBref> FFreed;
};

}  // namespace pst
