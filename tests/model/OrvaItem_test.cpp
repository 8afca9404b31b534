// The item base and item lists, exercised through notes (a tree kind with a
// trash) and, where a state the database refuses is needed, a bare kind.
#include "OrvaItem.h"

#include "ItemKinds.h"
#include "ModelTest.h"
#include "Note.h"
#include "TreeInfo.h"

namespace {
// An item list whose items can be given any parent, even a loop.
class TPlainItem : public TOrvaItem {
public:
    using TOrvaItem::TOrvaItem;
    // Writes the field directly, skipping SetidParent, which refuses loops, so a test can build
    // one.
    void ForceParent(int64_t id) { FidParent = id; }
    // The subject is the item's only text; Path and the find-by-text calls take their text from
    // it.
    QString FullText() override { return FSubject; }
    // Nothing is loaded or bound, so this kind exists only in memory.
    void LoadFromSQL(TSQL&) override {}

protected:
    void BindStore(TSQL&) override {}
    void BindUserData(TSQL&) override {}
};

class TPlainList : public TOrvaItemList {
public:
    // Uses the itContGroup kind for every item of the list.
    explicit TPlainList(TDB* db) : TOrvaItemList(db, itContGroup) {}
    void Load(const QString&) override {}
    std::unique_ptr<TOrvaItem> CreateItem() override {
        return std::make_unique<TPlainItem>(this, itContGroup);
    }
    // Returns a raw pointer; the list owns the item once Add has moved it in.
    TPlainItem* AddNew(const QString& subject) {
        auto item = std::make_unique<TPlainItem>(this, itContGroup);
        item->SetSubject(subject);
        TPlainItem* p = item.get();
        Add(std::move(item));
        return p;
    }
};

class ItemTest : public ModelTest {
protected:
    // Sets the parent only when one is given, so a note without a parent stays at the top level.
    TNote* NewNote(TNoteList& list, const QString& title, TNote* parent = nullptr) {
        TNote* note = list.AddNew();
        note->SetTitle(title);
        if (parent) note->SetidParent(parent->idItem());
        return note;
    }
    int64_t NoteStatus(int64_t id) {
        return ReadInt("select Status from Notes where idNote=:P0", id);
    }
    QString NotePath(int64_t id) { return ReadText("select Path from Notes where idNote=:P0", id); }
};
}  // namespace

// A new id carries its kind: contacts have 0 in the top byte and notes 2, while a calendar id fits
// in 32 bits with 17 in bits 24-31. ItemTypeOfId reads the kind back in each case.
TEST_F(ItemTest, NewIdsCarryTheirKind) {
    const int64_t contact = NewItemId(itContact);
    const int64_t calendar = NewItemId(itCalendar);
    TNoteList notes(db.get());
    const int64_t note = notes.AddNew()->idItem();
    EXPECT_EQ(uint64_t(contact) >> 56, 0u);
    EXPECT_EQ(uint64_t(note) >> 56, 2u);
    EXPECT_LE(calendar, 0xFFFFFFFFLL);
    EXPECT_EQ((calendar >> 24) & 0xFF, 17);
    EXPECT_EQ(ItemTypeOfId(contact), itContact);
    EXPECT_EQ(ItemTypeOfId(note), itNote);
    EXPECT_EQ(ItemTypeOfId(calendar), itCalendar);
}

// A new item has access -1 for read and write, the current user as editor, the same Created and
// LastChanged, no earlier than just before AddNew, and is marked modified.
TEST_F(ItemTest, NewItemDefaults) {
    TNoteList notes(db.get());
    const TDateTime before = Now();
    TNote* first = notes.AddNew();
    TNote* second = notes.AddNew();
    EXPECT_EQ(first->ReadAccess(), -1);
    EXPECT_EQ(first->WriteAccess(), -1);
    EXPECT_EQ(first->idEditor(), db->UserID());
    EXPECT_GE(first->Created(), before);
    EXPECT_EQ(first->Created(), first->LastChanged());
    EXPECT_TRUE(first->Modified());
    // Notes keep a sibling order: a new one goes after those in the list.
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(second->Index(), 1);
    EXPECT_TRUE(second->UserDataModified());
    // The default title and the expanded state of a new note.
    EXPECT_EQ(first->Title(), "New note");
    EXPECT_TRUE(first->Expanded());
}

