// Layout of tagged text against a canvas of fixed character widths.
#include "DrawText.h"

#include <gtest/gtest.h>

#include <QStringList>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Every character 10 px wide, "." 4 px, "M" 100 px; a font 16 px high (line
// height 18 with the default spacing). Bold in "Segoe UI" is 12 px, the
// semibold face 11 px.
class TFakeCanvas : public TTextCanvas {
public:
    struct TRun {
        int X, Y;
        QString Text;
        TColor Color, BgColor;
    };

    QString Name = QStringLiteral("Sans");
    TFontStyles Style = 0;
    TColor Color = 0;
    TColor Background = kNoColor;
    std::vector<TRun> Runs;

    QString FontName() const override { return Name; }
    TFontStyles FontStyle() const override { return Style; }
    TColor FontColor() const override { return Color; }
    int FontHeight() const override { return -16; }  // negative: character height
    int TextWidth(const QString& text, const QString& fontName, TFontStyles style) override {
        int w = 0;
        for (QChar c : text) {
            if (c == QLatin1Char('.'))
                w += 4;
            else if (c == QLatin1Char('M'))
                w += 100;
            else if (fontName == QLatin1String("Segoe UI Semibold"))
                w += 11;
            else if (fontName == QLatin1String("Segoe UI") && (style & fsBold))
                w += 12;
            else
                w += 10;
        }
        return w;
    }
    TColor BackgroundAt(int, int) override { return Background; }
    void DrawRun(int x, int y, const QString& text, const QString&, TFontStyles, TColor color,
                 TColor bgColor, const TRect&) override {
        Runs.push_back({x, y, text, color, bgColor});
    }
};

QStringList LineTexts(const TDrawText& draw) {
    QStringList lines;
    for (int i = 0; i < draw.FTags->Count(); ++i) lines << draw.FTags->Get(i)->FText;
    return lines;
}

struct TLayout {
    QStringList Lines;
    int Height;
};

TLayout Layout(const QString& markup, int width, int format, int maxLines = 0) {
    TFakeCanvas canvas;
    TDrawText draw;
    draw.FMaxLines = maxLines;
    int height = draw.DrawText(canvas, markup, {0, 0, width, 1000}, format | dtCalcRect, false);
    return {LineTexts(draw), height};
}

}  // namespace

