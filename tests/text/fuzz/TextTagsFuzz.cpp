// libFuzzer target for tagged text: any input must parse, write and lay out
// without a crash, and its plain text must survive a write and a read.
// Built and run by scripts/fuzz-text.sh (clang only, not part of the build).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "DrawText.h"
#include "TextTags.h"

namespace {

// Fixed widths: digits 7 px, "W" 60 px, everything else 9 px.
class TFixedCanvas : public TTextCanvas {
public:
    QString FontName() const override { return QStringLiteral("Fixed"); }
    TFontStyles FontStyle() const override { return 0; }
    TColor FontColor() const override { return 0; }
    int FontHeight() const override { return 14; }
    int TextWidth(const QString& text, const QString&, TFontStyles style) override {
        int w = 0;
        for (QChar c : text)
            w += c.isDigit() ? 7 : c == QLatin1Char('W') ? 60 : (style & fsBold) ? 10 : 9;
        return w;
    }
    TColor BackgroundAt(int, int) override { return kNoColor; }
    void DrawRun(int, int, const QString& text, const QString&, TFontStyles, TColor, TColor,
                 const TRect&) override {
        Drawn += text.size();
    }
    qsizetype Drawn = 0;
};

void Fail(const char* what) {
    std::fprintf(stderr, "tagged text: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the reading: UTF-8, or raw UTF-16 code units
    // (which may hold unpaired surrogates), and the layout format.
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    QString markup = (mode & 1)
                         ? QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2))
                         : QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    TTagsList list;
    list.FFontCloseTags = (mode & 2) != 0;
    list.SetTagText(markup);
    const QString text = list.Text();
    if (list.Get(0)->Count() != std::max<qsizetype>(1, text.size()))
        Fail("tag count differs from the text");
    if (MarkupToText(list.TagText()) != text) Fail("plain text changed by a write and a read");

    TFixedCanvas canvas;
    TDrawText draw;
    draw.FMaxLines = (mode >> 2) & 3;
    int format = dtWordBreak;
    if (mode & 0x10) format |= dtEndEllipsis;
    if (mode & 0x20) format |= dtExpandTabs | dtCenter;
    if (mode & 0x40) format |= dtCalcRect;
    const TRect rect{0, 0, 120, 200};
    draw.DrawText(canvas, markup, rect, format, (mode & 0x80) != 0);
    for (int y = -5; y < 60; y += 7)
        for (int x = -5; x < 130; x += 11) draw.TagAt(x, y);
    return 0;
}
