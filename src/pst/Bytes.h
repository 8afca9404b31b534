// Little-endian loads and stores, and text as UTF-16 and UTF-8. Every load
// checks its bounds and names the structure it was reading when it fails;
// no other file encodes or decodes integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pst/PstError.h"

namespace pst {

using TBytes = std::vector<std::uint8_t>;
using TByteSpan = std::span<const std::uint8_t>;

std::string HexNum(std::uint64_t value);

// Throws unless [offset, offset + size) lies within data.
inline void CheckRange(TByteSpan data, std::size_t offset, std::size_t size, const char* what) {
    if (offset > data.size() || size > data.size() - offset)
        Fail(std::string(what) + ": reads " + std::to_string(size) + " bytes at offset " +
             std::to_string(offset) + " of a " + std::to_string(data.size()) + "-byte record");
}

inline std::uint8_t GetU8(TByteSpan data, std::size_t offset, const char* what) {
    CheckRange(data, offset, 1, what);
    return data[offset];
}

inline std::uint16_t GetU16(TByteSpan data, std::size_t offset, const char* what) {
    CheckRange(data, offset, 2, what);
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::uint32_t GetU32(TByteSpan data, std::size_t offset, const char* what) {
    CheckRange(data, offset, 4, what);
    return static_cast<std::uint32_t>(data[offset]) |
           (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

inline std::uint64_t GetU64(TByteSpan data, std::size_t offset, const char* what) {
    return GetU32(data, offset, what) |
           (static_cast<std::uint64_t>(GetU32(data, offset + 4, what)) << 32);
}

// A field that is 8 bytes wide in the Unicode format and 4 in the ANSI one.
inline std::uint64_t GetWide(TByteSpan data, std::size_t offset, bool unicode, const char* what) {
    return unicode ? GetU64(data, offset, what) : GetU32(data, offset, what);
}

inline TByteSpan SubSpan(TByteSpan data, std::size_t offset, std::size_t size, const char* what) {
    CheckRange(data, offset, size, what);
    return data.subspan(offset, size);
}

// Stores at a place the caller has sized (a header, a page, a record).
inline void PutU16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Stores at the end of a growing byte string.
inline void AppendU8(TBytes& out, std::uint8_t v) {
    out.push_back(v);
}
inline void AppendU16(TBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendU32(TBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AppendU64(TBytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// UTF-16LE bytes to a string; an odd trailing byte is dropped.
std::u16string Utf16FromBytes(TByteSpan data);
// A string as UTF-16LE bytes, without a terminator.
TBytes Utf16Bytes(std::u16string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);
// UTF-8 to UTF-16; every byte that starts no complete sequence becomes
// U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

}  // namespace pst
