// Notes, note tabs and note trees against a real database.
#include "Note.h"

#include <map>

#include "Blob.h"
#include "ItemKinds.h"
#include "ModelTest.h"
#include "TreeInfo.h"

namespace {
// Fixture for the note tests. Each helper works through the note and tree lists or one SQL read,
// so the tests check the stored columns directly instead of trusting what the lists report.
class NoteTest : public ModelTest {
protected:
    // A stored note with one tab holding text and formatted text.
    TNote* StoredNote(TNoteList& list, const QString& text, const QByteArray& rtf = QByteArray()) {
        // The note is added before its tab so the tab is created through the note's own tab list
        // and takes the note as its parent.
        TNote* note = list.AddNew();
        note->SetTitle("Stored");
        TNoteTab* tab = note->Tabs().AddNew();
        tab->SetText(text);
        tab->SetFormatedText(rtf);
        // Store on the list writes the note and, as the tests then read its tab's columns, the new
        // tab as well.
        list.Store(false);
        return note;
    }
    // The first note of a fresh list loaded from the database, with its tabs.
    std::unique_ptr<TNoteList> Reload(int64_t idNote, bool formatedText = true) {
        // A separate list keeps the loaded objects apart from the ones the test built, so the
        // checks see only what came back from the database.
        auto list = std::make_unique<TNoteList>(db.get());
        list->Load(QString::number(idNote));
        // With formatedText false the tabs come back without their formatted text; several tests
        // rely on that text then being empty in memory.
        list->LoadTabs(formatedText);
        return list;
    }
    // Reads one column of a tab row as raw bytes, before the model decodes, joins or inflates
    // anything. A missing row gives an empty array.
    QByteArray StoredBytes(const QString& column, int64_t idTab) {
        TSQL* sql = db->PrepareReadSQL("select " + column + " from NoteTabs where idNoteTab=:P0");
        sql->Param(0).SetInt64(idTab);
        sql->ExecQuery();
        QByteArray v = sql->Eof() ? QByteArray() : sql->Field(0).AsBytes();
        // The statement is closed before returning so the prepared query can be run again by the
        // next call.
        sql->Close();
        return v;
    }
    // Stores a new note tree and returns its id. Index orders the trees, subscription and account
    // decide whether new notes may go there, and the user data flag makes Store write the index
    // too.
    int32_t NewTree(const QString& name, int index, bool subscription = false,
                    int32_t account = 1) {
        TNoteTreeInfoList trees(db.get());
        TTreeInfo* tree = trees.AddNew();
        tree->SetName(name);
        tree->SetIsSubscription(subscription);
        tree->SetidAccount(account);
        tree->SetIndex(index);
        tree->SetUserDataModified(true);
        tree->Store(false);
        return tree->idTree();
    }
};
}  // namespace

// The tab text is cut by UTF-8 bytes, not characters: the first 4000 bytes go to Text and the rest
// to Text2. For 3999 'a', a three-byte euro sign and 'b' (4003 bytes), Text holds the a's plus the
// first euro byte and Text2 holds the other two euro bytes and 'b', so 3. Each case must still
// load back as the whole string.
TEST_F(NoteTest, TabTextIsSplitAt4000Bytes) {
    const QString euro = QString::fromUtf8("\u20ac");  // three bytes in UTF-8
    struct Case {
        QString text;
        int text1, text2;
    };
    const Case cases[] = {
        {QString(4000, 'a'), 4000, 0},
        {QString(4001, 'a'), 4000, 1},
        {QString(3999, 'a') + euro + "b", 4000, 3},  // the euro sign straddles the cut
        {QString(10, 'a'), 10, 0},
    };
    TNoteList list(db.get());
    for (const Case& c : cases) {
        // The trace names the case by its character count, so a failure shows which input broke.
        SCOPED_TRACE(c.text.size());
        // Every case stores a new note in the same list; the checks use only that note's own tab.
        TNote* note = StoredNote(list, c.text);
        const int64_t idTab = note->Tabs().Get(0)->idItem();
        EXPECT_EQ(StoredBytes("Text", idTab).size(), c.text1);
        EXPECT_EQ(StoredBytes("Text2", idTab).size(), c.text2);
        auto loaded = Reload(note->idItem());
        ASSERT_EQ(loaded->Get(0)->Tabs().Count(), 1);
        EXPECT_EQ(loaded->Get(0)->Tabs().Get(0)->Text(), c.text);
    }
}

