// Hexadecimal text of byte blocks: upper-case, two digits per byte, most
// significant digit first.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// Upper-case hexadecimal of the bytes.
QString BytesToHex(const QByteArray& bytes);
std::string BytesToHex(std::string_view bytes);

// Bytes of hexadecimal text; a character that is not a hexadecimal digit
// counts as 0, a trailing odd digit is ignored.
QByteArray HexToBytes(const QString& hex);

// Value of hexadecimal digits (most significant first); a character that is
// not a hexadecimal digit counts as 0.
uint64_t HexToUInt(const QString& hex);

// Value of one hexadecimal digit, 0 for any other character.
int HexDigitValue(QChar c);
