// Character-set table and header-word decoding. Conversions go through iconv
// (core/CodePage); the two sets without a Windows code page use the glibc
// tables of the same name, which hold exactly the published mappings:
// TIS-620 maps 0xA1-0xDA to U+0E01-U+0E3A and 0xDF-0xFB to U+0E3F-U+0E5B
// and nothing else above 0x7F; GBK is the published GBK table.
#include "Charsets.h"

#include <iconv.h>

#include <cerrno>

#include "CodePage.h"
#include "Errors.h"

// iconv names of the Windows code pages: 936 is GBK (a superset of GB2312,
// as Windows reads GB2312 mail), 950 Big5 with the Windows extensions, 949
// the Unified Hangul Code.
const std::array<TCharsetInfo, kCharsetCount> kCharsets = {{
    {"Arabic (ISO-8859-6)", "ISO-8859-6", 28596, "ISO-8859-6"},
    {"Arabic (Windows-1256)", "Windows-1256", 1256, "CP1256"},
    {"Baltic (ISO-8859-4)", "ISO-8859-4", 28594, "ISO-8859-4"},
    {"Baltic (Windows-1257)", "Windows-1257", 1257, "CP1257"},
    {"Central European (ISO-8859-2)", "ISO-8859-2", 28592, "ISO-8859-2"},
    {"Central European (Windows-1250)", "Windows-1250", 1250, "CP1250"},
    {"Chinese Simplified (GB2312)", "GB2312", 936, "CP936"},
    {"Chinese Simplified (GB18030)", "GB18030", 54936, "GB18030"},
    {"Chinese Simplified (GBK)", "GBK", 0, "GBK"},
    {"Chinese Traditional (Big5)", "Big5", 950, "CP950"},
    {"Cyrillic (ISO-8859-5)", "ISO-8859-5", 28595, "ISO-8859-5"},
    {"Cyrillic (KOI8-R)", "KOI8-R", 20866, "KOI8-R"},
    {"Cyrillic (Windows-1251)", "Windows-1251", 1251, "CP1251"},
    {"Cyrillic/Ukranian (KOI8-U)", "KOI8-U", 21866, "KOI8-U"},
    {"Greek (ISO-8859-7)", "ISO-8859-7", 28597, "ISO-8859-7"},
    {"Greek (Windows-1253)", "Windows-1253", 1253, "CP1253"},
    {"Hebrew (Windows-1255)", "Windows-1255", 1255, "CP1255"},
    {"Japanese (ISO-2022-JP)", "ISO-2022-JP", 50220, "ISO-2022-JP"},
    {"Korean (EUC-KR)", "EUC-KR", 51949, "EUC-KR"},
    {"Korean (UHC)", "ks_c_5601-1987", 949, "CP949"},
    {"Thai (TIS-620)", "TIS-620", 0, "TIS-620"},
    {"Turkish (ISO-8859-9)", "ISO-8859-9", 28599, "ISO-8859-9"},
    {"Unicode (UTF-7)", "UTF-7", 65000, "UTF-7"},
    {"Unicode (UTF-8)", "UTF-8", 65001, "UTF-8"},
    {"Western (ISO-8859-1)", "ISO-8859-1", 28591, "ISO-8859-1"},
    {"Western (ISO-8859-15)", "ISO-8859-15", 28605, "ISO-8859-15"},
    {"Western (Windows-1252)", "Windows-1252", 1252, "CP1252"},
}};

