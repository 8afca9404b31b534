// Layout and drawing of tagged text.
#include "DrawText.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// A tab inside a list item widens to the next multiple of 24 pixels, counted from the line's start
// over the widths already measured; at x = 30 it takes 24 - 30 % 24 = 18 pixels and ends at 48.
constexpr int kListTabStep = 24;  // pixels; tab stops inside list items
// This applies to tabs outside list items, and only when dtExpandTabs is set; at x = 50 a tab
// takes 48 - 50 % 48 = 46 pixels. Without the flag a tab is measured as an ordinary character.
constexpr int kTabStep = 48;      // pixels; other tab stops with dtExpandTabs

// Half of a pixel count, rounded to the nearest, halves to even.
int HalfRounded(int value) {
    // lrint uses the current rounding mode, round-to-nearest-even by default, so 5 gives 2, 7
    // gives 4 (3.5 to even) and -3 gives -2.
    return int(std::lrint(value / 2.0));
}

// Number of characters of a display line (an empty line holds one tag but
// no character).
int CharCount(const TTags& line) {
    // SetTagText gives an empty line one placeholder tag but no text. Taking the smaller size
    // makes that line count as zero characters, so loops over characters skip the placeholder.
    return int(std::min<qsizetype>(line.FText.size(), line.Count()));
}

// Tags and characters are cut together so that tag k keeps describing character k. Callers pass a
// length no greater than both sizes, so both only shrink.
void Truncate(TTags& line, int length) {
    line.FItems.resize(size_t(length));
    line.FText.truncate(length);
}

}  // namespace

TDrawText::TDrawText() : FURLColor(SystemColors().URL) {}

// With semibold substitution on, a bold request in that face is moved into the face name. The bold
// bit is cleared in the caller's style, so the caller must pass both the returned name and the
// changed style on. Otherwise bold would be applied on top of the semibold face.
QString TDrawText::FontNameFor(TTextCanvas& canvas, TFontStyles& style) const {
    QString name = canvas.FontName();
    if (FTags->FUseSemibold && (style & fsBold) && name == QLatin1String("Segoe UI")) {
        style &= ~fsBold;
        return QStringLiteral("Segoe UI Semibold");
    }
    return name;
}

// Stores each character's pixel width in its tag's CharSpace. Wrapping, the ellipsis, run drawing
// and hit testing all add these widths up. x keeps a running total so that a tab's width depends
// on where it starts.
void TDrawText::MeasureLine(TTextCanvas& canvas, TTags& line, int format) const {
    const int n = CharCount(line);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        TTag& tag = line[i];
        QChar c = line.FText[i];
        int w;
        if (c == QLatin1Char('\t') && tag.ListItemID != 0) {
            w = kListTabStep - x % kListTabStep;
        } else if (c == QLatin1Char('\t') && (format & dtExpandTabs)) {
            w = kTabStep - x % kTabStep;
        } else if (c.isLowSurrogate() && i > 0 && line.FText[i - 1].isHighSurrogate()) {
            w = 0;  // measured with its high surrogate
        } else {
            TFontStyles style = tag.Style;
            QString name = FontNameFor(canvas, style);
            QString chars = c.isHighSurrogate() && i + 1 < n && line.FText[i + 1].isLowSurrogate()
                                ? line.FText.mid(i, 2)
                                : QString(c);
            w = canvas.TextWidth(chars, name, style);
        }
        tag.CharSpace = w;
        x += w;
    }
}

