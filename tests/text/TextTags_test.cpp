// Parser and writer of tagged text.
#include "TextTags.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

#include <random>

namespace {

struct TParsed {
    QString Text;
    std::vector<TTag> Tags;
};

TParsed Parse(const QString& markup) {
    TTagsList list;
    list.SetTagText(markup);
    return {list.Text(), list.Get(0)->FItems};
}

QString Write(const QString& markup) {
    TTagsList list;
    list.SetTagText(markup);
    return list.TagText();
}

std::int32_t OrderedId(int list, int item) {
    return (list << 16) + item;
}

std::int32_t UnorderedId(int list, int item) {
    return std::int32_t(~(std::uint32_t(list - 1) << 16) - std::uint32_t(item));
}

void ExpectSameTag(const TTag& a, const TTag& b) {
    EXPECT_EQ(a.Style, b.Style);
    EXPECT_EQ(a.Color, b.Color);
    EXPECT_EQ(a.BgColor, b.BgColor);
    EXPECT_EQ(a.URL, b.URL);
    EXPECT_EQ(a.ListItemID, b.ListItemID);
}

}  // namespace

TEST(TextTags, EmptyMarkupHasOneTag) {
    TParsed p = Parse(QString());
    EXPECT_TRUE(p.Text.isEmpty());
    ASSERT_EQ(p.Tags.size(), 1u);
    EXPECT_TRUE(p.Tags[0].Default);
    EXPECT_EQ(p.Tags[0].BgColor, kNoColor);
    EXPECT_EQ(MarkupToText(QString()), QString());
    // Tags alone give no text either.
    EXPECT_EQ(Parse("<b></b>").Tags.size(), 1u);
}

TEST(TextTags, UnrecognisedAndBrokenTagsStayAsText) {
    const char* cases[] = {
        "a<x>b</x>c",       // unknown tag
        "a < b and c > d",  // blanks
        "<",
        ">",
        "<>",
        "x<b",                       // no partner, nothing between
        "<font>x",                   // required attribute missing
        "<font color=blah>x",        // not a colour
        "<font color=#12345>x",      // five digits
        "<font color=#12345G>x",     // not hexadecimal
        "<font color = red>x",       // the attribute name is "color "
        "<font size=3 color=red>x",  // only the first attribute counts
        "<a>x",
        "<a name=y>x",  // link without a target
        "<fb>x",
        "<bb>x",
        "<li x",
    };
    for (const char* markup : cases) {
        SCOPED_TRACE(markup);
        TParsed p = Parse(markup);
        EXPECT_EQ(p.Text, QString(markup));
        EXPECT_EQ(int(p.Tags.size()), std::max<int>(1, int(p.Text.size())));
        for (const TTag& t : p.Tags) {
            EXPECT_EQ(t.Style, 0);
            EXPECT_EQ(t.Color, 0u);
        }
    }
    // Kept angle brackets are escaped when written, and read back as text.
    EXPECT_EQ(Write("a<x>b"), "a&lt;x&gt;b");
    EXPECT_EQ(MarkupToText(Write("a<x>b")), "a<x>b");
    // An unrecognised "<" does not hide a real tag right after it.
    TParsed p = Parse("<<b>x</b>");
    EXPECT_EQ(p.Text, "<x");
    EXPECT_EQ(p.Tags[1].Style, fsBold);
}

TEST(TextTags, OnlyLessAndGreaterEntitiesAreDecoded) {
    TParsed p = Parse("1 &lt; 2 &gt; 0 &amp; &LT; &quot;");
    EXPECT_EQ(p.Text, "1 < 2 > 0 &amp; &LT; &quot;");
    EXPECT_EQ(Write("1 &lt; 2"), "1 &lt; 2");
    // A decoded "<" is a character, never the start of a tag.
    EXPECT_EQ(MarkupToText("&lt;b&gt;x"), "<b>x");
    // Text that reads "&lt;" itself survives a write and read.
    TTagsList list;
    list.SetTagText("&<b></b>lt;");
    ASSERT_EQ(list.Text(), "&lt;");
    EXPECT_EQ(MarkupToText(list.TagText()), "&lt;");
}

