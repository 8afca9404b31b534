// Property types and raw property values as the LTP layer stores them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pst/Bytes.h"

namespace pst {

enum TPropType : std::uint16_t {
    ptUnspecified = 0x0000,
    ptNull = 0x0001,
    ptShort = 0x0002,     // 2 bytes
    ptLong = 0x0003,      // 4 bytes
    ptFloat = 0x0004,     // 4 bytes
    ptDouble = 0x0005,    // 8 bytes
    ptCurrency = 0x0006,  // 8 bytes, units of 1/10000
    ptAppTime = 0x0007,   // 8-byte double, days since 1899-12-30
    ptError = 0x000A,     // 4 bytes
    ptBoolean = 0x000B,   // 1 byte used
    ptObject = 0x000D,    // NID (4) + size (4) of a subnode
    ptInt64 = 0x0014,     // 8 bytes
    ptString8 = 0x001E,   // 8-bit text, no terminator
    ptUnicode = 0x001F,   // UTF-16LE text, no terminator
    ptSysTime = 0x0040,   // 8 bytes, 100 ns units since 1601-01-01 UTC
    ptGuid = 0x0048,      // 16 bytes
    ptSvrEid = 0x00FB,
    ptRestriction = 0x00FD,
    ptRuleAction = 0x00FE,
    ptBinary = 0x0102,
    ptMultiFlag = 0x1000,
};

// Bytes of one value of a fixed-size type (for a multi-valued type: of one
// element); 0 for variable-size types.
std::size_t FixedSize(std::uint16_t type);
bool IsMultiValued(std::uint16_t type);
bool IsVariableSize(std::uint16_t type);  // strings, binaries, multi-values, objects
bool IsKnownType(std::uint16_t type);
std::string PropTypeName(std::uint16_t type);

inline std::uint32_t PropTag(std::uint16_t id, std::uint16_t type) {
    return (std::uint32_t{id} << 16) | type;
}

// One property: its type and its value bytes exactly as stored (fixed
// values trimmed to their size; multi-valued variable values keep the count
// and offset table in front).
struct TPropValue {
    std::uint16_t Type = 0;
    TBytes Data;

    std::int32_t AsInt32() const;  // PT_LONG, PT_SHORT, PT_ERROR; 0 when empty
    std::int64_t AsInt64() const;  // PT_I8, PT_CURRENCY, PT_SYSTIME
    bool AsBool() const;
    double AsDouble() const;  // PT_DOUBLE, PT_APPTIME, PT_FLOAT
    // Strings come without the terminating zeros some writers store.
    std::u16string AsUnicode() const;  // PT_UNICODE
    std::string AsString8() const;     // PT_STRING8, bytes as stored
    // The text of a PT_UNICODE, or of a PT_STRING8 in codePage (see CodePage.h).
    std::u16string AsText(std::uint32_t codePage) const;
    // The text of a PT_UNICODE (as UTF-8) or PT_STRING8 (bytes as stored).
    std::string AsUtf8() const;
    // The elements of a multi-valued property, each as raw bytes.
    std::vector<TBytes> Elements() const;
};

// The properties of one object, by property id.
using TPropMap = std::map<std::uint16_t, TPropValue>;

// Values for property maps, as the file stores them.
TPropValue PropLong(std::int32_t v);
TPropValue PropBool(bool v);
TPropValue PropInt64(std::int64_t v, std::uint16_t type = ptInt64);  // also ptSysTime, ptCurrency
TPropValue PropDouble(double v, std::uint16_t type = ptDouble);      // also ptAppTime
TPropValue PropText(const std::u16string& v);
TPropValue PropText(const std::string& utf8);
TPropValue PropBinary(TByteSpan v);
// A multi-valued property of `type` (ptMultiFlag set) from its elements,
// the inverse of TPropValue::Elements.
TPropValue PropMulti(std::uint16_t type, const std::vector<TBytes>& elements);
TPropValue PropMultiText(const std::vector<std::u16string>& v);
TPropValue PropMultiLong(const std::vector<std::int32_t>& v);

}  // namespace pst