TEST(DrawText, WrapsAtBlanks) {
    struct {
        const char* Markup;
        int Width;
        int Format;
        QStringList Lines;
    } cases[] = {
        {"aaa bbb ccc", 75, dtWordBreak, {"aaa bbb", "ccc"}},
        // The blank that overflows ends the line and is dropped.
        {"aaaa bbbb", 40, dtWordBreak, {"aaaa", "bbbb"}},
        {"aa bb cc", 1000, dtWordBreak, {"aa bb cc"}},
        // No blank: break before the character that does not fit.
        {"aaaaaaaaaa", 45, dtWordBreak, {"aaaa", "aaaa", "aa"}},
        // Attributes move with their characters.
        {"<b>bold</b> <i>italic</i>", 60, dtWordBreak, {"bold", "italic"}},
        // No wrapping without the flag.
        {"aaa bbb ccc", 75, 0, {"aaa bbb ccc"}},
        // Line breaks of the text.
        {"a\r\nb\nc\rd", 100, 0, {"a", "b", "c", "d"}},
        {"a\r\n", 100, 0, {"a", ""}},
        // List items go on lines of their own, without empty lines before.
        {"<ol><li>a<li>b</ol>", 100, 0, {"1.\ta", "2.\tb"}},
        {"x\r\n<ul><li>y</li></ul>z", 100, 0, {"x", "\u25CF\tyz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Markup);
        TLayout l = Layout(c.Markup, c.Width, c.Format);
        EXPECT_EQ(l.Lines, c.Lines);
        EXPECT_EQ(l.Height, int(c.Lines.size()) * 18);
    }
    TFakeCanvas canvas;
    TDrawText draw;
    draw.DrawText(canvas, "<b>bold</b> <i>italic</i>", {0, 0, 60, 100}, dtWordBreak | dtCalcRect,
                  false);
    EXPECT_EQ((*draw.FTags->Get(0))[0].Style, fsBold);
    EXPECT_EQ((*draw.FTags->Get(1))[0].Style, fsItalic);
    EXPECT_EQ(draw.FLastWidth, 60);
}

TEST(DrawText, CharacterTooWideAloneGetsItsOwnLine) {
    EXPECT_EQ(Layout("aMb", 50, dtWordBreak).Lines, QStringList({"a", "M", "b"}));
    EXPECT_EQ(Layout("M", 50, dtWordBreak).Lines, QStringList({"M"}));
    EXPECT_EQ(Layout("Ma", 50, dtWordBreak).Lines, QStringList({"M", "a"}));
}

TEST(DrawText, LineLimitWithEllipsis) {
    const QString text = "one two three four five six";
    EXPECT_EQ(Layout(text, 95, dtWordBreak).Lines,
              QStringList({"one two", "three", "four five", "six"}));
    // Dropped lines only.
    EXPECT_EQ(Layout(text, 95, dtWordBreak, 3).Lines,
              QStringList({"one two", "three", "four five"}));
    // Shortened at the last blank until "..." fits.
    TLayout l = Layout(text, 95, dtWordBreak | dtEndEllipsis, 3);
    EXPECT_EQ(l.Lines, QStringList({"one two", "three", "four..."}));
    EXPECT_EQ(l.Height, 3 * 18);
    // "..." appended even when the line already fits.
    EXPECT_EQ(Layout(text, 95, dtWordBreak | dtEndEllipsis, 2).Lines,
              QStringList({"one two", "three..."}));
    // Without a blank, character by character.
    EXPECT_EQ(Layout("abcdefghijk", 45, dtWordBreak | dtEndEllipsis, 1).Lines,
              QStringList({"abc..."}));
    // Within the limit nothing changes.
    EXPECT_EQ(Layout("a b", 15, dtWordBreak | dtEndEllipsis, 2).Lines, QStringList({"a", "b"}));

    TFakeCanvas canvas;
    TDrawText draw;
    draw.FMaxLines = 1;
    draw.DrawText(canvas, "<b>abc</b> def", {0, 0, 45, 100},
                  dtWordBreak | dtEndEllipsis | dtCalcRect, false);
    const TTags& line = *draw.FTags->Get(0);
    ASSERT_EQ(line.FText, "abc...");
    EXPECT_EQ(line.Width(), 42);
    EXPECT_EQ(line[5].Style, fsBold);  // the dots look like the last character
}

TEST(DrawText, HorizontalAlignment) {
    struct {
        int Left, Right, Format;
        TFontStyles DefStyle;
        const char* Markup;
        int PosX;
    } cases[] = {
        {10, 110, 0, 0, "abc", 10},
        {10, 110, dtRight, 0, "abc", 80},
        {10, 110, dtRight, fsBold, "abc", 79},  // one pixel in for bold or italic fonts
        {10, 110, dtRight, fsItalic, "abc", 79},
        {10, 110, dtCenter, 0, "abc", 45},
        {0, 95, dtCenter, 0, "ab", 38},  // 37.5 rounds to even
        {0, 93, dtCenter, 0, "ab", 36},  // 36.5 rounds to even
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Markup << " format " << c.Format << " right " << c.Right);
        TFakeCanvas canvas;
        canvas.Style = c.DefStyle;
        TDrawText draw;
        draw.DrawText(canvas, c.Markup, {c.Left, 0, c.Right, 50}, c.Format | dtCalcRect, false);
        EXPECT_EQ(draw.FTags->Get(0)->FPosX, c.PosX);
    }
    // Each wrapped line is placed by its own width.
    TFakeCanvas canvas;
    TDrawText draw;
    draw.DrawText(canvas, "aaaa bb", {0, 0, 50, 100}, dtWordBreak | dtRight | dtCalcRect, false);
    EXPECT_EQ(draw.FTags->Get(0)->FPosX, 10);
    EXPECT_EQ(draw.FTags->Get(1)->FPosX, 30);
}

TEST(DrawText, VerticalPlacement) {
    TFakeCanvas canvas;
    TDrawText draw;
    EXPECT_EQ(draw.DrawText(canvas, "a\r\nb", {0, 100, 50, 200}, dtBottom | dtCalcRect, false), 36);
    EXPECT_EQ(draw.FTags->FPosY, 164);
    draw.DrawText(canvas, "a", {0, 100, 50, 200}, dtVCenter | dtCalcRect, false);
    EXPECT_EQ(draw.FTags->FPosY, 142);  // (100 - 16) / 2 below the top
    draw.FLineSpacing = 4;
    EXPECT_EQ(draw.DrawText(canvas, "a\r\nb", {0, 0, 50, 100}, dtCalcRect, false), 40);
}

TEST(DrawText, TabWidths) {
    TFakeCanvas canvas;
    TDrawText draw;
    draw.DrawText(canvas, "a\tb", {0, 0, 500, 100}, dtExpandTabs | dtCalcRect, false);
    EXPECT_EQ((*draw.FTags->Get(0))[1].CharSpace, 38);  // to 48
    draw.DrawText(canvas, "a\tb", {0, 0, 500, 100}, dtCalcRect, false);
    EXPECT_EQ((*draw.FTags->Get(0))[1].CharSpace, 10);  // measured

    // List items: own lines, prefixes, tabs to the next 24 px.
    draw.DrawText(canvas, "a<ol><li>b</li><li><b>c</b></li></ol>d<ul><li>e</ul>", {0, 0, 500, 100},
                  dtCalcRect, false);
    EXPECT_EQ(LineTexts(draw), QStringList({"a", "1.\tb", "2.\tcd", QString("\u25CF\te")}));
    const TTags& item = *draw.FTags->Get(1);
    EXPECT_EQ(item[2].CharSpace, 10);  // "1." is 14 px wide
    EXPECT_EQ(item.Width(0, 2), 24);
    EXPECT_EQ(item.Width(2, 1), 0);
    EXPECT_EQ(item[0].ListItemID, (1 << 16) + 1);
    const TTags& bold = *draw.FTags->Get(2);
    EXPECT_EQ(bold[0].Style, fsBold);  // the prefix looks like its item
    EXPECT_EQ(bold[3].ListItemID, (1 << 16) + 2);
    EXPECT_EQ(bold[4].ListItemID, 0);
    EXPECT_EQ((*draw.FTags->Get(3))[1].CharSpace, 14);
}

TEST(DrawText, TagAtAndLinkAt) {
    TFakeCanvas canvas;
    TDrawText draw;
    const QString markup = "ab <a href=u>link</a> cd <b>eeee</b>";
    const TRect rect{0, 0, 100, 200};
    draw.DrawText(canvas, markup, rect, dtWordBreak | dtCalcRect, false);
    ASSERT_EQ(LineTexts(draw), QStringList({"ab link cd", "eeee"}));

    auto urlAt = [&](int x, int y) {
        const TTag* tag = draw.TagAt(x, y);
        return tag ? tag->URL : QStringLiteral("<none>");
    };
    EXPECT_EQ(urlAt(35, 5), "u");  // "l", 30..40
    EXPECT_EQ(urlAt(30, 5), "");   // the blank, 20..30
    EXPECT_EQ(urlAt(70, 5), "u");  // "k" ends at 70
    EXPECT_EQ(urlAt(71, 5), "");
    EXPECT_EQ(urlAt(0, 5), "");
    EXPECT_EQ(urlAt(-1, 5), "<none>");       // left of the line
    EXPECT_EQ(urlAt(101, 5), "<none>");      // right of the line
    EXPECT_EQ(urlAt(35, 1), "<none>");       // above (y - top - 2 < 0)
    EXPECT_EQ(urlAt(35, 2 + 36), "<none>");  // below the last line
    const TTag* e = draw.TagAt(15, 2 + 18);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Style, fsBold);

    EXPECT_EQ(LinkAt(canvas, markup, rect, dtWordBreak, 35, 5, 2), "u");
    EXPECT_EQ(LinkAt(canvas, markup, rect, dtWordBreak, 95, 5, 2), "");
    EXPECT_EQ(LinkAt(canvas, QString(), rect, dtWordBreak, 0, 5, 2), "");
    EXPECT_TRUE(canvas.Runs.empty());  // laid out only

    // Right-aligned lines are hit where they are placed.
    draw.DrawText(canvas, "<a href=r>x</a>", rect, dtRight | dtCalcRect, false);
    EXPECT_EQ(urlAt(95, 5), "r");
    EXPECT_EQ(urlAt(85, 5), "<none>");
}

