// Node database writer: space, blocks, trees, B-trees, commit.
#include "pst/NdbWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "pst/Bytes.h"
#include "pst/Crc.h"
#include "pst/FileLock.h"
#include "pst/PagedBTree.h"

namespace pst {

namespace {

// Largest data size of one block, in bytes; it equals MaxBlockData() for Unicode files, and Load
// accepts only Unicode files. Each written block of this size fills exactly 8192 bytes once its
// trailer is added.
constexpr std::size_t kMaxBlockData = 8176;
// (8176 - 8) / 8 = 1021: an 8-byte header (btype, level, cEnt, lcbTotal), then one 8-byte BID per
// child.
constexpr std::size_t kXEntries = (kMaxBlockData - 8) / 8;    // BIDs in an XBLOCK/XXBLOCK
// (8176 - 8) / 24 = 340 entries of nid, bidData and bidSub, 8 bytes each, after the same 8-byte
// header.
constexpr std::size_t kSlEntries = (kMaxBlockData - 8) / 24;  // entries in an SLBLOCK
// (8176 - 8) / 16 = 510 entries of first NID and child BID, 8 bytes each.
constexpr std::size_t kSiEntries = (kMaxBlockData - 8) / 16;  // entries in an SIBLOCK
// Fixed file offset at which every commit rewrites the density list page.
constexpr std::uint64_t kDListOffset = 0x4200;
constexpr std::size_t kFirstFPMapRange = 8192;  // 2 GB: a free-page map would be due here
// Page types written into byte 496 and byte 497 of each page trailer; Load compares byte 496 of
// each allocation map page with kPtAMap.
constexpr std::uint8_t kPtBlockBTree = 0x80, kPtNodeBTree = 0x81, kPtFMap = 0x82, kPtPMap = 0x83,
                       kPtAMap = 0x84, kPtDList = 0x86;

// Bytes a block occupies on disk: its data plus the 16-byte trailer, rounded up to 64. For
// example, cb = 100 gives (100 + 16 + 63) / 64 * 64 = 128, and cb = 8176 gives exactly 8192.
std::size_t BlockSpan(std::size_t cb) {
    return (cb + 16 + 63) / 64 * 64;
}

// Every eighth range (k = 0, 8, 16, ...) holds a 512-byte PMap page after its AMap page. That
// space is reserved wherever a range's map pages are counted.
bool HasPMap(std::size_t range) {
    return range % 8 == 0;
}
// Ranges 128, 624, 1120, ... (every 496th from 128) hold a 512-byte FMap page after the AMap and
// any PMap page.
bool HasFMap(std::size_t range) {
    return range >= 128 && (range - 128) % 496 == 0;
}

// The header's checksums: dwCRCPartial (at 4) over the 471 bytes from 8,
// dwCRCFull (at 524) over the 516 bytes from 8.
void SealHeader(TBytes& h) {
    // The full CRC at 524 lies outside both summed areas, so the two sums can be computed in
    // either order. Every header write goes through this function after its last byte change.
    PutU32(h.data() + 4, ComputeCrc(std::span(h).subspan(8, 471)));
    PutU32(h.data() + 524, ComputeCrc(std::span(h).subspan(8, 516)));
}

// Shared by every writer in the process and never reset. gKillAt = 0 means no write is killed.
std::uint64_t gWrites = 0, gKillAt = 0;
std::size_t gTornBytes = 0;

}  // namespace

// Makes the n-th PWrite since the process started raise SIGKILL. When tornBytes is nonzero, up to
// that many bytes of that write reach the file first, but never for a write at offset 0.
void TNdbWriter::KillAtWriteForTest(std::uint64_t n, std::size_t tornBytes) {
    gKillAt = n;
    gTornBytes = tornBytes;
}
std::uint64_t TNdbWriter::WritesForTest() {
    return gWrites;
}

// Only stores the path; Create or Open sets FFd, which stays -1 until then.
TNdbWriter::TNdbWriter(const std::string& path) : FPath(path) {}

TNdbWriter::~TNdbWriter() {
    // FFd is -1 after Create has cleaned up a failed file, so the descriptor is not closed twice.
    if (FFd >= 0) ::close(FFd);
}

std::unique_ptr<TNdbWriter> TNdbWriter::Create(const std::string& path, TCryptMethod crypt) {
    std::unique_ptr<TNdbWriter> w(new TNdbWriter(path));
    // O_EXCL makes creation fail instead of overwriting an existing file.
    w->FFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w->FFd < 0) {
        // IsFileLocked may change errno, so the value from open is restored before FailSystem
        // reports it. A locked existing file is reported as in use instead.
        const int error = errno;
        if (error == EEXIST && IsFileLocked(path)) FailInUse(path);
        errno = error;
        FailSystem("cannot create", path);
    }
    // Any failure while building the empty store closes and deletes the new file, so no half-built
    // file remains. FFd = -1 keeps the destructor from closing it again.
    try {
        // Nobody reads the file before it is whole.
        if (!TryLockFile(w->FFd, lmExclusive, path)) FailInUse(path);
        w->CreateEmpty(crypt);
    } catch (...) {
        ::close(w->FFd);
        w->FFd = -1;
        ::unlink(path.c_str());
        throw;
    }
    return w;
}

// Load checks the header, may truncate the file to ibFileEof, and rebuilds the allocation maps if
// they cannot be used.
std::unique_ptr<TNdbWriter> TNdbWriter::Open(const std::string& path) {
    std::unique_ptr<TNdbWriter> w(new TNdbWriter(path));
    w->FFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (w->FFd < 0) FailSystem("cannot open", path);
    w->Load();
    return w;
}

// --- I/O

