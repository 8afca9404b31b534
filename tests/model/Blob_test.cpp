// The compressed blob rule and the item links inside formatted text.
#include "Blob.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>
#include <map>

#include "RtfLinks.h"

namespace {
QByteArray Random(int size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data) c = char(gen.bounded(256));
    return data;
}
}  // namespace

TEST(Blob, SmallValuesStayAsTheyAre) {
    EXPECT_TRUE(EncodeBlob(QByteArray()).isEmpty());
    const QByteArray small(200, 'a');
    EXPECT_EQ(EncodeBlob(small), small);
    const QByteArray larger(201, 'a');
    const QByteArray packed = EncodeBlob(larger);
    EXPECT_TRUE(HasZlibHeader(packed));
    EXPECT_LT(packed.size(), 180);
    EXPECT_EQ(DecodeBlob(packed), larger);
    // 201 bytes that do not shrink by a tenth are kept.
    const QByteArray noise = Random(201, 1);
    EXPECT_EQ(EncodeBlob(noise), noise);
    EXPECT_EQ(DecodeBlob(noise), noise);
}

TEST(Blob, LargeValuesAreJudgedByASample) {
    // The first 60 KiB do not compress: the whole value is kept, though the
    // rest would compress well.
    QByteArray mixed = Random(61440, 2) + QByteArray(400000, 'x');
    EXPECT_EQ(EncodeBlob(mixed), mixed);
    // The same value shorter than the sample limit is compressed whole.
    QByteArray shorter = Random(61440, 2) + QByteArray(300000, 'x');
    const QByteArray packed = EncodeBlob(shorter);
    EXPECT_TRUE(HasZlibHeader(packed));
    EXPECT_EQ(DecodeBlob(packed), shorter);
    QByteArray text;
    while (text.size() <= 500000)
        text += "{\\rtf1 Some formatted note text, line after line.\\par}\n";
    EXPECT_EQ(DecodeBlob(EncodeBlob(text)), text);
    EXPECT_LT(EncodeBlob(text).size(), text.size() / 10);
}

TEST(Blob, AValueThatLooksCompressedIsWrittenCompressed) {
    // Raw bytes that begin like a zlib stream would be inflated on reading;
    // storing them compressed gives them back unchanged.
    for (int size : {2, 10, 200, 201}) {
        SCOPED_TRACE(size);
        QByteArray data = Random(size, 3);
        data[0] = char(0x78);
        data[1] = char(0x9C);
        const QByteArray stored = EncodeBlob(data);
        EXPECT_NE(stored, data);
        EXPECT_EQ(DecodeBlob(stored), data);
    }
}

TEST(Blob, BrokenStreamsRaiseTheZlibError) {
    const QByteArray packed = EncodeBlob(QByteArray(5000, 'z'));
    ASSERT_TRUE(HasZlibHeader(packed));
    QByteArray garbage = packed.left(2) + QByteArray("\xff\xff\xff\xff garbage", 13);
    EXPECT_THROW(DecodeBlob(garbage), EZlibError);
    EXPECT_THROW(DecodeBlob(packed.left(packed.size() / 2)), EZlibError);
    EXPECT_THROW(DecodeBlob(packed.left(2)), EZlibError);
    try {
        DecodeBlob(garbage);
    } catch (const EZlibError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
    // One byte of a header is not a header.
    EXPECT_EQ(DecodeBlob(QByteArray("\x78", 1)), QByteArray("\x78", 1));
}

TEST(RtfLinks, TargetsAreDecodedAndReplacedByLinkIds) {
    const QByteArray rtf =
        "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK "
        "\"orva://notes/My%20Note\\\\x\\u1076?\\u-3?y\"}"
        "{\\fldrslt here}} and {\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt "
        "web}}"
        " and {\\field{\\*\\fldinst HYPERLINK \"orva://tasks/\\'e4\"}{\\fldrslt there}}}";
    QStringList seen;
    const QByteArray stored = ReplaceRtfLinkTargets(rtf, [&](const QString& target) {
        seen << target;
        return int64_t(seen.size() == 1 ? 4711 : 4712);
    });
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QString("orva://notes/My Note\\x") + QChar(1076) + QChar(65533) + "y");
    EXPECT_EQ(seen[1], QString("orva://tasks/") + QChar(0xE4));
    EXPECT_EQ(stored,
              "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"4711\"}{\\fldrslt here}} and "
              "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt web}} and "
              "{\\field{\\*\\fldinst HYPERLINK \"4712\"}{\\fldrslt there}}}");

    const std::map<int64_t, QString> links = {{4711, seen[0]}, {4712, seen[1]}};
    const QByteArray loaded = ExpandRtfLinkIds(stored, [&](int64_t id) {
        auto it = links.find(id);
        return it == links.end() ? QString() : it->second;
    });
    EXPECT_TRUE(loaded.contains("HYPERLINK \"orva://notes/My Note\\\\x\\u1076\\u65533y\"}"));
    EXPECT_TRUE(loaded.contains("HYPERLINK \"orva://tasks/\xe4\"}"));
    EXPECT_TRUE(loaded.contains("HYPERLINK \"https://example.org/\"}"));
    // Decoding what was written gives the same targets again.
    QStringList again;
    ReplaceRtfLinkTargets(loaded, [&](const QString& t) {
        again << t;
        return int64_t(0);
    });
    EXPECT_EQ(again, seen);
}

TEST(RtfLinks, TextWithoutItemLinksIsLeftAlone) {
    const QByteArray plain = "{\\rtf1 no links at all}";
    int calls = 0;
    auto count = [&](const QString&) { return ++calls, int64_t(1); };
    EXPECT_EQ(ReplaceRtfLinkTargets(plain, count), plain);
    // A field that never closes its target is not touched either.
    const QByteArray open = "{\\field{\\*\\fldinst HYPERLINK \"orva://notes/x";
    EXPECT_EQ(ReplaceRtfLinkTargets(open, count), open);
    EXPECT_EQ(calls, 0);
    // Unknown link ids stay.
    const QByteArray ids = "{\\field{\\*\\fldinst HYPERLINK \"99\"}{\\fldrslt x}}";
    EXPECT_EQ(ExpandRtfLinkIds(ids, [](int64_t) { return QString(); }), ids);
}