// Tags split at semicolons and spaces, lose quotes, are stored joined by commas and shown joined
// by comma and space. Setting the same set in another spelling changes nothing, and AddTag ignores
// a tag already present, compared without case.
TEST_F(ItemTest, TagsAreNormalisedAndEqualTagsChangeNothing) {
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    note->SetTags("alpha;beta ga\"mma");
    EXPECT_EQ(note->StoredTags(), "alpha,beta,gamma");
    EXPECT_EQ(note->Tags(), "alpha, beta, gamma");
    note->Store(false);

    TNoteList loaded(db.get());
    loaded.Load(QString::number(note->idItem()));
    ASSERT_EQ(loaded.Count(), 1);
    TNote* again = loaded.Get(0);
    EXPECT_EQ(again->StoredTags(), "alpha,beta,gamma");
    const TDateTime stamp = again->LastChanged();
    // The pause makes sure that a tag change would give a newer LastChanged, so an equal stamp
    // proves no change.
    Tick();
    for (const char* same : {"alpha,beta,gamma", "alpha, beta, gamma", "alpha;;beta  gamma"}) {
        SCOPED_TRACE(same);
        again->SetTags(same);
        EXPECT_FALSE(again->Modified());
        EXPECT_EQ(again->LastChanged(), stamp);
    }
    again->AddTag("BETA");  // present, compared without case
    EXPECT_FALSE(again->Modified());
    again->AddTag("delta");
    EXPECT_EQ(again->StoredTags(), "alpha,beta,gamma,delta");
    EXPECT_TRUE(again->Modified());
    EXPECT_GT(again->LastChanged(), stamp);
}

// SetidParent refuses a parent that would close a loop and then keeps the parent the item had.
// Paths are built from the titles above the item, and a parent that is not loaded leaves Path
// empty and Parent null.
TEST_F(ItemTest, ParentsRefuseLoopsAndGivePaths) {
    TNoteList notes(db.get());
    TNote* a = NewNote(notes, "A");
    TNote* b = NewNote(notes, "B", a);
    TNote* c = NewNote(notes, "C", b);
    EXPECT_EQ(c->Parent(), b);
    EXPECT_EQ(c->Level(), 2);
    EXPECT_TRUE(c->HasParent(a->idItem()));

    // c is under b and b under a, so a below c would be a loop; a keeps 0.
    a->SetidParent(c->idItem());  // a would be its own grandparent's child
    EXPECT_EQ(a->idParent(), 0);
    a->SetidParent(a->idItem());
    EXPECT_EQ(a->idParent(), 0);
    // b below its own child c would be a loop as well, so b stays under a.
    b->SetidParent(c->idItem());
    EXPECT_EQ(b->idParent(), a->idItem());

    EXPECT_FALSE(a->HasReadOnlyChild());
    c->SetStatusReadOnly(true);
    // Without full access, with a mask that c does not share and another editor, the read-only c
    // counts as a read-only child of a; c is not its own child. Full access is turned back on
    // afterwards for the rest of the test.
    UserRights.FullAccess = false;
    UserRights.WriteAccessMask = 2;
    c->SetidEditor(db->UserID() + 1);
    EXPECT_TRUE(a->HasReadOnlyChild());
    EXPECT_FALSE(c->HasReadOnlyChild());
    UserRights.FullAccess = true;

    EXPECT_EQ(a->Path(), "\\");
    EXPECT_EQ(b->Path(), "\\A\\");
    EXPECT_EQ(c->Path(), "\\A\\B\\");
    // A parent that is not loaded leaves the path unknown.
    TNote* orphan = notes.AddNew();
    orphan->SetidParent(NewItemId(itNote));
    EXPECT_EQ(orphan->Path(), "");
    EXPECT_EQ(orphan->Parent(), nullptr);
}