void TNdbWriter::PWrite(std::uint64_t offset, TByteSpan data) {
    // Counted before the kill check, so KillAtWriteForTest(1, ...) stops the very first write.
    ++gWrites;
    if (gKillAt && gWrites == gKillAt) {
        // A killed process never leaves half of the one-sector header write.
        if (gTornBytes && offset != 0)
            (void)!::pwrite(FFd, data.data(), std::min(gTornBytes, data.size()),
                            static_cast<off_t>(offset));
        ::raise(SIGKILL);
    }
    // pwrite may write less than asked; the loop continues from where it stopped. A call
    // interrupted by a signal is retried, and a write of zero bytes is reported as ENOSPC.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(FFd, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            FailSystem("cannot write", FPath);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Reads until out is full. Reaching the end of the file first is an error that names the offset
// where data ran out.
void TNdbWriter::PRead(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(FFd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailSystem("cannot read", FPath);
        if (n == 0) Fail("read past the end of " + FPath + " at offset " + HexNum(offset + done));
        done += static_cast<std::size_t>(n);
    }
}

void TNdbWriter::SyncFile() {
    // With FSync off no flush happens, and the order of the steps in Commit then no longer holds
    // on disk.
    if (FSync && ::fdatasync(FFd) != 0) FailSystem("cannot flush", FPath);
}

// --- creating and loading

void TNdbWriter::CreateEmpty(TCryptMethod crypt) {
    // The header starts all zero, so every field that is not set below is 0.
    FHeader.assign(kUnicodeHeaderSize, 0);
    std::uint8_t* h = FHeader.data();
    PutU32(h + 0, 0x4E444221);  // "!BDN"
    PutU16(h + 8, 0x4D53);      // "SM"
    PutU16(h + 10, 23);         // Unicode
    PutU16(h + 12, 19);
    h[14] = 1;                        // bPlatformCreate
    h[15] = 1;                        // bPlatformAccess
    std::memset(h + 256, 0xFF, 256);  // rgbFM, rgbFP: deprecated, all set
    h[512] = 0x80;                    // bSentinel
    h[513] = crypt;
    FCrypt = crypt;
    // BIDs step by 4, which keeps bit 1 free for the internal flag; lookups also clear bit 0.
    FNextBid = 4;
    FNextPageBid = 1;
    // The NID counters an empty store starts from.
    FNextNid.fill(0x400);
    FNextNid[ntSearchFolder] = 0x4000;
    FNextNid[ntNormalMessage] = 0x10000;
    FNextNid[ntAssocMessage] = 0x8000;
    // With no bits and FEof at the first map, AddRange appends the first range, reserves its map
    // pages and makes the rest of it free.
    FBits.clear();
    FEof = kFirstAMap;
    AddRange();
    // 0 means nothing is committed yet. WriteMapPages then also writes the PMap and FMap pages of
    // every range, and Commit writes range 0's map even if it is not dirty.
    FCommittedEof = 0;
    FNodes = std::make_unique<TPagedBTree>(kPtNodeBTree);
    FBlocks = std::make_unique<TPagedBTree>(kPtBlockBTree);
    FAMapWasValid = false;  // nothing to invalidate: no header yet
    FChanged = true;
    // FChanged is set so that Commit does not return early; it writes the empty B-trees, the maps
    // and the first header.
    Commit();
}

void TNdbWriter::Load() {
    TBytes raw(kUnicodeHeaderSize);
    struct stat st {};
    // The on-disk size is checked against the header size before anything is read, and is used
    // again below to truncate the file and to bound the map pages.
    if (::fstat(FFd, &st) != 0) FailSystem("cannot read", FPath);
    if (static_cast<std::uint64_t>(st.st_size) < kUnicodeHeaderSize)
        Fail(FPath + ": too small for a personal folders file");
    PRead(0, raw);
    const THeader header = ParseHeader(raw);
    // Only Unicode files of version 23 are changed; the offsets used in HeaderBytes and the
    // 8176-byte block limit assume this layout.
    if (!header.IsUnicode()) Refuse(FPath + ": only Unicode personal folders files can be changed");
    if (header.Version != 23)
        Refuse(FPath + ": file format version " + std::to_string(header.Version) +
               " cannot be changed");
    FHeader = raw;
    FCrypt = header.CryptMethod;
    FNextBid = header.NextBid;
    FNextPageBid = header.NextPageBid;
    FNextNid = header.NextNid;
    FEof = header.FileEof;
    FCommittedEof = FEof;
    // Only an end before the first map fails; an end inside a range is counted as that whole range
    // by the division below.
    if (FEof < kFirstAMap + kRangeSize || (FEof - kFirstAMap) % kRangeSize != 0) {
        // Other writers may end the file inside a range; round it up.
        if (FEof < kFirstAMap) Fail(FPath + ": ibFileEof lies before the first allocation map");
    }
    // Ceiling division: FEof = kFirstAMap + kRangeSize + 1 gives 2 ranges.
    const std::size_t ranges =
        static_cast<std::size_t>((FEof - kFirstAMap + kRangeSize - 1) / kRangeSize);
    // Range 8192 would need a free-page map, which this writer never writes.
    if (ranges >= kFirstFPMapRange) Refuse(FPath + ": files over 2 GB cannot be changed");
    // Bytes beyond ibFileEof are not part of the committed state, so they are cut off before any
    // allocation can reuse that area.
    if (static_cast<std::uint64_t>(st.st_size) > FEof &&
        ::ftruncate(FFd, static_cast<off_t>(FEof)) != 0)
        FailSystem("cannot truncate", FPath);

    // Used for B-tree pages: each 512-byte page must carry the CRC of its first 496 bytes at
    // offset 500. Its page type is not checked here.
    auto readPage = [this](std::uint64_t ib) {
        TBytes page(512);
        PRead(ib, page);
        if (!CrcMatches(std::span(page).first(496), GetU32(page, 500, "page CRC")))
            Fail("page at " + HexNum(ib) + " checksum is wrong");
        return page;
    };
    FNodes = std::make_unique<TPagedBTree>(kPtNodeBTree);
    FBlocks = std::make_unique<TPagedBTree>(kPtBlockBTree);
    FNodes->Load(header.NodeBTree, readPage);
    FBlocks->Load(header.BlockBTree, readPage);

    // One kAMapBytes slice of bits per range. The pending and freed lists are emptied because
    // Rollback calls Load again.
    FBits.assign(ranges * kAMapBytes, 0);
    FDirtyRanges.clear();
    FPendingFree.clear();
    FFreed.clear();
    FAMapWasValid = header.AMapIsValid();
    // The maps on disk are used only if the header marks them valid and every AMap page lies
    // inside the file, has the AMap type and a matching CRC. The first failure stops the loop.
    bool mapsOk = FAMapWasValid;
    for (std::size_t k = 0; mapsOk && k < ranges; ++k) {
        const std::uint64_t ib = kFirstAMap + k * kRangeSize;
        if (ib + 512 > static_cast<std::uint64_t>(st.st_size)) {
            mapsOk = false;
            break;
        }
        TBytes page(512);
        PRead(ib, page);
        if (page[496] != kPtAMap ||
            !CrcMatches(std::span(page).first(496), GetU32(page, 500, "page CRC"))) {
            mapsOk = false;
            break;
        }
        std::copy(page.begin(), page.begin() + kAMapBytes, FBits.begin() + k * kAMapBytes);
    }
    // Each clear bit is one free 64-byte unit.
    FFreeUnits = 0;
    for (std::uint8_t b : FBits)
        FFreeUnits += 8 - static_cast<std::uint64_t>(__builtin_popcount(b));
    FChanged = false;
    // Rebuilt maps differ from those on disk, so the next Commit must write them.
    if (!mapsOk) {
        RebuildAllocationMaps();
        FChanged = true;
    }
    // The free-extent indexes are always derived from FBits after loading. FCommittedBits records
    // what the committed state uses, which is what CommittedUses consults.
    RebuildExtents();
    FCommittedBits = FBits;
}

// Everything becomes free first; then each range's map pages, each block in the block B-tree and
// each page of both B-trees are marked used. Every range is marked dirty, so all AMap pages get
// rewritten.
void TNdbWriter::RebuildAllocationMaps() {
    std::fill(FBits.begin(), FBits.end(), 0);
    FFreeUnits = FBits.size() * 8;
    for (std::size_t k = 0; k < RangeCount(); ++k) {
        const std::uint64_t start = kFirstAMap + k * kRangeSize;
        std::size_t maps = 512 + (HasPMap(k) ? 512 : 0) + (HasFMap(k) ? 512 : 0);
        MarkUsed(start, maps, true);
        FDirtyRanges.insert(k);
    }
    FBlocks->ForEach([this](const std::uint8_t* e) {
        // A block B-tree entry is 24 bytes: bid at 0, ib at 8, cb at 16 and cRef at 18, as
        // PutBlock writes them.
        const std::uint64_t ib = GetU64(TByteSpan(e, 24), 8, "block ib");
        const std::uint16_t cb = GetU16(TByteSpan(e, 24), 16, "block cb");
        // Entries that point before the first map or past FEof are skipped, so a damaged entry
        // cannot make MarkUsed fail.
        if (ib >= kFirstAMap && ib + BlockSpan(cb) <= FEof) MarkUsed(ib, BlockSpan(cb), true);
    });
    auto page = [this](const TBref& ref) {
        if (ref.Ib >= kFirstAMap && ref.Ib + 512 <= FEof) MarkUsed(ref.Ib, 512, true);
    };
    FNodes->ForEachPage(page);
    FBlocks->ForEachPage(page);
}

// --- space

void TNdbWriter::MarkUsed(std::uint64_t offset, std::size_t bytes, bool used) {
    // One bit per 64-byte unit counted from kFirstAMap. For example, offset kFirstAMap + 640 with
    // 100 bytes covers units 10 and 11: byte 1, bits 0x20 and 0x10.
    const std::uint64_t first = (offset - kFirstAMap) / 64;
    const std::uint64_t count = (bytes + 63) / 64;
    // Each range's page is added to FDirtyRanges once per run of units inside that range, rather
    // than once per unit.
    std::size_t range = SIZE_MAX;  // the map page last marked dirty
    for (std::uint64_t u = first; u < first + count; ++u) {
        const std::size_t byte = static_cast<std::size_t>(u / 8);
        if (byte >= FBits.size()) Fail("allocation outside the file at " + HexNum(offset));
        if (byte / kAMapBytes != range) {
            range = byte / kAMapBytes;
            FDirtyRanges.insert(range);
        }
        const std::uint8_t bit =
            static_cast<std::uint8_t>(0x80 >> (u % 8));  // first 64 bytes = top bit
        const bool wasUsed = FBits[byte] & bit;
        // FFreeUnits changes only when a bit actually flips, so marking already-used space again
        // does not skew the count. The extent indexes are not touched here; callers keep them in
        // step.
        if (used && !wasUsed) --FFreeUnits;
        if (!used && wasUsed) ++FFreeUnits;
        if (used)
            FBits[byte] |= bit;
        else
            FBits[byte] &= static_cast<std::uint8_t>(~bit);
    }
}

// Units past the end of FCommittedBits lie in ranges added since the last commit and count as
// unused.
bool TNdbWriter::CommittedUses(std::uint64_t offset, std::size_t bytes) const {
    const std::uint64_t first = (offset - kFirstAMap) / 64;
    const std::uint64_t count = (bytes + 63) / 64;
    for (std::uint64_t u = first; u < first + count; ++u) {
        const std::size_t byte = static_cast<std::size_t>(u / 8);
        if (byte < FCommittedBits.size() && (FCommittedBits[byte] & (0x80 >> (u % 8)))) return true;
    }
    return false;
}

void TNdbWriter::FreeSpace(std::uint64_t offset, std::size_t bytes, bool zero) {
    // Blocks dropped with zero set are written over with zeros after the next commit or rollback,
    // wherever they are still free by then.
    if (zero) FFreed.push_back({offset, bytes});
    if (CommittedUses(offset, bytes)) {
        FPendingFree.push_back({offset, bytes});  // the committed state still reads it
        return;
    }
    // Written since the last commit and dropped again: nothing on disk that
    // counts refers to it, so it can be used again at once.
    MarkUsed(offset, bytes, false);
    // Unit index and count use the same rounding as MarkUsed, so the extent matches the bits just
    // cleared.
    ExtentInsert((offset - kFirstAMap) / 64, (bytes + 63) / 64);
}

// Writes zeros only over units that are free in bits and lie below eof; units that were used again
// meanwhile are left alone.
void TNdbWriter::ZeroFreeSpace(const std::vector<std::pair<std::uint64_t, std::size_t>>& ranges,
                               const std::vector<std::uint8_t>& bits, std::uint64_t eof) {
    // Runs of free 64-byte units [first, end), sorted and merged.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    // Units at or past eof are clipped off each range, so nothing is written beyond the file.
    const std::uint64_t units = eof > kFirstAMap ? (eof - kFirstAMap) / 64 : 0;
    for (const auto& [offset, bytes] : ranges) {
        if (offset < kFirstAMap) continue;
        const std::uint64_t first = (offset - kFirstAMap) / 64;
        const std::uint64_t end = std::min(first + (bytes + 63) / 64, units);
        for (std::uint64_t u = first; u < end; ++u) {
            const std::size_t byte = static_cast<std::size_t>(u / 8);
            if (byte < bits.size() && (bits[byte] & (0x80 >> (u % 8)))) continue;  // in use
            // Consecutive units of one range extend the current run. Ranges may overlap or come
            // unordered, hence the sort and the merge below.
            if (!runs.empty() && runs.back().second == u)
                ++runs.back().second;
            else
                runs.push_back({u, u + 1});
        }
    }
    std::sort(runs.begin(), runs.end());
    static const TBytes kZeros(65536, 0);
    std::uint64_t done = 0;  // units up to here are zeroed
    for (std::size_t i = 0; i < runs.size();) {
        // done skips units that an earlier run already zeroed. Runs [5,10), [8,12) and [20,21) are
        // written as [5,12) and then [20,21).
        std::uint64_t first = std::max(runs[i].first, done), end = runs[i].second;
        for (++i; i < runs.size() && runs[i].first <= end; ++i) end = std::max(end, runs[i].second);
        while (first < end) {
            // At most 65536 bytes (1024 units) per PWrite.
            const std::uint64_t n = std::min<std::uint64_t>(end - first, kZeros.size() / 64);
            PWrite(kFirstAMap + first * 64, TByteSpan(kZeros).first(n * 64));
            first += n;
        }
        done = std::max(done, end);
    }
}

// Appends one range at the current end: its bits start clear, its map pages are marked used, and
// the remainder becomes one free extent.
void TNdbWriter::AddRange() {
    const std::size_t k = RangeCount();
    // The new range would be number kFirstFPMapRange or higher; such a file is refused, as Load
    // refuses it.
    if (k >= kFirstFPMapRange) Refuse(FPath + ": the file would grow over 2 GB");
    const std::uint64_t start = kFirstAMap + k * kRangeSize;
    // Reserve the space now so that a full disk shows here, before anything
    // of the change is visible.
    const int rc =
        ::posix_fallocate(FFd, static_cast<off_t>(start), static_cast<off_t>(kRangeSize));
    // File systems that cannot reserve space report EOPNOTSUPP or EINVAL; the range is then added
    // without a reservation.
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
        errno = rc;
        FailSystem("cannot grow", FPath);
    }
    FBits.resize(FBits.size() + kAMapBytes, 0);
    // All units of the new range are added as free; MarkUsed below subtracts the map pages again.
    FFreeUnits += kAMapBytes * 8;
    FEof = start + kRangeSize;
    const std::size_t maps = 512 + (HasPMap(k) ? 512 : 0) + (HasFMap(k) ? 512 : 0);
    MarkUsed(start, maps, true);
    ExtentInsert((start - kFirstAMap) / 64 + maps / 64, (kRangeSize - maps) / 64);
}

