// Keeping the exceptions of a stored recurrence pattern value across an
// update of its rule, and merging damaged values.
#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "RecurrencePattern.h"
#include "RecurrencePatternTestUtil.h"
#include "RepeatInfo.h"

using namespace recurrence_test;

// Every cut and every flipped bit of a real value: reading and merging
// never fail, and a merge gives a value of the new rule.
TEST(RecurrencePattern, SurvivesEveryCutAndFlip) {
    const QByteArray value = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_FALSE(value.isEmpty());
    const TRecurrencePattern daily = TuesdayPattern([](TRepeatInfo& r) {
        r.SetRepeatType(rtDaily);
        r.SetOccurCount(40);
    });
    auto check = [&](const QByteArray& damaged) {
        TRecurrencePattern pattern;
        TPatternExceptions exceptions;
        BlobToPattern(damaged, pattern, &exceptions);
        TRecurrencePattern merged;
        ASSERT_TRUE(BlobToPattern(MergePatternExceptions(damaged, daily), merged));
        EXPECT_EQ(merged.Kind, pkDaily);
        EXPECT_EQ(merged.Count, 40);
    };
    // Up to the end date the value cannot be read at all; after it the
    // rule is whole and only the exception part is cut.
    for (int size = 0; size < value.size(); ++size) {
        SCOPED_TRACE(size);
        TRecurrencePattern pattern;
        EXPECT_EQ(BlobToPattern(value.left(size), pattern), size >= 0x4a);
        check(value.left(size));
    }
    for (int bit = 0; bit < value.size() * 8; ++bit) {
        SCOPED_TRACE(bit);
        QByteArray damaged = value;
        damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        check(damaged);
    }
}

// Updating a series keeps the exceptions whose original date the new rule
// still has, byte for byte, and drops the others.
TEST(RecurrencePattern, MergeKeepsExceptionsOfRemainingDates) {
    const QByteArray old = Fixture("weekly-tuesday-exceptions.hex");
    ASSERT_EQ(old.size(), 152);
    // Record ranges of the sample: two 14-byte ExceptionInfo records from
    // 0x5c, ReservedBlock1Size at 0x78, two 12-byte ExtendedException
    // records from 0x7c, ReservedBlock2Size at 0x94.
    const QByteArray info1 = old.mid(0x5c, 14), info2 = old.mid(0x6a, 14);
    const QByteArray ext1 = old.mid(0x7c, 12), ext2 = old.mid(0x88, 12);
    const QByteArray zero4(4, '\0');

    struct TCase {
        const char* Name;
        TRecurrencePattern Pattern;
        std::vector<TDateTime> Deleted;
        std::vector<TDateTime> Modified;
        QByteArray Tail;  // from ExceptionCount on; empty: PatternToBlob
    };
    const TCase cases[] = {
        {"a later start time keeps everything",
         TuesdayPattern({}, EncodeTime(9, 0, 0)),
         {Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)},
         {Day(2016, 8, 23), Day(2016, 8, 30)},
         QByteArray("\x02\0", 2) + info1 + info2 + zero4 + ext1 + ext2 + zero4},
        {"daily keeps everything",
         TuesdayPattern([](TRepeatInfo& r) {
             r.SetRepeatType(rtDaily);
             r.SetRepeatEndType(retNoEnd);
         }),
         {Day(2016, 8, 9), Day(2016, 8, 23), Day(2016, 8, 30)},
         {Day(2016, 8, 23), Day(2016, 8, 30)},
         QByteArray("\x02\0", 2) + info1 + info2 + zero4 + ext1 + ext2 + zero4},
        {"ending on 25 August drops the 30th",
         TuesdayPattern([](TRepeatInfo& r) { r.SetEndDate(Day(2016, 8, 25)); }),
         {Day(2016, 8, 9), Day(2016, 8, 23)},
         {Day(2016, 8, 23)},
         QByteArray("\x01\0", 2) + info1 + zero4 + ext1 + zero4},
        {"every other week keeps the 30th only",
         TuesdayPattern([](TRepeatInfo& r) {
             r.SetNumber(2);
             r.SetStartDate(Day(2016, 8, 16));
         }),
         {Day(2016, 8, 30)},
         {Day(2016, 8, 30)},
         QByteArray("\x01\0", 2) + info2 + zero4 + ext2 + zero4},
        {"Wednesdays drop everything",
         TuesdayPattern([](TRepeatInfo& r) { r.SetWeekMask(0x04); }),
         {},
         {},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray merged = MergePatternExceptions(old, c.Pattern);
        if (c.Tail.isEmpty()) {
            EXPECT_EQ(merged, PatternToBlob(c.Pattern));
            continue;
        }
        const TPatternExceptions exceptions = ExceptionsOf(merged);
        EXPECT_EQ(exceptions.Deleted, c.Deleted);
        EXPECT_EQ(exceptions.Modified, c.Modified);
        TRecurrencePattern pattern;
        ASSERT_TRUE(BlobToPattern(merged, pattern));
        EXPECT_TRUE(SamePattern(merged, c.Pattern));
        // The records keep the layout of the versions they were written
        // with (0x3006, 0x3009: with change highlights).
        const int tail = int(merged.size() - c.Tail.size());
        EXPECT_EQ(U32At(merged, tail - 16), 0x3006u);
        EXPECT_EQ(U32At(merged, tail - 12), 0x3009u);
        EXPECT_EQ(merged.mid(tail), c.Tail);
        // Merging again with the same rule changes nothing.
        EXPECT_EQ(MergePatternExceptions(merged, c.Pattern), merged);
    }
    EXPECT_EQ(MergePatternExceptions(old.left(kFixtureExceptionCount), TuesdayPattern()),
              PatternToBlob(TuesdayPattern()));
    EXPECT_EQ(MergePatternExceptions(QByteArray(), TuesdayPattern()),
              PatternToBlob(TuesdayPattern()));
}