TEST(TextTags, StylesAreCaseInsensitiveAndIndependent) {
    TParsed p = Parse("<B>a<StRoNg>b</bold><i>c</ITALIC><u>d<underline>e</u><s>f</strike>g");
    ASSERT_EQ(p.Text, "abcdefg");
    const TFontStyles expected[] = {fsBold,      fsBold,      fsItalic, fsUnderline,
                                    fsUnderline, fsStrikeOut, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p.Tags[size_t(i)].Style, expected[i]) << i;
}

TEST(TextTags, DefaultFlagComparesWithPrecedingCharacter) {
    TParsed p = Parse("ab<b>c</b>d<font color=#000000>e</font>");
    ASSERT_EQ(p.Text, "abcde");
    EXPECT_TRUE(p.Tags[0].Default);
    EXPECT_TRUE(p.Tags[1].Default);
    EXPECT_FALSE(p.Tags[2].Default);
    EXPECT_FALSE(p.Tags[3].Default);
    EXPECT_TRUE(p.Tags[4].Default);  // black is the default colour
    // The first character is compared with the defaults.
    EXPECT_FALSE(Parse("<fb color=red>x").Tags[0].Default);
}

TEST(TextTags, ColourValues) {
    TParsed p = Parse("<font color=\"#0000FF\">x</font>");
    EXPECT_EQ(p.Tags[0].Color, 0xFF0000u);
    EXPECT_EQ(Write("<font color=\"#0000FF\">x</font>"), "<font color=\"#0000ff\">x</font>");
    EXPECT_EQ(Write("<FONT COLOR=#1A2b3C>x"), "<font color=\"#1a2b3c\">x</font>");

    struct {
        const char* Name;
        TColor Value;
    } named[] = {{"black", 0x000000}, {"Maroon", 0x000080},     {"green", 0x008000},
                 {"olive", 0x008080}, {"navy", 0x800000},       {"purple", 0x800080},
                 {"teal", 0x808000},  {"gray", 0x808080},       {"silver", 0xC0C0C0},
                 {"RED", 0x0000FF},   {"lime", 0x00FF00},       {"yellow", 0x00FFFF},
                 {"blue", 0xFF0000},  {"fuchsia", 0xFF00FF},    {"aqua", 0xFFFF00},
                 {"white", 0xFFFFFF}, {"moneygreen", 0xC0DCC0}, {"skyblue", 0xF0CAA6},
                 {"cream", 0xF0FBFF}, {"medgray", 0xA4A0A0}};
    for (const auto& n : named) {
        SCOPED_TRACE(n.Name);
        TColor c = 1;
        EXPECT_TRUE(ParseColor(n.Name, c));
        EXPECT_EQ(c, n.Value);
        EXPECT_EQ(Parse(QStringLiteral("<fb color=%1>x").arg(n.Name)).Tags[0].BgColor, n.Value);
    }
    TColor c = 0;
    EXPECT_FALSE(ParseColor("clred", c));  // the prefix is added, not expected
    EXPECT_FALSE(ParseColor("", c));
    EXPECT_FALSE(ParseColor("#", c));
}

TEST(TextTags, AttributeValues) {
    // Quoted up to the closing quote, doubled quotes undone.
    EXPECT_EQ(Parse("<a href=\"say \"\"hi\"\"\" title=\"t\">x</a>").Tags[0].URL, "say \"hi\"");
    // Unquoted: the whole rest, including further "=" and blanks.
    EXPECT_EQ(Parse("<a href=http://h/p?a=b c>x</a>").Tags[0].URL, "http://h/p?a=b c");
    // An unterminated quote runs to the end of the tag.
    EXPECT_EQ(Parse("<a href=\"abc>x</a>").Tags[0].URL, "abc");
    // The attribute name is case-insensitive.
    EXPECT_EQ(Parse("<A HREF=u>x</A>").Tags[0].URL, "u");
    // A quote inside a target is doubled when written, so it reads back.
    const QString markup = "<a href=\"a\"\"b\">x</a>";
    EXPECT_EQ(Write(markup), markup);
}