// Where parents form a loop, Level returns 0 and the loop is cut by clearing parents: after asking
// c's level, both c and a have no parent, and b, under a, has level 1.
TEST_F(ItemTest, ParentLoopGivesLevelZeroAndDetaches) {
    TPlainList list(db.get());
    TPlainItem* a = list.AddNew("a");
    TPlainItem* b = list.AddNew("b");
    TPlainItem* c = list.AddNew("c");
    a->ForceParent(b->idItem());
    b->ForceParent(a->idItem());
    c->ForceParent(a->idItem());  // hangs below the loop
    EXPECT_EQ(c->Level(), 0);
    EXPECT_EQ(c->idParent(), 0);
    EXPECT_EQ(a->Level(), 0);
    EXPECT_EQ(a->idParent(), 0);
    EXPECT_EQ(b->Level(), 1);
    EXPECT_EQ(b->Path(), "\\a\\");
    // Path ends on a loop as well.
    a->ForceParent(b->idItem());
    EXPECT_EQ(b->Path(), "\\");
}

// Trashing a note takes its children with it: all three rows get Status 1, the children store the
// path "\Parent\", and only the unrelated note stays in the list. Deleting without the trash
// removes only that one note, from the list and from the database.
TEST_F(ItemTest, TrashTakesChildrenWithTheirPathsDeleteOnlyTheRow) {
    TNoteList notes(db.get());
    TNote* parent = NewNote(notes, "Parent");
    TNote* child1 = NewNote(notes, "One", parent);
    TNote* child2 = NewNote(notes, "Two", parent);
    TNote* other = NewNote(notes, "Other");
    notes.Store(false);
    const int64_t ids[] = {parent->idItem(), child1->idItem(), child2->idItem()};

    notes.DeleteItem(parent, true, false);
    EXPECT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.Get(0), other);
    EXPECT_EQ(NoteStatus(ids[0]), 1);
    EXPECT_EQ(NotePath(ids[0]), "\\");
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(NoteStatus(ids[i]), 1);
        EXPECT_EQ(NotePath(ids[i]), "\\Parent\\");
    }
    // The second constructor argument makes a list of trashed notes; it loads the three.
    TNoteList trash(db.get(), true);
    trash.LoadAll();
    EXPECT_EQ(trash.Count(), 3);

    // Without the trash only the note itself leaves the list.
    TNoteList live(db.get());
    TNote* p2 = NewNote(live, "P2");
    NewNote(live, "C1", p2);
    NewNote(live, "C2", p2);
    live.Store(false);
    const int64_t id = p2->idItem();
    ASSERT_EQ(live.Get(1)->Parent(), p2);  // cached
    live.DeleteItem(id, false, false);
    EXPECT_EQ(live.Count(), 2);
    // The children stay in the list, but the parent pointer they had cached is cleared, so
    // Parent() gives null.
    EXPECT_EQ(live.Get(0)->Parent(), nullptr);  // the cache does not outlive the parent
    EXPECT_EQ(live.FindItem(id), nullptr);
    EXPECT_FALSE(ItemExists(*db, id));
    EXPECT_EQ(ReadInt("select count(*) from Notes where idNote=:P0", id), 0);
}