// Best fit: the smallest free extent whose length is at least units + step - 1, so that the start,
// once rounded up to the alignment, still leaves enough room. After each miss a range is added;
// after two misses it fails.
std::uint64_t TNdbWriter::Allocate(std::size_t bytes, std::size_t align) {
    const std::uint64_t units = (bytes + 63) / 64;
    const std::uint64_t step = align / 64;
    for (int pass = 0; pass < 2; ++pass) {
        // Room for the alignment too.
        auto it = FFreeBySize.lower_bound({units + step - 1, 0});
        if (it != FFreeBySize.end()) {
            // The alignment is of the unit index, that is, relative to kFirstAMap. For example,
            // with 512 bytes at 512: units = 8 and step = 8, so 15 units are needed. An extent
            // starting at unit 3 with 15 units yields unit 8, and 8 + 8 fits within 3 + 15.
            const std::uint64_t unit = (it->second + step - 1) / step * step;
            ExtentTake(unit, units);
            const std::uint64_t offset = kFirstAMap + unit * 64;
            // Units skipped for the alignment stay free, because ExtentTake keeps them as the part
            // before.
            MarkUsed(offset, bytes, true);
            return offset;
        }
        AddRange();
    }
    Fail("no room for " + std::to_string(bytes) + " bytes in " + FPath);
}

