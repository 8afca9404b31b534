// The folder tree, default folders, named-property cache and creation
// watch of a store, on a small in-memory store.
#include "Folder.h"

#include "AdviseSink.h"
#include "MsgStore.h"
#include "OutlookTestEnv.h"
#include "StoreDouble.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

namespace {

QString Hex(const QByteArray& bytes) {
    return EntryIDToHex(static_cast<ULONG>(bytes.size()), bytes.constData());
}

class FolderTest : public TOutlookTest {
protected:
    void SetUp() override {
        TOutlookTest::SetUp();
        FStore.Props()[PR_IPM_SUBTREE_ENTRYID] = FStore.Root()->ID();
        FStore.AddFolder(nullptr, "Deleted Items", "IPF.Note");
        FInbox = FStore.AddFolder(nullptr, "Inbox", "IPF.Note");
        FStore.AddFolder(FInbox, "Projekt \"A\"", "IPF.Note");
        FStore.AddFolder(nullptr, "Hidden", "IPF.Contact", true);
        FStore.AddFolder(nullptr, "Calendar", "IPF.Appointment");
        FPrivate = FStore.AddFolder(nullptr, "Private Contacts", "IPF.Contact");
        FStore.AddFolder(FPrivate, "More", "IPF.Contact");
        FStore.AddFolder(nullptr, "Contacts", "IPF.Contact");
        FTasks = FStore.AddFolder(nullptr, "Tasks", "IPF.Task");
        FDrafts = FStore.AddFolder(nullptr, "Drafts", "IPF.Note");
        FJunk = FStore.AddFolder(nullptr, "Junk", "IPF.Note");
        FStore.InboxID = FInbox->ID();
        // The contacts folder the inbox names was deleted.
        const QByteArray gone = FStore.NewID();
        FStore.DeletedIDs << gone;
        FInbox->Props[PR_IPM_CONTACT_ENTRYID] = gone;
        FInbox->Props[PR_IPM_TASK_ENTRYID] = FTasks->ID();
        FInbox->Props[PR_IPM_DRAFTS_ENTRYID] = FDrafts->ID();
        FInbox->Props[PR_ADDITIONAL_REN_ENTRYIDS] =
            QVariant::fromValue(QList<QByteArray>{"a", "b", "c", "d", FJunk->ID()});
    }

    static QStringList Names(const TFolderList& list) {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i) names << list.Items(i)->Name();
        return names;
    }

    TDoubleStore FStore;
    TDoubleFolder* FInbox = nullptr;
    TDoubleFolder* FPrivate = nullptr;
    TDoubleFolder* FTasks = nullptr;
    TDoubleFolder* FDrafts = nullptr;
    TDoubleFolder* FJunk = nullptr;
};

TEST_F(FolderTest, TreeIsDepthFirstWithoutDeletedItemsAndHiddenFolders) {
    TMsgStore store(&FStore);
    TFolderList list;
    list.Load(&store, false);
    EXPECT_EQ(Names(list),
              (QStringList{"Test Store", "Inbox", "Projekt \"A\"", "Calendar", "Private Contacts",
                           "More", "Contacts", "Tasks", "Drafts", "Junk"}));
    TFolder* projekt = list.Items(2);
    EXPECT_EQ(projekt->Parent(), list.Items(1));
    EXPECT_EQ(projekt->FullName(),
              QStringLiteral("\\\"Test Store\"\\\"Inbox\"\\\"Projekt \"\"A\"\"\""));
    EXPECT_EQ(projekt->Path(), QStringLiteral("\\Inbox\\Projekt \"A\"\\"));
    EXPECT_EQ(list.Items(0)->Path(), QStringLiteral("\\"));
    EXPECT_EQ(list.Items(3)->DefaultItemType(), itAppointment);
    EXPECT_EQ(list.Items(5)->DefaultItemType(), itContact);
    EXPECT_EQ(list.IndexOfFolder(Hex(FTasks->ID())), 7);
    EXPECT_EQ(list.IndexOfFolder(QString()), -1);
    EXPECT_EQ(list.FindSubFolder(list.Items(0), QStringLiteral("private CONTACTS")), list.Items(4));

    list.Load(&store, true);
    EXPECT_EQ(Names(list).mid(0, 3), (QStringList{"Test Store", "Deleted Items", "Inbox"}));
    EXPECT_FALSE(Names(list).contains(QStringLiteral("Hidden")));
}

TEST_F(FolderTest, DefaultFoldersAndTheirFallbacks) {
    TMsgStore store(&FStore);
    EXPECT_EQ(store.GetDefaultFolder(olFolderInbox), FInbox->ID());
    EXPECT_EQ(store.GetDefaultFolder(olFolderTasks), FTasks->ID());
    EXPECT_EQ(store.GetDefaultFolder(olFolderDrafts), FDrafts->ID());
    EXPECT_EQ(store.GetDefaultFolder(olFolderJunk), FJunk->ID());
    // A deleted contacts folder: the first contacts folder in tree order
    // (hidden ones are not in the tree).
    EXPECT_EQ(store.GetDefaultFolder(olFolderContacts), FPrivate->ID());
    // No identifier at all: the folder search, too.
    EXPECT_EQ(FStore.FolderByID(store.GetDefaultFolder(olFolderCalendar))->Props[PR_DISPLAY_NAME_W],
              QStringLiteral("Calendar"));
    // Nothing to find.
    EXPECT_TRUE(store.GetDefaultFolder(olFolderJournal).isEmpty());
    EXPECT_TRUE(store.GetDefaultFolder(olFolderOutbox).isEmpty());
    EXPECT_TRUE(store.GetDefaultFolder(olFolderDeletedItems).isEmpty());

    TFolderList list;
    list.Load(&store, false);
    EXPECT_EQ(list.FindDefaultFolder(olFolderContacts)->Name(), QStringLiteral("Private Contacts"));
    EXPECT_EQ(list.IndexOfDefaultFolder(olFolderJournal), -1);

    // A junk list too short has no junk folder.
    FInbox->Props[PR_ADDITIONAL_REN_ENTRYIDS] = QVariant::fromValue(QList<QByteArray>{"a"});
    EXPECT_TRUE(store.GetDefaultFolder(olFolderJunk).isEmpty());
}

