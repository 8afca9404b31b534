// UTF-8 byte strings as the PIM database keeps them: cut to a column's size
// without splitting a character, and decoded strictly.
#pragma once

#include <QByteArray>
#include <QString>

// The longest prefix of at most maxBytes bytes that does not end inside a
// character (the bytes are taken as UTF-8; other bytes are cut as they fall).
QByteArray Utf8Prefix(const QByteArray& bytes, qsizetype maxBytes);
// The UTF-8 bytes of text, cut like Utf8Prefix.
QByteArray Utf8Prefix(const QString& text, qsizetype maxBytes);

// The text of UTF-8 bytes; bytes that are not valid UTF-8 give an empty text.
QString Utf8OrEmpty(const QByteArray& bytes);