// Both extent indexes change with every block written and freed; their
// nodes are reused (extracted, changed, put back) rather than freed and
// allocated again.
void TNdbWriter::ExtentInsert(std::uint64_t unit, std::uint64_t count) {
    // FFreeByStart maps start to length, and FFreeBySize holds (length, start) pairs for the same
    // extents; both must always agree. Neighbours are merged, so adjacent free extents are always
    // one. Inserting 15 with 5 units between [10,+5) and [20,+4) gives [10,+14).
    if (!count) return;
    auto next = FFreeByStart.lower_bound(unit);
    const bool joinsNext = next != FFreeByStart.end() && next->first == unit + count;
    auto prev = next == FFreeByStart.begin() ? FFreeByStart.end() : std::prev(next);
    const bool joinsPrev = prev != FFreeByStart.end() && prev->first + prev->second == unit;
    if (joinsPrev) {
        // The extent before grows; the one after, if it joins too, goes.
        std::uint64_t length = prev->second + count;
        if (joinsNext) {
            length += next->second;
            FFreeBySize.erase({next->second, next->first});
            FFreeByStart.erase(next);
        }
        auto sized = FFreeBySize.extract({prev->second, prev->first});
        // An extent present in one index but missing from the other stops here, instead of
        // silently corrupting the free space.
        if (sized.empty()) Fail("free space indexes disagree");
        sized.value().first = length;
        FFreeBySize.insert(std::move(sized));
        prev->second = length;
    } else if (joinsNext) {
        // The extent after starts earlier.
        const std::uint64_t length = next->second + count;
        auto sized = FFreeBySize.extract({next->second, next->first});
        if (sized.empty()) Fail("free space indexes disagree");
        sized.value() = {length, unit};
        FFreeBySize.insert(std::move(sized));
        // Changing a map key in place is not allowed, so the node is extracted, given its new
        // start and inserted again.
        auto started = FFreeByStart.extract(next);
        started.key() = unit;
        started.mapped() = length;
        FFreeByStart.insert(std::move(started));
    } else {
        FFreeByStart.emplace_hint(next, unit, count);
        FFreeBySize.insert({count, unit});
    }
}

// Finds the extent that starts at or before unit and requires the whole request to lie inside it.
// Taking 8 units at unit 8 from [3,+15) leaves [3,+5) before and [16,+2) after.
void TNdbWriter::ExtentTake(std::uint64_t unit, std::uint64_t count) {
    auto it = FFreeByStart.upper_bound(unit);
    if (it == FFreeByStart.begin()) Fail("allocation outside free space");
    --it;
    const std::uint64_t start = it->first, length = it->second;
    if (unit + count > start + length) Fail("allocation outside free space");
    const std::uint64_t before = unit - start, after = start + length - unit - count;
    auto sized = FFreeBySize.extract({length, start});
    if (sized.empty()) Fail("free space indexes disagree");
    if (before) {
        // The part before keeps the extent's start; the part after is new.
        it->second = before;
        sized.value().first = before;
        FFreeBySize.insert(std::move(sized));
        if (after) {
            FFreeByStart.emplace_hint(std::next(it), unit + count, after);
            FFreeBySize.insert({after, unit + count});
        }
    } else if (after) {
        auto started = FFreeByStart.extract(it);
        started.key() = unit + count;
        started.mapped() = after;
        FFreeByStart.insert(std::move(started));
        sized.value() = {after, unit + count};
        FFreeBySize.insert(std::move(sized));
    } else {
        FFreeByStart.erase(it);
    }
}

// Rebuilds both indexes from FBits as maximal runs of clear bits; whole 0xFF bytes are skipped
// eight units at a time. A run may continue across range boundaries.
void TNdbWriter::RebuildExtents() {
    FFreeByStart.clear();
    FFreeBySize.clear();
    const std::uint64_t total = FBits.size() * 8;
    std::uint64_t u = 0;
    while (u < total) {
        if (u % 8 == 0 && FBits[u / 8] == 0xFF) {
            u += 8;
            continue;
        }
        if (FBits[u / 8] & (0x80 >> (u % 8))) {
            ++u;
            continue;
        }
        const std::uint64_t start = u;
        while (u < total && !(FBits[u / 8] & (0x80 >> (u % 8)))) ++u;
        FFreeByStart[start] = u - start;
        FFreeBySize.insert({u - start, start});
    }
}

