// Reading Outlook notes into PIM notes and writing PIM notes as Outlook notes,
// in a real personal folders file.
#include "NoteConversion.h"

#include "ConvertTestEnv.h"
#include "Note.h"

namespace {

class NoteConversionTest : public ConvertTest {
protected:
    void SetUp() override {
        ConvertTest::SetUp();
        notes = std::make_unique<TNoteList>(db.get());
    }
    // The note list is released before the base teardown runs, since it was built on db.get(), a
    // pointer the base fixture owns.
    void TearDown() override {
        notes.reset();
        ConvertTest::TearDown();
    }
    // Adds a note to the fixture's list with one tab per string, in order; an empty list gives a
    // note with no tabs.
    TNote* NewNote(const QString& title, const QStringList& tabs) {
        TNote* note = notes->AddNew();
        note->SetTitle(title);
        for (const QString& text : tabs) note->Tabs().AddNew()->SetText(text);
        return note;
    }

    std::unique_ptr<TNoteList> notes;
};

// Each case starts from a note with two tabs, which shows that reading overwrites only the first
// tab and leaves the second as it was.
TEST_F(NoteConversionTest, ReadSplitsTitleAndFirstTab) {
    struct Case {
        QString body;
        QString title;
        QString tab;
    } cases[] = {
        {"Shopping", "Shopping", ""},
        {"Shopping\r\nMilk", "Shopping", "Milk"},
        // A short body loses one trailing line break on reading.
        {"Shopping\r\nMilk\r\nBread\r\n", "Shopping", "Milk\r\nBread"},
        {"", "", ""},
        {"Tab\there\r\nx", "Tab here", "x"},  // the title setter blanks control characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const QByteArray id = AddOutlookNote(c.body);
        // A fresh note per case carries a stale title and tab, so every expected value must come
        // from the Outlook body.
        TNote* note = NewNote("old", {"old tab", "second tab"});
        ReadNote(*msgStore, notesFolder.Get(), id, *note);
        EXPECT_EQ(note->Title(), c.title);
        // Reading neither adds nor removes tabs when the note already has some.
        ASSERT_EQ(note->Tabs().Count(), 2);
        EXPECT_EQ(note->Tabs().Get(0)->Text(), c.tab);
        EXPECT_EQ(note->Tabs().Get(1)->Text(), "second tab");
    }
    // A note without tabs gets one.
    const QByteArray id = AddOutlookNote("A\r\nB");
    // The bare note has no tabs, so reading must create one to hold the body after the first line.
    TNote* bare = NewNote("x", {});
    ReadNote(*msgStore, notesFolder.Get(), id, *bare);
    ASSERT_EQ(bare->Tabs().Count(), 1);
    EXPECT_EQ(bare->Tabs().Get(0)->Text(), "B");
}

TEST_F(NoteConversionTest, ReadCreationTimeAsLocalAndPrivateFlag) {
    // 2026-07-01 10:00 UTC is 12:00 in summer time here.
    const QByteArray id = AddOutlookNote("T", EncodeDateTime(2026, 7, 1, 10, 0, 0, 0));
    const ULONG privateTag = Named(npPrivate);

    struct Case {
        bool outlookPrivate;
        bool hasFlag;
        TItemStatus before;
        TItemStatus after;
    } cases[] = {
        {true, true, isPublic, isPrivate},
        {false, true, isPrivate, isPublic},
        {false, false, isPrivate, isPublic},  // no flag reads as not private
        {false, true, isCustom, isCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.before));
        // Without the flag, the property is deleted from the message rather than written as false.
        if (c.hasFlag)
            ChangeMessage(msgStore->MsgStore(), id, {{privateTag, c.outlookPrivate}});
        else
            ChangeMessage(msgStore->MsgStore(), id, {}, {privateTag});
        TNote* note = NewNote("x", {"y"});
        // A custom status is reached only through SetAccess(4), and the last case shows that the
        // Outlook private flag does not replace it.
        if (c.before == isCustom)
            note->SetAccess(4);
        else
            note->SetStatus(c.before);
        ASSERT_EQ(note->Status(), c.before);
        ReadNote(*msgStore, notesFolder.Get(), id, *note);
        EXPECT_EQ(note->Status(), c.after);
        // The creation time is read as local time: 10:00 UTC becomes 12:00 in summer.
        EXPECT_NEAR(note->Created(), EncodeDateTime(2026, 7, 1, 12, 0, 0, 0), 1e-9);
    }
}

