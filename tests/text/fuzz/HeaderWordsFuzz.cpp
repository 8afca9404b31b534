// libFuzzer target for stored mail headers: any bytes must decode as a header
// value, convert through every character set and split into lines without a
// crash. Built and run by scripts/fuzz-text.sh headerwords (clang only).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Charsets.h"
#include "CodePage.h"
#include "RawByteStringList.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "header words: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the character set of the direct conversion.
    const int row = data[0] % kCharsetCount;
    const QByteArrayView value(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QString decoded = DecodeHeader(value);
    // Without "=?" there is no encoded word: the bytes are read as they are.
    if (!value.contains("=?") && decoded != FromSystemCodePage(value))
        Fail("a value without encoded words changed");

    const char* charset = kCharsets[size_t(row)].Charset;
    const QString text = DecodeCharset(charset, value);
    const QByteArray bytes = EncodeCharset(charset, text);
    DecodeCharset(charset, bytes);
    EncodeCharset(charset, decoded);

    // Lines: reading the text back gives the same lines again.
    TRawByteStringList lines;
    lines.SetText(value);
    const QByteArray joined = lines.Text();
    TRawByteStringList again;
    again.SetText(joined);
    if (again.Count() != lines.Count() || again.Text() != joined) Fail("lines changed");
    for (qsizetype i = 0; i < lines.Count(); ++i)
        if (lines.Get(i).contains('\r') || lines.Get(i).contains('\n') ||
            lines.Get(i).contains('\0'))
            Fail("a line holds a line break or a zero byte");
    if (lines.Count() > 0) {
        const QByteArray& first = lines.Get(0);
        const qsizetype colon = first.indexOf(':');
        if (colon > 0) GetHeaderValue(first.first(colon), lines, 0);
        StripAngleBrackets(first);
    }
    return 0;
}
