// Parser and writer of tagged text.
#include "TextTags.h"

#include <QFileInfo>
#include <mutex>

namespace {

// System colours are shared by all threads under this lock; SystemColors hands out a copy so that
// callers never hold the lock.
std::mutex gSystemColorsLock;
TSystemColors gSystemColors;

// The standard named colours, 0x00BBGGRR.
struct TNamedColor {
    const char* Name;
    TColor Value;
};
constexpr TNamedColor kNamedColors[] = {
    {"clblack", 0x000000},      {"clmaroon", 0x000080},  {"clgreen", 0x008000},
    {"clolive", 0x008080},      {"clnavy", 0x800000},    {"clpurple", 0x800080},
    {"clteal", 0x808000},       {"clgray", 0x808080},    {"clsilver", 0xC0C0C0},
    {"clred", 0x0000FF},        {"cllime", 0x00FF00},    {"clyellow", 0x00FFFF},
    {"clblue", 0xFF0000},       {"clfuchsia", 0xFF00FF}, {"claqua", 0xFFFF00},
    {"clwhite", 0xFFFFFF},      {"clltgray", 0xC0C0C0},  {"cldkgray", 0x808080},
    {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xF0CAA6}, {"clcream", 0xF0FBFF},
    {"clmedgray", 0xA4A0A0},
};

// Exchanges the red and blue bytes (RRGGBB text order <-> 0x00BBGGRR).
TColor SwapRedBlue(TColor c) {
    // 0x123456 becomes 0x563412; applying it twice gives back the original value.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

enum TTagKind {
    tkNone,
    tkBold,
    tkItalic,
    tkUnderline,
    tkStrike,
    tkFont,
    tkBack,
    tkLink,
    tkMark,
    tkUL,
    tkOL,
    tkLI
};

// Color is filled only for font and fb tags, URL only for an opening a tag.
struct TParsedTag {
    TTagKind Kind = tkNone;
    bool Closing = false;
    TColor Color = 0;
    QString URL;
};

// Reads the content between "<" and ">". Returns false for anything that is
// not one of the recognised tags (the text then stays as it is).
bool ReadTag(QStringView content, TParsedTag& tag) {
    // The tag name runs up to the first blank and the attributes follow it. For font
    // color="#FF0000" the name is "font", the attribute name "color" and the value "#FF0000".
    int blank = int(content.indexOf(QLatin1Char(' ')));
    QStringView name = blank < 0 ? content : content.left(blank);
    QStringView rest = blank < 0 ? QStringView() : content.mid(blank + 1);
    tag.Closing = name.startsWith(QLatin1Char('/'));
    if (tag.Closing) name = name.mid(1);
    auto is = [&](const char* s) {
        return name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    };

    // Only the first attribute counts.
    QString attrName, attrValue;
    bool hasAttr = false;
    // Everything before the first '=' is the attribute name, lower-cased but not trimmed, so a
    // blank before '=' stays part of the name and the name is not recognised.
    int eq = int(rest.indexOf(QLatin1Char('=')));
    if (eq >= 0) {
        hasAttr = true;
        attrName = rest.left(eq).toString().toLower();
        QStringView raw = rest.mid(eq + 1);
        // Without a closing quote the value runs to the end of the content; an unquoted value is
        // all the text after '='.
        if (raw.startsWith(QLatin1Char('"'))) {
            // Up to the closing quote; a doubled quote stands for one.
            attrValue.reserve(raw.size());
            for (qsizetype j = 1; j < raw.size(); ++j) {
                if (raw[j] == QLatin1Char('"')) {
                    if (j + 1 < raw.size() && raw[j + 1] == QLatin1Char('"')) {
                        attrValue += QLatin1Char('"');
                        ++j;
                    } else {
                        break;
                    }
                } else {
                    attrValue += raw[j];
                }
            }
        } else {
            attrValue = raw.toString();
        }
    }
    // Succeeds only for a color attribute whose value ParseColor accepts.
    auto colorAttr = [&]() {
        return hasAttr && attrName == QLatin1String("color") && ParseColor(attrValue, tag.Color);
    };

    if (is("b") || is("bold") || is("strong"))
        tag.Kind = tkBold;
    else if (is("i") || is("italic"))
        tag.Kind = tkItalic;
    else if (is("u") || is("underline"))
        tag.Kind = tkUnderline;
    else if (is("s") || is("strike"))
        tag.Kind = tkStrike;
    else if (is("m"))
        tag.Kind = tkMark;
    else if (is("ul"))
        tag.Kind = tkUL;
    else if (is("ol"))
        tag.Kind = tkOL;
    else if (is("li"))
        tag.Kind = tkLI;
    else if (is("font")) {
        // Closing tags are accepted without attributes; an opening font or fb tag without a valid
        // colour is rejected and stays as text.
        if (!tag.Closing && !colorAttr()) return false;
        tag.Kind = tkFont;
    } else if (is("fb")) {
        if (!tag.Closing && !colorAttr()) return false;
        tag.Kind = tkBack;
    } else if (is("a")) {
        if (!tag.Closing) {
            // An opening link needs href as its first attribute. The URL may be empty, and such a
            // link is treated as no link by the rest of the code.
            if (!hasAttr || attrName != QLatin1String("href")) return false;
            tag.URL = attrValue;
        }
        tag.Kind = tkLink;
    } else {
        return false;
    }
    return true;
}

QString ListPrefix(std::int32_t id) {
    // These strings must be exactly what ListItemsOnOwnLines writes, so that SetTagText can
    // recognise and clear them. Id 0x00010003 gives "3.\t".
    if (id < 0) return QStringLiteral("\u25CF\t");
    return QString::number(ListItemNumberOfId(id)) + QStringLiteral(".\t");
}

// A link starts at the first character carrying a URL, or where the URL differs from the previous
// character's.
bool LinkStarts(const TTag* prev, const TTag& cur) {
    return !cur.URL.isEmpty() && (!prev || prev->URL != cur.URL);
}

QString HexColor(TColor c) {
    // A stored 0x0000FF is written as "0000ff" in reverse, that is "ff0000", which ParseColor
    // turns back into 0x0000FF.
    return QStringLiteral("%1").arg(SwapRedBlue(c) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QString QuoteAttr(const QString& value) {
    QString v = value;
    // Doubled quotes are what ReadTag turns back into a single quote.
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return v;
}

}  // namespace

void SetSystemColors(const TSystemColors& colors) {
    std::lock_guard lock(gSystemColorsLock);
    gSystemColors = colors;
}

TSystemColors SystemColors() {
    std::lock_guard lock(gSystemColorsLock);
    return gSystemColors;
}

double ColorLuminance(TColor color) {
    // The red byte is the lowest; white gives 1.0, and 0x0000FF gives 0.299.
    double r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
}

bool ParseColor(const QString& value, TColor& color) {
    // "#RRGGBB" must be exactly 7 characters of hex digits. Any other text is looked up as a
    // colour name with "cl" put in front, in any case: "Red" finds "clred". Both "#FF0000" and
    // "red" give 0x0000FF.
    if (value.startsWith(QLatin1Char('#'))) {
        if (value.size() != 7) return false;
        TColor rgb = 0;
        for (int i = 1; i < 7; ++i) {
            char16_t c = value[i].unicode();
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                return false;
            rgb = (rgb << 4) | TColor(d);
        }
        color = SwapRedBlue(rgb);
        return true;
    }
    QString name = QStringLiteral("cl") + value.toLower();
    for (const auto& named : kNamedColors) {
        if (name == QLatin1String(named.Name)) {
            color = named.Value;
            return true;
        }
    }
    return false;
}

bool IsMissedLink(const QString& url) {
    // Only local paths are checked: a second character ':', a leading "\\\\" or a leading '/'.
    // Anything else, such as a web address, is not a missed link.
    bool drivePath = url.size() >= 2 && url[1] == QLatin1Char(':');
    bool sharePath = url.startsWith(QLatin1String("\\\\"));
    bool rootPath = url.startsWith(QLatin1Char('/'));
    if (!drivePath && !sharePath && !rootPath) return false;
#ifndef Q_OS_WIN
    // Drive letters and shares of another system are never reachable here.
    if (!rootPath) return true;
#endif
    return !QFileInfo::exists(url);
}

// An ordered id keeps its list number in the high 16 bits. An unordered one stores it as ~((k - 1)
// << 16) minus items, so the first unordered list and all of its items give -1. The id 0x00010002
// gives list 1.
int ListNumberOfId(std::int32_t id) {
    if (id == 0) return 0;
    if (id > 0) return int(std::uint32_t(id) >> 16);
    return -int((~std::uint32_t(id)) >> 16) - 1;
}

int ListItemNumberOfId(std::int32_t id) {
    // The item number is the low 16 bits of the id, or of its complement when the id is negative.
    // The list's own id, -1, gives item 0 and its first item, -2, gives 1.
    std::uint32_t v = id < 0 ? ~std::uint32_t(id) : std::uint32_t(id);
    return int(v & 0xFFFF);
}

int TTags::Width(int startPos, int endPos) const {
    int w = 0;
    if (startPos < 0) startPos = 0;
    // endPos is inclusive and positions past the last tag are ignored.
    for (int i = startPos; i <= endPos && i < Count(); ++i) w += FItems[size_t(i)].CharSpace;
    return w;
}

TTagsList::TTagsList() : FURLColor(SystemColors().URL) {}

void TTagsList::SetDefaults(TColor defColor, TFontStyles defStyle) {
    FDefColor = defColor;
    FDefStyle = defStyle;
    // Clearing the lines makes the next SetTagText start from these defaults.
    FLines.clear();
}

TTags* TTagsList::Add() {
    FLines.push_back(std::make_unique<TTags>());
    return FLines.back().get();
}

TTags* TTagsList::Insert(int index) {
    auto it = FLines.insert(FLines.begin() + index, std::make_unique<TTags>());
    return it->get();
}

void TTagsList::Delete(int index) {
    FLines.erase(FLines.begin() + index);
}

void TTagsList::SetTagText(const QString& markup) {
    // This is read before any line is added. With a single line, or none, parsing starts from the
    // defaults; otherwise it continues the state the previous call saved.
    const bool continued = Count() > 1;
    if (FLines.empty()) Add();
    TTags& line = *FLines.back();
    line.Clear();

    TFontStyles style = FDefStyle;
    TColor color = FDefColor, bg = kNoColor;
    QString url;
    std::int32_t listItemID = 0;
    bool highlight = false;
    TListState list;
    if (continued) {
        style = FLastStyle;
        color = FLastColor;
        bg = FLastBgColor;
        url = FLastURL;
        listItemID = FLastListItemID;
        highlight = FLastHighlight;
        list = FLastList;
    } else {
        // A link that closes restores FPrevColor, so it has to start out as the default colour.
        FPrevColor = FDefColor;
    }

    TColor hlText = 0, hlBack = 0;
    {
        TSystemColors sys = SystemColors();
        // On a dark window, marked text is drawn black on a fixed light colour; otherwise in the
        // system highlight colours.
        if (ColorLuminance(sys.Window) < 0.5) {
            hlText = 0x000000;
            hlBack = 0x80EEFF;
        } else {
            hlText = sys.HighlightText;
            hlBack = sys.Highlight;
        }
    }

    QString& text = line.FText;
    text.reserve(markup.size());
    line.FItems.reserve(size_t(markup.size()));
    // Every character gets one tag holding the current state. Default is set when the tag looks
    // like the previous one, or, for a line's first tag, when it matches the defaults with no
    // background.
    auto addTag = [&]() {
        TTag& tag = line.Add();
        tag.Style = style;
        tag.Color = highlight ? hlText : color;
        tag.BgColor = highlight ? hlBack : bg;
        tag.URL = url;
        tag.ListItemID = listItemID;
        if (line.Count() > 1) {
            tag.Default = tag.SameLook(line[line.Count() - 2]);
        } else {
            tag.Default =
                tag.Style == FDefStyle && tag.Color == FDefColor && tag.BgColor == kNoColor;
        }
    };

    const qsizetype len = markup.size();
    // Position of the next ">" at or after the last search start; -1 when
    // there is none further on. Remembered so that a text full of "<" without
    // ">" is scanned once, not once per "<".
    qsizetype nextGt = -2;
    qsizetype i = 0;
    while (i < len) {
        QChar c = markup[i];
        if (c == QLatin1Char('<')) {
            // A search is made only when the stored '>' lies at or before this '<'.
            if (nextGt != -1 && nextGt <= i) nextGt = markup.indexOf(QLatin1Char('>'), i + 1);
            // "<>" and a '<' with no '>' after it are kept as text.
            if (nextGt > i + 1) {
                TParsedTag tag;
                if (ReadTag(QStringView(markup).mid(i + 1, nextGt - i - 1), tag)) {
                    switch (tag.Kind) {
                        case tkBold:
                            style = tag.Closing ? style & ~fsBold : style | fsBold;
                            break;
                        case tkItalic:
                            style = tag.Closing ? style & ~fsItalic : style | fsItalic;
                            break;
                        case tkUnderline:
                            style = tag.Closing ? style & ~fsUnderline : style | fsUnderline;
                            break;
                        case tkStrike:
                            style = tag.Closing ? style & ~fsStrikeOut : style | fsStrikeOut;
                            break;
                        case tkFont:
                            // Closing a font tag returns to the default colour, not to the colour
                            // before it; font tags do not nest.
                            color = tag.Closing ? FDefColor : tag.Color;
                            break;
                        case tkBack:
                            bg = tag.Closing ? kNoColor : tag.Color;
                            break;
                        case tkLink:
                            if (tag.Closing) {
                                style &= ~fsUnderline;
                                color = FPrevColor;
                                url.clear();
                            } else {
                                // The colour before the link is saved so that its closing tag can
                                // restore it, and the link colour depends on whether its target is
                                // reachable.
                                style |= fsUnderline;
                                FPrevColor = color;
                                color = IsMissedLink(tag.URL) ? FMissedURLColor : FURLColor;
                                url = tag.URL;
                            }
                            break;
                        case tkMark:
                            highlight = !tag.Closing;
                            break;
                        case tkUL:
                        case tkOL:
                            if (tag.Closing) {
                                list.Open = false;
                                listItemID = 0;
                            } else {
                                // Unsigned arithmetic: past 32767 lists or 65535
                                // items the ids wrap instead of overflowing.
                                std::uint32_t k = std::uint32_t(++list.Count);
                                list.Open = true;
                                list.Ordered = tag.Kind == tkOL;
                                list.Value = list.Ordered ? k << 16 : ~((k - 1) << 16);
                                listItemID = std::int32_t(list.Value);
                            }
                            break;
                        case tkLI:
                            if (tag.Closing) {
                                listItemID = 0;
                            } else if (list.Open) {
                                // An item outside any list starts nothing.
                                list.Value = list.Ordered ? list.Value + 1 : list.Value - 1;
                                listItemID = std::int32_t(list.Value);
                            }
                            break;
                        case tkNone:
                            break;
                    }
                    // A recognised tag adds no character; parsing resumes after '>'.
                    i = nextGt + 1;
                    continue;
                }
            }
        } else if (c == QLatin1Char('&') && i + 3 < len && markup[i + 2] == QLatin1Char('t') &&
                   markup[i + 3] == QLatin1Char(';')) {
            if (markup[i + 1] == QLatin1Char('l')) {
                text += QLatin1Char('<');
                addTag();
                i += 4;
                continue;
            }
            if (markup[i + 1] == QLatin1Char('g')) {
                text += QLatin1Char('>');
                addTag();
                i += 4;
                continue;
            }
        }
        text += c;
        addTag();
        ++i;
    }
    // An empty line still gets one tag, which carries the look for later use such as the ellipsis;
    // CharCount keeps it out of the characters.
    if (line.Count() == 0) addTag();

    // A list item that starts with its own prefix ("1.<tab>", bullet and
    // tab) shows the prefix without the item's background.
    const int n = int(text.size());
    // Groups runs of equal list item id; a run that starts with its own prefix gets the prefix's
    // background cleared.
    for (int start = 0; start < n;) {
        std::int32_t id = line[start].ListItemID;
        int end = start + 1;
        while (end < n && line[end].ListItemID == id) ++end;
        if (id != 0) {
            QString prefix = ListPrefix(id);
            if (end - start >= prefix.size() &&
                QStringView(text).mid(start, prefix.size()) == prefix) {
                for (int k = start; k < start + prefix.size(); ++k) line[k].BgColor = kNoColor;
            }
        }
        start = end;
    }

    // FText holds only the last parsed line; the state saved below is what the next line continues
    // from.
    FText = text;
    FLastStyle = style;
    FLastColor = color;
    FLastBgColor = bg;
    FLastURL = url;
    FLastListItemID = listItemID;
    FLastHighlight = highlight;
    FLastList = list;
}

// Writes only the first line back as markup. Tags are opened by comparing each character with the
// one before it and with the simulated parser state, and closed by comparing it with the character
// after it.
QString TTagsList::TagText() const {
    QString out;
    if (FLines.empty()) return out;
    const TTags& line = *FLines.front();
    const QString& text = line.FText;
    const int len = int(std::min<qsizetype>(text.size(), line.Count()));
    out.reserve(text.size() * 2);

    // What a parser reading `out` would hold now. Opening tags are also
    // written where the simple comparison with the previous character would
    // leave the parser in another state (after a link restored its colour or
    // dropped its underline), so that the markup reads back as it was.
    TFontStyles simStyle = FDefStyle;
    // These fields track the parser's style, colour, colour saved by a link, and background.
    TColor simColor = FDefColor, simPrev = FDefColor, simBg = kNoColor;

    static const struct {
        TFontStyles Bit;
        const char* Open;
        const char* Close;
    } kStyles[] = {{fsBold, "<b>", "</b>"},
                   {fsItalic, "<i>", "</i>"},
                   {fsUnderline, "<u>", "</u>"},
                   {fsStrikeOut, "<s>", "</s>"}};

    // A font tag, with FFontCloseTags wrapped in the closing and reopening of
    // the open styles (for readers that want tags properly nested).
    auto fontTag = [&](const QString& tag) {
        // Without FFontCloseTags, or with no style open, the tag is written on its own.
        if (!FFontCloseTags || simStyle == 0) {
            out += tag;
            return;
        }
        // Styles are closed innermost first (strike, underline, italic, bold) and reopened in the
        // opposite order around the tag.
        for (int s = 3; s >= 0; --s)
            if (simStyle & kStyles[s].Bit) out += QLatin1String(kStyles[s].Close);
        out += tag;
        for (int s = 0; s < 4; ++s)
            if (simStyle & kStyles[s].Bit) out += QLatin1String(kStyles[s].Open);
    };
    auto linkColorException = [&](TColor c) {
        // Characters of a link in one of these colours get no font tag, since reading the link
        // gives them their colour.
        return c == FURLColor || c == FMissedURLColor || c == kDefaultURLColor;
    };

    // -1 means no '&' has been written yet.
    qsizetype ampersandEnd = -1;  // output length just after a written "&"
    const TTag* t = nullptr;
    int i = 0;
    while (i < len) {
        const TTag& cur = line[i];
        const bool linkStarts = LinkStarts(t, cur);

        // Opening markup.
        std::int32_t prevId = t ? t->ListItemID : 0;
        // A list tag opens where the list number changes from the previous character's.
        if (cur.ListItemID != 0 && ListNumberOfId(prevId) != ListNumberOfId(cur.ListItemID))
            out += cur.ListItemID < 0 ? QLatin1String("<ul>") : QLatin1String("<ol>");
        // Item 0 is the text inside a list but before its first li, which needs no li tag.
        if (cur.ListItemID != 0 && ListItemNumberOfId(cur.ListItemID) != 0 &&
            prevId != cur.ListItemID)
            out += QLatin1String("<li>");
        // Styles the parser would still hold but this character has not
        // (a default style, or the underline a link adds).
        auto closeExtraStyles = [&]() {
            for (int s = 3; s >= 0; --s) {
                TFontStyles bit = kStyles[s].Bit;
                if ((simStyle & bit) && !(cur.Style & bit)) {
                    out += QLatin1String(kStyles[s].Close);
                    simStyle &= ~bit;
                }
            }
        };
        closeExtraStyles();
        for (const auto& s : kStyles) {
            if (!(cur.Style & s.Bit)) continue;
            // At a link's start, the a tag itself supplies the underline.
            if (s.Bit == fsUnderline && linkStarts) continue;
            // A style is opened when the previous character lacks it, or when the simulated parser
            // lost it, for example after a link closed.
            if (!t || !(t->Style & s.Bit) || !(simStyle & s.Bit)) {
                out += QLatin1String(s.Open);
                simStyle |= s.Bit;
            }
        }
        // A link in a link colour gets no font tag (the colour follows from
        // the target when read); any other colour of a starting link is
        // written after the link tag, which would otherwise replace it.
        const bool fontAfterLink = linkStarts && cur.Color != 0 && !linkColorException(cur.Color);
        if (!linkStarts) {
            // Colour 0 gets no opening font tag; it is reached only by a closing tag, and only
            // when the default colour is 0 as well.
            if (cur.Color != 0 && (!t || t->Color != cur.Color || simColor != cur.Color)) {
                fontTag(QStringLiteral("<font color=\"#%1\">").arg(HexColor(cur.Color)));
                simColor = cur.Color;
            } else if (cur.Color == 0 && FDefColor == 0 && simColor != 0) {
                fontTag(QStringLiteral("</font>"));
                simColor = FDefColor;
            }
        }
        if (cur.BgColor != kNoColor && (!t || t->BgColor != cur.BgColor || simBg != cur.BgColor)) {
            out += QStringLiteral("<fb color=\"#%1\">").arg(HexColor(cur.BgColor));
            simBg = cur.BgColor;
        }
        // This applies the same steps the parser takes for an opening link: underline on, the
        // colour saved, and the link colour chosen by reachability.
        if (linkStarts) {
            out += QStringLiteral("<a href=\"%1\">").arg(QuoteAttr(cur.URL));
            simStyle |= fsUnderline;
            simPrev = simColor;
            simColor = IsMissedLink(cur.URL) ? FMissedURLColor : FURLColor;
            if (fontAfterLink) {
                fontTag(QStringLiteral("<font color=\"#%1\">").arg(HexColor(cur.Color)));
                simColor = cur.Color;
            }
            // This closes an underline the link added when the character itself is not underlined.
            closeExtraStyles();
        }

        // The character. A "&" written right before "lt;" or "gt;" would
        // read back as an escape: an empty highlight end (which changes
        // nothing here) keeps them apart.
        QChar c = text[i];
        // For text "&lt;", the output is "&</m>lt;", which reads back as those four characters
        // rather than as '<'.
        if (out.size() == ampersandEnd && (c == QLatin1Char('l') || c == QLatin1Char('g')) &&
            QStringView(text).mid(i + 1, 2) == QLatin1String("t;"))
            out += QLatin1String("</m>");
        if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
        if (c == QLatin1Char('&')) ampersandEnd = out.size();

        // Line breaks go inside the markup unless they end the text.
        int j = i + 1;
        while (j < len && (text[j] == QLatin1Char('\r') || text[j] == QLatin1Char('\n'))) ++j;
        const TTag* n = j < len ? &line[j] : nullptr;
        if (n) out += QStringView(text).mid(i + 1, j - i - 1);

        // Closing markup against the next character.
        const bool linkEnds = !cur.URL.isEmpty() && (!n || n->URL != cur.URL);
        if (linkEnds) {
            out += QLatin1String("</a>");
            simStyle &= ~fsUnderline;
            simColor = simPrev;
        }
        if (cur.BgColor != kNoColor && (!n || n->BgColor != cur.BgColor)) {
            out += QLatin1String("</fb>");
            simBg = kNoColor;
        }
        if (cur.Color != 0 && (!n || n->Color != cur.Color) &&
            !(linkEnds && linkColorException(cur.Color))) {
            fontTag(QStringLiteral("</font>"));
            simColor = FDefColor;
        }
        for (int s = 3; s >= 0; --s) {
            TFontStyles bit = kStyles[s].Bit;
            if (!(cur.Style & bit) || (n && (n->Style & bit))) continue;
            // The closing a tag removes the underline the link added.
            if (bit == fsUnderline && linkEnds) continue;
            out += QLatin1String(kStyles[s].Close);
            simStyle &= ~bit;
        }
        std::int32_t nextId = n ? n->ListItemID : 0;
        // Item and list tags close in the reverse order of their opening.
        if (cur.ListItemID != 0 && ListItemNumberOfId(cur.ListItemID) != 0 &&
            nextId != cur.ListItemID)
            out += QLatin1String("</li>");
        if (cur.ListItemID != 0 && ListNumberOfId(nextId) != ListNumberOfId(cur.ListItemID))
            out += cur.ListItemID < 0 ? QLatin1String("</ul>") : QLatin1String("</ol>");

        if (!n) out += QStringView(text).mid(i + 1, j - i - 1);
        t = &cur;
        i = j;
    }
    return out;
}

QString TextToTitleMarkup(const QString& text) {
    QString s = text;
    // Only '<' and '>' are escaped; a '&' followed by "lt;" in the text would still read back as
    // an escape.
    s.replace('<', "&lt;");
    s.replace('>', "&gt;");
    return s;
}

QString BlankControls(const QString& text) {
    QString s = text;
    // Tabs, CR and LF fall below 32 as well, so they also become blanks.
    for (QChar& c : s)
        if (c.unicode() < 32) c = ' ';
    return s;
}

QString MarkupToText(const QString& markup) {
    if (markup.isEmpty()) return QString();
    TTagsList tags;
    // The markup is parsed as one line with the default look; line breaks stay as characters of
    // that line.
    tags.SetTagText(markup);
    return tags.Text();
}

// Puts each li inside an open list at the start of a line, adding CR LF when text already stands
// on the current line, and writes the item's prefix after the li. "<ol><li>a<li>b</ol>" becomes
// "<ol><li>1.\ta\r\n<li>2.\tb</ol>".
QString ListItemsOnOwnLines(const QString& markup) {
    QString out;
    out.reserve(markup.size() + markup.size() / 8);
    const qsizetype len = markup.size();
    qsizetype nextGt = -2;
    // Recognised tag at i: its kind and end (one past ">"), or false.
    auto tagAt = [&](qsizetype i, TParsedTag& tag, qsizetype& end) {
        if (markup[i] != QLatin1Char('<')) return false;
        if (nextGt != -1 && nextGt <= i) nextGt = markup.indexOf(QLatin1Char('>'), i + 1);
        // "<>" and a '<' with no '>' after it are not tags.
        if (nextGt <= i + 1) return false;
        if (!ReadTag(QStringView(markup).mid(i + 1, nextGt - i - 1), tag)) return false;
        end = nextGt + 1;
        return true;
    };
    // Same numbering as the parser, so that the prefixes match the ids.
    int count = 0;
    bool open = false, ordered = false;
    std::uint32_t value = 0;
    bool textOnLine = false;
    qsizetype i = 0;
    while (i < len) {
        TParsedTag tag;
        qsizetype end = 0;
        if (!tagAt(i, tag, end)) {
            QChar c = markup[i];
            // Tags do not change this flag; only the last character written does.
            textOnLine = c != QLatin1Char('\r') && c != QLatin1Char('\n');
            out += c;
            ++i;
            continue;
        }
        if ((tag.Kind == tkUL || tag.Kind == tkOL) && !tag.Closing) {
            std::uint32_t k = std::uint32_t(++count);
            open = true;
            ordered = tag.Kind == tkOL;
            value = ordered ? k << 16 : ~((k - 1) << 16);
        } else if ((tag.Kind == tkUL || tag.Kind == tkOL) && tag.Closing) {
            // An li after the list is closed is copied as it stands, with no break or prefix.
            open = false;
        } else if (tag.Kind == tkLI && !tag.Closing && open) {
            value = ordered ? value + 1 : value - 1;
            if (textOnLine) out += QLatin1String("\r\n");
            out += QStringView(markup).mid(i, end - i);
            i = end;
            // The prefix takes the look the item starts with.
            for (;;) {
                TParsedTag next;
                qsizetype nextEnd = 0;
                // Closing tags and list tags end the run of opening tags that the prefix takes its
                // look from.
                if (i >= len || !tagAt(i, next, nextEnd) || next.Closing || next.Kind == tkLI ||
                    next.Kind == tkUL || next.Kind == tkOL)
                    break;
                out += QStringView(markup).mid(i, nextEnd - i);
                i = nextEnd;
            }
            // The value follows the parser's numbering, so the prefix matches the id SetTagText
            // gives the item.
            out += ListPrefix(std::int32_t(value));
            textOnLine = true;
            continue;
        }
        out += QStringView(markup).mid(i, end - i);
        i = end;
    }
    return out;
}