// Lines that fit, or that hold at most one character, are moved across unchanged. Others are split
// at the last blank that fits, and that blank is dropped; failing that, at the first character
// that overflows. For width 50 with 10-pixel characters, "ab cd efgh" breaks into "ab cd" and
// "efgh": the blank at index 5 does not fit, so it ends the line.
void TDrawText::WrapLines(int width) {
    // Rebuilt into a new list so that long texts wrap in linear time.
    std::vector<std::unique_ptr<TTags>> wrapped;
    wrapped.reserve(size_t(FTags->Count()));
    for (auto& linePtr : FTags->Lines()) {
        TTags& line = *linePtr;
        const int n = CharCount(line);
        if (n <= 1 || line.Width() <= width) {
            // The moved-from pointer left in the old list is discarded when the list is replaced
            // at the end.
            wrapped.push_back(std::move(linePtr));
            continue;
        }
        // Prefix sums let the loop tell in constant time whether the rest of the line from start
        // fits. This keeps long lines from being rescanned.
        std::vector<int> before(size_t(n) + 1, 0);  // width of the first k characters
        for (int k = 0; k < n; ++k) before[size_t(k) + 1] = before[size_t(k)] + line[k].CharSpace;
        int start = 0;
        while (start < n) {
            int lineEnd = n, restStart = n;
            // A rest of one character, or one that fits, is the last line.
            if (n - start > 1 && before[size_t(n)] - before[size_t(start)] > width) {
                int w = 0, lastBlank = -1;
                for (int k = start; k < n; ++k) {
                    const bool blank = line.FText[k] == QLatin1Char(' ');
                    if (w + line[k].CharSpace > width) {
                        // A blank that does not fit ends the line as well as
                        // an earlier one; a blank at the very start would
                        // leave the line empty and is not used.
                        if (blank && k > start) lastBlank = k;
                        if (lastBlank > start) {
                            lineEnd = lastBlank;
                            restStart = lastBlank + 1;
                        } else if (k > start) {
                            lineEnd = restStart = k;
                        } else {
                            // A character wider than the whole width gets a line of its own, so
                            // the loop always advances and cannot run forever.
                            lineEnd = restStart = start + 1;  // too wide even alone
                        }
                        break;
                    }
                    if (blank) lastBlank = k;
                    w += line[k].CharSpace;
                }
            }
            // Each part copies its tags and characters from the source line. A blank used as the
            // break belongs to neither part.
            auto part = std::make_unique<TTags>();
            part->FItems.assign(line.FItems.begin() + start, line.FItems.begin() + lineEnd);
            part->FText = line.FText.mid(start, lineEnd - start);
            wrapped.push_back(std::move(part));
            start = restStart;
        }
    }
    // The new list replaces the old one, including the moved-from entries.
    FTags->Lines() = std::move(wrapped);
}

// Drops the lines past FMaxLines. With dtEndEllipsis it then shortens the last kept line so that
// three dots fit after it. For width 60, 10-pixel characters and 5-pixel dots, "ab cd ef" (80 +
// 15) is cut at the blank before "ef", giving 50 + 15, still too wide. It is then cut at the blank
// before "cd", giving 20 + 15, and becomes "ab...".
void TDrawText::LimitLines(TTextCanvas& canvas, int width, int format) {
    // The ellipsis is added only when lines were actually dropped, not to a single line that is
    // too wide.
    if (FMaxLines <= 0 || FTags->Count() <= FMaxLines) return;
    while (FTags->Count() > FMaxLines) FTags->Delete(FTags->Count() - 1);
    if (!(format & dtEndEllipsis)) return;
    TTags& line = *FTags->Get(FTags->Count() - 1);
    // The dots take the look of the line's last character.
    TTag dotTag = line.Count() > 0 ? line[line.Count() - 1] : TTag();
    if (CharCount(line) == 0) Truncate(line, 0);  // drop an empty line's placeholder tag
    TFontStyles style = dotTag.Style;
    QString name = FontNameFor(canvas, style);
    const int dotWidth = canvas.TextWidth(QStringLiteral("."), name, style);
    // Shorten at the last blank, or by one character, until the dots fit.
    int length = line.Count(), w = line.Width();
    bool blanks = true;  // false once no blank is left
    // length reaching 0 also stops the loop, so dots wider than the whole width are still
    // appended, to an empty line.
    while (length > 0 && w + 3 * dotWidth > width) {
        int cut = length - 1;
        while (blanks && cut >= 0 && line.FText[cut] != QLatin1Char(' ')) --cut;
        // Once no blank is left, the loop stays in one-character mode for the rest of the
        // shortening.
        if (cut < 0) {
            blanks = false;
            cut = length - 1;
        }
        for (int k = cut; k < length; ++k) w -= line[k].CharSpace;
        length = cut;
    }
    Truncate(line, length);
    dotTag.CharSpace = dotWidth;
    dotTag.Default = false;
    for (int i = 0; i < 3; ++i) {
        line.FItems.push_back(dotTag);
        line.FText += QLatin1Char('.');
    }
}

