// Writing and reading the records of the field-data string.
#include "FieldsData.h"

#include <cmath>

#include "Hex.h"
#include "Utf8Text.h"

// The id is written as the eight hex digits of its unsigned bit pattern, so a negative id reads
// back unchanged through ReadFieldRecords. The length is taken from the cut bytes, not from value,
// so header and value always agree; for example, id 15 with value "abc" appends "0000000F0003abc".
void AppendFieldRecord(QByteArray& data, int32_t idField, const QByteArray& value) {
    const QByteArray bytes = Utf8Prefix(value, kFieldValueMaxBytes);
    data += QByteArray::number(uint32_t(idField), 16).toUpper().rightJustified(8, '0');
    data += QByteArray::number(int(bytes.size()), 16).toUpper().rightJustified(4, '0');
    data += bytes;
}

std::vector<TFieldRecord> ReadFieldRecords(const QByteArray& data) {
    std::vector<TFieldRecord> records;
    qsizetype pos = 0;
    // Each pass needs a full 12-byte header; fewer remaining bytes end the loop.
    while (data.size() - pos >= kFieldRecordHeader) {
        TFieldRecord record;
        record.idField = int32_t(uint32_t(HexToUInt(QString::fromLatin1(data.mid(pos, 8)))));
        const qsizetype length = qsizetype(HexToUInt(QString::fromLatin1(data.mid(pos + 8, 4))));
        // mid stops at the end of data, so a final value that claims too many bytes keeps what is
        // there, and pos then moves past the end and stops the loop.
        record.Value = data.mid(pos + kFieldRecordHeader, length);
        records.push_back(std::move(record));
        pos += kFieldRecordHeader + length;
    }
    return records;
}

void SplitFieldsData(const QByteArray& data, int firstBytes, QByteArray& data1, QByteArray& data2) {
    data1 = data.left(firstBytes);
    data2 = data.size() > firstBytes ? data.mid(firstBytes) : QByteArray();
}

QByteArray DateFieldValue(double date) {
    // trunc rounds toward zero: 45000.75 gives "45000", and -1.25 gives "-1".
    return QByteArray::number(qint64(std::trunc(date)));
}

double DateOfFieldValue(const QByteArray& value) {
    bool ok = false;
    const qint64 day = value.trimmed().toLongLong(&ok);
    // Beyond 9999-12-31 or before 0001-01-01 is no date either.
    if (!ok || day > 2958465 || day < -693593) return 0;
    return double(day);
}
