// Character-set table, conversions through it, and encoded header words.
#include "Charsets.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <QSet>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << b.toHex(' ').toStdString();
}

namespace {

TEST(Charsets, EveryRowConvertsKnownBytesBothWays) {
    // Bytes from the published tables of each set.
    const struct {
        const char* charset;
        const char* text;
        const char* hex;
    } cases[] = {
        {"ISO-8859-6", "سلام", "d3e4c7e5"},
        {"Windows-1256", "سلام پ", "d3e1c7e32081"},
        {"ISO-8859-4", "Ąčē", "a1e8ba"},
        {"Windows-1257", "Ąčē €", "c0e8e72080"},
        {"ISO-8859-2", "Łódź", "a3f364bc"},
        {"Windows-1250", "Łódź €", "a3f3649f2080"},
        {"GB2312", "中文€", "d6d0cec480"},  // read as Windows reads it: GBK with the euro
        {"GB18030", "中文€ä", "d6d0cec4a2e381308a31"},
        {"GBK", "中文", "d6d0cec4"},
        {"Big5", "中文", "a4a4a4e5"},
        {"ISO-8859-5", "Привет", "bfe0d8d2d5e2"},
        {"KOI8-R", "Привет", "f0d2c9d7c5d4"},
        {"Windows-1251", "Привет", "cff0e8e2e5f2"},
        {"KOI8-U", "Їжак", "b7d6c1cb"},
        {"ISO-8859-7", "Ελλάδα", "c5ebebdce4e1"},
        {"Windows-1253", "Ελλάδα", "c5ebebdce4e1"},
        {"Windows-1255", "שלום", "f9ece5ed"},
        {"ISO-2022-JP", "日本語", "1b2442467c4b5c386c1b2842"},
        {"EUC-KR", "한국어", "c7d1b1b9beee"},
        {"ks_c_5601-1987", "한국어똠", "c7d1b1b9beee8c63"},  // 똠: only in the Unified Hangul Code
        {"TIS-620", "ภาษาไทย", "c0d2c9d2e4b7c2"},
        {"ISO-8859-9", "İstanbul ğ", "dd7374616e62756c20f0"},
        {"UTF-7", "Grüße €", "47722b4150774133772d65202b494b772d"},
        {"UTF-8", "Grüße €", "4772c3bcc39f6520e282ac"},
        {"ISO-8859-1", "Grüße", "4772fcdf65"},
        {"ISO-8859-15", "Grüße €", "4772fcdf6520a4"},
        {"Windows-1252", "Grüße € “x”", "4772fcdf65208020937894"},
    };
    QSet<int> rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const int row = FindCharset(c.charset);
        ASSERT_GE(row, 0);
        EXPECT_STREQ(kCharsets[size_t(row)].Charset, c.charset);
        rows.insert(row);
        const QString text = QString::fromUtf8(c.text);
        const QByteArray bytes = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
        EXPECT_EQ(DecodeCharset(c.charset, bytes), text);
        EXPECT_EQ(EncodeCharset(c.charset, text), bytes);
        // Plain ASCII reads the same in every set.
        EXPECT_EQ(DecodeCharset(c.charset, "Re: 42"), QStringLiteral("Re: 42"));
    }
    EXPECT_EQ(rows.size(), kCharsetCount) << "a row of the table has no case";
}