TEST(TextTags, LinksTakeLinkColourAndRestoreThePreviousOne) {
    TParsed p =
        Parse("<font color=#00ff00>a<a href=\"http://x\">b</a>c</font>d<u>e<a href=y>f</a>g");
    ASSERT_EQ(p.Text, "abcdefg");
    EXPECT_EQ(p.Tags[0].Color, 0x00FF00u);
    EXPECT_EQ(p.Tags[1].Color, kDefaultURLColor);
    EXPECT_EQ(p.Tags[1].Style, fsUnderline);
    EXPECT_EQ(p.Tags[1].URL, "http://x");
    EXPECT_EQ(p.Tags[2].Color, 0x00FF00u);
    EXPECT_TRUE(p.Tags[2].URL.isEmpty());
    EXPECT_EQ(p.Tags[3].Color, 0u);
    // The end of a link ends underlining, even one opened before it.
    EXPECT_EQ(p.Tags[4].Style, fsUnderline);
    EXPECT_EQ(p.Tags[6].Style, 0);
    // A link of its own colour is written without font or underline tags.
    EXPECT_EQ(Write("<a href=\"http://x\">b</a>"), "<a href=\"http://x\">b</a>");
}

TEST(TextTags, LinksToMissingLocalFilesAreMarked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("present.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct {
        QString URL;
        TColor Color;
    } cases[] = {
        {dir.filePath("missing.txt"), kMissedURLColor},
        {file, kDefaultURLColor},
        {dir.path(), kDefaultURLColor},  // a folder counts as present
        {"C:\\Users\\x\\missing.doc", kMissedURLColor},
        {"\\\\server\\share\\x.doc", kMissedURLColor},
        {"http://example.com/", kDefaultURLColor},
        {"orva://db.orva/contacts/5", kDefaultURLColor},
        {"mailto:a@b.c", kDefaultURLColor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.URL.toStdString());
        TParsed p = Parse(QStringLiteral("<a href=\"%1\">x</a>").arg(c.URL));
        EXPECT_EQ(p.Tags[0].Color, c.Color);
        EXPECT_EQ(p.Tags[0].URL, c.URL);
    }
    EXPECT_EQ(kMissedURLColor, 255u);
    // The link colours are written as links only, whichever applies.
    QString missed = QStringLiteral("<a href=\"%1\">x</a>").arg(dir.filePath("missing.txt"));
    EXPECT_EQ(Write(missed), missed);
}

TEST(TextTags, ListsAreNumberedWithItemIds) {
    TParsed p = Parse("<ol><li>a</li><li>b</li></ol>x<ol><li>c</li></ol><ul><li>d<li>e</ul>");
    ASSERT_EQ(p.Text, "abxcde");
    EXPECT_EQ(p.Tags[0].ListItemID, OrderedId(1, 1));
    EXPECT_EQ(p.Tags[1].ListItemID, OrderedId(1, 2));
    EXPECT_EQ(p.Tags[2].ListItemID, 0);
    EXPECT_EQ(p.Tags[3].ListItemID, OrderedId(2, 1));
    EXPECT_EQ(p.Tags[4].ListItemID, UnorderedId(3, 1));
    EXPECT_EQ(p.Tags[5].ListItemID, UnorderedId(3, 2));
    EXPECT_EQ(UnorderedId(1, 1), -2);
    EXPECT_EQ(ListNumberOfId(p.Tags[3].ListItemID), 2);
    EXPECT_EQ(ListNumberOfId(p.Tags[4].ListItemID), -3);
    EXPECT_EQ(ListItemNumberOfId(p.Tags[5].ListItemID), 2);
    // Text between a list tag and its first item belongs to the list.
    EXPECT_EQ(Parse("<ol>t<li>a").Tags[0].ListItemID, OrderedId(1, 0));
    // An item outside any list starts nothing.
    EXPECT_EQ(Parse("<li>a").Tags[0].ListItemID, 0);
    EXPECT_EQ(Parse("<ol></ol><li>a").Tags[0].ListItemID, 0);

    EXPECT_EQ(Write("<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>"),
              "<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>");
}

