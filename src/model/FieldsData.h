// The field-data string: all values of a contact, a contact group or the
// custom fields of a to-do as one byte string of records
//
//   id      8 hexadecimal digits, upper case when written (field id)
//   length  4 hexadecimal digits, upper case when written (bytes of value)
//   value   `length` bytes: UTF-8 text, or for date fields the whole day
//           number (days since 1899-12-30) in decimal
//
// stored split over two columns: the first bytes in FieldsData, the rest in
// FieldsData2. The cut falls at a byte position and may split a record or a
// character; readers join the two before parsing.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Bytes that go into FieldsData; the rest goes to FieldsData2.
inline constexpr int kContactFieldsDataBytes = 3000;
inline constexpr int kToDoFieldsDataBytes = 1000;
// The largest value a record can hold (its length has four hex digits).
inline constexpr int kFieldValueMaxBytes = 0xFFFF;
// Id digits and length digits in front of every value.
inline constexpr int kFieldRecordHeader = 12;

struct TFieldRecord {
    int32_t idField = 0;
    QByteArray Value;
};

// Appends one record. A value longer than kFieldValueMaxBytes is cut to at
// most that many bytes without splitting a UTF-8 character.
void AppendFieldRecord(QByteArray& data, int32_t idField, const QByteArray& value);

// The records of a joined string, in order. Never fails: digits that are not
// hexadecimal count as 0, a value whose length runs past the end holds the
// bytes that are there, and trailing bytes too short for a header are
// ignored.
std::vector<TFieldRecord> ReadFieldRecords(const QByteArray& data);

// The first `firstBytes` bytes, and the rest (empty when there is none).
void SplitFieldsData(const QByteArray& data, int firstBytes, QByteArray& data1, QByteArray& data2);

// Value bytes of a date (whole day number; the time of day is dropped) and
// back (0 when the bytes are not a number).
QByteArray DateFieldValue(double date);
double DateOfFieldValue(const QByteArray& value);
