// The file header: format, encoding, and where the two B-trees start.
#pragma once

#include <array>
#include <cstdint>

#include "pst/Bytes.h"
#include "pst/Encoding.h"

namespace pst {

enum TPstFormat { pfAnsi, pfUnicode };

// A reference to a page or block: its id and file offset.
struct TBref {
    std::uint64_t Bid = 0;
    std::uint64_t Ib = 0;
};

struct THeader {
    TPstFormat Format = pfUnicode;
    std::uint16_t Version = 0;        // wVer: 14/15 ANSI, 23 Unicode
    std::uint16_t ClientVersion = 0;  // wVerClient
    TCryptMethod CryptMethod = cmNone;
    std::uint64_t NextBid = 0;                // bidNextB
    std::uint64_t NextPageBid = 0;            // bidNextP
    std::uint32_t Unique = 0;                 // dwUnique
    std::array<std::uint32_t, 32> NextNid{};  // rgnid, by NID type
    std::uint64_t FileEof = 0;                // ibFileEof: the size the file should have
    std::uint64_t AMapLast = 0;               // ibAMapLast
    std::uint64_t AMapFree = 0;               // cbAMapFree
    std::uint64_t PMapFree = 0;               // cbPMapFree
    TBref NodeBTree;                          // BREFNBT
    TBref BlockBTree;                         // BREFBBT
    std::uint8_t AMapValid = 0;               // fAMapValid: 0 = allocation maps must be rebuilt

    bool IsUnicode() const { return Format == pfUnicode; }
    bool AMapIsValid() const { return AMapValid == 1 || AMapValid == 2; }
};

// Bytes to read from offset 0 to be sure the whole header is present.
inline constexpr std::size_t kHeaderReadSize = 564;
inline constexpr std::size_t kUnicodeHeaderSize = 564;
inline constexpr std::size_t kAnsiHeaderSize = 512;

// Parses and checks the header (magic, version, CRCs, sentinel, encoding).
THeader ParseHeader(TByteSpan data);

}  // namespace pst