TEST(TextTags, ListPrefixKeepsNoBackground) {
    TParsed p = Parse("<fb color=yellow><ol><li>1.\tone<li>3.\ttwo</ol><ul><li>\u25CF\tb</ul>");
    ASSERT_EQ(p.Text, QString("1.\tone3.\ttwo\u25CF\tb"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Tags[size_t(i)].BgColor, kNoColor) << i;
    EXPECT_EQ(p.Tags[3].BgColor, 0x00FFFFu);
    // "3." is not the prefix of item 2.
    EXPECT_EQ(p.Tags[6].BgColor, 0x00FFFFu);
    EXPECT_EQ(p.Tags[12].BgColor, kNoColor);
    EXPECT_EQ(p.Tags[13].BgColor, kNoColor);
    EXPECT_EQ(p.Tags[14].BgColor, 0x00FFFFu);
}

TEST(TextTags, HighlightFollowsTheWindowColour) {
    const TSystemColors saved = SystemColors();
    TSystemColors light;
    light.Highlight = 0x123456;
    light.HighlightText = 0x654321;
    SetSystemColors(light);
    TParsed p = Parse("<font color=red>a<m>b</m>c");
    EXPECT_EQ(p.Tags[1].Color, 0x654321u);
    EXPECT_EQ(p.Tags[1].BgColor, 0x123456u);
    EXPECT_EQ(p.Tags[2].Color, 0x0000FFu);
    EXPECT_EQ(p.Tags[2].BgColor, kNoColor);

    TSystemColors dark = light;
    dark.Window = 0x202020;
    SetSystemColors(dark);
    p = Parse("<m>b");
    EXPECT_EQ(p.Tags[0].Color, 0u);
    EXPECT_EQ(p.Tags[0].BgColor, 0x80EEFFu);
    SetSystemColors(saved);
}

TEST(TextTags, ContinuedLinesKeepTheLastState) {
    TTagsList list;
    list.SetDefaults(0x808080, fsItalic);
    list.Add();
    list.SetTagText("<b><font color=red><fb color=lime><a href=u>x");
    list.Add();
    list.SetTagText("y</a>z");
    const TTags& second = *list.Get(1);
    ASSERT_EQ(second.Count(), 2);
    EXPECT_EQ(second[0].Style, fsItalic | fsBold | fsUnderline);
    EXPECT_EQ(second[0].URL, "u");
    EXPECT_EQ(second[0].BgColor, 0x00FF00u);
    EXPECT_EQ(second[1].Color, 0x0000FFu);  // colour before the link
    EXPECT_EQ(second[1].Style, fsItalic | fsBold);

    // With a single line every parse starts afresh from the defaults.
    TTagsList single;
    single.SetDefaults(0x808080, fsItalic);
    single.SetTagText("<b>x");
    single.SetTagText("y");
    ASSERT_EQ(single.Get(0)->Count(), 1);
    EXPECT_EQ((*single.Get(0))[0].Style, fsItalic);
    EXPECT_EQ((*single.Get(0))[0].Color, 0x808080u);
    EXPECT_TRUE((*single.Get(0))[0].Default);
}

TEST(TextTags, WriterOrderAndLineBreaks) {
    struct {
        const char* Markup;
        const char* Written;
    } cases[] = {
        // Opening: list, item, styles, font, background, link; closing reversed.
        {"<ol><li><b><i><u><s><font color=red><fb "
         "color=lime>x</fb></font></s></u></i></b></li></ol>",
         "<ol><li><b><i><u><s><font color=\"#ff0000\"><fb "
         "color=\"#00ff00\">x</fb></font></s></u></i></b></li></ol>"},
        // Overlapping tags are written where each starts and ends.
        {"<b>a<i>b</b>c</i>", "<b>a<i>b</b>c</i>"},
        // Line breaks stay inside the markup, except at the end.
        {"<b>a\r\nb</b>", "<b>a\r\nb</b>"},
        {"<b>a\r\n\r\n</b>", "<b>a</b>\r\n\r\n"},
        {"<b>a</b>\r\nb", "<b>a\r\n</b>b"},
        // Black text is the default and gets no font tag.
        {"<font color=#000000>a</font>", "a"},
        // A coloured link keeps its colour: the font goes inside the link.
        {"<a href=u><font color=#00ff00>x</font></a>",
         "<a href=\"u\"><font color=\"#00ff00\">x</a></font>"},
        // Blue text right after a link needs its own font tag again.
        {"<a href=u>x</a><font color=#0000ff>y</font>",
         "<a href=\"u\">x</a><font color=\"#0000ff\">y</font>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Markup);
        EXPECT_EQ(Write(c.Markup), QString(c.Written));
    }
}

TEST(TextTags, FontCloseTagsReopenStyles) {
    TTagsList list;
    list.FFontCloseTags = true;
    list.SetTagText("<b><i>x<font color=red>y</font>z</i></b>");
    EXPECT_EQ(list.TagText(),
              "<b><i>x</i></b><font color=\"#ff0000\"><b><i>y</i></b></font><b><i>z</i></b>");
    TTagsList check;
    check.SetTagText(list.TagText());
    EXPECT_EQ(check.Text(), "xyz");
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*check.Get(0))[i].Style, fsBold | fsItalic);
}