// Bytes written straight into Text that are not valid UTF-8 make the loaded tab text empty.
TEST_F(NoteTest, TextThatIsNotUtf8LoadsEmpty) {
    TNoteList list(db.get());
    TNote* note = StoredNote(list, "fine");
    const int64_t idTab = note->Tabs().Get(0)->idItem();
    // Write connection 1 with its own transaction, so the raw update is committed before the
    // reload reads it.
    TSQL* sql = db->PrepareWriteSQL(1, "update NoteTabs set Text=:P0 where idNoteTab=:P1");
    db->StartTransaction(1);
    sql->Param(0).SetBytes(QByteArray("ab\xff\xfe", 4));
    sql->Param(1).SetInt64(idTab);
    sql->ExecQuery();
    db->CommitTransaction(1);
    auto loaded = Reload(note->idItem());
    EXPECT_EQ(loaded->Get(0)->Tabs().Get(0)->Text(), "");
    // JoinTabText decodes the two halves as one byte sequence: 0xC3 ends the first half and 0xA4
    // starts the second, and together they give one "ä", as when a character straddles the
    // Text/Text2 cut.
    EXPECT_EQ(JoinTabText("a\xc3", "\xa4"), QString::fromUtf8("a\u00e4"));
}

// Formatted text of up to 200 bytes is stored as it is; from 201 bytes it is stored compressed
// with a zlib header, and a tab without formatted text stores null. All three must load back as
// they were set.
TEST_F(NoteTest, FormatedTextFollowsTheBlobRule) {
    // 7 bytes of prefix, 192 x and the closing brace make exactly 200 bytes; the next line checks
    // that.
    QByteArray rtf200 = "{\\rtf1 " + QByteArray(192, 'x') + "}";
    ASSERT_EQ(rtf200.size(), 200);
    // One byte more than the raw limit, 201 bytes.
    QByteArray rtf201 = "{\\rtf1 " + QByteArray(193, 'x') + "}";
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    TNoteTab* raw = note->Tabs().AddNew();
    raw->SetFormatedText(rtf200);
    TNoteTab* packed = note->Tabs().AddNew();
    packed->SetFormatedText(rtf201);
    // Left without formatted text on purpose; it must be stored as null, not as an empty blob.
    TNoteTab* none = note->Tabs().AddNew();
    list.Store(false);
    EXPECT_EQ(StoredBytes("FormatedText", raw->idItem()), rtf200);
    const QByteArray stored = StoredBytes("FormatedText", packed->idItem());
    EXPECT_TRUE(HasZlibHeader(stored));
    // 201 * 9 / 10 is 180 in integer arithmetic, so the compressed blob must be under 180 bytes.
    EXPECT_LT(stored.size(), 201 * 9 / 10);
    EXPECT_EQ(ReadInt("select count(*) from NoteTabs where idNoteTab=:P0 and FormatedText is null",
                      none->idItem()),
              1);
    auto loaded = Reload(note->idItem());
    TNoteTabList& tabs = loaded->Get(0)->Tabs();
    ASSERT_EQ(tabs.Count(), 3);
    EXPECT_EQ(tabs.Get(0)->FormatedText(), rtf200);
    EXPECT_EQ(tabs.Get(1)->FormatedText(), rtf201);
    EXPECT_TRUE(tabs.Get(2)->FormatedText().isEmpty());
    // Loading the formatted text again, after LoadTabs already did, must give the same inflated
    // bytes, not inflate twice.
    tabs.Get(1)->LoadFormatedText();
    EXPECT_EQ(tabs.Get(1)->FormatedText(), rtf201);
}

// A blob that begins with the zlib header is inflated on load even when this code did not write
// it; if the rest is not a valid stream, loading throws EZlibError and leaves the stored bytes as
// they were.
TEST_F(NoteTest, ABlobBeginningWithTheZlibHeaderIsInflatedOrRaises) {
    TNoteList list(db.get());
    TNote* note = StoredNote(list, "text", "{\\rtf1 old}");
    const int64_t idTab = note->Tabs().Get(0)->idItem();
    auto writeBlob = [&](const QByteArray& value) {
        db->StartTransaction(1);
        TSQL* sql =
            db->PrepareWriteSQL(1, "update NoteTabs set FormatedText=:P0 where idNoteTab=:P1");
        sql->Param(0).SetBytes(value);
        sql->Param(1).SetInt64(idTab);
        sql->ExecQuery();
        db->CommitTransaction(1);
    };
    // Written by another program: a zlib stream.
    const QByteArray content = "{\\rtf1 written elsewhere}";
    // Twenty copies make the content long enough to be compressed, so the stream carries the
    // header the test then checks.
    const QByteArray stream = EncodeBlob(content.repeated(20));
    ASSERT_TRUE(HasZlibHeader(stream));
    writeBlob(stream);
    auto loaded = Reload(note->idItem());
    // Only the first copy is compared; it shows the stream was inflated and not returned as
    // compressed bytes.
    EXPECT_EQ(loaded->Get(0)->Tabs().Get(0)->FormatedText().left(content.size()), content);

    // Keeps the two header bytes so the blob is still taken for a zlib stream, followed by bytes
    // that do not inflate.
    const QByteArray broken = stream.left(2) + QByteArray("not a stream");
    writeBlob(broken);
    TNoteList failing(db.get());
    failing.Load(QString::number(note->idItem()));
    // Both loading paths must throw: LoadTabs with formatted text and LoadFormatedText on a tab
    // that already loaded once.
    EXPECT_THROW(failing.LoadTabs(true), EZlibError);
    EXPECT_THROW(loaded->Get(0)->Tabs().Get(0)->LoadFormatedText(), EZlibError);
    // Nothing stored was lost, and the plain text still loads.
    EXPECT_EQ(StoredBytes("FormatedText", idTab), broken);
    EXPECT_EQ(StoredBytes("Text", idTab), "text");
    // With formatedText false the broken blob is never read, so the plain text loads although the
    // formatted text cannot.
    failing.LoadTabs(false);
    EXPECT_EQ(failing.Get(0)->Tabs().Get(0)->Text(), "text");
}

