// Lists of 8-bit lines (stored e-mail headers: bytes in whatever character
// set the message used) and the lookup of header fields in them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class QIODevice;

class TRawByteStringList {
public:
    qsizetype Count() const { return FLines.size(); }
    qsizetype Add(const QByteArray& line);
    void Insert(qsizetype index, const QByteArray& line);
    void Delete(qsizetype index);
    void Clear() { FLines.clear(); }
    const QByteArray& Get(qsizetype index) const { return FLines.at(index); }
    void Put(qsizetype index, const QByteArray& line);

    // Brackets bulk changes; nesting is counted.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0) --FUpdateCount;
    }
    int UpdateCount() const { return FUpdateCount; }

    // Every line followed by CR LF, the last one included.
    QByteArray Text() const;
    // Replaces the lines by those of text, split at CR, LF or CR LF. A zero
    // byte becomes a blank; a final line break gives no empty last line.
    void SetText(QByteArrayView text);

    // The rest of the stream (the whole file) as the text. clearStream: the
    // bytes read are taken away from the stream afterwards (a stream that
    // cannot be resized is left as it is).
    void LoadFromStream(QIODevice& stream, bool clearStream = false);
    void SaveToStream(QIODevice& stream) const;
    // EOrvaError when the file cannot be read or written.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

private:
    QList<QByteArray> FLines;
    int FUpdateCount = 0;
};

// The value of the header field name, looked for from line startIndex on:
// the first line that starts with name and ':' (any case), the rest of it
// trimmed, each continuation line (starting with a blank or tab) appended
// trimmed after one blank. An empty line ends the header. Empty if absent.
QByteArray GetHeaderValue(QByteArrayView name, const TRawByteStringList& lines,
                          qsizetype startIndex = 0);

// One leading '<' and one trailing '>' removed (message identifiers).
QByteArray StripAngleBrackets(QByteArrayView text);
