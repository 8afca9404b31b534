// System code page conversions: UTF-8 passes straight through; other
// character sets go through iconv with '?' for characters they cannot hold.
#include "CodePage.h"

#include <gtest/gtest.h>

#include "Errors.h"

namespace {

TEST(CodePageTest, EncodeAndDecodeNamedCharacterSets) {
    const QString text = QString::fromUtf8("Grüße € 1½");
    const struct {
        const char* codeSet;
        QByteArray encoded;
        const char* decoded;  // UTF-8 of the text after the round trip
    } cases[] = {
        {"UTF-8",
         QByteArray("Gr\xC3\xBC\xC3\x9F"
                    "e \xE2\x82\xAC 1\xC2\xBD"),
         "Grüße € 1½"},
        {"utf8",
         QByteArray("Gr\xC3\xBC\xC3\x9F"
                    "e \xE2\x82\xAC 1\xC2\xBD"),
         "Grüße € 1½"},
        {"ISO-8859-15",
         QByteArray("Gr\xFC\xDF"
                    "e \xA4 1?"),
         "Grüße € 1?"},  // no ½ in Latin-9
        {"ISO-8859-1",
         QByteArray("Gr\xFC\xDF"
                    "e ? 1\xBD"),
         "Grüße ? 1½"},  // no € in Latin-1
        {"CP1252",
         QByteArray("Gr\xFC\xDF"
                    "e \x80 1\xBD"),
         "Grüße € 1½"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeSet);
        const QByteArray encoded = EncodeCodePage(text, c.codeSet);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_EQ(DecodeCodePage(encoded, c.codeSet), QString::fromUtf8(c.decoded));
    }
    // Bytes that are no character of the set: U+FFFD each, the rest kept.
    EXPECT_EQ(DecodeCodePage(QByteArray("a\x81z"), "CP1252"), QString::fromUtf8("a\uFFFDz"));
    EXPECT_EQ(DecodeCodePage(QByteArray("a\xFFz"), "UTF-8"), QString::fromUtf8("a\uFFFDz"));
    EXPECT_THROW(EncodeCodePage(text, "NO-SUCH-CHARSET"), EOrvaError);
    // Long text grows the output buffer more than once.
    const QString longText = QString::fromUtf8("äöü€").repeated(10000);
    EXPECT_EQ(DecodeCodePage(EncodeCodePage(longText, "CP1252"), "CP1252"), longText);
}

TEST(CodePageTest, StatefulSetsEndInTheirInitialState) {
    // Text that ends inside a shifted run must still close it, or the last
    // characters are lost to any reader.
    const struct {
        const char* codeSet;
        const char* text;
        QByteArray encoded;
    } cases[] = {
        {"ISO-2022-JP", "a日", QByteArray("a\x1B$BF|\x1B(B")},
        {"UTF-7", "a€", QByteArray("a+IKw-")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeSet);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(EncodeCodePage(text, c.codeSet), c.encoded);
        EXPECT_EQ(DecodeCodePage(c.encoded, c.codeSet), text);
    }
}

TEST(CodePageTest, SystemCodePageFollowsTheLocale) {
    // The test runs under a UTF-8 or the C locale; both count as UTF-8.
    const QByteArray lang = qgetenv("LC_ALL") + qgetenv("LC_CTYPE") + qgetenv("LANG");
    if (!lang.isEmpty() && !lang.toUpper().contains("UTF") && lang != "C" && lang != "POSIX")
        GTEST_SKIP() << "locale " << lang.constData() << " is not a UTF-8 locale";
    EXPECT_EQ(SystemCodePage(), "UTF-8");
    EXPECT_EQ(ToSystemCodePage(QString::fromUtf8("ä€")), QByteArray("\xC3\xA4\xE2\x82\xAC"));
    EXPECT_EQ(FromSystemCodePage("\xC3\xA4"), QString::fromUtf8("ä"));
}

}  // namespace