namespace {

// Builds the exception part of a value the way Outlook lays it out, for
// records with subjects and locations.
class TExceptionWriter {
public:
    explicit TExceptionWriter(uint32_t writerVersion2) : FVersion(writerVersion2) {}

    // One changed occurrence, moved by an hour, with a new subject and
    // location and a reminder delta; returns its ExceptionInfo bytes.
    QByteArray Add(uint32_t original, const QByteArray& subject, const QString& location) {
        QByteArray info;
        U32(info, original + 60);
        U32(info, original + 90);
        U32(info, original);
        U16(info, 0x0001 | 0x0004 | 0x0010 | 0x0020);
        U16(info, uint16_t(subject.size() + 1));
        U16(info, uint16_t(subject.size()));
        info += subject;
        U32(info, 15);  // reminder delta
        U16(info, uint16_t(location.size() + 1));
        U16(info, uint16_t(location.size()));
        info += location.toLatin1();
        U32(info, 1);  // busy status
        QByteArray ext;
        if (FVersion >= 0x3009) {
            U32(ext, 8);
            U32(ext, 0x11);
            U32(ext, 0xDEADBEEF);
        }
        U32(ext, 2);
        ext += QByteArray("ab");
        U32(ext, original + 60);
        U32(ext, original + 90);
        U32(ext, original);
        U16(ext, uint16_t(subject.size()));
        for (char ch : subject) U16(ext, uint16_t(uchar(ch)));
        U16(ext, uint16_t(location.size()));
        for (QChar ch : location) U16(ext, ch.unicode());
        U32(ext, 0);
        FInfos.push_back(info);
        FExtended.push_back(ext);
        return info + ext;
    }