// DeleteItems takes a comma list of ids and skips ids that are not loaded, empty entries and
// entries that are not numbers; an empty string does nothing.
TEST_F(ItemTest, DeleteItemsSkipsIdsThatAreNotLoaded) {
    TNoteList notes(db.get());
    TNote* a = NewNote(notes, "A");
    TNote* b = NewNote(notes, "B");
    notes.Store(false);
    const int64_t idA = a->idItem();
    const QString ids = QString("%1,%2,,x").arg(NewItemId(itNote)).arg(idA);
    EXPECT_NO_THROW(notes.DeleteItems(ids, true, false));
    EXPECT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.Get(0), b);
    EXPECT_EQ(NoteStatus(idA), 1);
    EXPECT_NO_THROW(notes.DeleteItems("", true, false));
    // With the trash off the last note is removed, so the list is empty.
    notes.DeleteItems(QString::number(b->idItem()), false, false);
    EXPECT_TRUE(notes.IsEmpty());
}

// Read-only follows these cases: full access writes anything; otherwise the user's write mask must
// share a bit with the item's write access, or the user must be the last editor. Mask 0 without
// full access blocks even the editor, and write access 0 blocks all but full access. A blocked
// SetTitle leaves the title as it was.
TEST_F(ItemTest, WriteRightsFollowTheMaskTheEditorAndFullAccess) {
    struct Case {
        int64_t userMask;
        bool fullAccess;
        int64_t itemWriteAccess;
        bool userIsEditor;
        bool readOnly;
    };
    const Case cases[] = {
        {0, false, -1, true, true},   // mask 0: not even the editor
        {0, true, 0, false, false},   // mask 0 and full access
        {2, false, 6, false, false},  // shares a bit
        {2, false, 4, true, false},   // the user edited it last
        {2, false, 4, false, true},  {2, false, 0, false, true}, {2, true, 0, false, false},
    };
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mask " << c.userMask << " full " << c.fullAccess << " item "
                     << c.itemWriteAccess << " editor " << c.userIsEditor);
        // Full access and an open mask are granted first, so the setters below are not refused
        // while the case is set up.
        UserRights.FullAccess = true;
        UserRights.WriteAccessMask = -1;
        note->SetStatusReadOnly(false);
        note->SetAccess(-1);
        // Write access 0 is set through SetStatusReadOnly, which is how an item gets it.
        if (c.itemWriteAccess == 0)
            note->SetStatusReadOnly(true);
        else {
            note->SetAccess(c.itemWriteAccess);
        }
        note->SetidEditor(c.userIsEditor ? db->UserID() : db->UserID() + 1);
        UserRights.WriteAccessMask = c.userMask;
        UserRights.FullAccess = c.fullAccess;
        EXPECT_EQ(note->NetworkReadOnly(), c.readOnly);
        EXPECT_EQ(note->ReadOnly(), c.readOnly);
        const QString title = note->Title();
        note->SetTitle(title + "!");
        EXPECT_EQ(note->Title() == title, c.readOnly);
    }
}

// SetStatus ignores isCustom; isPrivate sets read access 0; read-only sets write access 0 and
// keeps it there when SetAccess changes the read mask, which makes the status isCustom. Clearing
// read-only gives back the read mask as write access, or the user's write mask for a private item.
TEST_F(ItemTest, StatusAndAccessSetters) {
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    // Clearing the flag first lets the test see that the refused isCustom does not mark the note
    // modified.
    note->SetModified(false);
    note->SetStatus(isCustom);  // not a status one can choose
    EXPECT_FALSE(note->Modified());
    note->SetStatus(isPrivate);
    EXPECT_EQ(note->ReadAccess(), 0);
    EXPECT_EQ(note->Status(), isPrivate);
    EXPECT_TRUE(note->Modified());
    note->SetStatusReadOnly(true);
    EXPECT_EQ(note->WriteAccess(), 0);
    // Read-only keeps WriteAccess 0 when the read mask changes.
    note->SetAccess(6);
    EXPECT_EQ(note->ReadAccess(), 6);
    EXPECT_EQ(note->WriteAccess(), 0);
    EXPECT_EQ(note->Status(), isCustom);
    note->SetStatusReadOnly(false);
    EXPECT_EQ(note->WriteAccess(), 6);
    note->SetStatus(isPrivate);
    note->SetStatusReadOnly(true);
    note->SetStatusReadOnly(false);  // a private item takes the user's write mask
    EXPECT_EQ(note->WriteAccess(), UserRights.WriteAccessMask);
}

