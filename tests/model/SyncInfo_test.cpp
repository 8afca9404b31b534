// Synchronisation records against SyncInfo of a real database.
#include "SyncInfo.h"

#include "ModelTest.h"

namespace {
// PartnerOf hardcodes idDevice=1 in its query, and CountAll callers spell the store as 77 and 78,
// so changing kDevice or kStore makes those checks read the wrong rows.
constexpr int32_t kDevice = 1;
constexpr int32_t kStore = 77;

class SyncInfoTest : public ModelTest {
protected:
    // Rows of the current user for the store, as (local id -> partner id).
    int64_t PartnerOf(int64_t local, int32_t store = kStore) {
        // SyncType=1 is the type the stOutlook lists in these tests write; the delete test's
        // hand-inserted SyncType=2 row shows that another type is kept apart.
        TSQL* sql = db->PrepareReadSQL(
            "select idRecord from SyncInfoView where SyncType=1 and idDevice=1 and idDatabase=:P0 "
            "and idLocalRecord=:P1");
        sql->Param(0).SetInteger(store);
        sql->Param(1).SetInt64(local);
        sql->ExecQuery();
        // A missing row yields -1, which the delete tests use to mean "no record".
        const int64_t v = sql->Eof() ? -1 : sql->Field(0).AsInt64();
        sql->Close();
        return v;
    }
    TDateTime WrittenAt(int64_t local) {
        return ReadTime("select LastChanged from SyncInfoView where idLocalRecord=:P0", local);
    }
    int64_t CountAll(const QString& where) {
        // The count reads the SyncInfo table, not the view, so it also sees other users' rows;
        // `where` is pasted into the SQL as given.
        return db->ReadFieldAsInt64("select count(*) from SyncInfo where " + where);
    }
};
}  // namespace

TEST_F(SyncInfoTest, StoreInsertsNewUpdatesChangedThenWritesNothing) {
    {
        TSyncInfoList list(db.get(), stOutlook);
        list.Load(kDevice, kStore);
        list.Add(100, 1000, "");
        // The list is destroyed at the end of the block, so the reload below sees only what
        // reached the database.
        list.Store(false, false);
    }
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Get(0)->IsNew());
    EXPECT_FALSE(list.Get(0)->IsChanged());
    // A new partner id marks the loaded record changed, so the next Store updates 1000 -> 101 and
    // inserts 2000 -> 200 with hash 5.
    list.Get(0)->SetidRecord(101);
    list.Add(200, 2000, 5, "x");
    // Time passes before each Store, so a row that is rewritten gets a later LastChanged than the
    // one saved in t1 or t2.
    Tick();
    list.Store(false, false);
    EXPECT_EQ(PartnerOf(1000), 101);
    EXPECT_EQ(PartnerOf(2000), 200);
    EXPECT_EQ(ReadInt("select Hash from SyncInfoView where idLocalRecord=:P0", 2000), 5);
    EXPECT_EQ(ReadText("select IDStr from SyncInfoView where idLocalRecord=:P0", 2000), "x");
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(list.Get(i)->IsNew());
        EXPECT_FALSE(list.Get(i)->IsChanged());
    }
    const TDateTime t1 = WrittenAt(1000), t2 = WrittenAt(2000);

    // Nothing new or changed: no row is written again.
    Tick();
    // Setting the values already held does not mark a record changed, so this Store must leave
    // both LastChanged values at t1 and t2.
    list.Get(0)->SetidRecord(101);
    list.Get(1)->SetHash(5);
    list.Get(1)->SetIDStr("x");
    EXPECT_FALSE(list.Get(0)->IsChanged());
    EXPECT_FALSE(list.Get(1)->IsChanged());
    list.Store(false, false);
    EXPECT_TRUE(SameDateTime(WrittenAt(1000), t1));
    EXPECT_TRUE(SameDateTime(WrittenAt(2000), t2));
}