    QByteArray Value(const QByteArray& head, const std::vector<int>& only = {}) const {
        std::vector<int> which = only;
        if (which.empty())
            for (int i = 0; i < int(FInfos.size()); ++i) which.push_back(i);
        QByteArray out = head;
        U16(out, uint16_t(which.size()));
        for (int i : which) out += FInfos[size_t(i)];
        U32(out, 3);
        out += QByteArray("r1!");
        for (int i : which) out += FExtended[size_t(i)];
        U32(out, 1);
        out += QByteArray("2");
        return out;
    }

private:
    static void U16(QByteArray& out, uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    }
    static void U32(QByteArray& out, uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    uint32_t FVersion;
    std::vector<QByteArray> FInfos;
    std::vector<QByteArray> FExtended;
};

}  // namespace

// Records with subjects, locations and the other overrides, with and
// without change highlights, survive a merge whole.
TEST(RecurrencePattern, MergeKeepsVariableRecords) {
    TRule daily(Day(2024, 3, 4));
    daily.Rule.SetRepeatType(rtDaily);
    daily.Rule.SetOccurCount(10);  // 4 to 13 March
    const TDateTime time = EncodeTime(8, 0, 0);
    auto patternOf = [&](const TRepeatInfo& rule) {
        return RepeatInfoToPattern(rule, rule.StartDate() + time, rule.EndDate() + time, 0.25);
    };
    TRule shorter(Day(2024, 3, 4));
    shorter.Rule.SetRepeatType(rtDaily);
    shorter.Rule.SetOccurCount(6);  // 4 to 9 March
    const uint32_t sixth = Minutes(2024, 3, 6, 8), twelfth = Minutes(2024, 3, 12, 8);

    for (uint32_t version : {0x3008u, 0x3009u}) {
        SCOPED_TRACE(version);
        TExceptionWriter writer(version);
        writer.Add(sixth, "Moved", QStringLiteral("Room 1"));
        writer.Add(twelfth, "", QStringLiteral("Hall"));
        const QByteArray head = HeadOf(WithLists(PatternToBlob(patternOf(daily.Rule)),
                                                 {Minutes(2024, 3, 6), Minutes(2024, 3, 12)},
                                                 {Minutes(2024, 3, 6), Minutes(2024, 3, 12)}),
                                       version);
        const QByteArray old = writer.Value(head);
        ASSERT_EQ(ExceptionsOf(old).Deleted.size(), 2u);

        // Same rule: both records stay, and so does the whole exception part.
        const QByteArray same = MergePatternExceptions(old, patternOf(daily.Rule));
        EXPECT_EQ(same, old);

        // A shorter series keeps the 6th only.
        const QByteArray merged = MergePatternExceptions(old, patternOf(shorter.Rule));
        const TPatternExceptions exceptions = ExceptionsOf(merged);
        EXPECT_EQ(exceptions.Deleted, std::vector<TDateTime>{Day(2024, 3, 6)});
        EXPECT_EQ(exceptions.Modified, std::vector<TDateTime>{Day(2024, 3, 6)});
        const QByteArray wantHead = HeadOf(WithLists(PatternToBlob(patternOf(shorter.Rule)),
                                                     {Minutes(2024, 3, 6)}, {Minutes(2024, 3, 6)}),
                                           version);
        EXPECT_EQ(merged, writer.Value(wantHead, {0}));
    }
}

// The published series with a changed occurrence (subject and location in
// both character sets): kept while its date stays, gone when it does not.
TEST(RecurrencePattern, MergePublishedException) {
    const QByteArray old = Fixture("oxocal-weekly-exception.hex");
    ASSERT_EQ(old.size(), 262);
    // ExceptionCount at 0x5e; everything from there on is the exception part.
    const QByteArray part = old.mid(0x5e);
    auto weekly = [](int mask, int count) {
        TRule rule(Day(2007, 3, 26));
        rule.Rule.SetRepeatType(rtWeekly);
        rule.Rule.SetWeekMask(mask);
        rule.Rule.SetOccurCount(count);
        return RepeatInfoToPattern(rule.Rule, Day(2007, 3, 26) + EncodeTime(10, 0, 0),
                                   rule.Rule.EndDate() + EncodeTime(10, 30, 0), 30.0 / 1440);
    };
    // Mondays only, 8 times: 16 April is still the fourth.
    const QByteArray kept = MergePatternExceptions(old, weekly(0x01, 8));
    EXPECT_EQ(kept.mid(kept.size() - part.size()), part);
    EXPECT_EQ(ExceptionsOf(kept).Deleted, std::vector<TDateTime>{Day(2007, 4, 16)});
    EXPECT_EQ(ExceptionsOf(kept).Modified, std::vector<TDateTime>{Day(2007, 4, 16)});
    EXPECT_TRUE(SamePattern(kept, weekly(0x01, 8)));
    // Mondays 3 times end before it.
    EXPECT_EQ(MergePatternExceptions(old, weekly(0x01, 3)), PatternToBlob(weekly(0x01, 3)));
    // Tuesdays never meet it.
    EXPECT_EQ(MergePatternExceptions(old, weekly(0x02, 12)), PatternToBlob(weekly(0x02, 12)));
}
