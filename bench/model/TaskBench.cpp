// Stores 1,000 appointments, of which 100 are daily series without end (up to
// 4,000 rows each) and 100 weekly series without end, through the model (the
// rules' store regenerates the occurrence rows), then loads the calendar back
// with its series. The same rows are also written by a bare loop of inserts
// through the connection layer into a second database of the same schema.
// Prints rows per second of both, their ratio (model / bare), the load rate
// and the peak memory of the process after each phase.
//
// Each round writes both into new databases, bare loop first; the best round
// of each counts (wall clock, and CPU time of the process, which holds the
// embedded engine and which other load on the machine disturbs less).
//
// Usage: bench_model_tasks [singles] [daily] [weekly] [rounds]
#include <sys/resource.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Calendar.h"
#include "DB.h"
#include "Database.h"
#include "LngConst.h"
#include "Task.h"
#include "schema/Schema.h"

namespace {
using TClock = std::chrono::steady_clock;

double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall-clock and CPU seconds since it was made.
struct TStopwatch {
    TClock::time_point Wall = TClock::now();
    double Cpu = CpuNow();
    double WallSeconds() const {
        return std::chrono::duration<double>(TClock::now() - Wall).count();
    }
    double CpuSeconds() const { return CpuNow() - Cpu; }
};

struct TBest {
    double Wall = 1e30, Cpu = 1e30;
    void Take(const TStopwatch& watch) {
        Wall = std::min(Wall, watch.WallSeconds());
        Cpu = std::min(Cpu, watch.CpuSeconds());
    }
};

// Peak resident memory of the process so far, in MiB.
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::unique_ptr<TDB> NewDatabase(const QString& path) {
    CreateDatabase(path);
    auto db = std::make_unique<TDB>();
    db->DBParams() = {"User_Name=SYSDBA"};
    db->Open(path);
    return db;
}

struct TPlan {
    int Singles = 800;
    int Daily = 100;
    int Weekly = 100;
};

// One appointment of the plan: the n-th, its start (9:00 on a day from
// today on) and, for a series, the rule type.
struct TAppointment {
    TDateTime Start;
    bool Series;
    TRepeatType Type;
};

std::vector<TAppointment> Appointments(const TPlan& plan) {
    std::vector<TAppointment> all;
    const TDateTime today = Today();
    const int count = plan.Singles + plan.Daily + plan.Weekly;
    for (int i = 0; i < count; ++i) {
        const TDateTime start = today + i % 365 + 0.375;
        if (i < plan.Daily)
            all.push_back({start, true, rtDaily});
        else if (i < plan.Daily + plan.Weekly)
            all.push_back({start, true, rtWeekly});
        else
            all.push_back({start, false, rtDaily});
    }
    return all;
}

void Describe(TTask& task, const TAppointment& a, int n) {
    task.SetTitle(QString("Appointment %1").arg(n));
    task.SetLocation("Room 1");
    task.SetStartTime(a.Start);
    task.SetEndTime(a.Start + 1 / 24.0);
    if (!a.Series) return;
    TTaskRepeatInfo& rule = task.RepeatInfo();
    rule.SetStartDate(a.Start);
    rule.SetRepeatType(a.Type);
    rule.SetRepeatEndType(retNoEnd);
}

// The model: every appointment made, the rules stored (writing the series'
// rows) and the list stored, in one transaction. Returns the rows written.
int64_t StoreThroughModel(TDB& db, const std::vector<TAppointment>& plan) {
    TTaskList list(&db);
    list.SetDefaultidCalendar(DefaultCalendar(db, 1));
    db.StartTransaction(1);
    for (size_t i = 0; i < plan.size(); ++i) {
        TTask* task = list.AddNew();
        Describe(*task, plan[i], int(i));
        if (plan[i].Series) task->RepeatInfo().Store(true);
    }
    list.Store(true, false);
    db.CommitTransaction(1);
    return db.ReadFieldAsInt64("select count(*) from Tasks");
}

// The rows the model writes, made in advance: what the bare loop inserts.
struct TRow {
    int64_t idTask, idParent;
    TDateTime Start, End;
    QString Title;
    int Repeating;
};

std::vector<TRow> RowsOf(const std::vector<TAppointment>& plan, TTaskList& scratch) {
    std::vector<TRow> rows;
    for (size_t i = 0; i < plan.size(); ++i) {
        TTask* task = scratch.AddNew();
        Describe(*task, plan[i], int(i));
        const int64_t id = task->idItem();
        const QString title = task->TitleHTML();
        rows.push_back({id, plan[i].Series ? id : 0, task->StartTime(), task->EndTime(), title,
                        plan[i].Series ? 1 : 0});
        if (plan[i].Series) {
            const TTaskRepeatInfo& rule = task->RepeatInfo();
            for (int d = 1; d < rule.Count(); ++d) {
                const TDateTime start = rule.GetDate(d) + TimeOf(task->StartTime());
                rows.push_back({NewItemId(itTask), id, start, start + 1 / 24.0, title, 1});
            }
        }
        scratch.Delete(scratch.Count() - 1);
    }
    return rows;
}

// The bare loop: one prepared insert of the appointment columns per row and
// the rule rows, in one transaction.
void StoreBare(TDB& db, const std::vector<TRow>& rows, const QString& insert, int32_t calendar) {
    const TDateTime now = Now();
    db.StartTransaction(1);
    for (const TRow& r : rows) {
        TSQL* sql = db.PrepareWriteSQL(1, insert);
        sql->Param(0).SetInt64(r.idParent);
        sql->Param(1).SetDateTime(now);
        sql->Param(2).SetDateTime(now);
        sql->Param(3).SetDateTime(r.Start);
        sql->Param(4).SetDateTime(r.End);
        sql->Param(5).SetUTF8String(r.Title);
        sql->Param(6).SetUTF8String("Room 1");
        sql->Param(7).SetUTF8String(QString());
        sql->Param(8).SetInteger(0);
        sql->Param(9).SetInteger(0);
        sql->Param(10).SetInteger(-1);
        sql->Param(11).SetInteger(0);
        sql->Param(12).SetInteger(r.Repeating);
        sql->Param(13).SetInteger(0);
        sql->Param(14).SetNull();
        sql->Param(15).SetInt64(0);
        sql->Param(16).SetInteger(0);
        sql->Param(17).SetInt64(-1);
        sql->Param(18).SetInt64(-1);
        sql->Param(19).SetNull();
        sql->Param(20).SetUTF8String(QString());
        sql->Param(21).SetInteger(calendar);
        sql->Param(22).SetUTF8String(QString());
        sql->Param(23).SetInt64(r.idTask);
        sql->ExecQuery();
        if (r.idParent == r.idTask && r.idTask != 0) {
            TSQL* rule = db.PrepareWriteSQL(
                1,
                "insert into RepeatInfo (StartDate,RepeatType,RepeatEndType,idTask) "
                "values(:P0,:P1,2,:P2)");
            rule->Param(0).SetDate(r.Start);
            rule->Param(1).SetInteger(0);
            rule->Param(2).SetInt64(r.idTask);
            rule->ExecQuery();
        }
    }
    db.CommitTransaction(1);
}
}  // namespace

