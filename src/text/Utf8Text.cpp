// UTF-8 cutting and strict decoding.
#include "Utf8Text.h"

#include <QStringDecoder>

QByteArray Utf8Prefix(const QByteArray& bytes, qsizetype maxBytes) {
    if (maxBytes < 0) maxBytes = 0;
    if (bytes.size() <= maxBytes) return bytes;
    qsizetype cut = maxBytes;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return bytes.left(cut);
}

QByteArray Utf8Prefix(const QString& text, qsizetype maxBytes) {
    return Utf8Prefix(text.toUtf8(), maxBytes);
}

QString Utf8OrEmpty(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Invalid input yields an empty text, not replacement characters.
    if (decoder.hasError()) return QString();
    return text;
}