// A new note with no tree gets one when stored: the first tree by index that is neither a
// subscription nor another account's. Here the subscription and the account 2 tree both have index
// 0, so "Mine" at index 1 is the one chosen.
TEST_F(NoteTest, NewNoteGoesToTheFirstWritableTree) {
    const int32_t subscription = NewTree("Shared", 0, true);
    const int32_t other = NewTree("Other account", 0, false, 2);
    const int32_t writable = NewTree("Mine", 1);
    NewTree("Later", 2);
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    // The tree is chosen when the note is stored, not when it is added, so it is 0 until then.
    EXPECT_EQ(note->idTree(), 0);
    note->Store(false);
    EXPECT_EQ(note->idTree(), writable);
    EXPECT_EQ(ReadInt("select idNoteTree from Notes where idNote=:P0", note->idItem()), writable);
    EXPECT_NE(writable, subscription);
    EXPECT_NE(writable, other);
    // Once computed, new notes start in that tree.
    EXPECT_EQ(list.AddNew()->idTree(), writable);

    // LoadAccount(1) leaves out the account 2 tree, so three of the four trees come back, in index
    // order.
    TNoteTreeInfoList trees(db.get());
    trees.LoadAccount(1);
    ASSERT_EQ(trees.Count(), 3);
    EXPECT_EQ(trees.Get(0)->Name(), "Shared");
    EXPECT_TRUE(trees.Get(0)->IsSubscription());
    EXPECT_TRUE(trees.Get(0)->ReadOnly());
    // The stored name carries the "_$subscription$_" prefix, while Name() returns it without the
    // prefix.
    EXPECT_EQ(ReadText("select Name from NoteTrees where idNoteTree=:P0", subscription),
              "_$subscription$_Shared");
}

// With only a subscription tree present, storing a note first creates a writable tree, named
// "Notebook 1", for account 1, with LastChanged set to 2001-01-01.
TEST_F(NoteTest, WithoutAWritableTreeANewTreeIsMadeFirst) {
    NewTree("Shared", 0, true);
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    note->Store(false);
    const int32_t tree = note->idTree();
    EXPECT_EQ(ItemTypeOfId(tree), itNoteTree);
    EXPECT_EQ(ReadText("select Name from NoteTrees where idNoteTree=:P0", tree), "Notebook 1");
    EXPECT_EQ(ReadInt("select idAccount from NoteTrees where idNoteTree=:P0", tree), 1);
    EXPECT_TRUE(
        SameDateTime(ReadTime("select LastChanged from NoteTrees where idNoteTree=:P0", tree),
                     EncodeDate(2001, 1, 1)));
    // Stored in the note's transaction; both are there.
    EXPECT_TRUE(ItemExists(*db, note->idItem()));
    // The tree and the note are written in one transaction, and no transaction remains open
    // afterwards.
    EXPECT_FALSE(db->InTransaction(1));
}

// A new tree name takes the highest number among the list's names plus one, not the count: after
// renaming the only tree to "Notebook 4" the next one is "Notebook 5".
TEST_F(NoteTest, TreeNamesContinueTheHighestNumber) {
    TNoteTreeInfoList trees(db.get());
    EXPECT_EQ(trees.AddNew()->Name(), "Notebook 1");
    trees.Get(0)->SetName("Notebook 4");
    EXPECT_EQ(trees.AddNew()->Name(), "Notebook 5");
}