int main(int argc, char** argv) {
    TPlan plan;
    if (argc > 1) plan.Singles = std::atoi(argv[1]);
    if (argc > 2) plan.Daily = std::atoi(argv[2]);
    if (argc > 3) plan.Weekly = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    LoadLanguages();
    UserRights.UserMask = 1;
    UserRights.WriteAccessMask = 1;
    UserRights.FullAccess = true;
    const std::vector<TAppointment> appointments = Appointments(plan);
    std::printf(
        "%d appointments: %d single, %d daily and %d weekly series without end, "
        "%d round(s)\n",
        plan.Singles + plan.Daily + plan.Weekly, plan.Singles, plan.Daily, plan.Weekly, rounds);
    // The statement the appointment list writes new rows with.
    const QString insert =
        "insert into TaskEditView (idParent,Created,LastChanged,StartTime,EndTime,Title,"
        "Location,Text,Priority,Category,Completion,Exclusive,Repeating,AllDay,Completed,"
        "idContact,idField,ReadAccess,WriteAccess,Text2,Tags,Calendar,GoogleMeeting,idTask) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,"
        ":P17,:P18,:P19,:P20,:P21,:P22,:P23)";

    TBest bare, model, load;
    int64_t rows = 0;
    int loaded = 0, items = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        {
            auto db = NewDatabase(dir.filePath("bare.orva"));
            TTaskList scratch(db.get());
            const int32_t calendar = DefaultCalendar(*db, 1);
            const std::vector<TRow> planned = RowsOf(appointments, scratch);
            TStopwatch watch;
            StoreBare(*db, planned, insert, calendar);
            bare.Take(watch);
        }
        auto db = NewDatabase(dir.filePath("model.orva"));
        TStopwatch watch;
        rows = StoreThroughModel(*db, appointments);
        model.Take(watch);

        const int32_t calendar = DefaultCalendar(*db, 1);
        TStopwatch loading;
        TTaskList list(db.get());
        list.LoadCalendar(calendar);
        loaded = list.Count();
        list.LoadRepeating(true);
        load.Take(loading);
        items = list.Count();
    }
    const double n = double(rows);
    std::printf("bare insert loop: %lld rows, %.2f s, %.0f rows/s (CPU %.2f s, %.0f rows/s)\n",
                static_cast<long long>(rows), bare.Wall, n / bare.Wall, bare.Cpu, n / bare.Cpu);
    std::printf("model store:      %lld rows, %.2f s, %.0f rows/s (CPU %.2f s, %.0f rows/s)\n",
                static_cast<long long>(rows), model.Wall, n / model.Wall, model.Cpu, n / model.Cpu);
    std::printf("ratio model / bare: %.2f wall, %.2f CPU (target at least 0.80)\n",
                bare.Wall / model.Wall, bare.Cpu / model.Cpu);
    std::printf("load calendar:    %d rows, %.2f s, %.0f rows/s, %d items after the series step\n",
                loaded, load.Wall, loaded / load.Wall, items);
    std::printf("peak memory: %.0f MiB\n", PeakMiB());
    return 0;
}
