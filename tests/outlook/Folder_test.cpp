// The folder tree, default folders, named-property cache and creation watch
// of a store: in a real personal folders file (a copy of a file Outlook
// made, which holds only its deleted-items folder), and in the in-memory
// store for the calls made, a notification as the test delivers it and
// deleting folders, which the provider does not do.
#include "Folder.h"

#include "AdviseSink.h"
#include "FakeStore.h"
#include "Hex.h"
#include "MsgStore.h"
#include "OutlookTestEnv.h"
#include "TestPst.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

namespace {

// Collects the display names of a loaded list in index order, so one assertion can compare the
// whole tree and its order.
QStringList Names(const TFolderList& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i) names << list.Items(i)->Name();
    return names;
}

// Builds the properties of a new folder: its container class, plus PR_ATTR_HIDDEN set to 1 only
// when hidden is asked for, so an ordinary folder has no hidden property at all.
TTestProps FolderClass(const QString& containerClass, bool hidden = false) {
    TTestProps props{{PR_CONTAINER_CLASS_W, containerClass}};
    if (hidden) props[PR_ATTR_HIDDEN] = 1;
    return props;
}

// Each test gets its own copy of the personal folders file, with ten folders added and the root
// folder's default-folder identifiers pointing at some of them. The entry IDs kept in the fields
// are what the tests compare results against.
class FolderTest : public TOutlookTest {
protected:
    void SetUp() override {
        TOutlookTest::SetUp();
        ASSERT_NO_THROW(
            pst = std::make_unique<TTestPst>("outlook-pst-rs_Empty.pst", "Test Store.pst"));
        TMsgStore& store = pst->Store();
        TFolderList list;
        list.Load(&store, true);
        // Loading with deleted items shows what the file holds before anything is added: the top
        // folder and, after it, only Deleted Items.
        ASSERT_EQ(Names(list).mid(1), QStringList{"Deleted Items"});
        TFolder* top = list.Items(0);
        // Returns the new folder's entry ID. Subfolders are added by opening their parent again
        // through that ID.
        auto add = [&](IMAPIFolder* parent, const QString& name, const QString& containerClass,
                       bool hidden = false) {
            return AddFolder(parent, name, FolderClass(containerClass, hidden));
        };
        mail = add(top->Folder(), "Mail", "IPF.Note");
        // The quotation marks in this name exercise the quoting that FullName does.
        add(store.OpenFolder(mail).Get(), "Projekt \"A\"", "IPF.Note");
        // The hidden contacts folder comes before the visible ones, so the contacts fallback test
        // shows that hidden folders are skipped.
        add(top->Folder(), "Hidden", "IPF.Contact", true);
        add(top->Folder(), "Calendar", "IPF.Appointment");
        privateContacts = add(top->Folder(), "Private Contacts", "IPF.Contact");
        add(store.OpenFolder(privateContacts).Get(), "More", "IPF.Contact");
        add(top->Folder(), "Contacts", "IPF.Contact");
        tasks = add(top->Folder(), "Tasks", "IPF.Task");
        drafts = add(top->Folder(), "Drafts", "IPF.Note");
        junk = add(top->Folder(), "Junk", "IPF.Note");
        // The file receives mail in its root folder, which so is the inbox
        // that names the default folders. The contacts folder it names is
        // no longer in the store.
        TMapiPtr<IMAPIFolder> root = store.OpenFolder(QByteArray());
        receive = EntryIDOf(root.Get());
        QByteArray gone = receive;
        // Replacing the last four bytes of the root's entry ID gives an identifier that names no
        // folder in the store.
        gone.replace(gone.size() - 4, 4, QByteArray::fromHex("E2FFFF7F"));
        TTestValue junkList;
        // The junk folder is read from the fifth entry of this list, so four placeholders fill the
        // earlier slots.
        junkList.Binaries = {"a", "b", "c", "d", junk};
        SetTestProps(root.Get(), {{PR_IPM_CONTACT_ENTRYID, gone},
                                  {PR_IPM_TASK_ENTRYID, tasks},
                                  {PR_IPM_DRAFTS_ENTRYID, drafts},
                                  {PR_ADDITIONAL_REN_ENTRYIDS, junkList}});
    }
    // The store copy is released before the base fixture tears down the environment it runs in.
    void TearDown() override {
        pst.reset();
        TOutlookTest::TearDown();
    }