TEST(Charsets, FindCharsetComparesLettersAndDigitsOnly) {
    const struct {
        const char* name;
        int row;
    } cases[] = {
        {"utf8", 23},
        {"UTF-8", 23},
        {"iso8859-1", 24},
        {"ISO_8859-15", 25},
        {"windows1252", 26},
        {"koi8u", 13},
        {"KS_C_5601-1987", 19},
        {"big5", 9},
        {"tis620", 20},
        {"gb-k", 8},
        {"utf-16", -1},
        {"", -1},
        {"x-unknown", -1},
        {"ISO-8859-16", -1},
        {"-", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindCharset(c.name), c.row);
    }
    // Every row finds itself, by its own name and by its name in lower case.
    for (int i = 0; i < kCharsetCount; ++i) {
        SCOPED_TRACE(kCharsets[size_t(i)].Charset);
        EXPECT_EQ(FindCharset(kCharsets[size_t(i)].Charset), i);
        EXPECT_EQ(FindCharset(QByteArray(kCharsets[size_t(i)].Charset).toLower()), i);
        EXPECT_EQ(kCharsets[size_t(i)].CodePage == 0, i == 8 || i == 20);
    }
    EXPECT_STREQ(kCharsets[13].DisplayName, "Cyrillic/Ukranian (KOI8-U)");
}

TEST(Charsets, UnknownSetsUseTheSystemCodePage) {
    // The tests run with a UTF-8 system code page.
    EXPECT_EQ(DecodeCharset("x-unknown", "Gr\xC3\xBC\xC3\x9F"), QString::fromUtf8("Grüß"));
    EXPECT_EQ(EncodeCharset("x-unknown", QString::fromUtf8("Grüß")),
              QByteArray("Gr\xC3\xBC\xC3\x9F"));
}

TEST(Charsets, CharactersOutsideTheSetBecomeQuestionMarks) {
    const QString text = QString::fromUtf8("a€中ä");
    const struct {
        const char* charset;
        QByteArray bytes;
    } cases[] = {
        {"ISO-8859-1", "a??\xE4"},
        {"TIS-620", "a???"},
        {"GBK", QByteArray::fromHex("613fd6d03f")},  // no euro in GBK (unlike code page 936)
        {"KOI8-R", "a???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(EncodeCharset(c.charset, text), c.bytes);
    }
}

// The character-by-character sets: what the decoder rejects uses one byte
// and gives '?' (or the byte itself below 0x80).
TEST(Charsets, RejectedSequencesUseOneByte) {
    const struct {
        const char* charset;
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {"TIS-620", "\xDB", "?"},  // unassigned
        {"TIS-620", "a\x80\xA0\xDE\xFC\xFFz", "a?????z"},
        {"GBK", "\xD6\xD0\xD6", "中?"},  // cut off at the end
        {"GBK",
         "\xD6"
         "0ab",
         "?0ab"},  // no trail byte: '0' is kept
        {"GBK",
         "\x80\xFF"
         "a",
         "??a"},
        {"GBK", "\xD6\xD0\xFF\xD6\xD0", "中?中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeCharset(c.charset, c.bytes), QString::fromUtf8(c.text));
    }
}

TEST(Charsets, TisMapsItsTwoRangesOntoThai) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        QString expected;
        if (b < 0x80)
            expected = QChar(b);
        else if (b >= 0xA1 && b <= 0xDA)
            expected = QChar(0x0E01 + b - 0xA1);
        else if (b >= 0xDF && b <= 0xFB)
            expected = QChar(0x0E3F + b - 0xDF);
        else
            expected = QStringLiteral("?");
        const QByteArray byte(1, char(b));
        ASSERT_EQ(DecodeCharset("TIS-620", byte), expected);
        if (expected != QStringLiteral("?") || b == '?') {
            ASSERT_EQ(EncodeCharset("TIS-620", expected), byte);
        }
    }
}

