// The character sets known in stored e-mail headers, and the decoding of
// header values whose words are encoded as =?charset?B|Q?text?=.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>

struct TCharsetInfo {
    const char* DisplayName;
    const char* Charset;
    // Windows code page; 0 = converted character by character by the set's
    // own decoder and encoder (Decoder below).
    int CodePage;
    // The set's name for iconv: the code page's, or the set of the
    // character-by-character conversion.
    const char* Decoder;
};

inline constexpr int kCharsetCount = 27;
extern const std::array<TCharsetInfo, kCharsetCount> kCharsets;

// Row of the set whose name equals name once both are reduced to letters and
// digits and upper-cased ("iso8859-1" finds "ISO-8859-1"); the last matching
// row wins; -1 if none.
int FindCharset(QByteArrayView name);

// Bytes in the named set as text. An unknown set reads the bytes in the
// system code page; a row with a code page that cannot be converted does the
// same. In the character-by-character sets a byte sequence that is no
// character gives the byte itself below 0x80, else '?', and one byte is used.
QString DecodeCharset(QByteArrayView charset, QByteArrayView bytes);
// The reverse; characters the set cannot hold become '?'.
QByteArray EncodeCharset(QByteArrayView charset, const QString& text);

// A header value of 8-bit bytes as text. Encoded words of a set FindCharset
// finds (and US-ASCII) are decoded, and the white space between two adjacent
// ones dropped; adjacent words in the same set are decoded together, so that
// a character split between them survives. A word in an unknown set, or one
// that is malformed, is kept as it stands. The other bytes are read in the
// system code page.
QString DecodeHeader(QByteArrayView value);