    std::unique_ptr<TTestPst> pst;
    QByteArray receive, mail, privateContacts, tasks, drafts, junk;
};

// Without deleted items, each subfolder directly follows its parent. The tests below rely on these
// positions: 2 is Projekt "A", 3 Calendar, 4 Private Contacts, 5 More, 7 Tasks.
TEST_F(FolderTest, TreeIsDepthFirstWithoutDeletedItemsAndHiddenFolders) {
    TFolderList list;
    list.Load(&pst->Store(), false);
    EXPECT_EQ(Names(list),
              (QStringList{"Test Store", "Mail", "Projekt \"A\"", "Calendar", "Private Contacts",
                           "More", "Contacts", "Tasks", "Drafts", "Junk"}));
    TFolder* projekt = list.Items(2);
    EXPECT_EQ(projekt->Parent(), list.Items(1));
    // FullName puts each level, store name included, in double quotes after a backslash and
    // doubles quotes inside a name. Path leaves out the store, quotes nothing and ends in a
    // backslash.
    EXPECT_EQ(projekt->FullName(),
              QStringLiteral("\\\"Test Store\"\\\"Mail\"\\\"Projekt \"\"A\"\"\""));
    EXPECT_EQ(projekt->Path(), QStringLiteral("\\Mail\\Projekt \"A\"\\"));
    EXPECT_EQ(list.Items(0)->Path(), QStringLiteral("\\"));
    // The item type follows the container class: Calendar is IPF.Appointment, More is IPF.Contact.
    EXPECT_EQ(list.Items(3)->DefaultItemType(), itAppointment);
    EXPECT_EQ(list.Items(5)->DefaultItemType(), itContact);
    // IndexOfFolder takes the hex form of an entry ID, and an empty string matches no folder.
    EXPECT_EQ(list.IndexOfFolder(BytesToHex(tasks)), 7);
    EXPECT_EQ(list.IndexOfFolder(QString()), -1);
    // Subfolder names match without regard to case.
    EXPECT_EQ(list.FindSubFolder(list.Items(0), QStringLiteral("private CONTACTS")), list.Items(4));

    // With deleted items, Deleted Items sits right after the top folder, while the hidden folder
    // stays out.
    list.Load(&pst->Store(), true);
    EXPECT_EQ(Names(list).mid(0, 3), (QStringList{"Test Store", "Deleted Items", "Mail"}));
    EXPECT_FALSE(Names(list).contains(QStringLiteral("Hidden")));
}

TEST_F(FolderTest, DefaultFoldersAndTheirFallbacks) {
    TMsgStore& store = pst->Store();
    // The inbox is the root folder itself, since that is where the file receives mail.
    EXPECT_EQ(store.GetDefaultFolder(olFolderInbox), receive);
    EXPECT_EQ(store.GetDefaultFolder(olFolderTasks), tasks);
    EXPECT_EQ(store.GetDefaultFolder(olFolderDrafts), drafts);
    EXPECT_EQ(store.GetDefaultFolder(olFolderJunk), junk);
    // A contacts folder no longer there: the first contacts folder in tree
    // order (hidden ones are not in the tree).
    EXPECT_EQ(store.GetDefaultFolder(olFolderContacts), privateContacts);
    // No identifier at all: the folder search, too.
    TFolderList list;
    list.Load(&store, true);
    // The fixture sets no calendar identifier, so this result comes from the search and is checked
    // by the folder name it leads to.
    const QByteArray calendar = store.GetDefaultFolder(olFolderCalendar);
    ASSERT_NE(list.FindFolder(BytesToHex(calendar)), nullptr);
    EXPECT_EQ(list.FindFolder(BytesToHex(calendar))->Name(), QStringLiteral("Calendar"));
    // The file names its deleted-items folder in the store.
    EXPECT_EQ(store.GetDefaultFolder(olFolderDeletedItems), list.Items(1)->FolderID());
    // Nothing to find.
    EXPECT_TRUE(store.GetDefaultFolder(olFolderJournal).isEmpty());
    EXPECT_TRUE(store.GetDefaultFolder(olFolderOutbox).isEmpty());

    // The list's own lookup resolves the default contacts folder through the same fallback. A kind
    // with no folder gives index -1.
    list.Load(&store, false);
    EXPECT_EQ(list.FindDefaultFolder(olFolderContacts)->Name(), QStringLiteral("Private Contacts"));
    EXPECT_EQ(list.IndexOfDefaultFolder(olFolderJournal), -1);

    // A junk list too short has no junk folder.
    TTestValue shortList;
    shortList.Binaries = {"a"};
    // Overwrites the fixture's five-entry list on the receive folder.
    SetTestProps(store.OpenFolder(receive).Get(), {{PR_ADDITIONAL_REN_ENTRYIDS, shortList}});
    EXPECT_TRUE(store.GetDefaultFolder(olFolderJunk).isEmpty());
}

