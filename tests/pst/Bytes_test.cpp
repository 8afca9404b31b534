// The byte and text helpers that the reader, the writer and the MAPI
// provider share: little-endian integers, UTF-8 and UTF-16 text, UTF-16LE
// bytes.
#include "pst/Bytes.h"

#include <gtest/gtest.h>

namespace pst::test {
namespace {

// Every byte of the values differs, so a byte in the wrong place shows.
TEST(Bytes, LittleEndianStoresAndLoadsAgree) {
    const TBytes expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    TBytes appended;
    AppendU8(appended, 0x01);
    AppendU16(appended, 0x0302);
    AppendU32(appended, 0x07060504);
    AppendU64(appended, 0x0F0E0D0C0B0A0908);
    EXPECT_EQ(appended, expected);
    TBytes put(15, 0);
    put[0] = 0x01;
    PutU16(put.data() + 1, 0x0302);
    PutU32(put.data() + 3, 0x07060504);
    PutU64(put.data() + 7, 0x0F0E0D0C0B0A0908);
    EXPECT_EQ(put, expected);
    EXPECT_EQ(GetU8(expected, 0, "byte"), 0x01);
    EXPECT_EQ(GetU16(expected, 1, "word"), 0x0302);
    EXPECT_EQ(GetU32(expected, 3, "dword"), 0x07060504u);
    EXPECT_EQ(GetU64(expected, 7, "qword"), 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(GetWide(expected, 3, false, "narrow"), 0x07060504u);
}

TEST(Bytes, Utf8AndUtf16ConvertBothWays) {
    const struct {
        std::string Utf8;
        std::u16string Utf16;
    } kCases[] = {
        {"", u""},
        {"Notes", u"Notes"},
        {"\xC3\xA4\xC3\xB6\xC3\x9F \xE2\x82\xAC", u"\u00E4\u00F6\u00DF \u20AC"},  // 2 and 3 bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},  // 4 bytes: a surrogate pair
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Utf8);
        EXPECT_EQ(Utf16FromUtf8(c.Utf8), c.Utf16);
        EXPECT_EQ(Utf8FromUtf16(c.Utf16), c.Utf8);
    }
}

TEST(Bytes, MalformedTextBecomesReplacementCharacters) {
    const struct {
        std::string Utf8;
        std::u16string Utf16;
    } kUtf8[] = {
        {"a\x80z", u"a\uFFFDz"},             // a continuation byte alone
        {"a\xFFz", u"a\uFFFDz"},             // no lead byte
        {"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},  // a lead byte without its continuation
        {"ab\xE2\x82", u"ab\uFFFD\uFFFD"},   // cut off at the end: one per byte
        {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : kUtf8) {
        SCOPED_TRACE(c.Utf8);
        EXPECT_EQ(Utf16FromUtf8(c.Utf8), c.Utf16);
    }
    const struct {
        std::u16string Utf16;
        std::string Utf8;
    } kUtf16[] = {
        {u"a\xD83Dz", "a\xEF\xBF\xBDz"},  // a high surrogate without its low one
        {u"a\xDE00", "a\xEF\xBF\xBD"},    // a low surrogate alone
        {u"\xD83D", "\xEF\xBF\xBD"},      // a high surrogate at the end
    };
    for (const auto& c : kUtf16) {
        SCOPED_TRACE(c.Utf8);
        EXPECT_EQ(Utf8FromUtf16(c.Utf16), c.Utf8);
    }
}

TEST(Bytes, Utf16BytesAreLittleEndianWithoutTerminator) {
    const TBytes bytes = Utf16Bytes(u"A\u20AC\U0001F600");
    EXPECT_EQ(bytes, (TBytes{0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(Utf16FromBytes(bytes), u"A\u20AC\U0001F600");
    TBytes odd = bytes;
    odd.push_back(0x41);  // half a character: dropped
    EXPECT_EQ(Utf16FromBytes(odd), u"A\u20AC\U0001F600");
}

}  // namespace
}  // namespace pst::test