TEST_F(SyncInfoTest, LastChangedOfAWrittenRowIsTheWriteTime) {
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    list.Add(1, 10, "");
    const TDateTime before = Now();
    list.Store(false, false);
    const TDateTime after = Now();
    const TDateTime inserted = WrittenAt(10);
    // A millisecond of slack on each side allows for rounding of the stored time.
    EXPECT_GE(inserted, before - kOneMillisecond);
    EXPECT_LE(inserted, after + kOneMillisecond);

    TSyncInfoList loaded(db.get(), stOutlook);
    loaded.Load(kDevice, kStore);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_TRUE(SameDateTime(loaded.Get(0)->LastChanged(), inserted));
    // Time passes so the update's LastChanged is later than the insert's.
    Tick();
    loaded.Get(0)->SetidRecord(2);
    const TDateTime beforeUpdate = Now();
    loaded.Store(false, false);
    EXPECT_GE(WrittenAt(10), beforeUpdate - kOneMillisecond);
    // The record keeps the value it was loaded with.
    EXPECT_TRUE(SameDateTime(loaded.Get(0)->LastChanged(), inserted));
}

TEST_F(SyncInfoTest, StoreReportsProgressOverBothPasses) {
    BeginStatus("sync", 3, true);
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    // ProgressStep counts Store calls made with progress on: 1 after this empty store, 2 after the
    // next.
    list.Store(true, false);  // empty: one step, nothing else
    EXPECT_EQ(CurrentStatus()->ProgressStep, 1);
    list.Add(1, 10, "");
    list.Add(2, 20, "");
    list.Add(3, 30, "");
    list.Store(true, false);
    TStatus* status = CurrentStatus();
    EXPECT_EQ(status->ProgressStep, 2);
    // With 3 records, Max = 2*3 - 1 = 5, and Pos = 3 + 2 = 5.
    EXPECT_EQ(status->Max, 5);  // twice the count, minus one
    EXPECT_EQ(status->Pos, 5);  // count + last position
    EndStatus();
}

TEST_F(SyncInfoTest, FindingRecords) {
    TSyncInfoList list(db.get(), stOutlook);
    EXPECT_TRUE(list.FindIDs(0, 0));
    EXPECT_FALSE(list.FindIDs(0, 1));
    list.Add(5, 1, "a");   // partner 5 <-> local 1
    list.Add(1, 7, "b");   // partner 1 <-> local 7
    list.Add(-2, 8, "a");  // partner -2 (a 32-bit id read back sign-extended)
    int64_t other = 0;
    // With false, FindID matches either side and returns the opposite one: 1 is local in record 0,
    // giving 5, and 5 is a partner there, giving local 1.
    ASSERT_TRUE(list.FindID(1, other, false));
    EXPECT_EQ(other, 5);  // the earlier local match wins
    ASSERT_TRUE(list.FindID(5, other, false));
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(list.FindID(5, other, true));  // 5 is only a partner id
    ASSERT_TRUE(list.FindID(7, other, true));
    EXPECT_EQ(other, 1);
    QString text;
    // The text lookup goes by local id, so 7 finds "b" and partner 5 finds nothing.
    ASSERT_TRUE(list.FindID(7, text));
    EXPECT_EQ(text, "b");
    EXPECT_FALSE(list.FindID(5, text));

    // A pair is found in either order; 1 and 8 belong to different records.
    EXPECT_TRUE(list.FindIDs(1, 5));
    EXPECT_TRUE(list.FindIDs(5, 1));
    EXPECT_FALSE(list.FindIDs(1, 7 + 1));
    // true searches local ids and false searches partner ids, so 1 is found at index 0 and at
    // index 1 respectively.
    EXPECT_EQ(list.IndexOfSyncInfo(int64_t(1), true), 0);
    EXPECT_EQ(list.IndexOfSyncInfo(int64_t(1), false), 1);
    EXPECT_EQ(list.IndexOfSyncInfo(int32_t(-2)), 2);
    // Records 0 and 2 both carry "a", and index 2 comes back; the match is case-sensitive.
    EXPECT_EQ(list.IndexOfSyncInfo(QString("a")), 2);
    EXPECT_EQ(list.IndexOfSyncInfo(QString("A")), -1);
}

