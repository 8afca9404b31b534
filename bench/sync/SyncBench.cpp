// Prints, for 10,000 and 1,000 notes: the first two-way run into an empty
// Outlook folder (notes per second), a second run with nothing to do, and a
// run after 100 notes changed on each side, with the ratio of the 100-change
// runs of both sizes (whole, and beyond the no-change run) and the peak
// memory. Against a real database (embedded engine), once with an in-memory
// message store (the engine alone) and once with a real personal folders
// file through the provider. `bench_sync memory` or `bench_sync pst` runs
// one half. Start it from the build's bin folder.
#include <sys/resource.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "DB.h"
#include "Database.h"
#include "EntryIDs.h"
#include "FakeStore.h"
#include "LngConst.h"
#include "MAPIError.h"
#include "MAPILoader.h"
#include "MAPIProps.h"
#include "MAPISession.h"
#include "MAPITime.h"
#include "MsgStore.h"
#include "Note.h"
#include "NoteSync.h"
#include "OutlItemInfo.h"
#include "OutlSyncInfo.h"
#include "Params.h"
#include "Status.h"
#include "SynchrThread.h"
#include "TestDatabase.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString Hex(const QByteArray& id) {
    return EntryIDToHex(static_cast<ULONG>(id.size()), id.constData());
}

struct TRunResult {
    double Seconds = 0;
    double LoadSeconds = 0;  // of which loading the PIM notes and tabs
    TKindCounts Counts;
};

TRunResult RunNotes(TDB& db, TMsgStore& msgStore, TFakeStore& store) {
    const auto start = Clock::now();
    TNoteSync kind(db, msgStore, store.Notes(), Hex(store.Notes()->ID()));
    kind.Load();
    const double load = Seconds(start);
    TSyncChangeList rows;
    SyncNotes(kind, TSyncOptions{}, rows);
    return {Seconds(start), load, kind.Counts};
}

// The times of one size's runs. The machine's noise is a good part of a
// run's time, so each size is run a few times and counted by its fastest.
struct TTimes {
    double First = 0, None = 0, Changed = 0;
    double One = 0;  // the run with one change on each side; 0 = not measured

    // What the 100-change run costs beyond a run with nothing to do (which
    // reads every summary and record, so grows with the folder).
    double Changes() const { return Changed - None; }
    // One change, from the 100-change and the 1-change run.
    double PerChange() const { return One > 0 ? (Changed - One) / 198 : 0; }
};

TTimes Fastest(const TTimes& a, const TTimes& b) {
    if (a.First == 0) return b;
    return {std::min(a.First, b.First), std::min(a.None, b.None), std::min(a.Changed, b.Changed),
            std::min(a.One, b.One)};
}

void PrintRatio(const char* what, int runs, const TTimes& large, const TTimes& small) {
    std::printf(
        "%s, fastest of %d: first run %.0f against %.0f notes/s; no-change run %.3f s against "
        "%.3f s; 100-change run ratio %.2f; the changes beyond the no-change run %.3f s against "
        "%.3f s, ratio %.2f",
        what, runs, 10000 / large.First, 1000 / small.First, large.None, small.None,
        large.Changed / small.Changed, large.Changes(), small.Changes(),
        large.Changes() / small.Changes());
    if (large.PerChange() > 0 && small.PerChange() > 0)
        std::printf("; per change %.3f ms against %.3f ms, ratio %.2f", large.PerChange() * 1000,
                    small.PerChange() * 1000, large.PerChange() / small.PerChange());
    std::printf("\n");
}

TTimes BenchSize(int size) {
    TTestDatabase base;
    std::unique_ptr<TDB> db = base.Attach();
    TFakeStore store;
    store.AddStandardFolders();
    TMsgStore msgStore(&store);
    {
        TNoteList notes(db.get());
        for (int i = 0; i < size; ++i) {
            TNote* note = notes.AddNew();
            note->SetTitle(QStringLiteral("Note %1").arg(i));
            note->Tabs().AddNew()->SetText(QStringLiteral("Text of note %1\r\nsecond line").arg(i));
        }
        notes.Store(false);
    }

    const TRunResult first = RunNotes(*db, msgStore, store);
    const TRunResult none = RunNotes(*db, msgStore, store);

    // 100 notes changed in the PIM database, 100 others in Outlook.
    {
        TNoteList notes(db.get());
        notes.LoadAccount(1);
        notes.LoadTabs(false);
        for (int i = 0; i < 100; ++i) notes.Get(i)->SetTitle(QStringLiteral("Changed %1").arg(i));
        notes.Store(false);
    }
    const int64_t later = FileTimeOf(NowUTC() + 60.0 / 86400.0);
    for (int i = 0; i < 100; ++i) {
        TFakeMessage* message = store.Notes()->Messages[size_t(size - 1 - i)];
        message->Props[PR_BODY_W].Text = QStringLiteral("Outlook %1\r\nchanged").arg(i);
        message->Props[PR_LAST_MODIFICATION_TIME].Int = later;
    }
    const TRunResult changed = RunNotes(*db, msgStore, store);

    std::printf(
        "%6d notes: first run %7.3f s (%7.0f notes/s, %d created), no-change run %6.3f s "
        "(%d actions), 100+100 changes %6.3f s (%d to Outlook, %d to PIM); loading the PIM "
        "notes took %.3f / %.3f / %.3f s of these\n",
        size, first.Seconds, size / first.Seconds, first.Counts.CreatedInOutlook, none.Seconds,
        none.Counts.Total(), changed.Seconds, changed.Counts.ChangedInOutlook,
        changed.Counts.ChangedInPIM, first.LoadSeconds, none.LoadSeconds, changed.LoadSeconds);
    return {first.Seconds, none.Seconds, changed.Seconds};
}

