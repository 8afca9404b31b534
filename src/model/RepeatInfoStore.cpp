// Recurrence rules: reading, writing and deleting the rule's row of
// RepeatInfo, keyed by the id of the item that owns the rule.
#include "DB.h"
#include "Errors.h"
#include "ItemKinds.h"
#include "OrvaItem.h"
#include "RepeatInfo.h"

namespace {
// Every row operation goes through the owning item's database. A rule of no item (parent nullptr)
// cannot load, store or be written, and raises EOrvaError instead of dereferencing null.
TDB& OwnerDB(TOrvaItem* parent) {
    if (!parent) throw EOrvaError("A recurrence rule that belongs to no item has no row");
    return *parent->DB();
}
}  // namespace

void TRepeatInfo::Load() {
    TSQL* sql = OwnerDB(FParent).PrepareReadSQL(
        "select StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,"
        "WeekNumber,NWeekDay,NMonth,Regenerate from RepeatInfo where idTask=:P0");
    sql->Param(0).SetInt64(FParent->idItem());
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    // No row means the owner does not repeat, so StartDate becomes 0 and the dates are recomputed.
    // The other properties keep the values they had before the load.
    if (sql->Eof()) {
        FStartDate = 0;
        Recompute();
        return;
    }
    FStartDate = sql->Field(0).AsDateTime();
    FRepeatType = TRepeatType(sql->Field(1).AsInteger());
    FRepeatEndType = TRepeatEndType(sql->Field(2).AsInteger());
    FOccurCount = sql->Field(3).AsInteger();
    FEndDate = sql->Field(4).AsDateTime();
    // The interval is clamped to at least 1, as SetNumber does, so the recomputation never sees a
    // stored 0 or negative interval.
    FNumber = std::max(sql->Field(5).AsInteger(), 1);
    FDay = sql->Field(6).AsInteger();
    FWeekMask = sql->Field(7).AsInteger();
    FWeekNumber = sql->Field(8).AsInteger();
    FWeekDay = sql->Field(9).AsInteger();
    FMonth = sql->Field(10).AsInteger();
    FRegenerate = sql->Field(11).AsInteger();
    // The fields are assigned directly rather than through the setters, so nothing Resets the rule
    // or touches the owner while loading. One Recompute at the end then rebuilds the dates from
    // all of them.
    Recompute();
}

void TRepeatInfo::StoreInfo() {
    TDB& db = OwnerDB(FParent);
    // A start is taken from the owner only when the rule has none and an owner exists. Without an
    // owner, a StartDate of 0 is written as it is.
    if (FStartDate == 0 && FOwner) {
        // Only the start: the rule's other properties were set already and stay.
        const TDateTime start = FOwner->StartTime() != 0 ? FOwner->StartTime() : FOwner->EndTime();
        // DateOf drops the time of day, so the stored start is a whole day like the one
        // SetStartDate keeps.
        FStartDate = DateOf(start);
        Recompute();
    }
    // Both statements bind the same parameter numbers, with the owner's id as P12, so the one
    // lambda serves the update and the insert alike.
    UpdateOrInsert(
        db,
        "update RepeatInfo set StartDate=:P0,RepeatType=:P1,RepeatEndType=:P2,OccurCount=:P3,"
        "EndDate=:P4,Number=:P5,NDay=:P6,WeekMask=:P7,WeekNumber=:P8,NWeekDay=:P9,NMonth=:P10,"
        "Regenerate=:P11 where idTask=:P12",
        "insert into RepeatInfo (StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,"
        "NDay,WeekMask,WeekNumber,NWeekDay,NMonth,Regenerate,idTask) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)",
        [this](TSQL& sql) {
            sql.Param(0).SetDate(FStartDate);
            sql.Param(1).SetInteger(FRepeatType);
            sql.Param(2).SetInteger(FRepeatEndType);
            sql.Param(3).SetInteger(FOccurCount);
            sql.Param(4).SetDate(FEndDate);
            sql.Param(5).SetInteger(FNumber);
            sql.Param(6).SetInteger(FDay);
            sql.Param(7).SetInteger(FWeekMask);
            sql.Param(8).SetInteger(FWeekNumber);
            sql.Param(9).SetInteger(FWeekDay);
            sql.Param(10).SetInteger(FMonth);
            sql.Param(11).SetInteger(FRegenerate);
            sql.Param(12).SetInt64(FParent->idItem());
        });
}

void TRepeatInfo::Store(bool inTransaction) {
    // The caller already holds the write transaction on channel 1 that StoreInfo needs.
    if (inTransaction) {
        StoreInfo();
        return;
    }
    // Commit is reached only after StoreInfo returned, so a throwing StoreInfo leaves this
    // transaction uncommitted.
    TWriteTransaction transaction(OwnerDB(FParent), 1);
    StoreInfo();
    transaction.Commit();
}

void TRepeatInfo::Delete(bool inTransaction) {
    // A rule of no item, or of an item not stored yet (id 0), has no row. Only the in-memory start
    // is cleared below.
    if (FParent && FParent->idItem() != 0) {
        TDB& db = *FParent->DB();
        TSQL* sql = db.PrepareReadSQL("select idTask from RepeatInfo where idTask=:P0");
        sql->Param(0).SetInt64(FParent->idItem());
        sql->ExecQuery();
        bool found;
        {
            TResultSetGuard rows(*sql);
            found = !sql->Eof();
        }
        if (found) {
            db.ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", FParent->idItem(),
                            inTransaction);
            // Only a row that was actually deleted changes the owner's LastChanged.
            TouchOwner();
        }
    }
    FStartDate = 0;
    Recompute();
}
