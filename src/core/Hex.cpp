/*
 * Converts byte blocks to upper-case hexadecimal text and back. Both decoders use HexDigitValue,
 * which maps any other character to 0, so malformed text yields bytes or a value instead of an
 * error.
 */
#include "Hex.h"

namespace {
const char kDigits[] = "0123456789ABCDEF";
}

QString BytesToHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::string BytesToHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0x3C gives "3C".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return 0;
}

QByteArray HexToBytes(const QString& hex) {
    QByteArray out;
    out.reserve(hex.size() / 2);
    // i + 1 < size stops before a lone last digit.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        out.append(char(HexDigitValue(hex[i]) << 4 | HexDigitValue(hex[i + 1])));
    return out;
}

uint64_t HexToUInt(const QString& hex) {
    uint64_t v = 0;
    // Each digit shifts the earlier ones left by 4 bits, so with more than 16 digits only the last
    // 16 remain.
    for (QChar c : hex) v = v << 4 | uint64_t(HexDigitValue(c));
    return v;
}