TEST_F(FolderTest, FindItemFollowsNamesAndCreatesMissingFolders) {
    TFolderList sourceList;
    sourceList.Load(&pst->Store(), false);

    // A second copy of the empty file acts as target. Its contacts folder differs from the
    // source's name only in case.
    std::unique_ptr<TMsgStore> target = pst->OpenFile("Target.pst", "outlook-pst-rs_Empty.pst");
    TFolderList targetList;
    targetList.Load(target.get(), false);
    AddFolder(targetList.Items(0)->Folder(), "PRIVATE contacts", FolderClass("IPF.Contact"));
    targetList.Load(target.get(), false);

    const int more = Names(sourceList).indexOf(QStringLiteral("More"));
    // Without create, the missing More is not found. With create, it is made under the
    // case-insensitively matching parent, with the source folder's item type.
    EXPECT_EQ(sourceList.FindItem(more, targetList, false), nullptr);
    TFolder* created = sourceList.FindItem(more, targetList, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), QStringLiteral("More"));
    EXPECT_EQ(created->DefaultItemType(), itContact);
    EXPECT_EQ(created->Parent()->Name(), QStringLiteral("PRIVATE contacts"));
    {
        // Reads the container class back from the folder, so the check covers what was written to
        // the file, not only the TFolder object.
        SizedSPropTagArray<1> tags{1, {PR_CONTAINER_CLASS_W}};
        ULONG count = 0;
        TMAPIBuffer<SPropValue> values;
        ASSERT_EQ(created->Folder()->GetProps(tags.Ptr(), 0, &count, values.Put()), S_OK);
        EXPECT_EQ(TestValueOf(values.Get()[0]).Text, QStringLiteral("IPF.Contact"));
    }
    // A repeated lookup with create finds the folder already in the list, and the list does not
    // grow.
    const int count = targetList.Count();
    EXPECT_EQ(sourceList.FindItem(more, targetList, true), created);
    EXPECT_EQ(targetList.Count(), count);
    // Index 0, the source top folder, maps to the target's top folder.
    EXPECT_EQ(sourceList.FindItem(0, targetList, false), targetList.Items(0));
    // Found again in the file, not only in the list.
    targetList.Load(target.get(), false);
    EXPECT_EQ(Names(targetList), (QStringList{"Target", "PRIVATE contacts", "More"}));
}

TEST_F(FolderTest, LastItemOfAFolder) {
    TFolderList list;
    list.Load(&pst->Store(), false);
    TFolder* folder = list.FindFolder(BytesToHex(tasks));
    ASSERT_NE(folder, nullptr);
    // An empty folder has no last item and gives an empty string. After two messages, the result
    // is the hex entry ID of the later one.
    EXPECT_EQ(folder->GetLastIDStr(), QString());
    AddMessage(folder->Folder(), {{PR_MESSAGE_CLASS_W, "IPM.Task"}});
    const QByteArray last = AddMessage(folder->Folder(), {{PR_MESSAGE_CLASS_W, "IPM.Task"}});
    EXPECT_EQ(folder->GetLastIDStr(), BytesToHex(last));
}

// ---------------------------------------------------------------------------
// The in-memory store.

using FakeFolderTest = TOutlookTest;