// Setting the text the tab already has must leave every flag and time stamp alone and keep the
// formatted text.
TEST_F(NoteTest, UnchangedTabTextChangesNothing) {
    TNoteList list(db.get());
    TNote* stored = StoredNote(list, "same", "{\\rtf1 same}");
    auto loaded = Reload(stored->idItem());
    TNote* note = loaded->Get(0);
    TNoteTab* tab = note->Tabs().Get(0);
    const TDateTime noteTime = note->LastChanged(), tabTime = tab->LastChanged();
    // The pause makes sure that any stamp taken now would differ, so equal stamps prove that
    // nothing was touched.
    Tick();
    tab->SetText("same");
    EXPECT_FALSE(tab->Modified());
    EXPECT_FALSE(tab->UserDataModified());
    EXPECT_FALSE(note->Modified());
    EXPECT_EQ(tab->LastChanged(), tabTime);
    EXPECT_EQ(note->LastChanged(), noteTime);
    EXPECT_EQ(tab->FormatedText(), "{\\rtf1 same}");
}

// New plain text drops the formatted text, since it no longer matches, resets the caret position
// to -1 and gives note and tab the same new LastChanged.
TEST_F(NoteTest, NewTabTextDropsTheFormatedTextAndMovesTheNote) {
    TNoteList list(db.get());
    TNote* stored = StoredNote(list, "old", "{\\rtf1 old}");
    auto loaded = Reload(stored->idItem());
    TNote* note = loaded->Get(0);
    TNoteTab* tab = note->Tabs().Get(0);
    // A caret position set first, so the reset to -1 can be seen.
    tab->SetCarPos(3);
    const TDateTime noteTime = note->LastChanged();
    Tick();
    tab->SetText("new");
    EXPECT_TRUE(tab->FormatedText().isEmpty());
    EXPECT_EQ(tab->CarPos(), -1);
    EXPECT_TRUE(tab->Modified());
    EXPECT_TRUE(note->Modified());
    EXPECT_GT(note->LastChanged(), noteTime);
    EXPECT_EQ(note->LastChanged(), tab->LastChanged());
    loaded->Store(false);
    EXPECT_TRUE(StoredBytes("FormatedText", tab->idItem()).isEmpty());
    EXPECT_EQ(StoredBytes("Text", tab->idItem()), "new");
    // The caret position lives in the per-user table NoteTabUserData, so storing the tab writes
    // its user data as well.
    EXPECT_EQ(ReadInt("select CarPos from NoteTabUserData where idNoteTab=:P0", tab->idItem()), -1);
}

// The creation time set on a new tab is stored, loads back, and is not overwritten when the tab is
// later updated.
TEST_F(NoteTest, UpdatingATabKeepsItsCreationTime) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    TNoteTab* tab = note->Tabs().AddNew();
    const TDateTime created = EncodeDateTime(2020, 5, 6, 7, 8, 9);
    tab->SetCreated(created);
    list.Store(false);
    // Loaded without formatted text; this is enough to change the text and store again.
    auto loaded = Reload(note->idItem(), false);
    TNoteTab* again = loaded->Get(0)->Tabs().Get(0);
    EXPECT_TRUE(SameDateTime(again->Created(), created));
    again->SetText("changed");
    loaded->Store(false);
    EXPECT_TRUE(SameDateTime(
        ReadTime("select Created from NoteTabs where idNoteTab=:P0", tab->idItem()), created));
}

// Tabs loaded without their formatted text hold it empty in memory; storing the note afterwards
// must not write that empty value over the stored blob.
TEST_F(NoteTest, TitleChangeLeavesUnloadedFormatedTextAlone) {
    TNoteList list(db.get());
    const QByteArray rtf = "{\\rtf1 keep me}";
    TNote* stored = StoredNote(list, "text", rtf);
    const int64_t idTab = stored->Tabs().Get(0)->idItem();
    TNoteList notes(db.get());
    notes.LoadAll();
    // LoadTabs with formatedText false and a second argument of 0.
    notes.LoadTabs(false, 0);
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_TRUE(notes.Get(0)->Tabs().Get(0)->FormatedText().isEmpty());
    notes.Get(0)->SetTitle("Renamed <1>");
    // TitleHTML escapes the angle brackets, and the Title column stores that escaped form.
    EXPECT_EQ(notes.Get(0)->TitleHTML(), "Renamed &lt;1&gt;");
    notes.Store(false);
    EXPECT_EQ(StoredBytes("FormatedText", idTab), rtf);
    EXPECT_EQ(ReadText("select Title from Notes where idNote=:P0", stored->idItem()),
              "Renamed &lt;1&gt;");
    auto loaded = Reload(stored->idItem());
    // On load the stored title is unescaped again, so Title() gives back the text as it was set.
    EXPECT_EQ(loaded->Get(0)->Title(), "Renamed <1>");
}

