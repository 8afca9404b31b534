// Summaries of an Outlook folder read in one table pass.
#include "OutlItemInfo.h"

#include "ConvertTestEnv.h"

namespace {

using OutlItemInfoTest = ConvertTest;

TMemProps Item(const QString& messageClass, const QByteArray& id = QByteArray()) {
    TMemProps props;
    props[PR_MESSAGE_CLASS_W].Text = messageClass;
    if (!id.isEmpty()) props[PR_ENTRYID].Binary = id;
    return props;
}

TEST_F(OutlItemInfoTest, EmptyFolderMakesNoRowQuery) {
    TOutlItemInfoList list;
    list.LoadFromFolder(*msgStore, store->Notes(), OutlookItemSet(TOutlookItemType::itNote));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(store->Notes()->RowQueries, 0);
}

TEST_F(OutlItemInfoTest, OneQueryLoadsTheKindInTableOrder) {
    TMemFolder* folder = store->Contacts();
    TMemProps contact = Item("IPM.Contact", QByteArray::fromHex("0102030405060708"));
    contact[PR_LAST_MODIFICATION_TIME].Int = MemFileTime(EncodeDateTime(2026, 7, 1, 10, 0, 0, 0));
    folder->AddMessage(contact);
    folder->AddMessage(Item("IPM.DistList"));
    folder->AddMessage(Item("IPM"));
    TMemProps custom = Item("IPM.Contact.Custom");
    custom[Named(npPrivate)].Int = 1;
    custom.erase(PR_LAST_MODIFICATION_TIME);
    folder->AddMessage(custom)->Props.erase(PR_LAST_MODIFICATION_TIME);

    TOutlItemInfoList list;
    list.LoadFromFolder(*msgStore, folder, OutlookItemSet(TOutlookItemType::itContact));
    EXPECT_EQ(folder->RowQueries, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->ItemIDStr, "0102030405060708");
    EXPECT_EQ(list.Get(0)->ItemType, TOutlookItemType::itContact);
    EXPECT_NEAR(list.Get(0)->LastModificationTime, EncodeDateTime(2026, 7, 1, 12, 0, 0, 0), 1e-9);
    EXPECT_FALSE(list.Get(0)->Private);
    EXPECT_TRUE(list.Get(1)->Private);
    EXPECT_EQ(list.Get(1)->LastModificationTime, 0);

    // "IPM" is mail, which no synchronised kind loads.
    list.LoadFromFolder(*msgStore, folder, OutlookItemSet(TOutlookItemType::itMail));
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(OutlItemInfoTest, KeyFindsTheLastItemWithThoseFourBytes) {
    TMemFolder* folder = store->Notes();
    folder->AddMessage(Item("IPM.StickyNote", QByteArray::fromHex("AA0000807F")));
    folder->AddMessage(Item("IPM.StickyNote", QByteArray::fromHex("BB000080FF")));
    folder->AddMessage(Item("IPM.StickyNote", QByteArray::fromHex("CC000080FF")));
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
