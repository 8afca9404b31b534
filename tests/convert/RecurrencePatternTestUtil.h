// Helpers of the recurrence pattern tests: little-endian fields of a value,
// dates computed apart from the code under test, the fixtures, and rules of
// no item.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <vector>

#include "RecurrencePattern.h"
#include "RepeatInfo.h"

namespace recurrence_test {

inline uint16_t U16At(const QByteArray& value, int at) {
    return qFromLittleEndian<uint16_t>(value.constData() + at);
}

inline uint32_t U32At(const QByteArray& value, int at) {
    return qFromLittleEndian<uint32_t>(value.constData() + at);
}

inline void SetU32At(QByteArray& value, int at, uint32_t v) {
    qToLittleEndian(v, value.data() + at);
}

inline void SetU16At(QByteArray& value, int at, uint16_t v) {
    qToLittleEndian(v, value.data() + at);
}

// Minutes since 1601-01-01, computed apart from the code under test.
inline uint32_t Minutes(int y, int m, int d, int hour = 0, int minute = 0) {
    const TDateTime date = EncodeDate(y, m, d);
    return uint32_t((int64_t(date) + 109205) * 1440 + hour * 60 + minute);
}

inline QByteArray Fixture(const char* name) {
    const char* dir = std::getenv("ORVA_TESTDATA_DIR");
    QFile file(QString::fromLocal8Bit(dir ? dir : "tests/data") + "/recurrence/" + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', ""));
}

// A rule of no item, started on `start`.
struct TRule {
    TRepeatInfo Rule{nullptr, nullptr};
    explicit TRule(TDateTime start) { Rule.SetStartDate(start); }
};

struct TRuleCase {
    const char* Name;
    TRepeatType Type;
    int Number;
    // Type-specific: WeekMask (PIM order) / Day / WeekNumber+WeekDay.
    int Mask;
    int Day;
    int WeekNumber;
    int WeekDay;
    TRepeatEndType End;
    int Count;
    TDateTime EndDate;
};

inline void Apply(const TRuleCase& c, TRepeatInfo& rule) {
    rule.SetRepeatType(c.Type);
    rule.SetNumber(c.Number);
    if (c.Mask) rule.SetWeekMask(c.Mask);
    if (c.Day) rule.SetDay(c.Day);
    if (c.WeekNumber) rule.SetWeekNumber(c.WeekNumber);
    if (c.WeekDay) rule.SetWeekDay(c.WeekDay);
    if (c.End == retOccurrence) rule.SetOccurCount(c.Count);
    if (c.End == retDate) rule.SetEndDate(c.EndDate);
    if (c.End == retNoEnd) rule.SetRepeatEndType(retNoEnd);
}

// The weekly series Outlook wrote in a sample file: Tuesdays from
// 2016-08-02, 08:00-08:30, no end; 9 August deleted, 23 and 30 August
// moved to 09:00 and 10:00 the same day (their bodies changed).
inline constexpr int kFixtureExceptionCount = 0x5a;

inline TDateTime Day(int y, int m, int d) {
    return EncodeDate(y, m, d);
}

// A weekly Tuesday rule like the sample's, changed by `change`.
inline TRecurrencePattern TuesdayPattern(const std::function<void(TRepeatInfo&)>& change = {},
                                         TDateTime time = EncodeTime(8, 0, 0)) {
    TRule rule(Day(2016, 8, 2));
    rule.Rule.SetRepeatType(rtWeekly);
    rule.Rule.SetRepeatEndType(retNoEnd);
    if (change) change(rule.Rule);
    return RepeatInfoToPattern(rule.Rule, rule.Rule.StartDate() + time,
                               rule.Rule.EndDate() + time + 30.0 / 1440, 30.0 / 1440);
}

// The deleted and modified lists of a value, with a check that it reads.
inline TPatternExceptions ExceptionsOf(const QByteArray& value) {
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    EXPECT_TRUE(BlobToPattern(value, pattern, &exceptions));
    return exceptions;
}

// Offset of the u32 EndType of a value written by PatternToBlob.
inline int EndTypeAt(const QByteArray& value) {
    const uint16_t type = U16At(value, 6);
    return 22 + (type == 0 ? 0 : type == 3 ? 8 : 4);
}

// A value as PatternToBlob writes it, with deleted and modified dates
// inserted after the counts.
inline QByteArray WithLists(QByteArray value, const std::vector<uint32_t>& deleted,
                            const std::vector<uint32_t>& modified) {
    const int counts = EndTypeAt(value) + 12;
    QByteArray lists;
    auto put = [&](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        lists.append(b, 4);
    };
    put(uint32_t(deleted.size()));
    for (uint32_t d : deleted) put(d);
    put(uint32_t(modified.size()));
    for (uint32_t d : modified) put(d);
    value.replace(counts, 8, lists);
    return value;
}

// A value written by PatternToBlob up to its EndTimeOffset, with the
// appointment versions of a value Outlook wrote.
inline QByteArray HeadOf(QByteArray value, uint32_t writerVersion2) {
    int at = EndTypeAt(value) + 12;
    at += 4 + 4 * int(U32At(value, at));
    at += 4 + 4 * int(U32At(value, at));
    at += 8;
    SetU32At(value, at, 0x3006);
    SetU32At(value, at + 4, writerVersion2);
    return value.left(at + 16);
}

}  // namespace recurrence_test
