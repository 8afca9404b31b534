// The rule of an appointment series written together with the series' rows:
// storing it regenerates the generated occurrences, deleting it removes them.
// Changed occurrences (Repeating 2) stay in both cases.
#include <algorithm>
#include <set>

#include "DB.h"
#include "RepeatInfo.h"
#include "Task.h"

namespace {
// The generated occurrences of a series; changed ones and the master stay.
const char kDeleteGenerated[] =
    "delete from TaskEditView where idParent=:P0 and idTask<>idParent and Repeating<>2";
// The same within a span of starts, which the StartTime index finds.
const char kDeleteGeneratedIn[] =
    "delete from TaskEditView where idParent=:P0 and StartTime>=:P1 and StartTime<:P2 and "
    "idTask<>idParent and Repeating<>2";

// The generated occurrences of the series `id`: within [from, to) when that
// span is known (to != 0), else wherever they are.
void DeleteGenerated(TDB& db, int64_t id, TDateTime from, TDateTime to) {
    if (to == 0) {
        db.ExecWriteSQL(1, kDeleteGenerated, id, true);
        return;
    }
    TSQL* sql = db.PrepareWriteSQL(1, kDeleteGeneratedIn);
    sql->Param(0).SetInt64(id);
    sql->Param(1).SetDateTime(from);
    sql->Param(2).SetDateTime(to);
    sql->ExecQuery();
}
}  // namespace

void TTaskRepeatInfo::Load() {
    TRepeatInfo::Load();
    FRowsFrom = FRowsTo = 0;
    if (StartDate() != 0 && Count() > 0) {
        FRowsFrom = GetDate(0);
        FRowsTo = GetDate(Count() - 1) + 1;
    }
}

void TTaskRepeatInfo::Store(bool inTransaction) {
    auto* master = static_cast<TTask*>(FParent);
    TDB* db = master->DB();
    if (!inTransaction) db->StartTransaction(1);
    const int64_t id = master->idItem();
    SetStartDate(master->StartTime());
    // Rows of the series can exist only once it was written (the tables
    // have no index on idParent: each look is a walk through all rows).
    const bool mayHaveRows = master->FSeriesWritten || master->IsStored();
    // The span of the dates of the rule as it is now.
    const TDateTime from = Count() > 0 ? GetDate(0) : StartDate();
    const TDateTime to = (Count() > 0 ? GetDate(Count() - 1) : StartDate()) + 1;
    if (mayHaveRows)
        DeleteGenerated(*db, id, std::min(from, FRowsFrom == 0 ? from : FRowsFrom),
                        FRowsTo == 0 ? 0 : std::max(to, FRowsTo));
    master->SetSeries(id);
    master->SetRepeating(1);
    StoreInfo();

    // A changed occurrence stands for the generated one of its day; only
    // the days of the rule's span matter.
    std::set<TDateTime> changedDays;
    if (mayHaveRows) {
        TSQL* sql = db->PrepareWriteSQL(
            1,
            "select StartTime from TaskEditView where idParent=:P0 and StartTime>=:P1 and "
            "StartTime<:P2 and idTask<>idParent and Repeating=2");
        sql->Param(0).SetInt64(id);
        sql->Param(1).SetDateTime(from);
        sql->Param(2).SetDateTime(to);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) changedDays.insert(DateOf(sql->Field(0).AsDateTime()));
    }

    // The copies take every reminder and participant of the master.
    master->Reminders();
    master->Participants();
    const TDateTime timeOfDay = TimeOf(master->StartTime());
    const TDateTime duration = master->EndTime() - master->StartTime();
    // Each occurrence is written and freed at once: a series holds up to
    // kMaxRepeatDates of them.
    TTaskList occurrences(db);
    for (int i = 1; i < Count(); ++i) {
        const TDateTime day = GetDate(i);
        if (changedDays.contains(day)) continue;
        TTask* occurrence = occurrences.AddNew();
        occurrence->MakeOccurrence(*master, day + timeOfDay, day + timeOfDay + duration);
        occurrence->Store(true);
        occurrences.Delete(0);
    }
    master->FSeriesWritten = true;
    FRowsFrom = from;
    FRowsTo = to;
    if (!inTransaction) db->CommitTransaction(1);
}

void TTaskRepeatInfo::Delete(bool inTransaction) {
    TDB* db = FParent->DB();
    const int64_t series = FParent->idParent() != 0 ? FParent->idParent() : FParent->idItem();
    if (!inTransaction) db->StartTransaction(1);
    db->ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", series, true);
    DeleteGenerated(*db, series, FRowsFrom, FRowsTo);
    TRepeatInfo::Delete(true);  // no row is left: only the start becomes 0
    FRowsFrom = FRowsTo = 0;
    if (!inTransaction) db->CommitTransaction(1);
}
