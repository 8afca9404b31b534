// Tagged text: the small HTML-like markup that item titles, descriptions and
// field values are stored in. TTagsList parses it into plain text with one
// TTag of attributes per character, and writes the attributes back as
// markup. Characters are UTF-16 code units (QChar), as in the stored text.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// Colours are 0x00BBGGRR (blue in the high byte).
using TColor = std::uint32_t;
constexpr TColor kNoColor = 0x1FFFFFFF;        // no colour (no background)
constexpr TColor kDefaultURLColor = 0xFF0000;  // blue
constexpr TColor kMissedURLColor = 0x0000FF;   // red: link to a missing file

// Font style bits.
using TFontStyles = int;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

// Colours of the desktop that the markup depends on ("m" highlights, the
// contrast rules of drawing, the link colour of the visual style). The GUI
// fills them in at start-up; the values below are the classic defaults.
struct TSystemColors {
    TColor Window = 0xFFFFFF;
    TColor WindowText = 0x000000;
    TColor Highlight = 0xD77800;
    TColor HighlightText = 0xFFFFFF;
    TColor URL = kDefaultURLColor;  // link colour of the active visual style
};
void SetSystemColors(const TSystemColors& colors);
TSystemColors SystemColors();

// Luminance of a colour, 0 (black) .. 1 (white).
double ColorLuminance(TColor color);

// Value of a colour attribute: "#RRGGBB" (returned as 0x00BBGGRR) or the
// name of a standard colour ("red", "navy", ..., case-insensitive). False
// when the value is neither.
bool ParseColor(const QString& value, TColor& color);

// Whether a link target names a local file or folder that is not there:
// a drive path ("C:..."), a share ("\\server\..."), or an absolute path of
// this system ("/..."). Other targets (web, mail, item links) are never
// missing.
bool IsMissedLink(const QString& url);

// List ids of characters (TTag::ListItemID): 0 outside lists. Ordered list k
// (k counted from 1 in one parse) has ids (k << 16) + item; unordered list k
// has ~((k - 1) << 16) - item. Item 0 marks text between the list tag and its
// first item.
int ListNumberOfId(std::int32_t id);  // k for ordered, -k for unordered, 0 none
int ListItemNumberOfId(std::int32_t id);

// Attributes of one character.
class TTag {
public:
    TFontStyles Style = 0;
    TColor Color = 0;
    bool Default = false;  // same style and colours as the preceding character
    int CharSpace = 0;     // laid-out width, pixels
    QString URL;           // link target; empty outside links
    std::int32_t ListItemID = 0;
    TColor BgColor = kNoColor;

    // Same look (style and colours); what Default compares.
    bool SameLook(const TTag& other) const {
        return Style == other.Style && Color == other.Color && BgColor == other.BgColor;
    }
};

// One line of characters: their tags and, for drawing, the characters
// themselves and the line's horizontal position.
class TTags {
public:
    int Count() const { return int(FItems.size()); }
    TTag& operator[](int index) { return FItems[size_t(index)]; }
    const TTag& operator[](int index) const { return FItems[size_t(index)]; }
    TTag& Add() { return FItems.emplace_back(); }
    void Clear() {
        FItems.clear();
        FText.clear();
    }
    // Sum of CharSpace over StartPos..EndPos (inclusive); 0 when EndPos < StartPos.
    int Width(int startPos, int endPos) const;
    int Width() const { return Width(0, Count() - 1); }

    std::vector<TTag> FItems;
    QString FText;  // the characters, one per tag (empty line: one tag, no character)
    int FPosX = 0;
};

class TTagsList {
public:
    TTagsList();

    // Sets the default colour and style and clears all lines.
    void SetDefaults(TColor defColor, TFontStyles defStyle);

    int Count() const { return int(FLines.size()); }
    TTags* Get(int index) const { return FLines[size_t(index)].get(); }
    TTags* Items(int index) const { return Get(index); }
    TTags* Add();
    TTags* Insert(int index);
    void Delete(int index);
    void Clear() { FLines.clear(); }
    // The lines themselves, for rebuilding them in one pass.
    std::vector<std::unique_ptr<TTags>>& Lines() { return FLines; }

    // Plain text of the last parse.
    const QString& Text() const { return FText; }

    // Parses markup. With at most one line, line 0 is filled afresh from the
    // defaults; with more lines, the last line is filled and the state left
    // by the previous parse (style, colours, link, list) continues.
    void SetTagText(const QString& markup);
    // Markup of the plain text, from the tags of line 0.
    QString TagText() const;

    TColor FDefColor = 0;
    TFontStyles FDefStyle = 0;
    TColor FLastColor = 0;
    TColor FLastBgColor = kNoColor;
    TFontStyles FLastStyle = 0;
    TColor FPrevColor = 0;  // colour to restore when a link ends
    int FPosY = 0;          // top of the first line when drawn
    int FLineHeight = 0;
    QString FText;
    TColor FURLColor;
    TColor FMissedURLColor = kMissedURLColor;
    bool FUseSemibold = false;
    bool FFontCloseTags = false;  // close and reopen the styles around font tags

private:
    struct TListState {
        int Count = 0;  // lists started so far in this text
        bool Open = false;
        bool Ordered = false;
        std::uint32_t Value = 0;  // id of the current item (or the list base)
    };
    std::vector<std::unique_ptr<TTags>> FLines;
    // State beyond style and colours carried to a continued line.
    QString FLastURL;
    std::int32_t FLastListItemID = 0;
    bool FLastHighlight = false;
    TListState FLastList;
};

// Plain text of markup.
QString MarkupToText(const QString& markup);
// Markup of a plain title or field value: "<" and ">" written as "&lt;" and
// "&gt;", everything else as it is.
QString TextToTitleMarkup(const QString& text);
// The text with every control character (below code 32) as a blank, as single
// line titles and field values keep it.
QString BlankControls(const QString& text);

// Markup with every list item on a line of its own: a line break before each
// "<li>" that follows text on its line, and the item's prefix (bullet and
// tab, or number, "." and tab) after the opening tags that start the item.
QString ListItemsOnOwnLines(const QString& markup);
