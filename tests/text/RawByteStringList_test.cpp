// 8-bit line lists and header field lookup.
#include "RawByteStringList.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "Errors.h"

// Lets gtest print a QByteArray in failure messages as quoted text instead of as a raw container
// of bytes.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}

namespace {

// Copies each line through Count and Get into a QList, so a whole list can be checked with one
// EXPECT_EQ; an empty list gives an empty QList.
QList<QByteArray> Lines(const TRawByteStringList& list) {
    QList<QByteArray> out;
    for (qsizetype i = 0; i < list.Count(); ++i) out.append(list.Get(i));
    return out;
}

// A final line break adds no empty last line, and empty text gives no lines at all. Zero bytes are
// kept as blanks, so "a\0b\r\n\0" becomes "a b" and " ".
TEST(RawByteStringList, TextSplitsAtEveryKindOfLineBreak) {
    const struct {
        QByteArray text;
        QList<QByteArray> lines;
    } cases[] = {
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\n\nb\n\n", {"a", "", "b", ""}},
        {"\n\r\r\n", {"", "", ""}},  // LF, CR, CR LF: one break each
        {"\r\n", {""}},
        {"", {}},
        {QByteArray("a\0b\r\n\0", 6), {"a b", " "}},
        {"\xFF\xFE\x80\r\nx", {"\xFF\xFE\x80", "x"}},
    };
    for (const auto& c : cases) {
        // The trace is in hex because the texts hold CR, LF and zero bytes that would not print
        // readably.
        SCOPED_TRACE(c.text.toHex().toStdString());
        TRawByteStringList list;
        // The line added before SetText must be gone afterwards, which shows that SetText replaces
        // the lines instead of appending to them.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines);
        QByteArray joined;
        // Text joins every line with CR LF, the last one included, so "a\rb" is expected back as
        // "a\r\nb\r\n".
        for (const QByteArray& l : c.lines) joined += l + "\r\n";
        EXPECT_EQ(list.Text(), joined);
    }
}

TEST(RawByteStringList, ListOperations) {
    TRawByteStringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("d"), 1);
    // Insert takes any index from 0 to Count, and Count itself appends: "e" goes in at 4 while
    // four lines are held.
    list.Insert(0, "a");
    list.Insert(2, "c");
    list.Insert(4, "e");
    EXPECT_EQ(Lines(list), (QList<QByteArray>{"a", "b", "c", "d", "e"}));
    list.Delete(4);
    list.Put(0, "A");
    EXPECT_EQ(list.Get(0), "A");
    EXPECT_EQ(list.Text(), "A\r\nb\r\nc\r\nd\r\n");
    // Delete and Put accept only 0 to Count - 1, while Insert(5) is out of range by one past
    // Count. Every rejected call throws and leaves the four lines as they were.
    for (qsizetype bad : {qsizetype(-1), qsizetype(4)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(list.Delete(bad), EOrvaError);
        EXPECT_THROW(list.Put(bad, "x"), EOrvaError);
    }
    EXPECT_THROW(list.Insert(5, "x"), EOrvaError);
    EXPECT_EQ(list.Count(), 4);
    // BeginUpdate and EndUpdate nest as a counter. The extra EndUpdate at zero leaves it at 0
    // rather than going below.
    list.BeginUpdate();
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_EQ(list.UpdateCount(), 1);
    list.EndUpdate();
    list.EndUpdate();
    EXPECT_EQ(list.UpdateCount(), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RawByteStringList, StreamsAndFiles) {
    QBuffer buffer;
    buffer.setData("skip\nFrom: a\r\nTo: b\n");
    buffer.open(QIODevice::ReadWrite);
    buffer.seek(5);  // the rest of the stream only
    TRawByteStringList list;
    // With the second argument true, the load reads from the current position, here past "skip\n",
    // and then truncates the buffer to size 0.
    list.LoadFromStream(buffer, true);
    EXPECT_EQ(Lines(list), (QList<QByteArray>{"From: a", "To: b"}));
    EXPECT_EQ(buffer.size(), 0);

    QBuffer kept;
    kept.setData("x\ny");
    kept.open(QIODevice::ReadOnly);
    // Without that argument the stream's data stays untouched, and the new lines replace the
    // earlier ones.
    list.LoadFromStream(kept);
    EXPECT_EQ(Lines(list), (QList<QByteArray>{"x", "y"}));
    EXPECT_EQ(kept.data(), "x\ny");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("header.txt");
    // Each saved line ends in CR LF, the last one included.
    list.SaveToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "x\r\ny\r\n");
    TRawByteStringList again;
    again.LoadFromFile(path);
    EXPECT_EQ(Lines(again), Lines(list));

    EXPECT_THROW(again.LoadFromFile(dir.filePath("missing")), EOrvaError);
    EXPECT_EQ(Lines(again), Lines(list));  // a failed load keeps the lines
    // Saving into a directory that does not exist throws instead of creating the path.
    EXPECT_THROW(list.SaveToFile(dir.filePath("no/such/dir/f")), EOrvaError);
}

// Field names match without regard to case and stop at the colon. Values are trimmed, and
// continuation lines that begin with a blank or tab join with one blank. The search ends at the
// first empty line. A negative start counts as 0, and a start past the end finds nothing.
TEST(RawByteStringList, GetHeaderValue) {
    TRawByteStringList header;
    header.SetText(
        "Received: from a\r\n"
        "\tby b\r\n"
        "Subject:   Hello  \r\n"
        "subject: second\r\n"
        "Message-ID: <x@y>\r\n"
        "X-Folded: one\r\n"
        "   two  \r\n"
        " \tthree\r\n"
        "To:\r\n"
        "Subjectline: no\r\n"
        "\r\n"
        "Body: not a header\r\n");
    const struct {
        const char* name;
        qsizetype start;
        const char* value;
    } cases[] = {
        {"Received", 0, "from a by b"},  // folded after a tab: one blank at the fold
        {"subject", 0, "Hello"},
        {"SUBJECT", 3, "second"},  // from a later line on
        {"Subject", 4, ""},        // "Subjectline" is another field
        {"message-id", 0, "<x@y>"},
        {"X-Folded", 0, "one two three"},
        {"To", 0, ""},
        {"Body", 0, ""},  // the empty line ends the header
        {"Missing", 0, ""},
        {"", 0, ""},
        {"Subject", -5, "Hello"},
        {"Subject", 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.start);
        EXPECT_EQ(GetHeaderValue(c.name, header, c.start), QByteArray(c.value));
    }
}

TEST(RawByteStringList, StripAngleBrackets) {
    const struct {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"<x@y>", "x@y"}, {"<<x@y>>", "<x@y>"}, {"<x@y", "x@y"}, {"x@y>", "x@y"},
        {"x@y", "x@y"},   {"<>", ""},           {"<", ""},       {"", ""},
    };
    // At most one leading "<" and one trailing ">" are removed, each on its own, so "<<x@y>>"
    // keeps the inner pair and "<" alone becomes empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StripAngleBrackets(c.text), QByteArray(c.stripped));
    }
}

}  // namespace