TEST(DrawText, DrawsRunsInReadableColours) {
    const TSystemColors saved = SystemColors();
    TSystemColors sys;
    sys.Highlight = 0x800000;
    sys.HighlightText = 0xFFFFFF;
    SetSystemColors(sys);

    TFakeCanvas canvas;
    TDrawText draw;
    const int height = draw.DrawText(
        canvas,
        "ab<b>cd</b><fb color=#000000>ef</fb><fb color=#000080>g</fb><font color=#ff0000>h</font>"
        "<fb color=#0000ff><a href=u>i</a></fb>",
        {5, 10, 500, 100}, 0, false);
    EXPECT_EQ(height, 18);
    ASSERT_EQ(canvas.Runs.size(), 6u);
    EXPECT_EQ(canvas.Runs[0].Text, "ab");
    EXPECT_EQ(canvas.Runs[0].X, 5);
    EXPECT_EQ(canvas.Runs[0].Y, 10);
    EXPECT_EQ(canvas.Runs[0].Color, 0x000000u);  // window text on the window
    EXPECT_EQ(canvas.Runs[1].Text, "cd");
    EXPECT_EQ(canvas.Runs[1].X, 25);
    EXPECT_EQ(canvas.Runs[2].Color, 0xFFFFFFu);  // window text on black: white
    EXPECT_EQ(canvas.Runs[2].BgColor, 0x000000u);
    EXPECT_EQ(canvas.Runs[3].Color, 0xFFFFFFu);  // on the highlight colour
    EXPECT_EQ(canvas.Runs[4].Color, 0x0000FFu);  // red on white stays red
    // A blue link on a blue background is drawn in the default colour.
    EXPECT_EQ(canvas.Runs[5].Color, 0x000000u);

    // The colour already on the canvas counts as the background.
    canvas.Runs.clear();
    canvas.Background = 0x101010;
    draw.DrawText(canvas, "x", {0, 0, 100, 100}, 0, false);
    ASSERT_EQ(canvas.Runs.size(), 1u);
    EXPECT_EQ(canvas.Runs[0].Color, 0xFFFFFFu);

    // Lines from the bottom edge on are not drawn.
    canvas.Runs.clear();
    EXPECT_EQ(draw.DrawText(canvas, "a\r\nb\r\nc", {0, 0, 100, 36}, 0, false), 54);
    EXPECT_EQ(canvas.Runs.size(), 2u);
    SetSystemColors(saved);
}

TEST(DrawText, DrawMarkupAndSemibold) {
    TFakeCanvas canvas;
    EXPECT_EQ(DrawMarkup(canvas, QString(), {0, 0, 100, 100}, dtWordBreak, kDefaultURLColor, 3),
              19);
    EXPECT_TRUE(canvas.Runs.empty());
    EXPECT_EQ(DrawMarkup(canvas, "a\r\nb", {0, 0, 100, 100}, dtWordBreak, kDefaultURLColor, 3), 38);
    EXPECT_EQ(canvas.Runs.size(), 2u);

    canvas.Name = QStringLiteral("Segoe UI");
    TDrawText draw;
    draw.DrawText(canvas, "<b>x</b>", {0, 0, 100, 100}, dtCalcRect, true);
    EXPECT_EQ((*draw.FTags->Get(0))[0].CharSpace, 11);
    draw.DrawText(canvas, "<b>x</b>", {0, 0, 100, 100}, dtCalcRect, false);
    EXPECT_EQ((*draw.FTags->Get(0))[0].CharSpace, 12);
}