// A child put under a private parent takes read access 0 from it, but is not made read-only.
TEST_F(ItemTest, ChildOfAPrivateParentTakesItsAccess) {
    TNoteList notes(db.get());
    TNote* parent = notes.AddNew();
    parent->SetStatus(isPrivate);
    TNote* child = notes.AddNew();
    child->SetidParent(parent->idItem());
    EXPECT_EQ(child->ReadAccess(), 0);
    EXPECT_FALSE(child->StatusReadOnly());
}

// FindItem uses an index that stays current as items are added, change id or are deleted. Ids 0
// and -1 are never found through it, though IndexOfItem still finds an item whose id is 0 by
// scanning.
TEST_F(ItemTest, FindItemUsesAnIndexKeptCurrent) {
    TNoteList notes(db.get());
    TNote* a = notes.AddNew();
    TNote* b = notes.AddNew();
    EXPECT_EQ(notes.FindItem(a->idItem()), a);  // builds the index
    TNote* c = notes.AddNew();
    EXPECT_EQ(notes.FindItem(c->idItem()), c);
    const int64_t old = b->idItem();
    b->SetidItem(old + 1);
    EXPECT_EQ(notes.FindItem(old), nullptr);
    EXPECT_EQ(notes.FindItem(old + 1), b);
    // Removes a by its position; b keeps being found under its new id.
    notes.Delete(notes.IndexOf(a));
    EXPECT_EQ(notes.FindItem(old + 1), b);
    EXPECT_EQ(notes.Count(), 2);

    b->SetidItem(0);
    c->SetidItem(-1);
    EXPECT_EQ(notes.FindItem(0), nullptr);
    EXPECT_EQ(notes.FindItem(-1), nullptr);
    // After a is removed, b is at position 0, and IndexOfItem finds it with id 0.
    EXPECT_EQ(notes.IndexOfItem(int64_t(0)), 0);
    TNoteList empty(db.get());
    EXPECT_EQ(empty.FindItem(int64_t(5)), nullptr);
}

// IndexOfItem and FindItem with text match the title with case and return the later of two equal
// titles; GetID joins the ids in list order with commas.
TEST_F(ItemTest, IndexOfItemAndGetID) {
    TNoteList notes(db.get());
    TNote* a = notes.AddNew();
    a->SetTitle("same");
    TNote* b = notes.AddNew();
    b->SetTitle("same");
    EXPECT_EQ(notes.IndexOfItem(QString("same")), 1);
    EXPECT_EQ(notes.IndexOfItem(QString("Same")), -1);
    EXPECT_EQ(notes.FindItem(QString("same")), b);
    EXPECT_EQ(notes.IndexOfItem(a->idItem()), 0);
    EXPECT_EQ(notes.GetID(), QString("%1,%2").arg(a->idItem()).arg(b->idItem()));
}

// IsStored checks the database for the item's id: another list's item given a stored id counts as
// stored, and a fresh id does not.
TEST_F(ItemTest, IsStoredAsksTheDatabaseAndAChangedIdStartsAgain) {
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    EXPECT_FALSE(note->IsStored());
    note->Store(false);
    EXPECT_TRUE(note->IsStored());
    const int64_t id = note->idItem();

    TNoteList other(db.get());
    TNote* copy = other.AddNew();
    copy->SetidItem(id);
    EXPECT_TRUE(copy->IsStored());
    copy->SetidItem(NewItemId(itNote));
    EXPECT_FALSE(copy->IsStored());
}