// --- ids

TBid TNdbWriter::NextBlockBid(bool internal) {
    // Adding 4 keeps the two low bits of every BID for flags.
    const TBid bid = FNextBid | (internal ? 2 : 0);
    FNextBid += 4;
    return bid;
}

// Page BIDs count up by 1 from their own counter, while FNextBid still moves by 4.
TBid TNdbWriter::NextPageBid() {
    // Pages and blocks draw from one sequence of ids: both counters move.
    const TBid bid = FNextPageBid++;
    FNextBid += 4;
    return bid;
}

TNid TNdbWriter::NewNid(TNidType type) {
    for (;;) {
        // The counter is advanced before use, so it always holds the last index handed out.
        // Indexes that the node B-tree already holds are skipped.
        const std::uint32_t index = ++FNextNid[type];
        // MakeNid shifts the index left by 5 within 32 bits, so only 27 bits of index fit.
        if (index >= (1u << 27)) Refuse("no more node ids of type " + HexNum(type));
        const TNid nid = MakeNid(type, index);
        if (!FNodes->Find(nid)) {
            // The advanced counter is saved in the header only when a commit happens.
            FChanged = true;
            return nid;
        }
    }
}

// --- blocks

std::optional<TNdbWriter::TBlockInfo> TNdbWriter::FindBlock(TBid bid) const {
    // Bit 0 is cleared before the lookup; NextBlockBid never sets it, so keys are stored without
    // it.
    const std::uint8_t* e = FBlocks->Find(bid & ~std::uint64_t{1});
    if (!e) return std::nullopt;
    TByteSpan s(e, 24);
    return TBlockInfo{GetU64(s, 8, "block ib"), GetU16(s, 16, "block cb"),
                      GetU16(s, 18, "block cRef")};
}

// Inserts the entry, or replaces the one with the same BID. The caller passes the key without bit
// 0.
void TNdbWriter::PutBlock(TBid bid, const TBlockInfo& info) {
    std::uint8_t e[24] = {};
    PutU64(e, bid);
    PutU64(e + 8, info.Ib);
    PutU16(e + 16, info.Cb);
    PutU16(e + 18, info.RefCount);
    FBlocks->Put(bid, TByteSpan(e, 24));
    FChanged = true;
}

TBid TNdbWriter::WriteBlock(TByteSpan data, bool internal) {
    if (data.size() > kMaxBlockData)
        Fail("block of " + std::to_string(data.size()) + " bytes is too large");
    const TBid bid = NextBlockBid(internal);
    // Blocks are placed at any 64-byte boundary; BlockSpan already includes the trailer.
    const std::size_t span = BlockSpan(data.size());
    const std::uint64_t ib = Allocate(span, 64);
    // One buffer for every block written: a save writes several 8 KB blocks,
    // and a fresh zero-filled vector for each showed in the profile.
    TBytes& buf = FBlockBuf;
    buf.resize(span);
    std::copy(data.begin(), data.end(), buf.begin());
    // The reused buffer may hold a longer earlier block, so padding and trailer are cleared every
    // time.
    std::fill(buf.begin() + data.size(), buf.end(), 0);  // padding and trailer
    // External blocks are encoded before the CRC is taken, so the CRC covers the stored bytes;
    // internal blocks stay plain.
    if (!internal) EncodeBlock(std::span(buf).first(data.size()), FCrypt, bid);
    // Trailer in the last 16 bytes: cb, signature of ib and BID, CRC of the data, then the BID.
    std::uint8_t* t = buf.data() + span - 16;
    PutU16(t, static_cast<std::uint16_t>(data.size()));
    PutU16(t + 2, ComputeSig(ib, bid));
    PutU32(t + 4, ComputeCrc(std::span(buf).first(data.size())));
    PutU64(t + 8, bid);
    PWrite(ib, buf);
    PutBlock(bid, {ib, static_cast<std::uint16_t>(data.size()),
                   2});  // 2 = one user (and the block B-tree)
    return bid;
}

TBytes TNdbWriter::ReadBlock(TBid bid) {
    // Reverses WriteBlock: the trailer BID is compared with bit 0 ignored, the data is cut to cb,
    // and its CRC is checked before an external block is decoded.
    const auto info = FindBlock(bid);
    if (!info) Fail("block " + HexNum(bid) + " is not in the block B-tree");
    TBytes buf(BlockSpan(info->Cb));
    PRead(info->Ib, buf);
    TByteSpan trailer = std::span(buf).last(16);
    if ((GetU64(trailer, 8, "block trailer bid") & ~std::uint64_t{1}) != (bid & ~std::uint64_t{1}))
        Fail("block " + HexNum(bid) + " trailer names another block");
    buf.resize(info->Cb);
    if (!CrcMatches(buf, GetU32(trailer, 4, "block trailer CRC")))
        Fail("block " + HexNum(bid) + " checksum is wrong");
    if (!IsInternalBid(bid)) DecodeBlock(buf, FCrypt, bid);
    return buf;
}

void TNdbWriter::ReadXBlock(TBid bid, std::vector<TBytes>& out, const TKnownBlocks& known,
                            std::vector<TBid>& leafBids) {
    // An external BID is a leaf. Children are visited depth-first, so out holds the data in file
    // order. The known callback is consulted only for leaves.
    if (!IsInternalBid(bid)) {
        const TBytes* before = known ? known(bid) : nullptr;
        out.push_back(before ? *before : ReadBlock(bid));
        leafBids.push_back(bid);
        return;
    }
    const TBytes x = ReadBlock(bid);
    // Internal blocks reached here must be data-tree blocks (btype 1); the level byte is not
    // checked.
    if (GetU8(x, 0, "XBLOCK btype") != 1) Fail("block " + HexNum(bid) + " is not a data tree");
    const std::uint16_t count = GetU16(x, 2, "XBLOCK cEnt");
    for (std::size_t i = 0; i < count; ++i)
        ReadXBlock(GetU64(x, 8 + 8 * i, "XBLOCK entry"), out, known, leafBids);
}

std::vector<TBytes> TNdbWriter::ReadDataBlocks(TBid bid) {
    std::vector<TBid> leafBids;
    return ReadDataBlocks(bid, nullptr, leafBids);
}

std::vector<TBytes> TNdbWriter::ReadDataBlocks(TBid bid, const TKnownBlocks& known,
                                               std::vector<TBid>& leafBids) {
    std::vector<TBytes> out;
    // BID 0 gives no blocks.
    if (bid) ReadXBlock(bid, out, known, leafBids);
    return out;
}