// Margins are packed into one 64-bit column, 16 bits each: left in bits 0-15, top in 16-31, right
// in 32-47 and tab type in 48-63. Unset margins store -1, and an unset back colour stores null.
TEST_F(NoteTest, MarginsAndColours) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    TNoteTab* fresh = note->Tabs().AddNew();
    TNoteTab* set = note->Tabs().AddNew();
    set->SetMargin(tmLeft, 1);
    set->SetMargin(tmRight, 2);
    set->SetMargin(tmTop, 3);
    set->SetMargin(tmTabType, 4);
    set->SetBackColor(0x00FF00);
    list.Store(false);
    EXPECT_EQ(ReadInt("select Margins from NoteTabs where idNoteTab=:P0", fresh->idItem()), -1);
    EXPECT_EQ(ReadInt("select Margins from NoteTabs where idNoteTab=:P0", set->idItem()),
              int64_t(1) | int64_t(3) << 16 | int64_t(2) << 32 | int64_t(4) << 48);
    EXPECT_EQ(ReadInt("select count(*) from NoteTabs where idNoteTab=:P0 and BackColor is null",
                      fresh->idItem()),
              1);
    auto loaded = Reload(note->idItem());
    TNoteTab* back = loaded->Get(0)->Tabs().Get(1);
    EXPECT_EQ(back->Margin(tmLeft), 1);
    EXPECT_EQ(back->Margin(tmRight), 2);
    EXPECT_EQ(back->Margin(tmTop), 3);
    EXPECT_EQ(back->Margin(tmTabType), 4);
    EXPECT_EQ(back->BackColor(), 0x00FF00u);
    // A null BackColor loads as kNoColor32, and a stored -1 gives -1 for each margin.
    EXPECT_EQ(loaded->Get(0)->Tabs().Get(0)->BackColor(), kNoColor32);
    EXPECT_EQ(loaded->Get(0)->Tabs().Get(0)->Margin(tmTop), -1);
}

// New tab names continue the highest "Page n" among the tabs and ignore their count or order; the
// index is the tab's position, and the parent is the note.
TEST_F(NoteTest, TabNamesContinueTheHighestNumber) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    TNoteTab* first = note->Tabs().AddNew();
    EXPECT_EQ(first->Name(), "Page 1");
    EXPECT_EQ(first->Index(), 0);
    TNoteTab* second = note->Tabs().AddNew();
    first->SetName("Page 7");
    second->SetName("Page 1");
    TNoteTab* third = note->Tabs().AddNew();
    // The names are "Page 7" and "Page 1", so the third tab is "Page 8"; its index 2 is its
    // position in the list.
    EXPECT_EQ(third->Name(), "Page 8");
    EXPECT_EQ(third->Index(), 2);
    EXPECT_EQ(third->idParent(), note->idItem());
}

// A new tab takes its note's access; making a tab public makes its note public as well, and a
// read-only note makes its tabs read-only.
TEST_F(NoteTest, TabsTakeTheNotesAccessAndPublicTabsMakeThePublicNote) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    note->SetStatus(isPrivate);
    TNoteTab* tab = note->Tabs().AddNew();
    EXPECT_EQ(tab->ReadAccess(), 0);
    tab->SetStatus(isPublic);
    EXPECT_EQ(note->Status(), isPublic);
    note->SetStatusReadOnly(true);
    EXPECT_TRUE(tab->StatusReadOnly());
}

// The child is added before its parent, yet Store must write the parent first, while advancing the
// progress that BeginStatus opened.
TEST_F(NoteTest, StoringAListWritesParentsFirstWithProgress) {
    TNoteList list(db.get());
    TNote* child = list.AddNew();
    TNote* parent = list.AddNew();
    parent->SetTitle("Parent");
    child->SetidParent(parent->idItem());
    child->Tabs().AddNew()->SetText("child text");
    BeginStatus("notes", 2, true);
    list.Store(false);
    // The status is read before EndStatus closes it, to check the text and the position Store set.
    TStatus* status = CurrentStatus();
    EXPECT_EQ(status->TextCopy(), "Saving notes...");
    EXPECT_EQ(status->Pos, 1);
    EXPECT_EQ(status->Max, 1);
    EndStatus();
    // The database would have cut a child stored before its parent loose.
    EXPECT_EQ(ReadInt("select idParent from Notes where idNote=:P0", child->idItem()),
              parent->idItem());

    TNoteList loaded(db.get());
    loaded.LoadAccount(1);
    loaded.LoadTabs(true);
    ASSERT_EQ(loaded.Count(), 2);
    // Tabs loaded for the whole list are given to their own notes, which FindNote and FindTab then
    // reach by id.
    TNote* again = loaded.FindNote(child->idItem());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Tabs().Count(), 1);
    // FullText joins the title, the folder path made of the parent titles, and each tab name with
    // its text, separated by CRLF.
    EXPECT_EQ(again->FullText(), "New note\r\nFolder: \\Parent\\\r\nPage 1:\r\nchild text");
    EXPECT_EQ(loaded.FindTab(child->Tabs().Get(0)->idItem()), again->Tabs().Get(0));
    TNoteList byTree(db.get());
    // The parent got the first writable tree when stored and the child took the same tree, so
    // loading that tree gives both notes.
    byTree.LoadTree(parent->idTree());
    EXPECT_EQ(byTree.Count(), 2);
}

