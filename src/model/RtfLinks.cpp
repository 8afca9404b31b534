/*
 * Converts the targets of RTF hyperlink fields between their readable text and the decimal ids of
 * link records. ReplaceRtfLinkTargets finds each field whose target begins with the item scheme,
 * decodes it with RtfLinkTargetToText, and splices in the id the callback returns.
 * ExpandRtfLinkIds does the reverse: it replaces decimal targets with the callback's text, escaped
 * by RtfEscapeLinkTarget. Both scan with TargetEnd for the closing quote and brace, and copy the
 * untouched stretches between replacements, so bytes outside replaced targets stay as they were.
 */
#include "RtfLinks.h"

namespace {
const QByteArray kField = QByteArrayLiteral("{\\field{\\*\\fldinst HYPERLINK \"");
const QByteArray kItemScheme = QByteArrayLiteral("orva://");

// End of a target starting at `from`: the first double quote followed by "}";
// -1 when there is none.
qsizetype TargetEnd(const QByteArray& rtf, qsizetype from) {
    // A quote not followed by "}" belongs to the target and the scan continues past it; in a"b"}
    // the first quote is skipped and the second ends the target. A quote on the last byte never
    // counts.
    for (qsizetype q = rtf.indexOf('"', from); q >= 0; q = rtf.indexOf('"', q + 1))
        if (q + 1 < rtf.size() && rtf[q + 1] == '}') return q;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "\'xx" at i: the byte value, or -1.
int HexEscape(const QByteArray& s, qsizetype i) {
    // The escape needs the four bytes i to i+3; fewer remaining bytes give -1.
    if (i + 3 >= s.size()) return -1;
    if (s[i] != '\\' || s[i + 1] != '\'') return -1;
    const int hi = HexValue(s[i + 2]), lo = HexValue(s[i + 3]);
    // For example, "\'e9" gives 14*16+9 = 233.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}
}  // namespace

QString RtfLinkTargetToText(const QByteArray& target) {
    QString out;
    const qsizetype n = target.size();
    for (qsizetype i = 0; i < n;) {
        const char c = target[i];
        // Near the end, mid returns fewer than three bytes and the comparison fails, so a trailing
        // "%2" is copied as plain text.
        if (c == '%' && target.mid(i, 3) == "%20") {
            out += ' ';
            i += 3;
        } else if (c == '\\' && i + 1 < n && target[i + 1] == '\\') {
            out += '\\';
            i += 2;
        } else if (c == '\\' && i + 1 < n && target[i + 1] == 'u' && i + 2 < n &&
                   (target[i + 2] == '-' || (target[i + 2] >= '0' && target[i + 2] <= '9'))) {
            qsizetype j = i + 2;
            const bool negative = target[j] == '-';
            if (negative) ++j;
            int code = 0;
            // The digits stop at the first non-digit. The cap stops accumulating once code reaches
            // a million, so the int cannot overflow; the value is then cut to 16 bits.
            while (j < n && target[j] >= '0' && target[j] <= '9' && code < 1000000)
                code = code * 10 + (target[j++] - '0');
            if (negative) code = 65536 - code;
            out += QChar(char16_t(code & 0xFFFF));
            // One blank ends the control word and is consumed. Then one fallback, either "?" or a
            // four-byte hex escape, is skipped so that the character does not appear twice.
            if (j < n && target[j] == ' ') ++j;  // delimiter of the control word
            if (j < n && target[j] == '?')
                ++j;
            else if (HexEscape(target, j) >= 0)
                j += 4;
            i = j;
        } else if (const int v = HexEscape(target, i); v >= 0) {
            out += QChar(char16_t(v));
            i += 4;
        } else {
            // The uchar cast keeps bytes 128 to 255 as their Latin-1 characters instead of
            // negative values.
            out += QChar(char16_t(uchar(c)));
            ++i;
        }
    }
    return out;
}

QByteArray RtfEscapeLinkTarget(const QString& text) {
    QByteArray out;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\')
            out += "\\\\";
        else if (u > 255)
            out += "\\u" + QByteArray::number(int(u));
        else
            out += char(u);
    }
    return out;
}

QByteArray ReplaceRtfLinkTargets(const QByteArray& rtf,
                                 const std::function<int64_t(const QString&)>& addLink) {
    // Only fields whose target begins with the scheme are matched, so other hyperlinks keep their
    // targets. The scheme itself is part of the text passed to addLink.
    const QByteArray start = kField + kItemScheme;
    qsizetype pos = rtf.indexOf(start);
    if (pos < 0 || !addLink) return rtf;
    QByteArray out;
    qsizetype copied = 0;
    // The search resumes at the end of the target just handled, whether or not that target was
    // replaced.
    for (; pos >= 0; pos = rtf.indexOf(start, pos)) {
        const qsizetype targetStart = pos + kField.size();
        const qsizetype end = TargetEnd(rtf, targetStart);
        // A field without a closing quote and brace stops the scan; the final append copies the
        // rest unchanged.
        if (end < 0) break;
        const int64_t id = addLink(RtfLinkTargetToText(rtf.mid(targetStart, end - targetStart)));
        if (id != 0) {
            out += rtf.mid(copied, targetStart - copied);
            out += QByteArray::number(qlonglong(id));
            // copied points at the closing quote, so the quote and brace go out with the next
            // copied stretch.
            copied = end;
        }
        pos = end;
    }
    out += rtf.mid(copied);
    return out;
}

QByteArray ExpandRtfLinkIds(const QByteArray& rtf, const std::function<QString(int64_t)>& getLink) {
    // Any hyperlink field is considered here, not only item links. A target that is not entirely a
    // decimal number makes toLongLong fail and is left alone.
    qsizetype pos = rtf.indexOf(kField);
    if (pos < 0 || !getLink) return rtf;
    QByteArray out;
    qsizetype copied = 0;
    for (; pos >= 0; pos = rtf.indexOf(kField, pos)) {
        const qsizetype targetStart = pos + kField.size();
        const qsizetype end = TargetEnd(rtf, targetStart);
        if (end < 0) break;
        bool isId = false;
        const qlonglong id = rtf.mid(targetStart, end - targetStart).toLongLong(&isId);
        if (isId) {
            const QString link = getLink(id);
            // An empty text from getLink leaves the id in place.
            if (!link.isEmpty()) {
                out += rtf.mid(copied, targetStart - copied);
                out += RtfEscapeLinkTarget(link);
                copied = end;
            }
        }
        pos = end;
    }
    out += rtf.mid(copied);
    return out;
}
