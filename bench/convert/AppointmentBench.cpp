// Prints, for N appointments of which a tenth are weekly series (default
// 2,000): appointments per second written as new Outlook appointments of a
// new personal folders file through the provider, written again over
// themselves (an update: the stored recurrence is read and kept), read back
// into new PIM appointments (each series' rule stored with its occurrence
// rows in one transaction), and compared by their content on both sides;
// and what one computation of the machine's zone costs, which every new
// series pays. Against a real database (embedded engine).
//
// Usage: bench_convert_appointments [N]
#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AppointmentConversion.h"
#include "Category.h"
#include "DB.h"
#include "Database.h"
#include "EntryIDs.h"
#include "LngConst.h"
#include "MAPILoader.h"
#include "MsgStore.h"
#include "Params.h"
#include "Status.h"
#include "Task.h"
#include "TestDatabase.h"
#include "TestPst.h"
#include "TimeZoneDefinition.h"

namespace {
using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void Report(const char* phase, int count, double seconds) {
    std::printf("%-34s %7d in %7.3f s  %9.0f /s\n", phase, count, seconds, count / seconds);
}
}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_convert_appointments [N]\n");
        return 2;
    }
    SetMainThread();
    Params.LanguageFile = "English.lng";
    LoadLanguages();
    UserRights.UserMask = 1;
    UserRights.WriteAccessMask = 1;
    UserRights.FullAccess = true;
    UserRights.EditCategory = true;
    if (!LoadMAPI()) {
        std::fprintf(stderr, "%s\n", qPrintable(MAPILoadError()));
        return 1;
    }
    TTestDatabase base;
    std::unique_ptr<TDB> db = base.Attach();
    TTestPst pst;
    TMsgStore& store = pst.Store();
    TMapiPtr<IMAPIFolder> calendar = store.OpenFolder(store.GetDefaultFolder(olFolderCalendar));
    TCategoryList categories(db.get());
    categories.Load();
    const int32_t work = categories.FindCategory("Work", true);

    // The appointments: one a day from a day in the future at 9:00, every
    // tenth a weekly series of 20 Mondays-or-whichever-day it starts on.
    TTaskList tasks(db.get());
    const TDateTime first = Today() + 30;
    for (int i = 0; i < count; ++i) {
        TTask* task = tasks.AddNew();
        const TDateTime start = first + i + 0.375;
        task->SetTitle(QStringLiteral("Appointment %1").arg(i));
        task->SetText(QStringLiteral("What to bring: %1 things").arg(i));
        task->SetStartTime(start);
        task->SetEndTime(start + 1 / 24.0);
        task->SetLocation(QStringLiteral("Room %1").arg(i % 40));
        if (i % 3 == 0) task->Reminder().SetTime(start - 15 / 1440.0);
        if (i % 5 == 0) task->Category().Assign(categories.FindCategory(work), false);
        if (i % 10 == 0) {
            TTaskRepeatInfo& rule = task->RepeatInfo();
            rule.SetStartDate(start);
            rule.SetRepeatType(rtWeekly);
            rule.SetOccurCount(20);
            task->SetSeries(task->idItem());
            task->SetRepeating(1);
        }
    }

    std::vector<QByteArray> ids;
    ids.reserve(size_t(count));
    auto start = TClock::now();
    for (int i = 0; i < count; ++i)
        ids.push_back(HexToEntryID(WriteAppointment(*tasks.Get(i), store, calendar.Get(), {})));
    store.SaveChanges();
    Report("written as new", count, SecondsSince(start));

    start = TClock::now();
    for (int i = 0; i < count; ++i)
        WriteAppointment(*tasks.Get(i), store, calendar.Get(), ids[size_t(i)]);
    store.SaveChanges();
    Report("written again (update)", count, SecondsSince(start));

    TTaskList read(db.get());
    start = TClock::now();
    db->StartTransaction(1);
    for (int i = 0; i < count; ++i)
        ReadAppointment(store, calendar.Get(), ids[size_t(i)], *read.AddNew(), categories);
    db->CommitTransaction(1);
    Report("read (series stored)", count, SecondsSince(start));

    start = TClock::now();
    int same = 0;
    for (int i = 0; i < count; ++i)
        same += AppointmentContent(*tasks.Get(i)) ==
                OutlookAppointmentContent(store, calendar.Get(), ids[size_t(i)]);
    Report("contents of both sides compared", count, SecondsSince(start));
    std::printf("equal contents: %d of %d\n", same, count);

    constexpr int kZones = 200;
    start = TClock::now();
    for (int i = 0; i < kZones; ++i) MachineTimeZone(2030 + i % 20);
    std::printf("machine zone: %.3f ms each\n", SecondsSince(start) * 1000 / kZones);
    return 0;
}
