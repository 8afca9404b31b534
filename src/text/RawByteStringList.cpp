// 8-bit line lists and header field lookup.
#include "RawByteStringList.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include "Errors.h"

// Returns the index of the new line, which is always the last one.
qsizetype TRawByteStringList::Add(const QByteArray& line) {
    FLines.append(line);
    return FLines.size() - 1;
}

// index may equal Count(), which appends.
void TRawByteStringList::Insert(qsizetype index, const QByteArray& line) {
    if (index < 0 || index > FLines.size())
        throw EOrvaError(QString("List index out of bounds (%1)").arg(index));
    FLines.insert(index, line);
}

void TRawByteStringList::Delete(qsizetype index) {
    if (index < 0 || index >= FLines.size())
        throw EOrvaError(QString("List index out of bounds (%1)").arg(index));
    FLines.removeAt(index);
}

void TRawByteStringList::Put(qsizetype index, const QByteArray& line) {
    if (index < 0 || index >= FLines.size())
        throw EOrvaError(QString("List index out of bounds (%1)").arg(index));
    FLines[index] = line;
}

// The size is computed first, counting two extra bytes per line for CR LF, so the output is
// allocated once.
QByteArray TRawByteStringList::Text() const {
    qsizetype size = 0;
    for (const QByteArray& line : FLines) size += line.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const QByteArray& line : FLines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Lines are split at CR, LF or the pair CR LF. "a\r\n\r\nb" gives "a", "" and "b". The loop ends
// once start reaches the end, so a final break adds no empty line.
void TRawByteStringList::SetText(QByteArrayView text) {
    BeginUpdate();
    FLines.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        QByteArray line = text.sliced(start, end - start).toByteArray();
        line.replace('\0', ' ');
        FLines.append(line);
        // Only CR followed by LF is consumed as one break; "\n\r" counts as two breaks.
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    EndUpdate();
}

void TRawByteStringList::LoadFromStream(QIODevice& stream, bool clearStream) {
    // readAll reads from the current position, so only the rest of the stream becomes the text.
    SetText(stream.readAll());
    if (!clearStream) return;
    // The buffer is reopened read-write after clearing, which leaves it empty and open. A file is
    // truncated to zero length; any other device is left alone.
    if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
        buffer->close();
        buffer->buffer().clear();
        buffer->open(QIODevice::ReadWrite);
    } else if (auto* file = qobject_cast<QFile*>(&stream)) {
        file->resize(0);
    }
}

void TRawByteStringList::SaveToStream(QIODevice& stream) const {
    const QByteArray text = Text();
    // A short write is treated as a failure, not just a negative result.
    if (stream.write(text) != text.size())
        throw EOrvaError(QString("Cannot write the lines: %1").arg(stream.errorString()));
}

void TRawByteStringList::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EOrvaError(QString("Cannot open %1: %2").arg(fileName, file.errorString()));
    // The file is only read here, not cleared.
    LoadFromStream(file);
}

void TRawByteStringList::SaveToFile(const QString& fileName) const {
    // Written aside and renamed: a failed write leaves the old file whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EOrvaError(QString("Cannot create %1: %2").arg(fileName, file.errorString()));
    SaveToStream(file);
    // commit replaces the target only if every write succeeded. On failure the target file keeps
    // its old contents and an error is thrown.
    if (!file.commit())
        throw EOrvaError(QString("Cannot write %1: %2").arg(fileName, file.errorString()));
}

namespace {

bool IsFoldBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// The search stops at the first empty line, which ends the header. A field matches only when ':'
// follows the name directly, so "Subject :" does not match "Subject". "Subject: Hi" followed by
// "\tthere" gives "Hi there".
QByteArray GetHeaderValue(QByteArrayView name, const TRawByteStringList& lines,
                          qsizetype startIndex) {
    if (name.isEmpty()) return {};
    // A negative startIndex is treated as 0.
    for (qsizetype i = std::max<qsizetype>(startIndex, 0); i < lines.Count(); ++i) {
        const QByteArray& line = lines.Get(i);
        if (line.isEmpty()) return {};
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            QByteArrayView(line).first(name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = line.sliced(name.size() + 1).trimmed();
        // Continuation lines run until an empty line or one that starts with neither a blank nor a
        // tab.
        for (qsizetype j = i + 1; j < lines.Count(); ++j) {
            const QByteArray& next = lines.Get(j);
            if (next.isEmpty() || !IsFoldBlank(next[0])) break;
            value += ' ';
            value += next.trimmed();
        }
        return value;
    }
    return {};
}

// Each bracket is removed on its own: "<a" gives "a" and "a>" gives "a".
QByteArray StripAngleBrackets(QByteArrayView text) {
    if (text.startsWith('<')) text = text.sliced(1);
    if (text.endsWith('>')) text.chop(1);
    return text.toByteArray();
}