// Store writes only what the flags name: user data alone leaves the note row and its LastChanged
// untouched, and with no flag set nothing is written and no transaction is opened. After a load,
// Store updates the existing row instead of adding one.
TEST_F(ItemTest, StoreWritesOnlyWhatTheFlagsName) {
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    note->SetTitle("kept");
    note->Store(false);
    EXPECT_FALSE(note->Modified());
    EXPECT_FALSE(note->UserDataModified());
    const int64_t id = note->idItem();
    // The stored time is read back so the next store can be shown not to touch it.
    const TDateTime stored = ReadTime("select LastChanged from Notes where idNote=:P0", id);

    // The user data alone: the note's row keeps its time.
    Tick();
    note->SetExpanded(false);
    EXPECT_FALSE(note->Modified());
    note->Store(false);
    EXPECT_EQ(ReadInt("select Expanded from NoteUserData where idNote=:P0", id), 0);
    EXPECT_TRUE(
        SameDateTime(ReadTime("select LastChanged from Notes where idNote=:P0", id), stored));
    // Nothing to write: nothing happens, not even a transaction.
    note->Store(false);
    EXPECT_FALSE(db->InTransaction(1));

    // The update path after a load.
    TNoteList loaded(db.get());
    loaded.Load(QString::number(id));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_FALSE(loaded.Get(0)->Expanded());
    loaded.Get(0)->SetTitle("changed");
    loaded.Get(0)->Store(false);
    EXPECT_EQ(ReadText("select Title from Notes where idNote=:P0", id), "changed");
    // Exactly one row: the loaded note was updated, not inserted a second time.
    EXPECT_EQ(ReadInt("select count(*) from Notes where idNote=:P0", id), 1);
}

// OnBeforeChange fires only for a real change, so the second identical title adds nothing; OnStore
// and OnDelete fire once each, and OnClear fires only when Clear had items to remove.
TEST_F(ItemTest, EventsFireForChangeStoreAndDelete) {
    TNoteList notes(db.get());
    int changes = 0, stores = 0, deletes = 0, clears = 0;
    notes.OnBeforeChange = [&](TOrvaItem*) { ++changes; };
    notes.OnStore = [&](TOrvaItem*) { ++stores; };
    notes.OnDelete = [&](TOrvaItem*) { ++deletes; };
    notes.OnClear = [&] { ++clears; };
    TNote* note = notes.AddNew();
    note->SetTitle("x");
    note->SetTitle("x");
    EXPECT_EQ(changes, 1);
    note->Store(false);
    EXPECT_EQ(stores, 1);
    notes.DeleteItem(note, false, false);
    EXPECT_EQ(deletes, 1);
    notes.Clear();
    // The note was deleted above, so the list is already empty here.
    EXPECT_EQ(clears, 0);  // already empty
    notes.AddNew();
    notes.Clear();
    EXPECT_EQ(clears, 1);
}

// SortByLevel(false) orders by level and, within a level, by index: root1 (index 0), root2 (index
// 1), child, grandchild; true gives the reverse. FindItem must still work after the items move.
TEST_F(ItemTest, SortByLevelPutsParentsFirst) {
    TNoteList notes(db.get());
    TNote* grandchild = notes.AddNew();
    TNote* child = notes.AddNew();
    TNote* root2 = notes.AddNew();
    TNote* root1 = notes.AddNew();
    child->SetidParent(root1->idItem());
    grandchild->SetidParent(child->idItem());
    root1->SetIndex(0);
    root2->SetIndex(1);
    notes.SortByLevel(false);
    EXPECT_EQ(notes.Get(0), root1);
    EXPECT_EQ(notes.Get(1), root2);
    EXPECT_EQ(notes.Get(2), child);
    EXPECT_EQ(notes.Get(3), grandchild);
    notes.SortByLevel(true);
    EXPECT_EQ(notes.Get(0), grandchild);
    EXPECT_EQ(notes.Get(3), root1);
    EXPECT_EQ(notes.FindItem(child->idItem()), child);
}

