// Text that the database layer passes through Firebird as bytes in the
// system code page: the character set of the user's locale (LC_ALL,
// LC_CTYPE, LANG), read once per process. A locale that names no character
// set, or the plain C/POSIX locale, counts as UTF-8, as everywhere else in
// the program.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The character set's name as iconv knows it ("UTF-8", "ISO-8859-15", ...).
QByteArray SystemCodePage();
QByteArray ToSystemCodePage(const QString& text);
QString FromSystemCodePage(QByteArrayView bytes);

// The same for a named character set. Characters the set cannot hold become
// '?'; bytes that are not valid in it become U+FFFD. EOrvaError for a name
// that iconv does not know.
QByteArray EncodeCodePage(const QString& text, const QByteArray& codeSet);
QString DecodeCodePage(QByteArrayView bytes, const QByteArray& codeSet);