double RunFile(TDB& db, const TSyncSettings& settings, TKindCounts& counts) {
    const auto start = Clock::now();
    TSyncSummary summary;
    RunOutlookSync(db, settings, nullptr, &summary);
    counts = summary.Kinds.empty() ? TKindCounts{} : summary.Kinds[0].Counts;
    return Seconds(start);
}

// Changes the bodies of `count` notes of the file's notes folder, from
// the first after `skip` on.
void ChangeFileNotes(const QString& path, int count, int skip = 0) {
    TMAPIScope mapi;
    {
        TMsgStore store(MAPISession(), path, false, QByteArray(), false);
        TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(olFolderNotes));
        ULONG type = 0;
        TOutlItemInfoList infos;
        infos.LoadFromFolder(store, folder.Get(), OutlookItemSet(TOutlookItemType::itNote));
        for (int i = skip; i < skip + count && i < infos.Count(); ++i) {
            TMapiPtr<IMessage> message;
            QByteArray id = infos.Get(i)->ItemID;
            CheckMAPIError(folder->OpenEntry(static_cast<ULONG>(id.size()),
                                             reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                                             MAPI_BEST_ACCESS, &type, message.PutAs<IUnknown>()));
            TMAPIProps props(message.Get());
            props.SetProp(PR_BODY_W, QStringLiteral("Outlook %1\r\nchanged").arg(i));
            // A minute on, as if the change came a while after the last run.
            props.SetProp(PR_LAST_MODIFICATION_TIME, Now() + 60.0 / 86400);
            props.Save();
        }
    }
}

// The same three runs through the provider into a new personal folders file.
TTimes BenchFile(int size) {
    TTestDatabase base;
    std::unique_ptr<TDB> db = base.Attach();
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    const QString path = folder.path() + "/Bench.pst";
    {
        TMAPIScope mapi;
        TMsgStore created(MAPISession(), path, true, QByteArray(), false);
    }
    {
        TNoteList notes(db.get());
        for (int i = 0; i < size; ++i) {
            TNote* note = notes.AddNew();
            note->SetTitle(QStringLiteral("Note %1").arg(i));
            note->Tabs().AddNew()->SetText(QStringLiteral("Text of note %1\r\nsecond line").arg(i));
        }
        notes.Store(false);
    }
    TSyncSettings settings;
    settings.OutlFileName = path;
    settings.SyncItems = kSyncNotes;
    TKindCounts first, none, changed;
    const double firstTime = RunFile(*db, settings, first);
    const double noneTime = RunFile(*db, settings, none);

    // `count` notes changed in the PIM database (from the end of the list,
    // after `skip`), as many others in Outlook (see ChangeFileNotes).
    auto changeBoth = [&](int count, int skip) {
        TNoteList notes(db.get());
        notes.LoadAccount(1);
        notes.LoadTabs(false);
        for (int i = 0; i < count; ++i)
            notes.Get(size - 1 - skip - i)->SetTitle(QStringLiteral("Changed %1").arg(i));
        notes.Store(false);
        ChangeFileNotes(path, count, skip);
    };
    changeBoth(100, 0);
    const QString before =
        db->ReadFieldAsString("select cast(max(LastChanged) as varchar(30)) from SyncInfo");
    const double changedTime = RunFile(*db, settings, changed);
    // One change on each side: what a run with any change costs besides the
    // changes themselves. The Outlook times of the run before lie a minute
    // ahead; so do its records now, or those notes would count as changed.
    db->ExecWriteSQL(1,
                     "update SyncInfo set LastChanged=dateadd(60 second to LastChanged) "
                     "where LastChanged>'" +
                         before + "'",
                     false);
    TKindCounts one;
    changeBoth(1, 100);
    const double oneTime = RunFile(*db, settings, one);
    std::printf(
        "%6d notes into a .pst: first run %7.3f s (%7.0f notes/s, %d created), no-change run "
        "%6.3f s (%d actions), 100+100 changes %6.3f s (%d to Outlook, %d to PIM), 1+1 changes "
        "%6.3f s (%d actions), so %.2f ms per change; file %.1f MB\n",
        size, firstTime, size / firstTime, first.CreatedInOutlook, noneTime, none.Total(),
        changedTime, changed.ChangedInOutlook, changed.ChangedInPIM, oneTime, one.Total(),
        (changedTime - oneTime) / 198 * 1000, QFileInfo(path).size() / 1048576.0);
    return {firstTime, noneTime, changedTime, oneTime};
}

}  // namespace

int main(int argc, char** argv) {
    // "memory" or "pst" runs one half only.
    const std::string only = argc > 1 ? argv[1] : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    SetMainThread();
    Params.LanguageFile = "English.lng";
    LoadLanguages();
    UserRights.UserMask = 1;
    UserRights.WriteAccessMask = 1;
    UserRights.FullAccess = true;
    if (!LoadMAPI()) {
        std::fprintf(stderr, "MAPI library: %s\n", qPrintable(MAPILoadError()));
        return 1;
    }
    const int runs = 3;
    if (only != "pst") {
        TTimes large, small;
        for (int i = 0; i < runs; ++i) {
            large = Fastest(large, BenchSize(10000));
            small = Fastest(small, BenchSize(1000));
        }
        PrintRatio("in-memory store", runs, large, small);
    }
    if (only != "memory") try {
            TTimes large, small;
            for (int i = 0; i < runs; ++i) {
                large = Fastest(large, BenchFile(10000));
                small = Fastest(small, BenchFile(1000));
            }
            PrintRatio(".pst", runs, large, small);
        } catch (const EOrvaError& e) {
            std::printf(".pst runs failed: %s\n", qPrintable(e.Message()));
        }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
