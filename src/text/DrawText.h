// Layout of tagged text in a rectangle: wrapping, line limit, alignment and
// hit testing, computed against a small canvas interface so that the window
// system only has to measure and paint runs of text.
#pragma once

#include <QString>
#include <memory>

#include "TextTags.h"

// Rectangle in pixels; Right and Bottom are one past the last pixel.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// Format flags (the values of the desktop's text-drawing call).
constexpr int dtCenter = 0x1;
constexpr int dtRight = 0x2;
constexpr int dtVCenter = 0x4;
constexpr int dtBottom = 0x8;
constexpr int dtWordBreak = 0x10;
constexpr int dtExpandTabs = 0x40;
constexpr int dtCalcRect = 0x400;  // lay out only, draw nothing
constexpr int dtEndEllipsis = 0x8000;

// What the layout needs from a drawing surface. Its current font gives the
// defaults of the text.
class TTextCanvas {
public:
    virtual ~TTextCanvas() = default;
    virtual QString FontName() const = 0;
    virtual TFontStyles FontStyle() const = 0;
    virtual TColor FontColor() const = 0;
    // Absolute height of the font, pixels.
    virtual int FontHeight() const = 0;
    // Width of text in the canvas font with another face name and style.
    virtual int TextWidth(const QString& text, const QString& fontName, TFontStyles style) = 0;
    // Colour already painted at a point; kNoColor when not known.
    virtual TColor BackgroundAt(int x, int y) = 0;
    // Paints a run with its top-left corner at x, y, clipped to clip; a
    // background of kNoColor leaves the surface as it is.
    virtual void DrawRun(int x, int y, const QString& text, const QString& fontName,
                         TFontStyles style, TColor color, TColor bgColor, const TRect& clip) = 0;
};

class TDrawText {
public:
    TDrawText();

    // Lays markup out in rect and, unless dtCalcRect is set, draws it.
    // Returns the height of the text: lines x (font height + line spacing).
    int DrawText(TTextCanvas& canvas, const QString& text, const TRect& rect, int format,
                 bool useSemibold);

    // Tag of the character under a point of the last layout, or null.
    const TTag* TagAt(int x, int y) const;

    std::unique_ptr<TTagsList> FTags;  // display lines of the last layout
    QString FText;
    int FFormat = 0;
    int FLineSpacing = 2;  // pixels between lines
    TColor FURLColor;
    TColor FMissedURLColor = kMissedURLColor;
    int FLastWidth = 0;  // width of the widest line of the last layout
    int FMaxLines = 0;   // 0: no limit

private:
    void MeasureLine(TTextCanvas& canvas, TTags& line, int format) const;
    void WrapLines(int width);
    void LimitLines(TTextCanvas& canvas, int width, int format);
    QString FontNameFor(TTextCanvas& canvas, TFontStyles& style) const;
};

// Draws markup with a new TDrawText (no semibold substitution) and returns
// the height of the text; empty markup draws nothing and gives one line.
int DrawMarkup(TTextCanvas& canvas, const QString& markup, const TRect& rect, int format,
               TColor linkColor, int lineSpacing);

// Link target under a point of markup laid out as DrawMarkup would; empty
// when there is no link there.
QString LinkAt(TTextCanvas& canvas, const QString& markup, const TRect& rect, int format, int x,
               int y, int lineSpacing);
