// Tagged text (the HTML-like markup of item texts) on Qt widgets: a canvas
// for the text layer's layout, and the TTagText label that shows markup with
// clickable links.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

#include "DrawText.h"

class QPainter;

QColor ToQColor(TColor color);  // from 0x00BBGGRR
TColor ToTColor(const QColor& color);

// Fills the text layer's desktop colours from the application palette.
void ApplySystemColors();

// Measures with a font and paints runs on a painter (none: measuring only).
class TQtTextCanvas : public TTextCanvas {
public:
    TQtTextCanvas(const QFont& font, const QColor& textColor, QPainter* painter = nullptr,
                  TColor background = kNoColor);

    QString FontName() const override;
    TFontStyles FontStyle() const override;
    TColor FontColor() const override;
    int FontHeight() const override;
    int TextWidth(const QString& text, const QString& fontName, TFontStyles style) override;
    TColor BackgroundAt(int x, int y) override;
    void DrawRun(int x, int y, const QString& text, const QString& fontName, TFontStyles style,
                 TColor color, TColor bgColor, const TRect& clip) override;

private:
    QFont FontFor(const QString& fontName, TFontStyles style) const;

    QFont FFont;
    QColor FTextColor;
    QPainter* FPainter;
    TColor FBackground;
};

// A label that paints tagged text word-wrapped in its area on a transparent
// background; the pointer turns into JumpCursor over links, and a click on a
// link calls OnURLClick, or hands the link to the desktop when it is not set.
class TTagText : public QWidget {
public:
    explicit TTagText(QWidget* parent = nullptr);

    void SetCaption(const QString& markup);
    QString Caption() const { return FCaption; }
    void SetLineSpacing(int pixels);
    int LineSpacing() const { return FLineSpacing; }
    void SetURLColor(TColor color);
    TColor URLColor() const { return FURLColor; }

    Qt::CursorShape JumpCursor = Qt::PointingHandCursor;
    std::function<void(const QString& url)> OnURLClick;

    // The link under a point of the widget, empty when none.
    QString LinkAt(const QPoint& point) const;
    // Height the text needs when wrapped in a width.
    int TextHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return TextHeight(width); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int kFormat = dtWordBreak;

    QString FCaption;
    int FLineSpacing = 2;
    TColor FURLColor = kDefaultURLColor;
};
