// The field-data string: records written and read back, the split over two
// columns, and damaged strings read without failing.
#include "FieldsData.h"

#include <gtest/gtest.h>

namespace {
// Returns one encoded record on its own, so sizes can be compared and records appended.
QByteArray Record(int32_t id, const QByteArray& value) {
    QByteArray data;
    AppendFieldRecord(data, id, value);
    return data;
}
}  // namespace

// Each record is an 8-digit upper-case hex id, a 4-digit hex length and the value bytes. Worked:
// id 99 is written as "00000063", and -2 as its 32-bit pattern "FFFFFFFE". An empty value has
// length "0000".
TEST(FieldsData, RecordsRoundTrip) {
    const QByteArray notes = QString::fromUtf8("line 1\r\nline 2 \u20ac").toUtf8();
    QByteArray data;
    AppendFieldRecord(data, 1, "Ann");
    AppendFieldRecord(data, 99, notes);
    AppendFieldRecord(data, 0x7FFFFFF0, "x");
    AppendFieldRecord(data, -2, "");
    EXPECT_TRUE(data.startsWith("000000010003Ann00000063"));
    EXPECT_TRUE(data.endsWith("7FFFFFF00001xFFFFFFFE0000"));
    const std::vector<TFieldRecord> records = ReadFieldRecords(data);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].idField, 1);
    EXPECT_EQ(records[0].Value, "Ann");
    EXPECT_EQ(records[1].idField, 99);
    EXPECT_EQ(records[1].Value, notes);
    EXPECT_EQ(records[2].idField, 0x7FFFFFF0);
    EXPECT_EQ(records[3].idField, -2);
    EXPECT_TRUE(records[3].Value.isEmpty());
}

// A value longer than kFieldValueMaxBytes is cut to fit, never inside a UTF-8 character. Worked:
// max-1 'a' plus a 3-byte euro sign would end two bytes past the limit, so the euro goes and max-1
// bytes stay. With max-3 'a' the euro ends exactly at the limit and only "b" goes.
TEST(FieldsData, LongValuesAreCutAtACharacterBoundary) {
    const QByteArray euro = "\xE2\x82\xAC";
    struct Case {
        QByteArray value;
        int stored;
    };
    const Case cases[] = {
        {QByteArray(kFieldValueMaxBytes, 'a'), kFieldValueMaxBytes},
        {QByteArray(kFieldValueMaxBytes + 1, 'a'), kFieldValueMaxBytes},
        {QByteArray(kFieldValueMaxBytes - 1, 'a') + euro, kFieldValueMaxBytes - 1},
        {QByteArray(kFieldValueMaxBytes - 3, 'a') + euro + "b", kFieldValueMaxBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.size());
        const QByteArray data = Record(5, c.value);
        EXPECT_EQ(data.size(), kFieldRecordHeader + c.stored);
        // The record appended after each cut one is read correctly, which shows the written length
        // matches the bytes kept.
        const std::vector<TFieldRecord> records = ReadFieldRecords(data + Record(6, "next"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Value, c.value.left(c.stored));
        EXPECT_EQ(records[1].Value, "next");
    }
}

// Reading never fails: non-hex digits count as 0, a length past the end takes what is left, and a
// header shorter than 12 characters ends the list.
TEST(FieldsData, DamagedStringsReadWithoutFailing) {
    struct Case {
        const char* name;
        QByteArray data;
        std::vector<std::pair<int32_t, QByteArray>> records;
    };
    // Worked: "0000001Z" reads as 0x10 = 16. In "000G" the G counts as 0, giving length 0, and the
    // trailing "00000002" is only a partial header. Two records with the same id are both
    // returned, in order.
    const Case cases[] = {
        {"empty", "", {}},
        {"lower-case digits", "0000000a0002ab", {{10, "ab"}}},
        {"non-hex id digit counts as 0", "0000001Z0002ab", {{16, "ab"}}},
        {"non-hex length digit counts as 0", "00000001000Gab00000002", {{1, ""}}},
        {"length past the end", "000000010010abc", {{1, "abc"}}},
        {"length 0xFFFF past the end", "00000001FFFFabc", {{1, "abc"}}},
        {"header cut short", "000000010002ab0000000200", {{1, "ab"}}},
        {"only a partial header", "00000001000", {}},
        {"bytes above 0x7F in the header",
         "\xff\xff\xff\xff\xff\xff\xff\xff"
         "0001x",
         {{0, "x"}}},
        {"same id twice", "000000010001a000000010001b", {{1, "a"}, {1, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TFieldRecord> records = ReadFieldRecords(c.data);
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].idField, c.records[i].first);
            EXPECT_EQ(records[i].Value, c.records[i].second);
        }
    }
}

// SplitFieldsData puts the first limit bytes in data1 and the rest in data2 without regard to
// characters, so joining the two restores the string.
TEST(FieldsData, SplitAtAByteAndJoinedAgain) {
    for (int size : {0, 10, kContactFieldsDataBytes, kContactFieldsDataBytes + 1, 7000}) {
        SCOPED_TRACE(size);
        const QByteArray data(size, 'x');
        QByteArray data1, data2;
        SplitFieldsData(data, kContactFieldsDataBytes, data1, data2);
        EXPECT_EQ(data1.size(), std::min(size, kContactFieldsDataBytes));
        EXPECT_EQ(data2.size(), std::max(0, size - kContactFieldsDataBytes));
        EXPECT_EQ(data1 + data2, data);
    }
}

// Dates are written as whole day numbers cut toward zero, so 29352.75 gives "29352" and -5.5 gives
// "-5". Empty, partly numeric or overflowing text reads as 0.
TEST(FieldsData, DateValuesAreWholeDayNumbers) {
    EXPECT_EQ(DateFieldValue(29352.75), "29352");
    EXPECT_EQ(DateFieldValue(133.0), "133");
    EXPECT_EQ(DateFieldValue(-5.5), "-5");
    const std::pair<QByteArray, double> reads[] = {
        {"29352", 29352}, {"0", 0}, {"", 0}, {"12ab", 0}, {"-5", -5}, {"99999999999999999999", 0}};
    for (const auto& [value, date] : reads)
        EXPECT_EQ(DateOfFieldValue(value), date) << value.data();
}
