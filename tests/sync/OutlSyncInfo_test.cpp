// Outlook synchronisation records: keys, folder keys, and the rows of a real
// database.
#include "SyncTestEnv.h"

namespace {

// Each case is traced through both directions: the last eight hex digits are read as four
// little-endian bytes, giving a signed 32-bit value that is then widened. For example,
// "0102030405060708" keeps "05060708", which is read as 0x08070605.
TEST(OutlKeys, RecordKeyIsTheLastFourBytesLittleEndianWithSign) {
    struct Case {
        QString id;
        int64_t key;
        QString text;
    } cases[] = {
        {"0102030405060708", 0x08070605, "05060708"},
        {"AAAA0000807F", 2139095040, "0000807F"},  // 7F800000: positive
        {"AAAA000080FF", -8388608, "000080FF"},    // FF800000: negative, widened
        {"FFFFFFFF", -1, "FFFFFFFF"},
        {"", 0, "00000000"},
        {"00Zz00FF", int64_t(int32_t(0xFF000000)), "000000FF"},  // non-digits count as 0
    };
    for (const Case& c : cases) {
        // Labels each failure with the identifier of the case that produced it.
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(OutlRecordKey(c.id), c.key);
        // The text form keeps only the eight hex digits the key came from, so the leading digits
        // of the identifier are not recovered.
        EXPECT_EQ(OutlRecordKeyText(OutlRecordKey(c.id)), c.text);
    }
    // Key text -> number -> key text for any 8 digits.
    for (const char* key : {"00000000", "7FFFFFFF", "80000000", "DEADBEEF", "0000807F"})
        EXPECT_EQ(OutlRecordKeyText(OutlRecordKey(key)), key);
}

TEST(OutlKeys, FolderKeyIsMD5OfTheUtf16Text) {
    // An empty folder text gives key 0.
    EXPECT_EQ(OutlFolderKey(""), 0);
    EXPECT_EQ(OutlFolderKey("AB"), 1321871232);
    EXPECT_EQ(OutlFolderKey("0000000038A1BB1005E5101AA1BB08002B2A56C20000"), 1330006565);
}

class OutlSyncInfoTest : public SyncTest {
protected:
    OutlSyncInfoTest() : SyncTest(skNone) {}
};

TEST_F(OutlSyncInfoTest, NegativeKeyIsStoredAndFoundAgain) {
    const QString folder = "0000000038A1BB1005E5101AA1BB08002B2A56C20000";
    TOutlSyncInfoList list(db.get());
    list.Load(folder);
    // The stored record key depends only on the last eight digits, so the leading "0011223344"
    // does not reach the table.
    list.Add("0011223344000080FF", 1001);
    list.Add("00112233440000807F", 1002);
    // A record with no Outlook identifier is stored with key 0 and is found again by "00000000".
    list.AddNew()->SetidLocalRecord(1003);
    list.Store(false, false);

    EXPECT_EQ(db->ReadFieldAsInt64("select idRecord from SyncInfo where idLocalRecord=:P0", 1001),
              -8388608);
    EXPECT_EQ(db->ReadFieldAsInt64("select idRecord from SyncInfo where idLocalRecord=:P0", 1002),
              2139095040);
    // idDatabase holds the folder key of the loaded folder, which is the same value the folder-key
    // test expects.
    EXPECT_EQ(db->ReadFieldAsInt64("select idDatabase from SyncInfo where idLocalRecord=:P0", 1001),
              1330006565);
    EXPECT_EQ(db->ReadFieldAsInt64("select SyncType from SyncInfo where idLocalRecord=:P0", 1001),
              1);
    EXPECT_EQ(db->ReadFieldAsInt64("select idDevice from SyncInfo where idLocalRecord=:P0", 1001),
              1);

    TOutlSyncInfoList loaded(db.get());
    loaded.Load(folder);
    ASSERT_EQ(loaded.Count(), 3);
    // The lookup compares keys only, so an identifier with different leading digits still finds
    // record 1001.
    const int index = loaded.IndexOfSyncInfo("99999999000080FF");
    ASSERT_GE(index, 0);
    EXPECT_EQ(loaded.Get(index)->idLocalRecord(), 1001);
    // A record read back from the table knows only its key text, not the full identifier it was
    // added with.
    EXPECT_EQ(loaded.Get(index)->idOutlRecord(), "000080FF");
    EXPECT_EQ(loaded.Get(loaded.IndexOfSyncInfo("0000807F"))->idLocalRecord(), 1002);
    EXPECT_EQ(loaded.Get(loaded.IndexOfSyncInfo("00000000"))->idLocalRecord(), 1003);

    // Records of another folder are not loaded.
    TOutlSyncInfoList other(db.get());
    // "AB" has a different folder key, so none of the rows above match it.
    other.Load("AB");
    EXPECT_EQ(other.Count(), 0);
}

TEST_F(OutlSyncInfoTest, SameKeyFindsTheLastRecordAndRemovedRecordsAreSkipped) {
    TOutlSyncInfoList list(db.get());
    list.Load("AB");
    list.Add("01000080FF", 1);
    list.Add("02000080FF", 2);
    list.Store(false, false);
    TOutlSyncInfoList loaded(db.get());
    loaded.Load("AB");
    const int last = loaded.IndexOfSyncInfo("000080FF");
    // Both records share one key, and the lookup returns the later index.
    EXPECT_EQ(last, 1);
    loaded.Remove(last);
    // After the removal, the lookup falls back to the earlier record with the same key.
    EXPECT_EQ(loaded.IndexOfSyncInfo("000080FF"), 0);
    // A record made in this run answers to the identifier it was made with.
    const int added = loaded.Add("03000080FF", 3);
    EXPECT_EQ(loaded.Get(added)->idOutlRecord(), "03000080FF");
    loaded.Store(false, false);
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo"), 3);
}

}  // namespace