namespace {

QByteArray LettersAndDigits(QByteArrayView name) {
    QByteArray out;
    out.reserve(name.size());
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            out += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

// Character by character: an invalid or cut-off sequence uses one byte and
// gives that byte below 0x80, else '?'.
QString DecodeByCharacter(QByteArrayView bytes, const char* codeSet) {
    iconv_t conv = iconv_open("UTF-16LE", codeSet);
    if (conv == iconv_t(-1)) return FromSystemCodePage(bytes);
    QString out;
    out.reserve(bytes.size());
    char16_t buffer[256];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char* dst = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(conv, &in, &inLeft, &dst, &outLeft);
        const int err = r == size_t(-1) ? errno : 0;
        out.append(reinterpret_cast<const QChar*>(buffer),
                   qsizetype((reinterpret_cast<char16_t*>(dst) - buffer)));
        if (err == EILSEQ || err == EINVAL) {
            const unsigned char b = static_cast<unsigned char>(*in);
            out += b < 0x80 ? QChar(b) : QChar(u'?');
            ++in;
            --inLeft;
            iconv(conv, nullptr, nullptr, nullptr, nullptr);
        } else if (err != 0 && err != E2BIG) {
            break;
        }
    }
    iconv_close(conv);
    return out;
}

// glibc's GBK reads the single byte 0x80 as the euro sign, as Windows code
// page 936 does; the published GBK table leaves 0x80 unassigned, so the
// GBK row rejects it and cannot write the euro. No two-byte GBK code is the
// euro, so the sign in iconv's output can only have come from that byte.
constexpr int kGbkRow = 8;
constexpr char16_t kEuro = 0x20AC;

bool IsAscii(QByteArrayView charset) {
    const QByteArray name = LettersAndDigits(charset);
    return name == "USASCII" || name == "ASCII";
}

}  // namespace

int FindCharset(QByteArrayView name) {
    const QByteArray key = LettersAndDigits(name);
    for (int i = kCharsetCount - 1; i >= 0; --i)
        if (LettersAndDigits(kCharsets[size_t(i)].Charset) == key) return i;
    return -1;
}

QString DecodeCharset(QByteArrayView charset, QByteArrayView bytes) {
    const int row = FindCharset(charset);
    if (row < 0) return FromSystemCodePage(bytes);
    const TCharsetInfo& info = kCharsets[size_t(row)];
    if (info.CodePage == 0) {
        QString text = DecodeByCharacter(bytes, info.Decoder);
        if (row == kGbkRow) text.replace(QChar(kEuro), QLatin1Char('?'));
        return text;
    }
    try {
        return DecodeCodePage(bytes, info.Decoder);
    } catch (const EOrvaError&) {
        return FromSystemCodePage(bytes);
    }
}