TEST_F(NoteConversionTest, WriteNewNoteWithTitleAndFirstTabOnly) {
    TNote* note = NewNote("Title", {"first", "second", "third"});
    note->SetCreated(EncodeDateTime(2026, 1, 15, 9, 30, 0, 0));  // winter: UTC+1
    note->SetStatus(isPrivate);
    // An empty entry ID makes WriteNote create a new message and return its ID as hex.
    const QString id = WriteNote(*note, *msgStore, notesFolder.Get(), QByteArray());

    ASSERT_EQ(MessageIDs(notesFolder.Get()), QList<QByteArray>{HexToEntryID(id)});
    TTestProps written = OutlookProps(
        HexToEntryID(id), {PR_MESSAGE_CLASS_W, PR_SUBJECT_W, PR_BODY_W, Named(npNoteColor),
                           Named(npPrivate), PR_SENSITIVITY, PR_CREATION_TIME});
    EXPECT_EQ(written[PR_MESSAGE_CLASS_W].Text, "IPM.StickyNote");
    EXPECT_EQ(written[PR_SUBJECT_W].Text, "Title");
    // The body is the title, a CRLF, then the first tab only; the second and third tabs are not
    // written.
    EXPECT_EQ(written[PR_BODY_W].Text, "Title\r\nfirst");
    EXPECT_EQ(written[Named(npNoteColor)].Int, 3);
    EXPECT_EQ(written[Named(npPrivate)].Int, 1);
    EXPECT_EQ(written[PR_SENSITIVITY].Int, 2);
    // The creation time is stored in UTC: 09:30 local in winter, at UTC+1, gives 08:30.
    EXPECT_NEAR(UTCOf(written[PR_CREATION_TIME].Int), EncodeDateTime(2026, 1, 15, 8, 30, 0, 0),
                1e-9);
}

TEST_F(NoteConversionTest, WriteExistingNoteOverwritesColourCutsBodyAndDeletesEmpty) {
    const QByteArray id = AddOutlookNote("old\r\nbody");
    // The message first gets colour 1, the private flag and sensitivity 2, so the write below must
    // overwrite each of them.
    ChangeMessage(msgStore->MsgStore(), id,
                  {{Named(npNoteColor), 1},  // blue
                   {Named(npPrivate), 1},
                   {PR_SENSITIVITY, 2}});
    const QList<ULONG> tags{Named(npNoteColor), Named(npPrivate), PR_SENSITIVITY,
                            PR_SUBJECT_W,       PR_BODY_W,        PR_CREATION_TIME};

    // A 70000-character tab makes the body longer than kMaxNoteBody, so the written body is cut to
    // exactly that length; the public note also clears the private flag and sensitivity to 0, and
    // the colour is reset to 3.
    TNote* note = NewNote("Long", {QString(70000, QLatin1Char('x'))});
    WriteNote(*note, *msgStore, notesFolder.Get(), id);
    ASSERT_EQ(MessageIDs(notesFolder.Get()).size(), 1);
    TTestProps written = OutlookProps(id, tags);
    EXPECT_EQ(written[Named(npNoteColor)].Int, 3);
    EXPECT_EQ(written[Named(npPrivate)].Int, 0);
    EXPECT_EQ(written[PR_SENSITIVITY].Int, 0);
    const QString body = written[PR_BODY_W].Text;
    EXPECT_EQ(body.size(), kMaxNoteBody);
    EXPECT_TRUE(body.startsWith("Long\r\nxxx"));

    // An empty title and no tab: subject and body are deleted, not emptied.
    TNote* empty = NewNote("", {});
    // A creation time of 0 is likewise written by deleting PR_CREATION_TIME.
    empty->SetCreated(0);
    WriteNote(*empty, *msgStore, notesFolder.Get(), id);
    written = OutlookProps(id, tags);
    EXPECT_EQ(written.count(PR_SUBJECT_W), 0u);
    EXPECT_EQ(written.count(PR_BODY_W), 0u);
    EXPECT_EQ(written.count(PR_CREATION_TIME), 0u);
}

TEST_F(NoteConversionTest, WrittenNoteReadsBackEqual) {
    TNote* note = NewNote("Round trip", {"line 1\r\nline 2"});
    const QString id = WriteNote(*note, *msgStore, notesFolder.Get(), QByteArray());
    TNote* copy = NewNote("", {});
    ReadNote(*msgStore, notesFolder.Get(), HexToEntryID(id), *copy);
    EXPECT_EQ(copy->Title(), note->Title());
    EXPECT_EQ(copy->Tabs().Get(0)->Text(), note->Tabs().Get(0)->Text());
    // The difference in days, times 86,400,000 ms per day, must be at most half a millisecond,
    // with a small tolerance.
    EXPECT_LT(std::abs(copy->Created() - note->Created()) * 86400000.0, 0.5 + 1e-3);
    // The note carries its link to the PIM note, and its content reads back
    // as the PIM note's.
    const TNotePairing pairing = ReadNotePairing(*msgStore, notesFolder.Get(), HexToEntryID(id));
    EXPECT_NEAR(pairing.Created, note->Created(), 1e-8);
    EXPECT_EQ(pairing.Link.idItem, note->idItem());
    EXPECT_EQ(pairing.Link.idDatabase, db->idDB());
    // The database ID is nonzero, so an unset link could not pass the check above by chance.
    EXPECT_NE(pairing.Link.idDatabase, 0);
    EXPECT_EQ(OutlookNoteContent(*msgStore, notesFolder.Get(), HexToEntryID(id)),
              NoteContent(*note));
    // Changing only the status makes the contents differ, so the compared content includes
    // privacy.
    note->SetStatus(isPrivate);
    EXPECT_NE(OutlookNoteContent(*msgStore, notesFolder.Get(), HexToEntryID(id)),
              NoteContent(*note));
}

}  // namespace