// Deleting a tab into the trash takes it off the note, moves the note's LastChanged and marks the
// row with Status 1.
TEST_F(NoteTest, DeletingATabMovesTheNoteAndTrashesIt) {
    TNoteList list(db.get());
    TNote* note = StoredNote(list, "text");
    TNoteTab* tab = note->Tabs().Get(0);
    const int64_t idTab = tab->idItem();
    const TDateTime before = note->LastChanged();
    Tick();
    note->Tabs().DeleteItem(tab, true, false);
    EXPECT_TRUE(note->Tabs().IsEmpty());
    EXPECT_GT(note->LastChanged(), before);
    EXPECT_EQ(ReadInt("select Status from NoteTabs where idNoteTab=:P0", idTab), 1);
    // The path stored with the trashed tab is made of its note's title, "Stored".
    EXPECT_EQ(ReadText("select Path from NoteTabs where idNoteTab=:P0", idTab), "\\Stored\\");
}

// Once a note is put into a tree, it takes the tree's ReadAccess, here 6, as both its read and its
// write access.
TEST_F(NoteTest, ATreeGivesItsReadAccessToTheNote) {
    const int32_t tree = NewTree("Group", 0);
    // Sets the tree's access directly in the database, because the note reads it from the tree
    // row.
    db->ExecWriteSQL(1, "update NoteTrees set ReadAccess=6 where idNoteTree=:P0", tree, false);
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    note->SetidTree(tree);
    EXPECT_EQ(note->ReadAccess(), 6);
    EXPECT_EQ(note->WriteAccess(), 6);
    EXPECT_FALSE(note->StatusReadOnly());
    TNote* child = list.AddNew();
    TNote* parent = list.AddNew();
    parent->SetidTree(tree);
    child->SetidParent(parent->idItem());
    // The child is attached to the parent after the parent was given the tree, and takes that tree
    // too.
    EXPECT_EQ(child->idTree(), tree);
}

// RepairNotes brings back the notes whose ids it is given, here the trashed one. In the same run
// the orphan, whose parent is in the trash, loses that parent and moves to a tree that exists, the
// same tree as the restored note; a note whose parent is still live keeps that parent.
TEST_F(NoteTest, RepairBringsNotesBack) {
    TNoteList list(db.get());
    TNote* trashed = list.AddNew();
    TNote* parent = list.AddNew();
    TNote* orphan = list.AddNew();
    orphan->SetidParent(parent->idItem());
    // A note whose parent stays live keeps it.
    TNote* liveParent = list.AddNew();
    TNote* child = list.AddNew();
    child->SetidParent(liveParent->idItem());
    list.Store(false);
    const int64_t idTrashed = trashed->idItem(), idOrphan = orphan->idItem();
    // Trashes the note through the list so its row is marked with Status 1.
    list.DeleteItem(trashed, true, false);
    // The parent leaves and the tree of the orphan disappears under it.
    db->ExecWriteSQL(1, "update Notes set Status=1 where idNote=:P0", parent->idItem(), false);
    // 12345 stands for a tree id with no NoteTrees row, so the orphan's tree is gone.
    db->ExecWriteSQL(1, "update Notes set idNoteTree=12345 where idNote=:P0", idOrphan, false);

    // An empty id list must leave everything as it was, including the trashed note.
    RepairNotes(*db, "", 0);  // nothing
    EXPECT_EQ(ReadInt("select Status from Notes where idNote=:P0", idTrashed), 1);
    RepairNotes(*db, QString::number(idTrashed), 0);
    EXPECT_EQ(ReadInt("select Status from Notes where idNote=:P0", idTrashed), 0);
    EXPECT_EQ(ReadInt("select idParent from Notes where idNote=:P0", idOrphan), 0);
    EXPECT_EQ(ReadInt("select idParent from Notes where idNote=:P0", child->idItem()),
              liveParent->idItem());
    const int64_t tree = ReadInt("select idNoteTree from Notes where idNote=:P0", idOrphan);
    EXPECT_EQ(tree, ReadInt("select idNoteTree from Notes where idNote=:P0", idTrashed));
    EXPECT_EQ(ReadInt("select count(*) from NoteTrees where idNoteTree=:P0", tree), 1);
}