TBytes TNdbWriter::ReadData(TBid bid) {
    TBytes all;
    for (const TBytes& b : ReadDataBlocks(bid)) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Level 0 holds 24-byte entries of nid, bidData and bidSub from offset 8. Higher levels hold
// 16-byte entries whose child BID sits at offset 16 + 16 * i, and those children are read
// recursively. A repeated NID keeps the last entry read.
TSubnodeMap TNdbWriter::ReadSubnodes(TBid bid) {
    TSubnodeMap out;
    if (!bid) return out;
    const TBytes b = ReadBlock(bid);
    if (GetU8(b, 0, "subnode block btype") != 2)
        Fail("block " + HexNum(bid) + " is not a subnode tree");
    const std::uint8_t level = GetU8(b, 1, "subnode block level");
    const std::uint16_t count = GetU16(b, 2, "subnode block cEnt");
    for (std::size_t i = 0; i < count; ++i) {
        if (level == 0) {
            TNodeEntry e;
            e.Nid = static_cast<TNid>(GetU64(b, 8 + 24 * i, "SLENTRY nid"));
            e.BidData = GetU64(b, 16 + 24 * i, "SLENTRY bidData");
            e.BidSub = GetU64(b, 24 + 24 * i, "SLENTRY bidSub");
            out[e.Nid] = e;
        } else {
            for (auto& [nid, e] : ReadSubnodes(GetU64(b, 16 + 16 * i, "SIENTRY bid"))) out[nid] = e;
        }
    }
    return out;
}

// Splits data into blocks of up to 8176 bytes: 20000 bytes gives 8176, 8176 and 3648. Empty data
// gives no blocks, so WriteDataTree returns 0.
TBid TNdbWriter::WriteData(TByteSpan data) {
    std::vector<TBytes> blocks;
    for (std::size_t at = 0; at < data.size(); at += kMaxBlockData) {
        const std::size_t n = std::min(kMaxBlockData, data.size() - at);
        blocks.emplace_back(data.begin() + at, data.begin() + at + n);
    }
    return WriteDataBlocks(blocks);
}

TBid TNdbWriter::WriteDataBlocks(const std::vector<TBytes>& blocks) {
    // 1021 * 1021 leaves is the most that two levels of data-tree blocks can address.
    if (blocks.size() > kXEntries * kXEntries) Refuse("value too large for one node");
    std::vector<std::pair<TBid, std::uint64_t>> leaves;
    for (const TBytes& b : blocks) leaves.push_back({WriteBlock(b, false), b.size()});
    return WriteDataTree(leaves);
}

// Builds the tree bottom-up. Each pass groups up to 1021 entries under one internal block of the
// next depth, until one entry is left. A single leaf is returned with no tree block at all. For
// example, 1500 leaves give 2 depth-1 blocks (1021 and 479 entries) and one depth-2 block over
// them.
TBid TNdbWriter::WriteDataTree(const std::vector<std::pair<TBid, std::uint64_t>>& leaves,
                               std::vector<TBid>* internals) {
    if (leaves.empty()) return 0;
    if (leaves.size() > kXEntries * kXEntries) Refuse("value too large for one node");
    std::vector<std::pair<TBid, std::uint64_t>> level = leaves;
    for (std::uint8_t depth = 1; level.size() > 1; ++depth) {
        std::vector<std::pair<TBid, std::uint64_t>> up;
        for (std::size_t i = 0; i < level.size(); i += kXEntries) {
            const std::size_t n = std::min(kXEntries, level.size() - i);
            TBytes x;
            AppendU8(x, 1);  // btype: data tree
            AppendU8(x, depth);
            AppendU16(x, static_cast<std::uint16_t>(n));
            std::uint64_t total = 0;
            // lcbTotal is the sum of the byte counts below this block; it is stored as 32 bits.
            for (std::size_t j = 0; j < n; ++j) total += level[i + j].second;
            AppendU32(x, static_cast<std::uint32_t>(total));
            for (std::size_t j = 0; j < n; ++j) AppendU64(x, level[i + j].first);
            up.push_back({WriteBlock(x, true), total});
            // internals, when given, receives the BID of each internal block written, bottom level
            // first.
            if (internals) internals->push_back(up.back().first);
        }
        level.swap(up);
    }
    return level[0].first;
}

// Writes one internal data-tree block over children already written; the caller chooses the level.
TBid TNdbWriter::WriteTreeBlock(std::uint8_t level,
                                const std::vector<std::pair<TBid, std::uint64_t>>& children) {
    if (children.empty() || children.size() > kXEntries)
        Fail("data tree block with a wrong number of entries");
    // btype (1) = 1, cLevel (1), cEnt (2), lcbTotal (4), then 8 bytes per
    // child. Filled in place: a large table rewrites a full one (8 KB) on
    // every save.
    TBytes x(8 + 8 * children.size());
    x[0] = 1;
    x[1] = level;
    PutU16(x.data() + 2, static_cast<std::uint16_t>(children.size()));
    std::uint64_t total = 0;
    std::uint8_t* at = x.data() + 8;
    for (const auto& c : children) {
        total += c.second;
        PutU64(at, c.first);
        at += 8;
    }
    PutU32(x.data() + 4, static_cast<std::uint32_t>(total));
    return WriteBlock(x, true);
}

// TSubnodeMap is ordered by NID, so entries are packed in NID order, up to 340 per leaf block. One
// leaf is returned as the root itself; otherwise one level-1 block indexes the leaves by their
// first NID.
TBid TNdbWriter::WriteSubnodes(const TSubnodeMap& subnodes) {
    if (subnodes.empty()) return 0;
    std::vector<std::pair<TNid, TBid>> leaves;  // first nid, SLBLOCK
    auto it = subnodes.begin();
    while (it != subnodes.end()) {
        TBytes sl;
        AppendU8(sl, 2);
        AppendU8(sl, 0);
        const std::size_t n = std::min<std::size_t>(kSlEntries, std::distance(it, subnodes.end()));
        AppendU16(sl, static_cast<std::uint16_t>(n));
        AppendU32(sl, 0);
        const TNid first = it->first;
        for (std::size_t i = 0; i < n; ++i, ++it) {
            AppendU64(sl, it->second.Nid);
            AppendU64(sl, it->second.BidData);
            AppendU64(sl, it->second.BidSub);
        }
        leaves.push_back({first, WriteBlock(sl, true)});
    }
    if (leaves.size() == 1) return leaves[0].second;
    // A single index block holds at most 510 leaves, so at most 510 * 340 subnodes fit.
    if (leaves.size() > kSiEntries) Refuse("too many subnodes in one node");
    TBytes si;
    AppendU8(si, 2);
    AppendU8(si, 1);
    AppendU16(si, static_cast<std::uint16_t>(leaves.size()));
    AppendU32(si, 0);
    for (const auto& [nid, bid] : leaves) {
        AppendU64(si, nid);
        AppendU64(si, bid);
    }
    return WriteBlock(si, true);
}

void TNdbWriter::AddRef(TBid bid) {
    // BID 0 means no block and is ignored.
    if (!bid) return;
    auto info = FindBlock(bid);
    if (!info) Fail("block " + HexNum(bid) + " is not in the block B-tree");
    ++info->RefCount;
    // Stored under the BID with bit 0 cleared, the key that FindBlock looks up.
    PutBlock(bid & ~std::uint64_t{1}, *info);
}

// A count of 2 means one user plus the block B-tree, so this was the last user: the block and
// everything it names are freed. Above 2, only the count drops.
void TNdbWriter::Release(TBid bid) {
    if (!bid) return;
    auto info = FindBlock(bid);
    if (!info) return;  // already gone: a damaged file shares blocks; never free twice
    if (info->RefCount > 2) {
        --info->RefCount;
        PutBlock(bid & ~std::uint64_t{1}, *info);
        return;
    }
    FreeBlockTree(bid);
}

// The root of a subnode tree is released like any other block; FreeBlockTree follows its entries.
void TNdbWriter::ReleaseSubnodes(TBid bid) {
    Release(bid);
}

// Like Release, but when the count runs out only this block is freed, and the blocks it names keep
// their counts.
void TNdbWriter::ReleaseBlockOnly(TBid bid) {
    if (!bid) return;
    auto info = FindBlock(bid);
    if (!info) return;
    if (info->RefCount > 2) {
        --info->RefCount;
        PutBlock(bid & ~std::uint64_t{1}, *info);
        return;
    }
    FBlocks->Erase(bid & ~std::uint64_t{1});
    FreeSpace(info->Ib, BlockSpan(info->Cb), !IsInternalBid(bid));
    FChanged = true;
}

// An internal block is read so that its children can be released: data-tree entries (btype 1),
// bidData and bidSub of level-0 subnode entries, and the child BIDs of higher subnode levels. A
// missing block does nothing.
void TNdbWriter::FreeBlockTree(TBid bid) {
    const auto info = FindBlock(bid);
    if (!info) return;
    if (IsInternalBid(bid)) {
        TBytes b;
        try {
            b = ReadBlock(bid);
        } catch (const EPstError&) {
            b.clear();  // unreadable: free the block itself, leave what it named
        }
        if (b.size() >= 8) {
            const std::uint8_t type = b[0], level = b[1];
            const std::uint16_t count = GetU16(b, 2, "internal block cEnt");
            // Once the entry is erased, a child that names this block again finds nothing in
            // Release and stops.
            FBlocks->Erase(bid & ~std::uint64_t{1});  // before the children: a cycle ends here
            for (std::size_t i = 0; i < count; ++i) {
                if (type == 1) {
                    Release(GetU64(b, 8 + 8 * i, "XBLOCK entry"));
                } else if (type == 2 && level == 0) {
                    Release(GetU64(b, 16 + 24 * i, "SLENTRY bidData"));
                    Release(GetU64(b, 24 + 24 * i, "SLENTRY bidSub"));
                } else if (type == 2) {
                    Release(GetU64(b, 16 + 16 * i, "SIENTRY bid"));
                }
            }
        }
    }
    FBlocks->Erase(bid & ~std::uint64_t{1});
    // Only external blocks are queued for zeroing after the commit.
    FreeSpace(info->Ib, BlockSpan(info->Cb), !IsInternalBid(bid));
    FChanged = true;
}

// --- nodes

std::optional<TNodeEntry> TNdbWriter::FindNode(TNid nid) const {
    // A node B-tree entry is 32 bytes: nid as 64 bits at 0, bidData at 8, bidSub at 16 and
    // nidParent as 32 bits at 24.
    const std::uint8_t* e = FNodes->Find(nid);
    if (!e) return std::nullopt;
    TByteSpan s(e, 32);
    TNodeEntry n;
    n.Nid = static_cast<TNid>(GetU64(s, 0, "NBTENTRY nid"));
    n.BidData = GetU64(s, 8, "NBTENTRY bidData");
    n.BidSub = GetU64(s, 16, "NBTENTRY bidSub");
    n.NidParent = GetU32(s, 24, "NBTENTRY nidParent");
    return n;
}

// Entries come out in the order the node B-tree visits them.
std::vector<TNodeEntry> TNdbWriter::AllNodes() const {
    std::vector<TNodeEntry> out;
    FNodes->ForEach([&](const std::uint8_t* e) {
        TByteSpan s(e, 32);
        out.push_back({static_cast<TNid>(GetU64(s, 0, "nid")), GetU64(s, 8, "bidData"),
                       GetU64(s, 16, "bidSub"), GetU32(s, 24, "nidParent")});
    });
    return out;
}

std::size_t TNdbWriter::NodeCount() const {
    return FNodes->Size();
}

void TNdbWriter::PutNode(const TNodeEntry& node) {
    std::uint8_t e[32] = {};
    PutU64(e, node.Nid);
    PutU64(e + 8, node.BidData);
    PutU64(e + 16, node.BidSub);
    PutU32(e + 24, node.NidParent);
    FNodes->Put(node.Nid, TByteSpan(e, 32));
    FChanged = true;
}

// A missing node does nothing. The data and subnode trees each lose one reference; the node's
// subnodes go with its subnode tree when that tree is freed.
void TNdbWriter::DeleteNode(TNid nid) {
    const auto node = FindNode(nid);
    if (!node) return;
    FNodes->Erase(nid);
    Release(node->BidData);
    Release(node->BidSub);
    FChanged = true;
}

// --- commit

TBytes TNdbWriter::HeaderBytes(bool amapValid) {
    // Starts from FHeader (which holds the new B-tree roots during Commit) and writes the
    // counters, file end, last AMap offset, free bytes and map-valid flag, then seals both CRCs.
    TBytes h = FHeader;
    std::uint8_t* p = h.data();
    PutU64(p + 0x20, FNextPageBid);
    // dwUnique grows by one with each header built here; Commit stores the result in FHeader, so
    // the next commit counts on from it.
    PutU32(p + 0x28, GetU32(FHeader, 0x28, "dwUnique") + 1);
    for (std::size_t i = 0; i < 32; ++i) PutU32(p + 0x2C + 4 * i, FNextNid[i]);
    PutU64(p + 184, FEof);
    // Offset of the AMap page of the last range.
    PutU64(p + 192, kFirstAMap + (RangeCount() - 1) * kRangeSize);
    // Free space in bytes: free 64-byte units times 64.
    PutU64(p + 200, FFreeUnits * 64);
    PutU64(p + 208, 0);
    p[248] = amapValid ? 2 : 0;
    PutU64(p + 516, FNextBid);
    SealHeader(h);
    return h;
}

// A page: 496 bytes of data, then its trailer: ptype and ptypeRepeat (1
// each), wSig (2; 0 in the allocation maps), dwCRC (4), bid (8).
void TNdbWriter::WritePage(std::uint64_t ib, TByteSpan data, std::uint8_t ptype, TBid bid,
                           bool withSig) {
    std::array<std::uint8_t, 512> buf{};  // on the stack: a commit writes dozens
    std::copy(data.begin(), data.end(), buf.begin());
    buf[496] = ptype;
    buf[497] = ptype;
    // Allocation map pages are written with wSig 0; B-tree pages and the density list carry the
    // signature of their offset and BID.
    PutU16(buf.data() + 498, withSig ? ComputeSig(ib, bid) : 0);
    PutU32(buf.data() + 500, ComputeCrc(std::span(buf).first(496)));
    PutU64(buf.data() + 504, bid);
    PWrite(ib, buf);
}

// Rewrites the AMap page of each dirty range from FBits. PMap pages (all 0xFF) and FMap pages (all
// 0) are written only for ranges at or past FCommittedEof, which were never written before.
void TNdbWriter::WriteMapPages() {
    for (std::size_t k : FDirtyRanges) {
        if (k >= RangeCount()) continue;
        const std::uint64_t start = kFirstAMap + k * kRangeSize;
        WritePage(start, std::span(FBits).subspan(k * kAMapBytes, kAMapBytes), kPtAMap, start,
                  false);
        if (start >= FCommittedEof) {  // a new range: its deprecated maps too
            std::uint64_t at = start + 512;
            if (HasPMap(k)) {
                WritePage(at, TBytes(496, 0xFF), kPtPMap, at, false);
                at += 512;
            }
            if (HasFMap(k)) WritePage(at, TBytes(496, 0), kPtFMap, at, false);
        }
    }
    FDirtyRanges.clear();
}

void TNdbWriter::Commit() {
    // Nothing changed since the last commit or load: no write at all.
    if (!FChanged) return;
    // 1. The B-tree pages, into free space.
    auto writeTree = [this](TPagedBTree& tree, std::uint8_t ptype) {
        // Every dirty page gets a new page BID and a fresh 512-aligned slot. Pages are never
        // overwritten in place, because the committed header still points at the old ones.
        return tree.WriteDirty([&](const TBytes& data) {
            const TBid bid = NextPageBid();
            const std::uint64_t ib = Allocate(512, 512);
            WritePage(ib, data, ptype, bid, true);
            return TBref{bid, ib};
        });
    };
    // Writing the block tree allocates pages but adds no blocks, so one pass
    // over each tree is enough.
    const TBref nbt = writeTree(*FNodes, kPtNodeBTree);
    // Both B-trees are written before any map is touched.
    const TBref bbt = writeTree(*FBlocks, kPtBlockBTree);
    for (auto* tree : {FNodes.get(), FBlocks.get()})
        for (const TBref& r : tree->TakeFreed())
            FPendingFree.push_back({r.Ib, 512});  // not zeroed: see FreeSpace
    // The new pages must be on disk before any header can name them.
    SyncFile();

    // 2. The committed state stays, but its maps are about to change.
    if (FAMapWasValid) {
        TBytes h = FHeader;
        h[248] = 0;
        SealHeader(h);
        PWrite(0, h);
        SyncFile();
    }

    // 3. Maps: space the change freed is free from now on.
    for (const auto& [ib, size] : FPendingFree) {
        MarkUsed(ib, size, false);
        ExtentInsert((ib - kFirstAMap) / 64, (size + 63) / 64);
    }
    FPendingFree.clear();
    // Only the ranges the change touched differ from the committed maps.
    FCommittedBits.resize(FBits.size(), 0);
    for (std::size_t k : FDirtyRanges)
        if (k < RangeCount())
            std::copy_n(FBits.begin() + k * kAMapBytes, kAMapBytes,
                        FCommittedBits.begin() + k * kAMapBytes);
    // The first commit of a new file always writes range 0's map.
    if (FCommittedEof == 0) FDirtyRanges.insert(0);
    WriteMapPages();
    // The density list: an empty one (no entries) is always correct.
    WritePage(kDListOffset, TBytes(496, 0), kPtDList, NextPageBid(), true);
    // Sets the file size to FEof, the value the header is about to record as ibFileEof.
    if (::ftruncate(FFd, static_cast<off_t>(FEof)) != 0) FailSystem("cannot grow", FPath);
    SyncFile();

    // 4. The switch.
    TBytes h = FHeader;
    // New roots at 216 to 240; HeaderBytes then adds the counters and marks the maps valid. The
    // header goes out in one PWrite, and the test hook never tears a write at offset 0.
    PutU64(h.data() + 216, nbt.Bid);
    PutU64(h.data() + 224, nbt.Ib);
    PutU64(h.data() + 232, bbt.Bid);
    PutU64(h.data() + 240, bbt.Ib);
    FHeader = h;
    h = HeaderBytes(true);
    PWrite(0, h);
    SyncFile();
    // The header as written becomes the base for the next commit, including its raised dwUnique.
    FHeader = h;
    FAMapWasValid = true;
    FCommittedEof = FEof;
    FChanged = false;

    // 5. Nothing the change freed stays readable. The commit is made: a
    // failure here leaves the ranges for the next one.
    try {
        // Freed ranges that are in use again by now are skipped through the bits check. On failure
        // FFreed is kept, so the next commit tries those ranges again.
        ZeroFreeSpace(FFreed, FBits, FEof);
        FFreed.clear();
    } catch (const EPstError&) {
    }
}

void TNdbWriter::Rollback() {
    // What the change wrote: blocks it dropped again, and those it would
    // leave behind in space that the committed state does not use.
    std::vector<std::pair<std::uint64_t, std::size_t>> written = std::move(FFreed);
    // Units used now but free at the last commit were written by the change. A byte 0xF0 against a
    // committed 0xC0 gives 0x30, that is units byte * 8 + 2 and byte * 8 + 3. Bytes of ranges
    // added since the commit fall away with the truncation.
    for (std::size_t byte = 0; byte < std::min(FBits.size(), FCommittedBits.size()); ++byte)
        if (const int added = FBits[byte] & ~FCommittedBits[byte])
            for (int bit = 0; bit < 8; ++bit)
                if (added & (0x80 >> bit))
                    written.push_back({kFirstAMap + (byte * 8 + bit) * 64, 64});
    // The size never drops below the header, even for a new file whose FCommittedEof is still 0.
    if (::ftruncate(FFd, static_cast<off_t>(
                             std::max<std::uint64_t>(FCommittedEof, kUnicodeHeaderSize))) != 0)
        FailSystem("cannot truncate", FPath);
    // Reads the committed header, B-trees and maps again, discarding every uncommitted change held
    // in memory.
    Load();
    // Zeroed where the maps of the file as committed (read again, or rebuilt
    // after a commit that failed half-way) leave it free.
    try {
        // Only units that the reloaded maps leave free are zeroed. A failure is ignored, because
        // the rollback itself is already done.
        ZeroFreeSpace(written, FBits, FEof);
    } catch (const EPstError&) {
    }
}

}  // namespace pst
