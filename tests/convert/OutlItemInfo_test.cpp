// Summaries of an Outlook folder read in one table pass: in a real personal
// folders file, and in the in-memory store for the calls made, an item
// without a modification time and entry identifiers of the test's choosing.
#include "OutlItemInfo.h"

#include "ConvertTestEnv.h"

namespace {

TTestProps Item(const QString& messageClass) {
    TTestProps props;
    props[PR_MESSAGE_CLASS_W].Text = messageClass;
    return props;
}

using OutlItemInfoTest = ConvertTest;

TEST_F(OutlItemInfoTest, LoadsTheKindInTableOrderWithLocalTimesAndThePrivateFlag) {
    TMapiPtr<IMAPIFolder> folder =
        msgStore->OpenFolder(msgStore->GetDefaultFolder(olFolderContacts));
    TTestProps contact = Item("IPM.Contact");
    contact[PR_LAST_MODIFICATION_TIME].Int = FileTimeOf(EncodeDateTime(2026, 7, 1, 10, 0, 0, 0));
    const QByteArray contactID = AddMessage(folder.Get(), contact);
    AddMessage(folder.Get(), Item("IPM.DistList"));
    const QByteArray mailID = AddMessage(folder.Get(), Item("IPM"));
    TTestProps custom = Item("IPM.Contact.Custom");
    custom[Named(npPrivate)].Int = 1;
    const QByteArray customID = AddMessage(folder.Get(), custom);

    TOutlItemInfoList list;
    list.LoadFromFolder(*msgStore, folder.Get(), OutlookItemSet(TOutlookItemType::itContact));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->ItemID, contactID);
    EXPECT_EQ(list.Get(0)->ItemIDStr, BytesToHex(contactID));
    EXPECT_EQ(list.Get(0)->ItemType, TOutlookItemType::itContact);
    // 10:00 UTC is noon in summer time here.
    EXPECT_NEAR(list.Get(0)->LastModificationTime, EncodeDateTime(2026, 7, 1, 12, 0, 0, 0), 1e-9);
    EXPECT_FALSE(list.Get(0)->Private);
    EXPECT_EQ(list.Get(1)->ItemID, customID);
    EXPECT_EQ(list.Get(1)->ItemType, TOutlookItemType::itContact);
    EXPECT_TRUE(list.Get(1)->Private);

    // "IPM" is mail, which no synchronised kind loads.
    list.LoadFromFolder(*msgStore, folder.Get(), OutlookItemSet(TOutlookItemType::itMail));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->ItemID, mailID);
}

class FakeOutlItemInfoTest : public ConvertTest {
protected:
    FakeOutlItemInfoTest() : ConvertTest(skFake) {}
};

TEST_F(FakeOutlItemInfoTest, OneRowQueryReadsTheFolderAndNoneAnEmptyOne) {
    TOutlItemInfoList list;
    list.LoadFromFolder(*msgStore, fake->Notes(), OutlookItemSet(TOutlookItemType::itNote));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(fake->Notes()->RowQueries, 0);

    // A store always stamps the time; an item that has none reads as 0.
    fake->Notes()->AddMessage(Item("IPM.StickyNote"));
    fake->Notes()->AddMessage(Item("IPM.StickyNote"))->Props.erase(PR_LAST_MODIFICATION_TIME);
    list.LoadFromFolder(*msgStore, fake->Notes(), OutlookItemSet(TOutlookItemType::itNote));
    EXPECT_EQ(fake->Notes()->RowQueries, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_NE(list.Get(0)->LastModificationTime, 0);
    EXPECT_EQ(list.Get(1)->LastModificationTime, 0);
}

TEST_F(FakeOutlItemInfoTest, KeyFindsTheLastItemWithThoseFourBytes) {
    TFakeFolder* folder = fake->Notes();
    for (const char* id : {"AA0000807F", "BB000080FF", "CC000080FF"}) {
        TTestProps item = Item("IPM.StickyNote");
        item[PR_ENTRYID].Binary = QByteArray::fromHex(id);
        folder->AddMessage(item);
    }
    TOutlItemInfoList list;
    list.LoadFromFolder(*msgStore, folder, OutlookItemSet(TOutlookItemType::itNote));
    EXPECT_EQ(list.IndexOfItemInfo("000080FF"), 2);
    EXPECT_EQ(list.IndexOfItemInfo("DD000080FF"), 2);
    EXPECT_EQ(list.IndexOfItemInfo("0000807F"), 0);
    EXPECT_EQ(list.IndexOfItemInfo("12345678"), -1);
    EXPECT_EQ(list.IndexOfItemInfo(""), -1);

    list.Delete(2);
    EXPECT_EQ(folder->Messages.size(), 2u);
    EXPECT_EQ(list.IndexOfItemInfo("000080FF"), 1);
}

}  // namespace