// LoadTabsOf loads the tabs of many notes together and must give each note exactly the tabs that
// LoadTabs gives it: the same ids, names, texts and order, trashed tabs left out, and sorted by
// index even when the index runs against the order the tabs were added.
TEST_F(NoteTest, TabsOfManyNotesLoadAsEachNoteLoadsItsOwn) {
    // More notes than one query takes; 0 to 3 tabs each, the third tab in the
    // trash, the tabs of every fifth note in reverse order of their index.
    const int noteCount = TNoteList::kTabBatchNotes + 5;
    {
        TNoteList list(db.get());
        for (int n = 0; n < noteCount; ++n) {
            TNote* note = list.AddNew();
            note->SetTitle(QString("Note %1").arg(n));
            // n % 4 gives notes with 0, 1, 2 and 3 tabs in turn; for every fifth note the index 10
            // - t puts the tabs in reverse.
            for (int t = 0; t < n % 4; ++t) {
                TNoteTab* tab = note->Tabs().AddNew();
                tab->SetText(QString("text %1.%2").arg(n).arg(t));
                if (n % 5 == 0) tab->SetIndex(10 - t);
            }
        }
        list.Store(false);
        // The third tab goes to the trash only after Store, so it exists in the database but must
        // not load.
        for (int n = 0; n < noteCount; ++n)
            if (list.Get(n)->Tabs().Count() == 3)
                list.Get(n)->Tabs().DeleteItem(list.Get(n)->Tabs().Get(2), true, false);
    }
    // Builds one string per tab from id, name and text, so one comparison covers all three fields
    // and the order.
    auto tabsOf = [](TNote* note) {
        QStringList tabs;
        for (int t = 0; t < note->Tabs().Count(); ++t)
            tabs << QString::number(note->Tabs().Get(t)->idItem()) + "|" +
                        note->Tabs().Get(t)->Name() + "|" + note->Tabs().Get(t)->Text();
        return tabs;
    };
    // Two lists load the same notes; one loads its tabs with LoadTabs, the other with LoadTabsOf,
    // and the results are compared.
    TNoteList each(db.get()), batched(db.get());
    each.LoadAccount(1);
    batched.LoadAccount(1);
    ASSERT_EQ(batched.Count(), noteCount);
    each.LoadTabs(false);
    // All but the first note; a tab only in memory goes, as LoadTabs drops it.
    std::vector<TNote*> asked;
    for (int n = 1; n < noteCount; ++n) asked.push_back(batched.Get(n));
    // A tab that is only in memory on a note being loaded is dropped, as LoadTabs drops it.
    asked[1]->Tabs().AddNew()->SetText("not stored");
    // Note 0 has no stored tabs and is not passed to LoadTabsOf, so its unsaved tab must stay;
    // that is the single tab the check below counts.
    batched.Get(0)->Tabs().AddNew()->SetText("kept");
    batched.LoadTabsOf(asked, false);

    EXPECT_EQ(tabsOf(batched.Get(0)).size(), 1);
    for (int n = 1; n < noteCount; ++n) {
        SCOPED_TRACE(batched.Get(n)->Title().toStdString());
        EXPECT_EQ(tabsOf(batched.Get(n)), tabsOf(each.FindNote(batched.Get(n)->idItem())));
    }
}

// LoadAccountSummaries returns, for each note LoadAccount loads and in the same order, the id and
// LastChanged only; trashed notes and the other account's note are left out.
TEST_F(NoteTest, SummariesAreThoseOfTheNotesTheAccountLoads) {
    TNoteList list(db.get());
    TNote* a = list.AddNew();
    TNote* b = list.AddNew();
    TNote* trashed = list.AddNew();
    TNote* elsewhere = list.AddNew();
    elsewhere->SetidTree(NewTree("Account 2", 0, false, 2));
    list.Store(false);
    const int64_t idTrashed = trashed->idItem();
    list.DeleteItem(trashed, true, false);

    TNoteList loaded(db.get());
    loaded.LoadAccount(1);
    // The summaries come from a fresh list, so they cannot reuse notes already loaded in memory.
    const std::vector<TItemSummary> summaries = TNoteList(db.get()).LoadAccountSummaries(1);
    ASSERT_EQ(int(summaries.size()), loaded.Count());
    ASSERT_EQ(summaries.size(), 2u);
    for (int i = 0; i < loaded.Count(); ++i) {
        EXPECT_EQ(summaries[size_t(i)].idItem, loaded.Get(i)->idItem());
        EXPECT_EQ(summaries[size_t(i)].LastChanged, loaded.Get(i)->LastChanged());
    }

    // Only the account's live notes come, each once.
    TNoteList some(db.get());
    some.Load(QString::number(a->idItem()));
    // The trashed note and the other account's note are filtered out, and a, which the list
    // already holds, does not appear a second time.
    some.LoadAccountNotes(1, {a->idItem(), b->idItem(), idTrashed, elsewhere->idItem()});
    ASSERT_EQ(some.Count(), 2);
    EXPECT_EQ(some.Get(0)->idItem(), a->idItem());
    EXPECT_EQ(some.Get(1)->idItem(), b->idItem());
}