// These functions need only the id and the database: ItemExists for stored and unknown ids,
// TouchItem, StoreAssignees replacing the task's assignee rows, and ItemImageIndex for different
// kinds.
TEST_F(ItemTest, SharedFunctionsWorkFromTheIdAlone) {
    TNoteList notes(db.get());
    TNote* note = notes.AddNew();
    note->Store(false);
    const int64_t id = note->idItem();
    EXPECT_TRUE(ItemExists(*db, id));
    EXPECT_FALSE(ItemExists(*db, NewItemId(itNote)));
    EXPECT_FALSE(ItemExists(*db, NewItemId(itContact)));

    // The stored time is old enough for the server's time to differ.
    db->ExecWriteSQL(1, "update Notes set LastChanged='2001-01-01' where idNote=:P0", id, false);
    // TouchItem writes a new LastChanged; the 2001 value written before makes that new time easy
    // to tell apart.
    TouchItem(*db, id, false);
    const TDateTime touched = ReadTime("select LastChanged from Notes where idNote=:P0", id);
    EXPECT_GT(touched, EncodeDate(2020, 1, 1));

    const int64_t task = NewItemId(itTask);
    const int64_t c1 = NewItemId(itContact), c2 = NewItemId(itContact);
    StoreAssignees(*db, task, QString("%1,%2").arg(c1).arg(c2), false);
    EXPECT_EQ(ReadInt("select count(*) from Assignees where idTask=:P0", task), 2);
    // The second call replaces the earlier pair, so only c2 stays assigned.
    StoreAssignees(*db, task, QString::number(c2), false);
    EXPECT_EQ(ReadInt("select count(*) from Assignees where idTask=:P0", task), 1);
    EXPECT_EQ(ReadInt("select idContact from Assignees where idTask=:P0", task), c2);

    EXPECT_EQ(ItemImageIndex(nullptr, NewItemId(itContact)), 24);
    EXPECT_EQ(ItemImageIndex(nullptr, NewItemId(itContGroup)), 30);
    EXPECT_EQ(ItemImageIndex(nullptr, id), 23);
    EXPECT_EQ(ItemImageIndex(nullptr, NewItemId(itAnchor)), 41);
    EXPECT_EQ(ItemImageIndex(nullptr, NewItemId(itCalendar)), -1);
    // With a database given, a task's image changes once a RepeatInfo row exists for it.
    EXPECT_EQ(ItemImageIndex(db.get(), task), 21);
    EXPECT_EQ(ItemImageIndex(db.get(), NewItemId(itToDo)), 22);
    db->ExecWriteSQL(1, "insert into RepeatInfo (idTask) values(:P0)", task, false);
    EXPECT_EQ(ItemImageIndex(db.get(), task), 28);
}

// A path too long for its column is cut when stored: 150 letters and 40 two-byte characters give a
// parent path of 232 bytes, and the trashed child stores 199 of them. PathColumnValue gives the
// same bytes and leaves a short path as it is.
TEST_F(ItemTest, LongPathsAreCutToTheColumn) {
    TNoteList notes(db.get());
    const QString title = QString(150, 'a') + QString::fromUtf8("\u00e4").repeated(40);
    TNote* parent = NewNote(notes, title);
    TNote* child = NewNote(notes, "child", parent);
    notes.Store(false);
    const int64_t idChild = child->idItem();
    notes.DeleteItem(parent, true, false);
    EXPECT_EQ(NoteStatus(idChild), 1);
    const QByteArray stored = NotePath(idChild).toUtf8();
    // "\" and 150 letters are 151 bytes; 24 two-byte characters fit after them.
    EXPECT_EQ(stored.size(), 199);
    EXPECT_EQ(PathColumnValue("\\" + title + "\\"), stored);
    EXPECT_EQ(PathColumnValue("\\short\\"), "\\short\\");
}