QByteArray EncodeCharset(QByteArrayView charset, const QString& text) {
    const int row = FindCharset(charset);
    if (row < 0) return ToSystemCodePage(text);
    try {
        if (row == kGbkRow)
            return EncodeCodePage(QString(text).replace(QChar(kEuro), QLatin1Char('?')),
                                  kCharsets[size_t(row)].Decoder);
        return EncodeCodePage(text, kCharsets[size_t(row)].Decoder);
    } catch (const EOrvaError&) {
        return ToSystemCodePage(text);
    }
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Q form: '_' is a blank, =XX a byte; a '=' without two hex digits stays.
QByteArray DecodeQ(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// B form: strict base64; missing padding is tolerated, anything else that is
// not base64 makes the word malformed.
bool DecodeB(QByteArrayView text, QByteArray* out) {
    QByteArray padded = text.toByteArray();
    if (padded.size() % 4 == 1) return false;
    while (padded.size() % 4 != 0) padded += '=';
    auto result = QByteArray::fromBase64Encoding(padded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    *out = std::move(*result);
    return true;
}

struct TEncodedWord {
    qsizetype End = 0;  // one past the closing "?="
    QByteArray Charset;
    QByteArray Bytes;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first "?=" and the first blank at or after a position. Words are tried
// from left to right, so the answer found for an earlier position holds until
// the position passes it: a header full of "=?" that never close is still
// read in one pass, not once per "=?".
class TWordEnds {
public:
    explicit TWordEnds(QByteArrayView value) : FValue(value) {}
    qsizetype Close(qsizetype from) {
        return Next(from, FClose, [&](qsizetype p) { return FValue.indexOf("?=", p); });
    }
    qsizetype Blank(qsizetype from) {
        return Next(from, FBlank, [&](qsizetype p) {
            for (; p < FValue.size(); ++p)
                if (IsBlank(FValue[p])) return p;
            return qsizetype(-1);
        });
    }

private:
    struct TFound {
        qsizetype From = -1;  // -1 = not searched yet
        qsizetype At = -1;    // -1 = none at or after From
    };
    template <class Find>
    static qsizetype Next(qsizetype from, TFound& found, Find find) {
        if (found.From < 0 || from < found.From || (found.At >= 0 && from > found.At)) {
            found.From = from;
            found.At = find(from);
        }
        return found.At;
    }
    QByteArrayView FValue;
    TFound FClose;
    TFound FBlank;
};

// The encoded word starting at pos ("=?"), if it is one: =?charset[*lang]?
// B|Q?text?= with no blank inside.
bool ReadEncodedWord(QByteArrayView value, qsizetype pos, TWordEnds& ends, TEncodedWord* word) {
    const qsizetype csStart = pos + 2;
    const qsizetype q1 = value.indexOf('?', csStart);
    if (q1 < 0 || q1 == csStart || q1 + 3 >= value.size() || value[q1 + 2] != '?') return false;
    const char form = value[q1 + 1];
    const qsizetype textStart = q1 + 3;
    const qsizetype close = ends.Close(textStart);
    if (close < 0) return false;
    const qsizetype blank = ends.Blank(csStart);
    if (blank >= 0 && blank < close) return false;
    QByteArrayView charset = value.sliced(csStart, q1 - csStart);
    const qsizetype star = charset.indexOf('*');
    if (star >= 0) charset = charset.first(star);
    if (FindCharset(charset) < 0 && !IsAscii(charset)) return false;
    const QByteArrayView text = value.sliced(textStart, close - textStart);
    if (form == 'Q' || form == 'q')
        word->Bytes = DecodeQ(text);
    else if ((form != 'B' && form != 'b') || !DecodeB(text, &word->Bytes))
        return false;
    word->Charset = charset.toByteArray();
    word->End = close + 2;
    return true;
}

QString DecodeWordBytes(const QByteArray& charset, const QByteArray& bytes) {
    if (!IsAscii(charset)) return DecodeCharset(charset, bytes);
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(u'?');
    return out;
}

}  // namespace

QString DecodeHeader(QByteArrayView value) {
    QString out;
    TWordEnds ends(value);
    qsizetype plainStart = 0;  // bytes not yet written that are no encoded word
    qsizetype pos = 0;
    QByteArray pendingCharset;  // an encoded run not yet decoded
    QByteArray pendingBytes;
    bool pending = false;
    auto flush = [&] {
        if (pending) out += DecodeWordBytes(pendingCharset, pendingBytes);
        pending = false;
        pendingBytes.clear();
    };
    while (pos < value.size()) {
        const qsizetype at = value.indexOf("=?", pos);
        if (at < 0) break;
        TEncodedWord word;
        if (!ReadEncodedWord(value, at, ends, &word)) {
            pos = at + 1;
            continue;
        }
        const QByteArrayView between = value.sliced(plainStart, at - plainStart);
        bool onlyBlanks = true;
        for (char c : between) onlyBlanks = onlyBlanks && IsBlank(c);
        if (!(pending && onlyBlanks)) {
            flush();
            out += FromSystemCodePage(between);
        }
        if (pending && FindCharset(word.Charset) == FindCharset(pendingCharset) &&
            IsAscii(word.Charset) == IsAscii(pendingCharset)) {
            pendingBytes += word.Bytes;
        } else {
            flush();
            pendingCharset = word.Charset;
            pendingBytes = word.Bytes;
            pending = true;
        }
        plainStart = pos = word.End;
    }
    flush();
    out += FromSystemCodePage(value.sliced(plainStart));
    return out;
}