// Every two-byte GBK code against iconv's own reading, and back.
TEST(Charsets, GbkAgreesWithIconv) {
    iconv_t conv = iconv_open("UTF-16LE", "GBK");
    ASSERT_NE(conv, iconv_t(-1));
    int valid = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            char16_t out[4];
            char* in = const_cast<char*>(pair);
            size_t inLeft = 2;
            char* dst = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof out;
            iconv(conv, nullptr, nullptr, nullptr, nullptr);
            const bool ok = iconv(conv, &in, &inLeft, &dst, &outLeft) != size_t(-1);
            const QByteArray bytes(pair, 2);
            const QString decoded = DecodeCharset("GBK", bytes);
            SCOPED_TRACE(bytes.toHex().toStdString());
            if (ok) {
                ++valid;
                const QString expected(reinterpret_cast<const QChar*>(out),
                                       qsizetype(reinterpret_cast<char16_t*>(dst) - out));
                ASSERT_EQ(decoded, expected);
                ASSERT_EQ(EncodeCharset("GBK", decoded), bytes);
            } else {
                // One '?' for the lead byte, then the trail byte read alone.
                ASSERT_TRUE(decoded.startsWith(QLatin1Char('?')));
                if (trail < 0x80) {
                    ASSERT_EQ(decoded, QStringLiteral("?") + QChar(trail));
                }
            }
        }
    }
    iconv_close(conv);
    EXPECT_GT(valid, 20000);  // the table is there at all
}

TEST(Charsets, DecodeHeaderWords) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"=?ISO-8859-1?Q?Gr=FC=DFe_Welt?=", "Grüße Welt"},
        {"=?utf-8?b?R3LDvMOfZQ==?=", "Grüße"},
        {"=?UTF-8?B?R3LDvMOfZQ?=", "Grüße"},  // padding left off
        {"Re: =?UTF-8?Q?=C3=A4?= und mehr", "Re: ä und mehr"},
        {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab"},
        {"=?UTF-8?Q?a?=\r\n\t=?UTF-8?Q?b?=", "ab"},
        {"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
        {"=?UTF-8?B?ww==?= =?utf8?B?pA==?=", "ä"},  // one character split over two words
        {"=?GBK?Q?=D6?= =?GBK?Q?=D0?=", "中"},
        {"=?ISO-8859-1?Q?=E4?= =?KOI8-R?Q?=D0?=", "äп"},
        {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "日本語"},
        {"=?UTF-8*de?Q?a?=", "a"},
        {"=?us-ascii?Q?a=E4?=", "a?"},
        {"=?UTF-8?Q?"
         "?=",
         ""},                                // split: no trigraph
        {"=?GBK?Q?=D6=D0=D6?=", "中?"},      // cut off inside a character
        {"=?UTF-8?B?w6?=", "\xEF\xBF\xBD"},  // the same in a set with a code page
        // Kept as they stand.
        {"=?x-unknown?Q?abc?= =?x-unknown?Q?d?=", "=?x-unknown?Q?abc?= =?x-unknown?Q?d?="},
        {"=?UTF-8?B?R3L*?=", "=?UTF-8?B?R3L*?="},
        {"=?UTF-8?B?R?=", "=?UTF-8?B?R?="},
        {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"=??Q?a?=", "=??Q?a?="},
        {"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
        {"a=?=?UTF-8?Q?b?=", "a=?b"},
        {"=?UTF-8?Q?a=ZZb=4?=", "a=ZZb=4"},
        {"x =?x-unknown?Q?a?= =?UTF-8?Q?b?=", "x =?x-unknown?Q?a?= b"},
        {"Gr\xC3\xBC\xC3\x9F =?UTF-8?Q?a?=", "Grüß a"},
        {"=?", "=?"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecodeHeader(c.value), QString::fromUtf8(c.text));
    }
    // Many starts that never make a word, then one that does: every start is
    // tried and the word at the end still found.
    const QByteArray unclosed = QByteArray("=?UTF-8?Q?a b ").repeated(5000);
    EXPECT_EQ(DecodeHeader(unclosed + "=?UTF-8?Q?=C3=A4?="),
              QString::fromLatin1(unclosed) + QString::fromUtf8("ä"));
    const QByteArray opened = QByteArray("x=?").repeated(5000);
    EXPECT_EQ(DecodeHeader(opened + "=?UTF-8?Q?=C3=A4?="),
              QString::fromLatin1(opened) + QString::fromUtf8("ä"));
}

}  // namespace
