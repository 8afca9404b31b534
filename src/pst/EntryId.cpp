// Entry identifiers and GUID text.
#include "pst/EntryId.h"

#include <cstdio>

namespace pst {

// Data1 (4, LE), Data2 (2, LE), Data3 (2, LE), Data4 (8 bytes as they stand).
std::string GuidToString(const TGuid& g) {
    // The 40-byte buffer fits the 38-character braced form and its terminator. Data1 to Data3 are
    // read as little-endian numbers, and Data4 is printed byte by byte in file order.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  GetU32(g, 0, "GUID"), GetU16(g, 4, "GUID"), GetU16(g, 6, "GUID"), g[8], g[9],
                  g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::optional<TGuid> GuidFromString(const std::string& text) {
    unsigned d1, d2, d3, b[8];
    // Returns nullopt unless all eleven hex fields convert.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return std::nullopt;
    TGuid g{};
    // Stores the fields back little-endian, which is the inverse of GuidToString.
    PutU32(g.data(), d1);
    PutU16(g.data() + 4, static_cast<std::uint16_t>(d2));
    PutU16(g.data() + 6, static_cast<std::uint16_t>(d3));
    for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<std::uint8_t>(b[i]);
    return g;
}

std::optional<TEntryId> TEntryId::Parse(TByteSpan bytes) {
    // The layout is flags at bytes 0 to 3, store key at 4 to 19 and nid at 20 to 23.
    if (bytes.size() != kSize) return std::nullopt;
    TEntryId id;
    for (int i = 0; i < 4; ++i) id.Flags[i] = bytes[i];
    for (int i = 0; i < 16; ++i) id.StoreKey[i] = bytes[4 + i];
    id.Nid = GetU32(bytes, 20, "entry id nid");
    return id;
}

// Writes the fields in Parse's order, 24 bytes in all, so Parse(Bytes()) gives back the same id.
TBytes TEntryId::Bytes() const {
    TBytes out(Flags.begin(), Flags.end());
    out.insert(out.end(), StoreKey.begin(), StoreKey.end());
    AppendU32(out, Nid);
    return out;
}

}  // namespace pst