TEST_F(SyncInfoTest, DeletingAStoreTouchesOnlyItsRowsOfTheCurrentUser) {
    base.AddUser("ALICE", 2, 2, 2);
    auto alice = base.Attach("ALICE");
    for (TDB* d : {db.get(), alice.get()}) {
        TSyncInfoList list(d, stOutlook);
        list.Load(kDevice, kStore);
        list.Add(1, 10, "");
        list.Add(2, 20, "");
        list.Store(false, false);
        TSyncInfoList otherStore(d, stOutlook);
        otherStore.Load(kDevice, kStore + 1);
        otherStore.Add(3, 30, "");
        otherStore.Store(false, false);
    }
    // A row of another synchroniser sharing the table.
    db->ExecWriteSQL(
        1,
        "insert into SyncInfoView (SyncType,idDevice,idDatabase,idRecord,Hash,idLocalRecord) "
        "values(2,1,77,9,0,90)",
        false);
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    // Delete removes only SyncType=1 rows of store 77 for the current user. Alice's 2 rows there,
    // both users' rows in 78 and the SyncType=2 row all stay.
    list.Delete(kDevice, kStore);
    EXPECT_EQ(list.Count(), 2);  // the loaded list stays as it was
    EXPECT_EQ(CountAll("idDatabase=77 and SyncType=1 and idUser=1"), 0);
    EXPECT_EQ(CountAll("idDatabase=77 and SyncType=1 and idUser<>1"), 2);
    EXPECT_EQ(CountAll("idDatabase=78"), 2);
    EXPECT_EQ(CountAll("SyncType=2"), 1);
}

TEST_F(SyncInfoTest, DeletingSingleRecords) {
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    for (int i = 1; i <= 4; ++i) list.Add(i, i * 10, "");
    list.Store(false, false);
    // An index of -1 deletes nothing.
    list.Delete(-1, false);
    EXPECT_EQ(list.Count(), 4);
    list.Delete(list.IndexOfSyncInfo(int64_t(20), true), false);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(PartnerOf(20), -1);
    // The string lists local ids separated by commas; 999 matches no record and is skipped, so 30
    // and 40 go and only 10 remains.
    list.Delete("30,999,40", false);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(PartnerOf(30), -1);
    EXPECT_EQ(PartnerOf(40), -1);
    EXPECT_EQ(PartnerOf(10), 1);
}

TEST_F(SyncInfoTest, OneRecordStoresAloneAndCanMoveToAnotherStore) {
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    list.Add(1, 10, "");
    // Store(0) writes to the loaded store and leaves transaction 1 closed.
    list.Get(0)->Store(0);
    EXPECT_EQ(PartnerOf(10), 1);
    EXPECT_FALSE(db->InTransaction(1));
    list.Get(0)->SetidRecord(2);
    // A store id moves the row: it leaves 77 and appears under 82 with the new partner 2.
    list.Get(0)->Store(kStore + 5);
    EXPECT_EQ(PartnerOf(10), -1);
    EXPECT_EQ(PartnerOf(10, kStore + 5), 2);
}

TEST_F(SyncInfoTest, ASecondRecordForTheSameLocalItemIsRefused) {
    TSyncInfoList list(db.get(), stOutlook);
    list.Load(kDevice, kStore);
    list.Add(1, 10, "");
    list.Store(false, false);
    list.Add(2, 10, "");
    // A second record for local 10 makes Store throw; the test then rolls back transaction 1, the
    // one the writes use.
    EXPECT_THROW(list.Store(false, false), EOrvaError);
    db->RollbackTransaction(1);
}
