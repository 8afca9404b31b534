/*
 * Exercises language loading and lookup. Language files are written into a temporary folder and
 * LoadLanguages scans them; the tests then check which language becomes current, how texts and
 * bar-separated parts are read, and how locale names turn into numeric language identifiers. The
 * fixture points the language folders at the temporary folder and resets the global Params and
 * LC_ALL before each test, so each pick depends only on the files and the locale a case sets.
 * TearDown clears both again.
 */
#include "LngConst.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "Params.h"

namespace {
// Writes a minimal language file: an [Info] section with LanguageName and LanguageID, then the
// given lines under [Texts]. An empty name leaves LanguageName out, and such a file does not count
// as a language.
void WriteLanguage(const QString& path, const QString& name, const QString& id,
                   const QString& texts) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QString body = "[Info]\n";
    if (!name.isEmpty()) body += "LanguageName=" + name + "\n";
    body += "LanguageID=" + id + "\n[Texts]\n" + texts;
    f.write(body.toUtf8());
}

class Languages_ : public testing::Test {
protected:
    void SetUp() override {
        QDir(dir.path()).mkdir("Languages");
        langs = dir.path() + "/Languages/";
        SetLanguageFolders(dir.path(), {});
        Params = TParams();
        // Pins the locale, so a test that sets none sees the C locale.
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        unsetenv("LC_ALL");
        SetLanguageFolders({}, {});
    }
    // Requires a current language; CurrentLanguage returns -1 when none is loaded.
    QString NameOfCurrent() { return Languages()[size_t(CurrentLanguage())].Name; }

    QTemporaryDir dir;
    QString langs;
};
}  // namespace

TEST_F(Languages_, PickingOrder) {
    WriteLanguage(langs + "English.lng", "English", "09", "10=OK\n");
    WriteLanguage(langs + "German.lng", "Deutsch", "0407", "10=OK\n");
    WriteLanguage(langs + "Austrian.lng", "Österreichisch", "07", "10=OK\n");
    WriteLanguage(langs + "French.lng", "Français", "0C", "10=OK\n");
    WriteLanguage(langs + "Broken.lng", "", "05", "10=x\n");  // no name: not a language

    struct Case {
        const char* setting;
        const char* locale;
        const char* expected;
    };
    // Each case sets both the configured file and LC_ALL. The setting wins only when that file
    // exists; otherwise the locale's full identifier is tried, then its primary part, then
    // English. For example, fr_FR gives 0x040C, no file has that, and its low byte 0x0C matches
    // French.lng.
    const Case cases[] = {
        {"French.lng", "de_DE.UTF-8", "Français"},  // the setting wins
        {"Gone.lng", "de_DE.UTF-8", "Deutsch"},     // full identifier 0x0407
        {"", "de_AT.UTF-8", "Österreichisch"},      // primary language 0x07
        {"", "fr_FR", "Français"},                  // 0x040C -> 0x0C
        {"", "sv_SE.UTF-8", "English"},             // unknown here: English
        {"", "", "English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.locale);
        Params.LanguageFile = c.setting;
        setenv("LC_ALL", c.locale, 1);
        ASSERT_TRUE(LoadLanguages());
        EXPECT_EQ(NameOfCurrent(), c.expected);
        // Broken.lng has no name, so only four of the five files are listed.
        EXPECT_EQ(Languages().size(), 4u);
    }
}

// Under the C locale no identifier matches and no English file exists. The expected pick is
// Čeština from Czech.lng, which sorts before Zulu.lng.
TEST_F(Languages_, FallsBackToTheFirstFileAndProgramFolder) {
    // Without Languages/ files the program folder is scanned.
    WriteLanguage(dir.filePath("Zulu.lng"), "Zulu", "35", "10=OK\n");
    WriteLanguage(dir.filePath("Czech.lng"), "Čeština", "05", "10=OK\n");
    ASSERT_TRUE(LoadLanguages());
    EXPECT_EQ(NameOfCurrent(), "Čeština");  // first found: no locale, no English
    EXPECT_EQ(Languages().size(), 2u);

    // Once Languages/ holds one, files beside the program are not listed.
    WriteLanguage(langs + "English.lng", "English", "09", "10=OK\n");
    ASSERT_TRUE(LoadLanguages());
    EXPECT_EQ(Languages().size(), 1u);

    QDir(langs).removeRecursively();
    QFile::remove(dir.filePath("Zulu.lng"));
    QFile::remove(dir.filePath("Czech.lng"));
    // With no language file anywhere, loading fails, no language is current and text lookups
    // return an empty string.
    EXPECT_FALSE(LoadLanguages());
    EXPECT_EQ(CurrentLanguage(), -1);
    EXPECT_EQ(GetText(10), "");
}

TEST_F(Languages_, TextsAndParts) {
    WriteLanguage(langs + "English.lng", "English", "09",
                  "1206=Item|Outlook||Modified\n10=OK\n83=First line|second line\n");
    WriteLanguage(langs + "German.lng", "Deutsch", "0407", "10=Gut\n");
    ASSERT_TRUE(LoadLanguages());
    EXPECT_EQ(GetText(83), "First line\nsecond line");
    EXPECT_EQ(GetText(9999), "");
    // Parts count from 0: part 1 is the second field and part 2 the empty one between two bars.
    // Part 4 lies past the last field, which also gives an empty string.
    EXPECT_EQ(GetTextPart(1206, 1), "Outlook");
    EXPECT_EQ(GetTextPart(1206, 2), "");
    EXPECT_EQ(GetTextPart(1206, 3), "Modified");
    EXPECT_EQ(GetTextPart(1206, 4), "");

    int english = CurrentLanguage();
    SetLanguage(english);  // already current: nothing happens
    EXPECT_EQ(GetText(10), "OK");
    SetLanguage(99);  // outside the table
    EXPECT_EQ(CurrentLanguage(), english);
    // With two languages loaded the indices are 0 and 1, so 1 - english is the German one.
    SetLanguage(1 - english);
    EXPECT_EQ(GetText(10), "Gut");
    // German has no text 83, and the lookup does not fall back to English.
    EXPECT_EQ(GetText(83), "");
    EXPECT_TRUE(CurrentLanguageFile().endsWith("German.lng"));
}

TEST(LocaleIds, WindowsIdentifiers) {
    // Language plus country gives the full identifier, as 0x0407 for de_DE and 0x0807 for de_CH,
    // while a bare language gives only the primary part 0x07. Codeset and @modifier are ignored,
    // and C and POSIX give 0.
    EXPECT_EQ(LocaleToLanguageID("de_DE.UTF-8"), 0x0407);
    EXPECT_EQ(LocaleToLanguageID("de"), 0x07);
    EXPECT_EQ(LocaleToLanguageID("de_CH.UTF-8@euro"), 0x0807);
    EXPECT_EQ(LocaleToLanguageID("en_US.UTF-8"), 0x0409);
    EXPECT_EQ(LocaleToLanguageID("en_GB"), 0x0809);
    EXPECT_EQ(LocaleToLanguageID("C"), 0);
    EXPECT_EQ(LocaleToLanguageID("POSIX"), 0);
}

TEST(LocaleIds, FormatTextFillsMarkersInOrder) {
    // Every marker, whatever its type or width, takes the next string in order. %% yields one
    // percent sign, and a marker with no argument left is replaced by nothing.
    EXPECT_EQ(FormatText("File %s not found (%d%%)", {"/a.pst", "5"}),
              "File /a.pst not found (5%)");
    EXPECT_EQ(FormatText("Mapi Error: %.8x.\n%s", {"80004005", "x"}), "Mapi Error: 80004005.\nx");
    EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
}