// Each call builds a new tag list, so FTags and TagAt refer to the latest layout only. The steps
// run in order: parse and measure, wrap, limit, place vertically, place horizontally, and finally
// draw unless dtCalcRect is set.
int TDrawText::DrawText(TTextCanvas& canvas, const QString& text, const TRect& rect, int format,
                        bool useSemibold) {
    FText = text;
    FFormat = format;
    FTags = std::make_unique<TTagsList>();
    FTags->FURLColor = FURLColor;
    FTags->FMissedURLColor = FMissedURLColor;
    FTags->FUseSemibold = useSemibold;
    // This also clears the lines, so SetTagText's first Add starts from the defaults rather than
    // from an earlier layout's state.
    FTags->SetDefaults(canvas.FontColor(), canvas.FontStyle());

    // 1. One display line per line of the text, list items on lines of
    // their own; each continues the state the previous one left.
    QString prepared = ListItemsOnOwnLines(text);
    // CR LF is replaced before the lone CR, so that it yields one line break rather than two.
    prepared.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    prepared.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = prepared.split(QLatin1Char('\n'));
    // SetTagText parses into the line just added. From the second line on, it continues the
    // styles, colours, link and list left open by the previous line.
    for (const QString& markup : lines) {
        FTags->Add();
        FTags->SetTagText(markup);
        MeasureLine(canvas, *FTags->Get(FTags->Count() - 1), format);
    }

    // 2. Word wrap, 3. line limit.
    if (format & dtWordBreak) WrapLines(rect.Width());
    LimitLines(canvas, rect.Width(), format);

    // 4. Vertical placement.
    const int lineHeight = std::abs(canvas.FontHeight()) + FLineSpacing;
    const int count = FTags->Count();
    // Every line, the last one included, counts the spacing below it; 3 lines of 14 + 2 pixels
    // give 48.
    const int textHeight = count * lineHeight;
    int top = rect.Top;
    if (format & dtBottom)
        top = rect.Bottom - textHeight;
    else if (format & dtVCenter)
        top += HalfRounded(rect.Height() - (textHeight - FLineSpacing));
    FTags->FPosY = top;
    FTags->FLineHeight = lineHeight;

    // 5. Horizontal placement.
    FLastWidth = 0;
    for (int li = 0; li < count; ++li) {
        TTags& line = *FTags->Get(li);
        const int w = line.Width();
        FLastWidth = std::max(FLastWidth, w);
        if (format & dtRight)
            line.FPosX = rect.Right - w - ((FTags->FDefStyle & (fsBold | fsItalic)) ? 1 : 0);
        else if (format & dtCenter)
            line.FPosX = rect.Left + HalfRounded(rect.Width() - w);
        else
            line.FPosX = rect.Left;
    }
    // The positions stored above are all that TagAt needs, so a layout-only call stops here.
    if (format & dtCalcRect) return textHeight;

    // 6. Runs of equal look, in a colour that stays readable on their
    // background.
    const TSystemColors sys = SystemColors();
    const double urlLum = ColorLuminance(FURLColor);
    // Picks white on a dark background and black on a light one.
    auto contrast = [](double bgLum) { return bgLum < 0.5 ? TColor(0xFFFFFF) : TColor(0x000000); };
    for (int li = 0; li < count; ++li) {
        const int y = top + li * lineHeight;
        // Lines are laid out top to bottom, so once one starts at or below the rect's bottom,
        // every later one does too.
        if (y >= rect.Bottom) break;
        TTags& line = *FTags->Get(li);
        const int n = CharCount(line);
        int x = line.FPosX;
        // A run is the longest stretch of characters with the same style, colour, background and
        // link, so each run needs only one paint call.
        for (int start = 0; start < n;) {
            const TTag& tag = line[start];
            int end = start + 1;
            int runWidth = tag.CharSpace;
            while (end < n && line[end].Style == tag.Style && line[end].Color == tag.Color &&
                   line[end].BgColor == tag.BgColor && line[end].URL == tag.URL) {
                runWidth += line[end].CharSpace;
                ++end;
            }
            TColor bg = tag.BgColor;
            // With no background of its own, the run takes the colour already painted under its
            // start, and falls back to the window colour.
            if (bg == kNoColor) bg = canvas.BackgroundAt(x, y);
            if (bg == kNoColor) bg = sys.Window;
            const double bgLum = ColorLuminance(bg);
            TColor color;
            // Checks in order: highlighted background, then a link whose colour is too close to
            // the background, then system text colours, then any colour within 0.1 luminance of
            // the background. Each of these gives way to a readable colour; a colour passing all
            // checks is kept.
            if (bg == sys.Highlight)
                color = sys.HighlightText;
            else if (!tag.URL.isEmpty() && tag.Color != FMissedURLColor &&
                     std::fabs(urlLum - bgLum) < 0.1)
                color = FTags->FDefColor;
            else if (tag.Color == sys.WindowText || tag.Color == sys.HighlightText)
                color = contrast(bgLum);
            else if (std::fabs(ColorLuminance(tag.Color) - bgLum) < 0.1)
                color = contrast(bgLum);
            else
                color = tag.Color;
            TFontStyles style = tag.Style;
            QString name = FontNameFor(canvas, style);
            canvas.DrawRun(x, y, line.FText.mid(start, end - start), name, style, color,
                           tag.BgColor, rect);
            // Advancing by the summed CharSpace, not by a width measured from the run, keeps
            // painting in step with TagAt's hit testing.
            x += runWidth;
            start = end;
        }
    }
    return textHeight;
}