TEST_F(FolderTest, NamedPropertiesAreResolvedOncePerStore) {
    TMsgStore store(&FStore);
    EXPECT_EQ(store.GetPropertyID(npCategories), PROP_TAG(PT_MV_UNICODE, 0x8000));
    EXPECT_EQ(FStore.NamesAsked, QStringList{"20329/Keywords"});
    EXPECT_EQ(store.GetPropertyID(npPrivate), PROP_TAG(PT_BOOLEAN, 0x8001));
    EXPECT_EQ(FStore.NamesAsked.last(), QStringLiteral("62008/8506"));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kNamedPropertyCount; ++i)
            EXPECT_NE(store.GetPropertyID(TNamedProperty(i)), 0u);
    EXPECT_EQ(FStore.NameLookups, kNamedPropertyCount);

    // Another store has a cache of its own; a name the store cannot map is 0
    // and asked for again.
    TDoubleStore other;
    other.RefuseNames = true;
    TMsgStore otherStore(&other);
    EXPECT_EQ(otherStore.GetPropertyID(npPrivate), 0u);
    EXPECT_EQ(otherStore.GetPropertyID(npPrivate), 0u);
    EXPECT_EQ(other.NameLookups, 2);
}

TEST_F(FolderTest, CreatedMessagesAreWatched) {
    {
        TMsgStore store(&FStore);
        store.SetStoreCopyID(true);
        ASSERT_NE(FStore.Sink, nullptr);
        EXPECT_EQ(FStore.SinkEvents, fnevObjectCreated);

        unsigned char messageID[] = {0x00, 0x0A, 0xFF};
        unsigned char folderID[] = {0x01};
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
        FStore.Sink->OnNotify(2, batch);
        EXPECT_EQ(store.LastCopyIDStr(), QString());
        FStore.Sink->OnNotify(1, &batch[1]);
        EXPECT_EQ(store.LastCopyIDStr(), QStringLiteral("000AFF"));

        store.SetStoreCopyID(false);
        EXPECT_EQ(FStore.Sink, nullptr);
        store.SetStoreCopyID(true);
    }
    // Destroying the store stops watching.
    EXPECT_EQ(FStore.Sink, nullptr);
}

TEST_F(FolderTest, FindItemFollowsNamesAndCreatesMissingFolders) {
    TMsgStore source(&FStore);
    TFolderList sourceList;
    sourceList.Load(&source, false);

    TDoubleStore targetDouble;
    targetDouble.Props()[PR_IPM_SUBTREE_ENTRYID] = targetDouble.Root()->ID();
    targetDouble.AddFolder(nullptr, "Deleted Items", "IPF.Note");
    targetDouble.AddFolder(nullptr, "PRIVATE contacts", "IPF.Contact");
    TMsgStore target(&targetDouble);
    TFolderList targetList;
    targetList.Load(&target, false);

    const int more = Names(sourceList).indexOf(QStringLiteral("More"));
    EXPECT_EQ(sourceList.FindItem(more, targetList, false), nullptr);
    TFolder* created = sourceList.FindItem(more, targetList, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), QStringLiteral("More"));
    EXPECT_EQ(created->DefaultItemType(), itContact);
    EXPECT_EQ(created->Parent()->Name(), QStringLiteral("PRIVATE contacts"));
    EXPECT_EQ(targetDouble.FolderByID(created->FolderID())->Props[PR_CONTAINER_CLASS_W],
              QStringLiteral("IPF.Contact"));
    const int count = targetList.Count();
    EXPECT_EQ(sourceList.FindItem(more, targetList, true), created);
    EXPECT_EQ(targetList.Count(), count);
    EXPECT_EQ(sourceList.FindItem(0, targetList, false), targetList.Items(0));
}

TEST_F(FolderTest, DeletingAFolderTakesItsSubfolders) {
    TMsgStore store(&FStore);
    TFolderList list;
    list.Load(&store, false);
    TFolder* created = list.Items(4)->CreateFolder(QStringLiteral("Late"), itNote);
    const QByteArray lateID = created->FolderID();
    list.Delete(4);  // "Private Contacts", "More" and the folder added later
    EXPECT_EQ(Names(list), (QStringList{"Test Store", "Inbox", "Projekt \"A\"", "Calendar",
                                        "Contacts", "Tasks", "Drafts", "Junk"}));
    EXPECT_EQ(FPrivate->EmptyFlags, DEL_ASSOCIATED);
    EXPECT_EQ(FStore.FolderByID(FPrivate->ID()), nullptr);
    EXPECT_EQ(FStore.FolderByID(lateID), nullptr);
}

TEST_F(FolderTest, LastItemOfAFolder) {
    TMsgStore store(&FStore);
    TFolderList list;
    list.Load(&store, false);
    TFolder* tasks = list.FindFolder(Hex(FTasks->ID()));
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->GetLastIDStr(), QString());
    FTasks->Messages << QByteArray("\x01\x02", 2) << QByteArray("\x0A\xFF", 2);
    EXPECT_EQ(tasks->GetLastIDStr(), QStringLiteral("0AFF"));
}

}  // namespace