// Assign copies title, tags and tabs with their text and formatted text into the other note, while
// the copy and each of its tabs keep ids of their own, so storing writes new rows.
TEST_F(NoteTest, AssignCopiesTitleAndTabs) {
    TNoteList list(db.get());
    TNote* source = StoredNote(list, "body", "{\\rtf1 body}");
    // Tags separated by a space are stored joined by commas.
    source->SetTags("a b");
    TNote* copy = list.AddNew();
    copy->Assign(*source, false);
    EXPECT_EQ(copy->Title(), "Stored");
    EXPECT_EQ(copy->StoredTags(), "a,b");
    ASSERT_EQ(copy->Tabs().Count(), 1);
    EXPECT_EQ(copy->Tabs().Get(0)->Text(), "body");
    EXPECT_EQ(copy->Tabs().Get(0)->FormatedText(), "{\\rtf1 body}");
    EXPECT_NE(copy->Tabs().Get(0)->idItem(), source->Tabs().Get(0)->idItem());
    EXPECT_NE(copy->idItem(), source->idItem());
    list.Store(false);
    EXPECT_TRUE(ItemExists(*db, copy->Tabs().Get(0)->idItem()));
}

namespace {
// Tabs with a link table of their own, as the link list will give them.
std::map<int64_t, QString> gLinks;

// A tab whose links are kept in a map: AddLink hands out the ids 1000, 1001 and so on, counted by
// the map's size, and GetLink returns an empty string for an id it does not know.
class TLinkedTab : public TNoteTab {
public:
    using TNoteTab::TNoteTab;
    int64_t AddLink(const QString& link) override {
        const int64_t id = 1000 + int64_t(gLinks.size());
        gLinks[id] = link;
        return id;
    }
    QString GetLink(int64_t idLink) override {
        auto it = gLinks.find(idLink);
        return it == gLinks.end() ? QString() : it->second;
    }
};

// A tab list whose CreateItem makes TLinkedTab, so the tabs it stores and loads use the map for
// their links.
class TLinkedTabList : public TNoteTabList {
public:
    using TNoteTabList::TNoteTabList;
    std::unique_ptr<TOrvaItem> CreateItem() override { return std::make_unique<TLinkedTab>(this); }
};
}  // namespace

// Storing the formatted text replaces a link's target with the id AddLink returns and keeps the
// decoded target in the link table; loading puts the decoded target back.
TEST_F(NoteTest, ItemLinksInFormatedTextAreStoredAsLinkIds) {
    // The map starts empty so the first link gets id 1000, which the expected bytes depend on.
    gLinks.clear();
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    // The note is stored before the tab list is made, so the tabs stored through it have their
    // note in the database.
    note->Store(false);
    const QByteArray rtf =
        "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"orva://notes/A%20B\"}{\\fldrslt A B}}}";
    TLinkedTabList tabs(note, &list);
    auto owned = tabs.CreateItem();
    auto* tab = static_cast<TNoteTab*>(owned.get());
    tabs.Add(std::move(owned));
    tab->SetFormatedText(rtf);
    tabs.Store(false);
    EXPECT_EQ(StoredBytes("FormatedText", tab->idItem()),
              "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"1000\"}{\\fldrslt A B}}}");
    // The link table gets the target with %20 decoded to a space, so the reloaded text shows "A B"
    // and not "A%20B".
    EXPECT_EQ(gLinks[1000], "orva://notes/A B");

    TLinkedTabList loaded(note, &list);
    loaded.LoadTabs(true);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Get(0)->FormatedText(),
              "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"orva://notes/A B\"}{\\fldrslt A B}}}");
}

// A note added after 32768 others would get index 32768 from its position; it gets 32767 instead,
// and that is the value the database keeps.
TEST_F(NoteTest, ANewNoteOfAVeryLongListGetsAnIndexTheColumnHolds) {
    TNoteList list(db.get());
    for (int i = 0; i < 32768; ++i) list.AddNew();
    TNote* last = list.AddNew();
    EXPECT_EQ(last->Index(), 32767);
    last->Store(false);
    EXPECT_EQ(ReadInt("select NoteIndex from NoteUserData where idNote=:P0", last->idItem()),
              32767);
}