// Parse, write and parse again: the same text and, on every character that
// is not a line break (the writer places breaks around tags), the same
// attributes; writing again gives the same markup.
TEST(TextTags, RoundTrips) {
    const char* markups[] = {
        "plain text",
        "<b>bold</b> <i>italic</i> <u>under</u> <s>strike</s>",
        "<b>a<i>b<u>c<s>d</s>e</u>f</i>g</b>",
        "<b>a<i>b</b>c</i>d",
        "<font color=#123456>x</font><font color=red>y<font color=\"lime\">z</font>w",
        "<fb color=yellow>bg <font color=navy>both</fb> fg</font>",
        "<a href=\"http://example.com/?a=1&b=2\">web</a> and <a "
        "href=\"orva://db.orva/notes/7\">item</a>",
        "<b>bold <a href=x>link</a> still</b>",
        "<u>u <a href=x>link</a></u> after",
        "<a href=x>one</a><a href=y>two</a>",
        "<a href=u><font color=#00ff00>green</font> blue</a>",
        "<font color=#0000ff>blue <a href=u>link</a> blue</font> black",
        "<ol><li>one</li><li><b>two</b></li></ol><ul><li>x<li>y</ul>",
        "<ol><li>a\r\n</li><li>b</li></ol>",
        "line 1\r\nline 2\r\n<b>line\n3</b>\r\n",
        "1 &lt; 2 &gt; 0 & so &amp; on",
        "unknown <x> and <font size=2>",
        "<fb color=#ff00ff><ol><li>1.\titem</li></ol></fb>",
        "<b><i>x<font color=red>y</font>z</i></b>",
        "tab\there",
    };
    for (const char* markup : markups) {
        SCOPED_TRACE(markup);
        TTagsList first;
        first.SetTagText(markup);
        const QString written = first.TagText();
        TTagsList second;
        second.SetTagText(written);
        ASSERT_EQ(second.Text(), first.Text()) << written.toStdString();
        const TTags& a = *first.Get(0);
        const TTags& b = *second.Get(0);
        ASSERT_EQ(a.Count(), b.Count());
        for (int i = 0; i < a.Count() && i < int(first.Text().size()); ++i) {
            QChar c = first.Text()[i];
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) continue;
            SCOPED_TRACE(i);
            ExpectSameTag(a[i], b[i]);
        }
        EXPECT_EQ(second.TagText(), written);
    }
}

// Arbitrary text of tag-like pieces: no crash, one tag per character, and
// the plain text survives a write and a read.
TEST(TextTags, ArbitraryInputKeepsItsText) {
    const QString pieces[] = {"<",
                              ">",
                              "/",
                              "=",
                              "\"",
                              "&",
                              "lt;",
                              "gt;",
                              " ",
                              "b",
                              "a",
                              "href",
                              "font",
                              "color",
                              "#ff00ff",
                              "red",
                              "fb",
                              "ol",
                              "ul",
                              "li",
                              "m",
                              "i",
                              "\r",
                              "\n",
                              "\t",
                              "x",
                              "\u25CF",
                              "1.",
                              QString(QChar(0xD800))};
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        QString markup;
        int n = int(rng() % 40);
        for (int k = 0; k < n; ++k) markup += pieces[rng() % std::size(pieces)];
        TTagsList list;
        list.SetTagText(markup);
        ASSERT_EQ(list.Get(0)->Count(), std::max<int>(1, int(list.Text().size())))
            << markup.toStdString();
        ASSERT_EQ(MarkupToText(list.TagText()), list.Text()) << markup.toStdString();
    }
}
