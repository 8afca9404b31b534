// System code page conversions through iconv; UTF-8 takes the direct path.
#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Errors.h"

namespace {

bool IsUtf8(const QByteArray& codeSet) {
    const QByteArray name = codeSet.toUpper().replace("-", "").replace("_", "");
    // The C locale's ASCII would lose every other character.
    return name.isEmpty() || name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" ||
           name == "USASCII";
}

QByteArray LocaleCodePage() {
    // A locale object of its own: the process-wide locale stays untouched.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (!loc) return "UTF-8";
    QByteArray codeSet = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return IsUtf8(codeSet) ? QByteArray("UTF-8") : codeSet;
}

// One iconv conversion, closed when it goes out of scope.
class TIconv {
public:
    TIconv(const QByteArray& to, const QByteArray& from)
        : FHandle(iconv_open(to.constData(), from.constData())) {
        if (FHandle == iconv_t(-1))
            throw EOrvaError(QString("Unknown character set: %1 or %2")
                                 .arg(QString::fromLatin1(to), QString::fromLatin1(from)));
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // Converts all of input; an invalid or unconvertible sequence is replaced
    // by `replacement` and skipped (skip(bytes left) gives its length).
    template <class Skip>
    QByteArray Convert(QByteArrayView input, QByteArrayView replacement, Skip skip) {
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        QByteArray out;
        out.resize(input.size() * 4 + 16);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = size_t(input.size());
        char* dst = out.data();
        size_t outLeft = size_t(out.size());
        while (inLeft > 0) {
            if (iconv(FHandle, &in, &inLeft, &dst, &outLeft) != size_t(-1)) break;
            if (errno == E2BIG) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                outLeft = size_t(out.size() - used);
                continue;
            }
            // EILSEQ or EINVAL (a sequence cut off at the end).
            const size_t n = std::min(inLeft, skip(reinterpret_cast<unsigned char*>(in), inLeft));
            in += n;
            inLeft -= n;
            if (outLeft < size_t(replacement.size())) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2 + replacement.size());
                dst = out.data() + used;
                outLeft = size_t(out.size() - used);
            }
            std::memcpy(dst, replacement.data(), size_t(replacement.size()));
            dst += replacement.size();
            outLeft -= size_t(replacement.size());
        }
        // Stateful sets (ISO-2022-JP, UTF-7) end with the sequence that
        // returns to their initial state: ESC ( B, or the last base64 bits.
        while (iconv(FHandle, nullptr, nullptr, &dst, &outLeft) == size_t(-1) && errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t FHandle;
};

// Length of the UTF-8 sequence that starts at p (at least 1).
size_t Utf8SequenceLength(const unsigned char* p, size_t) {
    if (*p >= 0xF0) return 4;
    if (*p >= 0xE0) return 3;
    if (*p >= 0xC0) return 2;
    return 1;
}

size_t OneByte(const unsigned char*, size_t) {
    return 1;
}

}  // namespace

QByteArray SystemCodePage() {
    static const QByteArray codeSet = LocaleCodePage();
    return codeSet;
}

QByteArray EncodeCodePage(const QString& text, const QByteArray& codeSet) {
    if (IsUtf8(codeSet)) return text.toUtf8();
    TIconv conv(codeSet, "UTF-8");
    return conv.Convert(text.toUtf8(), "?", Utf8SequenceLength);
}

QString DecodeCodePage(QByteArrayView bytes, const QByteArray& codeSet) {
    if (IsUtf8(codeSet)) return QString::fromUtf8(bytes);
    TIconv conv("UTF-8", codeSet);
    return QString::fromUtf8(conv.Convert(bytes, "\xEF\xBF\xBD", OneByte));
}

// The UTF-8 check is made once: these two run for every text value.
static bool SystemIsUtf8() {
    static const bool utf8 = IsUtf8(SystemCodePage());
    return utf8;
}

QByteArray ToSystemCodePage(const QString& text) {
    return SystemIsUtf8() ? text.toUtf8() : EncodeCodePage(text, SystemCodePage());
}

QString FromSystemCodePage(QByteArrayView bytes) {
    return SystemIsUtf8() ? QString::fromUtf8(bytes) : DecodeCodePage(bytes, SystemCodePage());
}