const TTag* TDrawText::TagAt(int x, int y) const {
    if (!FTags || FTags->FLineHeight <= 0) return nullptr;
    const int dy = y - FTags->FPosY - 2;
    if (dy < 0) return nullptr;
    const int li = dy / FTags->FLineHeight;
    if (li >= FTags->Count()) return nullptr;
    const TTags& line = *FTags->Get(li);
    int right = line.FPosX;
    if (x < right) return nullptr;
    for (int i = 0; i < line.Count(); ++i) {
        right += line[i].CharSpace;
        if (right >= x) return &line[i];
    }
    return nullptr;
}

int DrawMarkup(TTextCanvas& canvas, const QString& markup, const TRect& rect, int format,
               TColor linkColor, int lineSpacing) {
    // Empty markup draws nothing and reports the height of a single line with its spacing.
    if (markup.isEmpty()) return std::abs(canvas.FontHeight()) + lineSpacing;
    TDrawText draw;
    draw.FURLColor = linkColor;
    draw.FLineSpacing = lineSpacing;
    return draw.DrawText(canvas, markup, rect, format, false);
}

QString LinkAt(TTextCanvas& canvas, const QString& markup, const TRect& rect, int format, int x,
               int y, int lineSpacing) {
    if (markup.isEmpty()) return QString();
    TDrawText draw;
    draw.FLineSpacing = lineSpacing;
    // Forcing dtCalcRect lays out without painting, using the default link colour, which does not
    // change any positions.
    draw.DrawText(canvas, markup, rect, format | dtCalcRect, false);
    const TTag* tag = draw.TagAt(x, y);
    return tag ? tag->URL : QString();
}
