// Property type table and value accessors.
#include "pst/PropTypes.h"

#include <cstring>

#include "pst/CodePage.h"

namespace pst {

// Masks off the multi flag, so a multi-valued type gives the size of one element: 0x1003 (multiple
// ptLong) gives 4. Variable and unknown types give 0, as ptNull does; IsVariableSize tells ptNull
// apart from them.
std::size_t FixedSize(std::uint16_t type) {
    switch (type & ~ptMultiFlag) {
        case ptNull:
            return 0;
        case ptShort:
            return 2;
        case ptLong:
        case ptFloat:
        case ptError:
            return 4;
        case ptBoolean:
            return 1;
        case ptDouble:
        case ptCurrency:
        case ptAppTime:
        case ptInt64:
        case ptSysTime:
            return 8;
        case ptGuid:
            return 16;
        default:
            return 0;
    }
}

bool IsMultiValued(std::uint16_t type) {
    return (type & ptMultiFlag) != 0;
}

// Matches the whole type, flag included, so the multi flag is accepted only on the bases listed
// below: ptMultiFlag | ptBoolean or ptMultiFlag | ptObject is unknown.
bool IsKnownType(std::uint16_t type) {
    switch (type) {
        case ptNull:
        case ptShort:
        case ptLong:
        case ptFloat:
        case ptDouble:
        case ptCurrency:
        case ptAppTime:
        case ptError:
        case ptBoolean:
        case ptObject:
        case ptInt64:
        case ptString8:
        case ptUnicode:
        case ptSysTime:
        case ptGuid:
        case ptSvrEid:
        case ptRestriction:
        case ptRuleAction:
        case ptBinary:
            return true;
        case ptMultiFlag | ptShort:
        case ptMultiFlag | ptLong:
        case ptMultiFlag | ptFloat:
        case ptMultiFlag | ptDouble:
        case ptMultiFlag | ptCurrency:
        case ptMultiFlag | ptAppTime:
        case ptMultiFlag | ptInt64:
        case ptMultiFlag | ptString8:
        case ptMultiFlag | ptUnicode:
        case ptMultiFlag | ptSysTime:
        case ptMultiFlag | ptGuid:
        case ptMultiFlag | ptBinary:
            return true;
        default:
            return false;
    }
}

// ptNull counts as fixed with no bytes; every other type of size 0 counts as variable, including
// ptObject and any unknown type.
bool IsVariableSize(std::uint16_t type) {
    return IsMultiValued(type) || (FixedSize(type) == 0 && type != ptNull);
}

// Unknown bases print as hex; the multi flag adds a prefix, so 0x101F gives "MultipleUnicode".
std::string PropTypeName(std::uint16_t type) {
    std::string base;
    switch (type & ~ptMultiFlag) {
        case ptNull:
            base = "Null";
            break;
        case ptShort:
            base = "Short";
            break;
        case ptLong:
            base = "Long";
            break;
        case ptFloat:
            base = "Float";
            break;
        case ptDouble:
            base = "Double";
            break;
        case ptCurrency:
            base = "Currency";
            break;
        case ptAppTime:
            base = "AppTime";
            break;
        case ptError:
            base = "Error";
            break;
        case ptBoolean:
            base = "Boolean";
            break;
        case ptObject:
            base = "Object";
            break;
        case ptInt64:
            base = "Int64";
            break;
        case ptString8:
            base = "String8";
            break;
        case ptUnicode:
            base = "Unicode";
            break;
        case ptSysTime:
            base = "SysTime";
            break;
        case ptGuid:
            base = "Guid";
            break;
        case ptSvrEid:
            base = "SvrEid";
            break;
        case ptRestriction:
            base = "Restriction";
            break;
        case ptRuleAction:
            base = "RuleAction";
            break;
        case ptBinary:
            base = "Binary";
            break;
        default:
            base = HexNum(type & ~ptMultiFlag);
            break;
    }
    return IsMultiValued(type) ? "Multiple" + base : base;
}

// The width comes from the length of Data, not from Type: 4 or more bytes read as a 32-bit value,
// 2 or 3 bytes are sign-extended from 16 bits ({0xFF, 0xFF} gives -1), and a single byte is
// zero-extended (0xFF gives 255).
std::int32_t TPropValue::AsInt32() const {
    if (Data.size() >= 4) return static_cast<std::int32_t>(GetU32(Data, 0, "long value"));
    if (Data.size() >= 2) return static_cast<std::int16_t>(GetU16(Data, 0, "short value"));
    return Data.empty() ? 0 : Data[0];
}

// Shorter values fall back to AsInt32, so a 4-byte value is sign-extended to 64 bits.
std::int64_t TPropValue::AsInt64() const {
    return Data.size() >= 8 ? static_cast<std::int64_t>(GetU64(Data, 0, "64-bit value"))
                            : AsInt32();
}

bool TPropValue::AsBool() const {
    return !Data.empty() && Data[0] != 0;
}

// Copies the bits through memcpy; a 4-byte value is read as a float and widened, and anything
// shorter gives 0.
double TPropValue::AsDouble() const {
    if (Data.size() >= 8) {
        std::uint64_t bits = GetU64(Data, 0, "double value");
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    if (Data.size() >= 4) {
        std::uint32_t bits = GetU32(Data, 0, "float value");
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    return 0;
}

std::u16string TPropValue::AsUnicode() const {
    std::u16string text = Utf16FromBytes(Data);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

std::string TPropValue::AsString8() const {
    std::string text(Data.begin(), Data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::u16string TPropValue::AsText(std::uint32_t codePage) const {
    // Only ptUnicode is tested; any other type is taken as 8-bit text and decoded in codePage.
    if ((Type & ~ptMultiFlag) == ptUnicode) return AsUnicode();
    const std::string bytes = AsString8();
    return DecodeString8(
        TByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), codePage);
}

std::string TPropValue::AsUtf8() const {
    // Non-Unicode bytes come back as stored, with no code page conversion.
    return (Type & ~ptMultiFlag) == ptUnicode ? Utf8FromUtf16(AsUnicode()) : AsString8();
}

// Fixed elements lie back to back; variable ones follow a count and an
// offset table: ulCount (4), rgulDataOffsets[ulCount] (4 each), data.
std::vector<TBytes> TPropValue::Elements() const {
    std::vector<TBytes> out;
    // A single-valued property has no elements, so the result is empty.
    if (!IsMultiValued(Type)) return out;
    const TByteSpan data(Data);
    // Fixed elements need no table: 12 bytes of multiple ptLong give 3 elements, and 10 bytes
    // fail.
    if (const std::size_t size = FixedSize(Type)) {
        if (data.size() % size != 0)
            Fail("multi-valued " + PropTypeName(Type) + " value size is not a multiple of " +
                 std::to_string(size));
        for (std::size_t at = 0; at < data.size(); at += size)
            out.emplace_back(data.begin() + at, data.begin() + at + size);
        return out;
    }
    // An empty value gives no elements, without reading a count.
    if (data.empty()) return out;
    const std::uint32_t count = GetU32(data, 0, "multi-value count");
    // Each offset takes 4 bytes after the 4-byte count, so a 20-byte value allows at most 4
    // elements.
    if (count > (data.size() - 4) / 4)
        Fail("multi-value count " + std::to_string(count) + " exceeds the value");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t start = GetU32(data, 4 + 4 * i, "multi-value offset");
        // An element ends where the next begins, and the last ends at the value's end: with count
        // 2, offsets 12 and 15 and 20 bytes, the elements are [12,15) and [15,20).
        const std::uint32_t end = i + 1 < count ? GetU32(data, 8 + 4 * i, "multi-value offset")
                                                : static_cast<std::uint32_t>(data.size());
        // Offsets count from the value's start, so they must stay within Data and must not
        // decrease.
        if (start > end || end > data.size())
            Fail("multi-value offset " + std::to_string(start) + " lies outside the value");
        out.emplace_back(data.begin() + start, data.begin() + end);
    }
    return out;
}

// --- values

TPropValue PropLong(std::int32_t v) {
    TPropValue p{ptLong, {}};
    AppendU32(p.Data, static_cast<std::uint32_t>(v));
    return p;
}
TPropValue PropBool(bool v) {
    return TPropValue{ptBoolean, {static_cast<std::uint8_t>(v ? 1 : 0)}};
}
TPropValue PropInt64(std::int64_t v, std::uint16_t type) {
    TPropValue p{type, {}};
    AppendU64(p.Data, static_cast<std::uint64_t>(v));
    return p;
}
// Stores the bit pattern of the double, which AsDouble copies back.
TPropValue PropDouble(double v, std::uint16_t type) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return PropInt64(static_cast<std::int64_t>(bits), type);
}
TPropValue PropText(const std::u16string& v) {
    return TPropValue{ptUnicode, Utf16Bytes(v)};
}
TPropValue PropText(const std::string& utf8) {
    return PropText(Utf16FromUtf8(utf8));
}
TPropValue PropBinary(TByteSpan v) {
    return TPropValue{ptBinary, TBytes(v.begin(), v.end())};
}

// The layout Elements reads: fixed elements back to back; variable ones
// behind ulCount (4) and rgulDataOffsets (4 each, from the value's start).
TPropValue PropMulti(std::uint16_t type, const std::vector<TBytes>& elements) {
    TPropValue p{type, {}};
    // Only variable element types (size 0) get the count and offset table; fixed ones lie back to
    // back.
    if (!FixedSize(type)) {
        AppendU32(p.Data, static_cast<std::uint32_t>(elements.size()));
        // The first element starts right after the table: for elements of 2 and 6 bytes, count 2,
        // offsets 12 and 14, then 8 data bytes, 20 in all.
        std::uint32_t offset = static_cast<std::uint32_t>(4 + 4 * elements.size());
        for (const TBytes& element : elements) {
            AppendU32(p.Data, offset);
            offset += static_cast<std::uint32_t>(element.size());
        }
    }
    for (const TBytes& element : elements)
        p.Data.insert(p.Data.end(), element.begin(), element.end());
    return p;
}
TPropValue PropMultiText(const std::vector<std::u16string>& v) {
    std::vector<TBytes> elements;
    for (const auto& text : v) elements.push_back(Utf16Bytes(text));
    return PropMulti(ptMultiFlag | ptUnicode, elements);
}
TPropValue PropMultiLong(const std::vector<std::int32_t>& v) {
    std::vector<TBytes> elements;
    // Each element is PropLong's 4-byte encoding, so PropMulti takes the fixed path with no table.
    for (std::int32_t x : v) elements.push_back(PropLong(x).Data);
    return PropMulti(ptMultiFlag | ptLong, elements);
}

}  // namespace pst