TEST_F(FakeFolderTest, NamedPropertiesAreResolvedOncePerStore) {
    TFakeStore fake;
    TMsgStore store(&fake);
    // The fake hands out 0x8000 and then 0x8001 for these first two requests, and records each
    // name it is asked for.
    EXPECT_EQ(store.GetPropertyID(npCategories), PROP_TAG(PT_MV_UNICODE, 0x8000));
    EXPECT_EQ(fake.NamesAsked, QStringList{"20329/Keywords"});
    EXPECT_EQ(store.GetPropertyID(npPrivate), PROP_TAG(PT_BOOLEAN, 0x8001));
    EXPECT_EQ(fake.NamesAsked.last(), QStringLiteral("62008/8506"));
    // Two rounds over every named property, including the two already asked for, give exactly one
    // lookup per property. Every later request is answered from the store's cache.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kNamedPropertyCount; ++i)
            EXPECT_NE(store.GetPropertyID(TNamedProperty(i)), 0u);
    EXPECT_EQ(fake.NameLookups, kNamedPropertyCount);

    // Another store has a cache of its own; a name the store cannot map is 0
    // and asked for again.
    TFakeStore other;
    // With RefuseNames the fake maps nothing. The 0 is not cached, so two requests make two
    // lookups.
    other.RefuseNames = true;
    TMsgStore otherStore(&other);
    EXPECT_EQ(otherStore.GetPropertyID(npPrivate), 0u);
    EXPECT_EQ(otherStore.GetPropertyID(npPrivate), 0u);
    EXPECT_EQ(other.NameLookups, 2);
}

TEST_F(FakeFolderTest, CreatedMessagesAreWatched) {
    TFakeStore fake;
    {
        TMsgStore store(&fake);
        // Turning the copy ID on registers a sink with the fake for object-created events; turning
        // it off removes the sink.
        store.SetStoreCopyID(true);
        ASSERT_NE(fake.Sink, nullptr);
        EXPECT_EQ(fake.SinkEvents, fnevObjectCreated);

        unsigned char messageID[] = {0x00, 0x0A, 0xFF};
        unsigned char folderID[] = {0x01};
        // The first notification is a folder creation and the second a message creation with a
        // three-byte entry ID.
        NOTIFICATION batch[2] = {};
        batch[0].ulEventType = fnevObjectCreated;
        batch[0].info.obj.ulObjType = MAPI_FOLDER;
        batch[0].info.obj.cbEntryID = 1;
        batch[0].info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(folderID);
        batch[1] = batch[0];
        batch[1].info.obj.ulObjType = MAPI_MESSAGE;
        batch[1].info.obj.cbEntryID = 3;
        batch[1].info.obj.lpEntryID = reinterpret_cast<LPENTRYID>(messageID);
        // Only the first notification of a batch counts.
        fake.Sink->OnNotify(2, batch);
        EXPECT_EQ(store.LastCopyIDStr(), QString());
        // Delivered alone, the message creation is kept as the hex of its entry ID.
        fake.Sink->OnNotify(1, &batch[1]);
        EXPECT_EQ(store.LastCopyIDStr(), QStringLiteral("000AFF"));

        store.SetStoreCopyID(false);
        EXPECT_EQ(fake.Sink, nullptr);
        // Turning the watch on again registers a new sink, which the store's destructor then has
        // to remove.
        store.SetStoreCopyID(true);
    }
    // Destroying the store stops watching.
    EXPECT_EQ(fake.Sink, nullptr);
}

TEST_F(FakeFolderTest, DeletingAFolderTakesItsSubfolders) {
    TFakeStore fake;
    fake.AddFolder(nullptr, "Deleted Items", "IPF.Note");
    fake.AddFolder(nullptr, "Inbox", "IPF.Note");
    TFakeFolder* contacts = fake.AddFolder(nullptr, "Private Contacts", "IPF.Contact");
    fake.AddFolder(contacts, "More", "IPF.Contact");
    fake.AddFolder(nullptr, "Tasks", "IPF.Task");
    TMsgStore store(&fake);
    TFolderList list;
    list.Load(&store, false);
    ASSERT_EQ(Names(list),
              (QStringList{"Test Store", "Inbox", "Private Contacts", "More", "Tasks"}));
    // Late is created after the list was loaded; deleting its parent's subtree still removes it
    // from the store.
    TFolder* created = list.Items(2)->CreateFolder(QStringLiteral("Late"), itNote);
    const QByteArray lateID = created->FolderID();
    list.Delete(2);  // "Private Contacts", "More" and the folder added later
    EXPECT_EQ(Names(list), (QStringList{"Test Store", "Inbox", "Tasks"}));
    // The fake records the flags the folder was emptied with.
    EXPECT_EQ(contacts->EmptyFlags, DEL_ASSOCIATED);
    EXPECT_EQ(fake.FolderByID(contacts->ID()), nullptr);
    EXPECT_EQ(fake.FolderByID(lateID), nullptr);
}

}  // namespace
