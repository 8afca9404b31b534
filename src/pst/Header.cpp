// File header reader. Field offsets are in docs/formats/pst.md.
#include "pst/Header.h"

#include "pst/Crc.h"

namespace pst {

namespace {

constexpr std::uint32_t kMagic = 0x4E444221;    // "!BDN"
constexpr std::uint16_t kMagicClient = 0x4D53;  // "SM"
// The partial CRC covers the 471 bytes from offset 8, which is bytes 8 through 478; the value to
// compare against is read from offset 4, just before them.
constexpr std::size_t kPartialCrcStart = 8;
constexpr std::size_t kPartialCrcSize = 471;
// The full CRC also starts at offset 8 and runs 516 bytes, through byte 523; its stored value is
// read from offset 524, right after the covered range.
constexpr std::size_t kFullCrcSize = 516;  // Unicode only

// Offsets that differ between the two formats.
struct TLayout {
    // Byte offsets of each header field in one format. Sentinel and Crypt are single bytes, Rgnid
    // starts 32 four-byte entries, and Root is where the ROOT structure begins.
    std::size_t NextBid, NextPageBid, Unique, Rgnid, Root, Sentinel, Crypt;
    std::size_t Wide;  // 8 or 4: width of ids and offsets
};
constexpr TLayout kUnicodeLayout{516, 32, 40, 44, 180, 512, 513, 8};
constexpr TLayout kAnsiLayout{24, 28, 32, 36, 164, 460, 461, 4};

}  // namespace

THeader ParseHeader(TByteSpan data) {
    // Without the signature (an empty file, a text file) it is some other
    // kind of file, not a damaged one.
    if (data.size() < 4 || GetU32(data, 0, "header magic") != kMagic)
        throw EPstError("file header: not a personal folders file (magic is not !BDN)", pfNotPst);
    // This is checked before the client magic and version are read. With 512 bytes present, every
    // ANSI offset used below is in range. The larger Unicode minimum can only be checked once the
    // version has chosen the format.
    if (data.size() < kAnsiHeaderSize)
        Fail("file header: the file is shorter than a header (" + std::to_string(data.size()) +
             " bytes)");
    if (GetU16(data, 8, "header client magic") != kMagicClient)
        throw EPstError("file header: client magic is not SM (not a .pst file)", pfNotPst);

    THeader h;
    h.Version = GetU16(data, 10, "header version");
    h.ClientVersion = GetU16(data, 12, "header client version");
    // Versions 14 and 15 are ANSI, and 23 up to 35 are Unicode. Versions 36 and 37 fail with their
    // own message, and every other version fails as unknown.
    if (h.Version == 14 || h.Version == 15) {
        h.Format = pfAnsi;
    } else if (h.Version >= 23 && h.Version < 36) {
        h.Format = pfUnicode;
    } else if (h.Version == 36 || h.Version == 37) {
        Fail("file header: version " + std::to_string(h.Version) +
             " (4 KB pages, offline store) is not supported");
    } else {
        Fail("file header: unknown format version " + std::to_string(h.Version));
    }
    const bool unicode = h.IsUnicode();
    if (unicode && data.size() < kUnicodeHeaderSize)
        Fail("file header: the file is shorter than a Unicode header");

    const std::uint32_t partial = GetU32(data, 4, "header partial CRC");
    // The partial CRC is checked for both formats; the full CRC below is checked only for Unicode
    // files.
    if (!CrcMatches(data.subspan(kPartialCrcStart, kPartialCrcSize), partial))
        Fail("file header: partial header checksum (dwCRCPartial) is wrong");
    if (unicode) {
        const std::uint32_t full = GetU32(data, 524, "header full CRC");
        if (!CrcMatches(data.subspan(kPartialCrcStart, kFullCrcSize), full))
            Fail("file header: full header checksum (dwCRCFull) is wrong");
    }

    // The layout is chosen only after the version check, so both the sentinel and every id are
    // read at offsets that belong to the detected format.
    const TLayout& l = unicode ? kUnicodeLayout : kAnsiLayout;
    if (GetU8(data, l.Sentinel, "header sentinel") != 0x80)
        Fail("file header: sentinel byte is not 0x80");
    const std::uint8_t crypt = GetU8(data, l.Crypt, "header crypt method");
    // Values above cmCyclic fail here, so the cast below only ever receives a value in the enum's
    // range.
    if (crypt > cmCyclic) Fail("file header: unknown block encoding " + HexNum(crypt));
    h.CryptMethod = static_cast<TCryptMethod>(crypt);
    h.NextBid = GetWide(data, l.NextBid, unicode, "header bidNextB");
    h.NextPageBid = GetWide(data, l.NextPageBid, unicode, "header bidNextP");
    h.Unique = GetU32(data, l.Unique, "header dwUnique");
    for (std::size_t i = 0; i < 32; ++i)
        h.NextNid[i] = GetU32(data, l.Rgnid + 4 * i, "header rgnid");

    // ROOT: dwReserved, ibFileEof, ibAMapLast, cbAMapFree, cbPMapFree, BREFNBT, BREFBBT,
    // fAMapValid.
    std::size_t at = l.Root + 4;
    // Each call reads one field at `at` and then moves forward by the id width, so the calls must
    // follow the file order. For Unicode, with Root at 180, reading starts at 184 and the fields
    // fall at 184, 192, and so on up to 240, which leaves fAMapValid at 248. For ANSI they fall at
    // 168 through 196, which leaves fAMapValid at 200.
    auto next = [&](const char* what) {
        std::uint64_t v = GetWide(data, at, unicode, what);
        at += l.Wide;
        return v;
    };
    h.FileEof = next("root ibFileEof");
    h.AMapLast = next("root ibAMapLast");
    h.AMapFree = next("root cbAMapFree");
    h.PMapFree = next("root cbPMapFree");
    h.NodeBTree.Bid = next("root BREFNBT bid");
    h.NodeBTree.Ib = next("root BREFNBT ib");
    h.BlockBTree.Bid = next("root BREFBBT bid");
    h.BlockBTree.Ib = next("root BREFBBT ib");
    h.AMapValid = GetU8(data, at, "root fAMapValid");
    return h;
}

}  // namespace pst
