/*
 * Bridges the markup text layer to Qt: TQtTextCanvas answers the layer's font, width and colour
 * queries from one QFont and paints each run on an optional QPainter, and TTagText builds a fresh
 * canvas for every measure, hit test and paint, passing DrawMarkup or LinkAt the same rectangle,
 * format and line spacing so clicks and cursor land on the links as painted. Colours cross between
 * the two sides through ToQColor and ToTColor.
 */
#include "TagText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

QColor ToQColor(TColor color) {
    // Red sits in the low byte: 0x00FF0000 gives blue 255.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor ToTColor(const QColor& color) {
    // Alpha is dropped.
    return TColor(color.red()) | TColor(color.green()) << 8 | TColor(color.blue()) << 16;
}

void ApplySystemColors() {
    const QPalette pal = QApplication::palette();
    TSystemColors colors;
    colors.Window = ToTColor(pal.color(QPalette::Base));
    colors.WindowText = ToTColor(pal.color(QPalette::Text));
    colors.Highlight = ToTColor(pal.color(QPalette::Highlight));
    colors.HighlightText = ToTColor(pal.color(QPalette::HighlightedText));
    colors.URL = ToTColor(pal.color(QPalette::Link));
    // Refreshed by each TTagText constructor, so labels pick up the palette current when they are
    // created.
    SetSystemColors(colors);
}

TQtTextCanvas::TQtTextCanvas(const QFont& font, const QColor& textColor, QPainter* painter,
                             TColor background)
    : FFont(font), FTextColor(textColor), FPainter(painter), FBackground(background) {}

QString TQtTextCanvas::FontName() const {
    return FFont.family();
}

TFontStyles TQtTextCanvas::FontStyle() const {
    TFontStyles style = 0;
    if (FFont.bold()) style |= fsBold;
    if (FFont.italic()) style |= fsItalic;
    if (FFont.underline()) style |= fsUnderline;
    if (FFont.strikeOut()) style |= fsStrikeOut;
    return style;
}

TColor TQtTextCanvas::FontColor() const {
    return ToTColor(FTextColor);
}

int TQtTextCanvas::FontHeight() const {
    return QFontMetrics(FFont).height();
}

QFont TQtTextCanvas::FontFor(const QString& fontName, TFontStyles style) const {
    // An empty fontName keeps the canvas font's family; the style bits replace the base font's, so
    // style 0 draws plain even on a bold font.
    QFont font = FFont;
    if (!fontName.isEmpty()) font.setFamily(fontName);
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

int TQtTextCanvas::TextWidth(const QString& text, const QString& fontName, TFontStyles style) {
    return QFontMetrics(FontFor(fontName, style)).horizontalAdvance(text);
}

TColor TQtTextCanvas::BackgroundAt(int, int) {
    // The same colour at every point; kNoColor on measuring canvases.
    return FBackground;
}

void TQtTextCanvas::DrawRun(int x, int y, const QString& text, const QString& fontName,
                            TFontStyles style, TColor color, TColor bgColor, const TRect& clip) {
    // Measuring canvases have no painter, so runs are only laid out.
    if (!FPainter) return;
    const QFont font = FontFor(fontName, style);
    const QFontMetrics metrics(font);
    FPainter->save();
    FPainter->setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    // The run's background spans its advance and one font height from y.
    if (bgColor != kNoColor)
        FPainter->fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()),
                           ToQColor(bgColor));
    FPainter->setFont(font);
    FPainter->setPen(ToQColor(color));
    // y is the run's top, so the baseline sits one ascent lower.
    FPainter->drawText(QPoint(x, y + metrics.ascent()), text);
    FPainter->restore();
}

TTagText::TTagText(QWidget* parent) : QWidget(parent) {
    // Move events then arrive without a pressed button, which the cursor switch needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ApplySystemColors();
}

void TTagText::SetCaption(const QString& markup) {
    FCaption = markup;
    updateGeometry();
    update();
}

void TTagText::SetLineSpacing(int pixels) {
    FLineSpacing = pixels;
    updateGeometry();
    update();
}

void TTagText::SetURLColor(TColor color) {
    // Colour does not change layout, so only a repaint.
    FURLColor = color;
    update();
}

int TTagText::TextHeight(int width) const {
    TQtTextCanvas canvas(font(), palette().color(QPalette::WindowText));
    // dtCalcRect makes DrawMarkup measure instead of paint; the very tall rectangle leaves the
    // height unbounded.
    return DrawMarkup(canvas, FCaption, TRect{0, 0, width, 100000}, kFormat | dtCalcRect, FURLColor,
                      FLineSpacing);
}

QSize TTagText::sizeHint() const {
    // Prefers a 200-pixel width unless the minimum is wider.
    const int width = std::max(minimumWidth(), 200);
    return QSize(width, TextHeight(width));
}

QString TTagText::LinkAt(const QPoint& point) const {
    TQtTextCanvas canvas(font(), palette().color(QPalette::WindowText));
    return ::LinkAt(canvas, FCaption, TRect{0, 0, width(), height()}, kFormat, point.x(), point.y(),
                    FLineSpacing);
}

void TTagText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TQtTextCanvas canvas(font(), palette().color(QPalette::WindowText), &painter,
                         ToTColor(palette().color(backgroundRole())));
    DrawMarkup(canvas, FCaption, TRect{0, 0, width(), height()}, kFormat, FURLColor, FLineSpacing);
}

void TTagText::mouseMoveEvent(QMouseEvent* event) {
    const bool onLink = !LinkAt(event->position().toPoint()).isEmpty();
    setCursor(onLink ? JumpCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void TTagText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QString url = LinkAt(event->position().toPoint());
        // A click on a link is consumed here; anywhere else the base class gets it.
        if (!url.isEmpty()) {
            if (OnURLClick)
                OnURLClick(url);
            else
                QDesktopServices::openUrl(QUrl::fromUserInput(url));
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}
