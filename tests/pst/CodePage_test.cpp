// 8-bit text in its code page, and strings stored with a terminating zero:
// the conversions alone, then a real ANSI file and one written with
// terminators, through the reader and the tool's dump.
#include "pst/CodePage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "PstTestUtil.h"
#include "pst/PropIds.h"
#include "pst/PstFile.h"
#include "pst/PstStore.h"
#include "pst/TextDump.h"

namespace pst::test {
namespace {

TBytes Bytes(const std::string& text) {
    return TBytes(text.begin(), text.end());
}

TEST(CodePage, DecodesEachCodePageAndMarksWhatItLacks) {
    struct TCase {
        std::uint32_t CodePage;
        std::string Bytes;
        std::u16string Text;
    };
    const TCase cases[] = {
        {1252, "M\xFCller \x80 5", u"Müller € 5"},
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {1253, "\xC1\xE8\xDE\xED\xE1", u"Αθήνα"},
        {932, "\x83\x52\x83\x80 \x93\x61", u"コム 殿"},
        {950, "\xA4\xA4\xA4\xE5", u"中文"},
        {65001, "\xC3\xA4\xF0\x9F\x98\x80", u"ä\U0001F600"},
        {50220, "\x1B$B%3%`\x1B(B", u"コム"},
        {1252, "plain ASCII", u"plain ASCII"},
        // A lead byte without its trail byte, a byte the code page leaves
        // undefined, an unknown code page (read as Windows-1252).
        {932, "ab\x83", u"ab\uFFFD"},
        {1252, "a\x81z", u"a\uFFFDz"},
        {12345, "\xE9t\xE9", u"été"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.CodePage) + " " + c.Bytes);
        EXPECT_EQ(DecodeString8(Bytes(c.Bytes), c.CodePage), c.Text);
    }
}

TEST(CodePage, AnObjectsOwnCodePageComesFirstThenItsInternetOnesFamily) {
    struct TCase {
        std::int32_t Message, Internet;  // 0: not set
        std::uint32_t Expected;
    };
    const TCase cases[] = {
        {0, 0, 1253},  // the fallback: the holder's
        {1251, 0, 1251},  {1251, 50220, 1251}, {0, 50220, 932}, {0, 28591, 1252},
        {0, 20866, 1251}, {0, 51949, 949},     {0, 1250, 1250},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Message) + "/" + std::to_string(c.Internet));
        TPropMap props;
        if (c.Message) props[0x3FFD] = PropLong(c.Message);
        if (c.Internet) props[0x3FDE] = PropLong(c.Internet);
        EXPECT_EQ(CodePageOf(props, 1253), c.Expected);
    }
}

TEST(CodePage, StringsLoseTheirTerminatingZeros) {
    const TPropValue unicode{ptUnicode, {'A', 0, 'b', 0, 0, 0}};
    EXPECT_EQ(unicode.AsUnicode(), u"Ab");
    EXPECT_EQ(unicode.AsUtf8(), "Ab");
    EXPECT_EQ((TPropValue{ptUnicode, {0, 0}}).AsUnicode(), u"");
    const TPropValue ansi{ptString8, Bytes(std::string("\xE9t\xE9\0", 4))};
    EXPECT_EQ(ansi.AsString8(), "\xE9t\xE9");
    EXPECT_EQ(ansi.AsText(1252), u"été");
    EXPECT_EQ(unicode.AsText(932), u"Ab");
}

// A real ANSI file: the contact's names are Shift-JIS, which its internet
// code page (ISO-2022-JP) names by family.
TEST(CodePage, ReaderAndDumpDecodeTheMessagesCodePage) {
    auto file = TPstFile::Open(Sample("pstextractor_contacts97-2002.pst").string());
    TMessage contact = file->OpenMessage(0x200024);
    EXPECT_EQ(CodePageOf(contact.Props(), file->CodePage()), 932u);
    EXPECT_EQ(contact.Props().at(kPidDisplayName).AsText(932), u"Mr. イグザンプル ドット コム 殿");
    std::ostringstream dump;
    DumpMessage(dump, contact, nullptr, "", nullptr, file->CodePage());
    EXPECT_NE(dump.str().find("0x3001001E = \"Mr. イグザンプル ドット コム 殿\"\n"),
              std::string::npos)
        << dump.str();
}

// Values as some writers store them, with a terminating zero counted in
// their size (the enron sample of pst-extractor has them on every string):
// the reader and the dump give the text alone.
TEST(CodePage, TerminatedStringsOfAFileReadWithoutTheZero) {
    TTempDir dir;
    const std::filesystem::path path = dir.Path() / "terminated.pst";
    TNid message = 0;
    {
        auto store = TPstStore::Create(path.string(), u"Terminated");
        TPropMap props;
        props[kPidMessageClass] = TPropValue{ptString8, Bytes(std::string("IPM.Note\0", 9))};
        props[kPidSubject] = PropText(std::u16string(u"Grüße\0", 6));
        props[0x1000] = PropText(std::u16string(5000, u'b') + u'\0');  // a subnode
        props[0x3FFD] = PropLong(1251);
        props[0x0070] = TPropValue{ptString8, Bytes(std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0", 7))};
        message = store->CreateMessage(*store->DefaultFolder(dfInbox), props);
        store->SaveChanges();
    }
    auto file = TPstFile::Open(path.string());
    TMessage m = file->OpenMessage(message);
    EXPECT_EQ(m.MessageClass(), "IPM.Note");
    EXPECT_EQ(m.Props().at(kPidSubject).AsUnicode(), u"Grüße");
    EXPECT_EQ(m.Props().at(0x1000).AsUnicode(), std::u16string(5000, u'b'));
    EXPECT_EQ(m.Props().at(0x0070).AsText(CodePageOf(m.Props(), file->CodePage())), u"Привет");
    std::ostringstream dump;
    DumpFolders(dump, *file, "Top of Personal Folders/Inbox");
    EXPECT_EQ(dump.str().find("\\x00"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("0x0070001E = \"Привет\"\n"), std::string::npos);

    const auto enron = std::filesystem::path(ORVA_PST_SOURCE_DIR) /
                       "tools/pst-extractor/node_modules/pst-extractor/example/testdata/enron.pst";
    if (!std::filesystem::exists(enron)) GTEST_SKIP() << "no " << enron << " (scripts/setup.sh)";
    auto sample = TPstFile::Open(enron.string());
    std::ostringstream all;
    DumpFolders(all, *sample, nullptr);
    EXPECT_NE(all.str().find("0x001A001F = \"IPM.Note\"\n"), std::string::npos);
    EXPECT_EQ(all.str().find("\\x00"), std::string::npos);
}

}  // namespace
}  // namespace pst::test
