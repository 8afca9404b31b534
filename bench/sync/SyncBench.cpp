// Prints, for 10,000 and 1,000 notes: the first two-way run into an empty
// Outlook folder (notes per second), a second run with nothing to do, and a
// run after 100 notes changed on each side, with the ratio of the 100-change
// runs of both sizes (whole, and beyond the no-change run) and the peak
// memory. Against a real database (embedded engine), once with an in-memory
// message store (the engine alone) and once with a real personal folders
// file through the provider. `bench_sync memory` or `bench_sync pst` runs
// one half.
//
// `bench_sync program [SIZES]` runs the program itself, a process for each
// run, at each size (default 1,000, 10,000 and 100,000 notes): the same
// three runs into a new personal folders file, then all notes pulled from
// that file into an empty database, each with its wall time and peak memory,
// and the targets beside the figures. Numbers alone (`bench_sync 1000
// 10000`) mean this part at those sizes; `--program PATH` measures another
// build of the program (its own schema makes the databases). Without
// arguments every part runs. Start it from the build's bin folder.
//
// `bench_sync contacts [SIZES]` runs the program on contacts (default 1,000
// and 10,000, each with a dozen fields, a tenth with a photo): the first
// two-way run into a new personal folders file, a run with nothing to do
// and a run after 100 contacts changed on each side, with the ratio of the
// change cost between the largest size and 1,000 and the targets beside.
//
// `bench_sync appointments [SIZES]` does the same for appointments (default
// 1,000 and 10,000, a tenth of them weekly series of ten occurrences; a
// series is one Outlook item).
//
// `bench_sync todos [SIZES]` does the same for to-dos (default 1,000 and
// 10,000, with due dates, a description, a third with a start, every
// seventh completed and every fifth with a reminder).
//
// `bench_sync all [SIZES]` puts SIZE items of each of the four kinds (the
// contacts, appointments, to-dos and notes above; default 10,000) into one
// database and runs the program on all four at once: the first two-way run
// into a new personal folders file (items per second over every kind), a
// run with nothing to do, and for each kind a run after 100 of its items
// changed on each side, with its cost beyond the no-change run, and the
// peak memory of every run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Contact.h"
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
#include "Task.h"
#include "TestDatabase.h"
#include "ToDo.h"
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

// Notes `from` to `to` - 1, each with one tab, stored 20,000 at a time: a
// note keeps its place in its list in a SMALLINT column.
void AddPIMNotes(TDB& db, int from, int to) {
    constexpr int kListSize = 20000;
    for (int first = from; first < to; first += kListSize) {
        TNoteList notes(&db);
        for (int i = first; i < std::min(to, first + kListSize); ++i) {
            TNote* note = notes.AddNew();
            note->SetTitle(QStringLiteral("Note %1").arg(i));
            note->Tabs().AddNew()->SetText(QStringLiteral("Text of note %1\r\nsecond line").arg(i));
        }
        notes.Store(false);
    }
}

// The titles of `count` of the `size` notes changed, from the end of the
// list on, after `skip`.
void ChangePIMNotes(TDB& db, int size, int count, int skip = 0) {
    TNoteList notes(&db);
    notes.LoadAccount(1);
    notes.LoadTabs(false);
    for (int i = 0; i < count; ++i)
        notes.Get(size - 1 - skip - i)->SetTitle(QStringLiteral("Changed %1").arg(i));
    notes.Store(false);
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
    AddPIMNotes(*db, 0, size);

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

// Gives `count` items of one of the file's default folders, from the first
// after `skip` on, another value of `tag` (`text` with the item's number for
// "%1"), a minute on, as if the change came a while after the last run.
void ChangeFileItems(const QString& path, TOutlookDefFolder defaultFolder,
                     TOutlookItemType itemType, ULONG tag, const QString& text, int count,
                     int skip = 0) {
    TMAPIScope mapi;
    TMsgStore store(MAPISession(), path, false, QByteArray(), false);
    TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(defaultFolder));
    ULONG type = 0;
    TOutlItemInfoList infos;
    infos.LoadFromFolder(store, folder.Get(), OutlookItemSet(itemType));
    for (int i = skip; i < skip + count && i < infos.Count(); ++i) {
        TMapiPtr<IMessage> message;
        QByteArray id = infos.Get(i)->ItemID;
        CheckMAPIError(folder->OpenEntry(static_cast<ULONG>(id.size()),
                                         reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                                         MAPI_BEST_ACCESS, &type, message.PutAs<IUnknown>()));
        TMAPIProps props(message.Get());
        props.SetProp(tag, text.arg(i));
        props.SetProp(PR_LAST_MODIFICATION_TIME, Now() + 60.0 / 86400);
        props.Save();
    }
}

void ChangeFileNotes(const QString& path, int count, int skip = 0) {
    ChangeFileItems(path, olFolderNotes, TOutlookItemType::itNote, PR_BODY_W,
                    QStringLiteral("Outlook %1\r\nchanged"), count, skip);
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
    AddPIMNotes(*db, 0, size);
    TSyncSettings settings;
    settings.OutlFileName = path;
    settings.SyncItems = kSyncNotes;
    TKindCounts first, none, changed;
    const double firstTime = RunFile(*db, settings, first);
    const double noneTime = RunFile(*db, settings, none);

    // `count` notes changed in the PIM database (from the end of the list,
    // after `skip`), as many others in Outlook (see ChangeFileNotes).
    auto changeBoth = [&](int count, int skip) {
        ChangePIMNotes(*db, size, count, skip);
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

// ---------------------------------------------------------------------------
// The program itself, a process for each run.

struct TProcessRun {
    double Seconds = 0;
    double PeakMB = 0;      // the process's peak resident set
    double CpuSeconds = 0;  // user and system; far below Seconds: it waited (disk, lock)
    QString Output;         // what it wrote to stdout
};

// Runs `program` with `args` in `home` (its settings there as well), its
// stdout into a file read back, stderr (the progress lines) into another.
// Raises when it cannot be started or does not end with status 0.
TProcessRun RunProgram(const QString& program, const QStringList& args, const QString& home) {
    const QByteArray out = QFile::encodeName(home + "/run.out");
    const QByteArray err = QFile::encodeName(home + "/run.err");
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : args) words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envWords;
    for (char** e = environ; *e; ++e) {
        const QByteArray line(*e);
        if (!line.startsWith("HOME=") && !line.startsWith("XDG_CONFIG_HOME=") &&
            !line.startsWith("QT_QPA_PLATFORM="))
            envWords.push_back(line);
    }
    envWords.push_back("HOME=" + QFile::encodeName(home));
    envWords.push_back("XDG_CONFIG_HOME=" + QFile::encodeName(home + "/config"));
    envWords.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (QByteArray& w : envWords) envp.push_back(w.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        throw EOrvaError(QString("%1 did not start: %2").arg(program, strerror(spawned)));
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    TProcessRun run;
    run.Seconds = Seconds(start);
    run.PeakMB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    run.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QFile outFile(QFile::decodeName(out)), errFile(QFile::decodeName(err));
    if (outFile.open(QIODevice::ReadOnly)) run.Output = QString::fromLocal8Bit(outFile.readAll());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const QString errText =
            errFile.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(errFile.readAll()) : "";
        throw EOrvaError(QString("%1 %2 failed (status %3): %4%5")
                             .arg(program, args.join(' '))
                             .arg(status)
                             .arg(run.Output, errText.right(2000)));
    }
    return run;
}

// The line of the run's summary about a kind ("Notes", "Contacts").
QString KindLine(const TProcessRun& run, const QString& kind = QStringLiteral("Notes")) {
    const QRegularExpression line("^" + kind + ": .*$", QRegularExpression::MultilineOption);
    return line.match(run.Output).captured(0);
}

// What one size gave.
struct TProgramFigures {
    int Size = 0;
    TProcessRun First, None, Changed, Pull;
    double FetchesPerNote = 0;  // page fetches of storing one note with its tab
};

TDB* OpenLocal(std::unique_ptr<TDB>& db, const QString& path) {
    db = std::make_unique<TDB>();
    db->DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db->Open(path);
    return db.get();
}

TProgramFigures BenchProgramSize(const QString& program, int size) {
    QTemporaryDir folder;
    const QString home = folder.path();
    QDir().mkpath(home + "/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/config"));
    const QString orva = home + "/bench.orva", pst = home + "/bench.pst";
    const QString pullOrva = home + "/pull.orva";
    RunProgram(program, {"create-database", orva}, home);
    RunProgram(program, {"create-pst", pst}, home);
    RunProgram(program, {"create-database", pullOrva}, home);

    TProgramFigures figures;
    figures.Size = size;
    // The notes, in one transaction but for the last 100, whose page
    // fetches are counted: what the triggers cost with the table nearly full.
    const int counted = std::min(100, size);
    {
        std::unique_ptr<TDB> holder;
        TDB& db = *OpenLocal(holder, orva);
        AddPIMNotes(db, 0, size - counted);
        const int64_t before = db.DB().PageFetches();
        AddPIMNotes(db, size - counted, size);
        figures.FetchesPerNote = double(db.DB().PageFetches() - before) / counted;
    }  // the program attaches the file alone

    std::printf("%6d notes: page fetches per note stored (with its tab) %.0f\n", size,
                figures.FetchesPerNote);
    // Each run's line as soon as it is done; a failed run is said and
    // counted as not run (0 s), and the next still runs.
    auto run = [&](const char* what, const QStringList& args, TProcessRun& result) {
        try {
            result = RunProgram(program, args, home);
            std::printf("              %-28s %8.3f s (cpu %7.3f s), %5.0f MB: %s\n", what,
                        result.Seconds, result.CpuSeconds, result.PeakMB,
                        qPrintable(KindLine(result)));
        } catch (const EOrvaError& e) {
            result = TProcessRun{};
            std::printf("              %-28s failed: %s\n", what, qPrintable(e.Message()));
        }
        std::fflush(stdout);
    };
    const QStringList sync = {"sync", "--database", orva, "--pst", pst, "--kinds", "notes"};
    run("first run", sync, figures.First);
    // The no-change run is short: the fastest of three.
    for (int i = 0; i < 3; ++i) {
        TProcessRun none;
        run("no-change run", sync, none);
        if (i == 0 || none.Seconds < figures.None.Seconds) figures.None = none;
    }
    {
        std::unique_ptr<TDB> holder;
        ChangePIMNotes(*OpenLocal(holder, orva), size, counted);
    }
    ChangeFileNotes(pst, counted);
    run("100+100 changes", sync, figures.Changed);
    run("pull into an empty database",
        {"sync", "--database", pullOrva, "--pst", pst, "--kinds", "notes", "--from-outlook"},
        figures.Pull);
    std::fflush(stdout);
    return figures;
}

// A table of figures: a column per size, the target beside each row.
template <class TFigures>
void PrintFigureHeader(const char* what, const std::vector<TFigures>& all) {
    std::printf("\n%-44s", what);
    for (const auto& f : all) std::printf("%10d", f.Size);
    std::printf("   target\n");
}

template <class TFigures, class TValue>
void PrintFigureRow(const std::vector<TFigures>& all, const char* what, TValue value,
                    const char* format, const char* target) {
    std::printf("%-44s", what);
    for (const auto& f : all) std::printf(format, value(f));  // inf or nan: a failed run
    std::printf("   %s\n", target);
}

// The figures of every size with the targets beside them.
void PrintProgramTargets(const std::vector<TProgramFigures>& all) {
    PrintFigureHeader("notes", all);
    auto row = [&](auto... args) { PrintFigureRow(all, args...); };
    row(
        "first two-way run, notes/s", [](const auto& f) { return f.Size / f.First.Seconds; },
        "%10.0f", ">= 8,000 at 10,000 and 100,000");
    row(
        "no-change run, s", [](const auto& f) { return f.None.Seconds; }, "%10.3f",
        "< 0.2 at 10,000, < 1.5 at 100,000");
    row(
        "100+100-change run, s", [](const auto& f) { return f.Changed.Seconds; }, "%10.3f", "");
    row(
        "  beyond the no-change run, s",
        [](const auto& f) { return f.Changed.Seconds - f.None.Seconds; }, "%10.3f", "");
    row(
        "pull into an empty database, notes/s",
        [](const auto& f) { return f.Size / f.Pull.Seconds; }, "%10.0f", ">= 5,000 at 100,000");
    row(
        "peak memory, first run, MB", [](const auto& f) { return f.First.PeakMB; }, "%10.0f",
        "< 200 at 100,000");
    row(
        "peak memory, no-change run, MB", [](const auto& f) { return f.None.PeakMB; }, "%10.0f",
        "< 200 at 100,000");
    row(
        "peak memory, 100+100-change run, MB", [](const auto& f) { return f.Changed.PeakMB; },
        "%10.0f", "< 200 at 100,000");
    row(
        "peak memory, pull, MB", [](const auto& f) { return f.Pull.PeakMB; }, "%10.0f",
        "< 200 at 100,000");
    row(
        "page fetches per note stored", [](const auto& f) { return f.FetchesPerNote; }, "%10.0f",
        "");
    // The cost of the changes of the largest size against 10,000.
    const TProgramFigures* ten = nullptr;
    for (const auto& f : all)
        if (f.Size == 10000) ten = &f;
    const TProgramFigures& largest = all.back();
    if (ten && largest.Size > ten->Size) {
        std::printf(
            "100+100 changes at %d against 10,000: whole run ratio %.2f, beyond the no-change run "
            "ratio %.2f (target within 1.3)\n",
            largest.Size, largest.Changed.Seconds / ten->Changed.Seconds,
            (largest.Changed.Seconds - largest.None.Seconds) /
                (ten->Changed.Seconds - ten->None.Seconds));
    }
}

// ---------------------------------------------------------------------------
// Contacts through the program.

// A JPEG photo of some kilobytes, as a contact's picture may be.
QByteArray BenchPhoto() {
    QImage image(96, 96, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) % 256));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return data;
}

// Contacts `from` to `to` - 1 with a dozen fields each; every tenth has a
// photo.
void AddPIMContacts(TDB& db, int from, int to) {
    constexpr int kListSize = 5000;
    const QByteArray photo = BenchPhoto();
    for (int first = from; first < to; first += kListSize) {
        TContactList contacts(&db);
        for (int i = first; i < std::min(to, first + kListSize); ++i) {
            TContact* c = contacts.AddNew();
            const QString n = QString::number(i);
            c->SetFieldByID(kFirstNameField, "First" + n);
            c->SetFieldByID(kLastNameField, "Last" + n);
            c->SetFieldByID(3, "+1 555 01" + n);                // mobile
            c->SetFieldByID(4, "+1 555 02" + n);                // home phone
            c->SetFieldByID(5, "person" + n + "@example.com");  // e-mail
            c->SetFieldByID(6, n + " Main Street");             // home street
            c->SetFieldByID(7, "Springfield");                  // home city
            c->SetFieldByID(9, "12345");                        // home postal code
            c->SetFieldByID(kCompanyField, "Company " + QString::number(i % 97));
            c->SetFieldByID(22, "Engineer");       // job title
            c->SetFieldByID(24, "+1 555 03" + n);  // business phone
            c->SetFieldByID(kNotesField, "Notes on contact " + n + "\nsecond line");
            if (i % 10 == 0) c->SetPicture(photo);
        }
        contacts.Store(false);
    }
}

// The business phone of `count` contacts changed, from the end of the list.
void ChangePIMContacts(TDB& db, int count) {
    TContactList contacts(&db);
    contacts.LoadAccount(1);
    for (int i = 0; i < count && i < contacts.Count(); ++i)
        contacts.Get(contacts.Count() - 1 - i)
            ->SetFieldByID(24, QStringLiteral("changed %1").arg(i));
    contacts.Store(false);
}

struct TKindFigures {
    int Size = 0;
    TProcessRun First, None, Changed;
};

// ---------------------------------------------------------------------------
// Appointments through the program.

// Appointments `from` to `to` - 1, eight a day from 2027-01-04 on, with a
// location and a description; every tenth is a weekly series of ten.
void AddPIMAppointments(TDB& db, int from, int to) {
    constexpr int kListSize = 5000;
    const TDateTime first = EncodeDate(2027, 1, 4);
    for (int start = from; start < to; start += kListSize) {
        TTaskList tasks(&db);
        std::vector<TTask*> series;
        for (int i = start; i < std::min(to, start + kListSize); ++i) {
            TTask* t = tasks.AddNew();
            const QString n = QString::number(i);
            t->SetTitle("Appointment " + n);
            t->SetLocation("Room " + QString::number(i % 40));
            t->SetText("About appointment " + n + "\nsecond line");
            const TDateTime begin = first + i / 8 + EncodeTime(8 + i % 8, 0, 0);
            t->SetStartTime(begin);
            t->SetEndTime(begin + EncodeTime(0, 45, 0));
            if (i % 10 == 0) {
                TTaskRepeatInfo& rule = t->RepeatInfo();
                rule.SetRepeatType(rtWeekly);
                rule.SetWeekMask(1 << ((i / 8) % 5));
                rule.SetOccurCount(10);
                series.push_back(t);
            }
        }
        // Rules of appointments not stored yet write their rows without
        // looking for old ones.
        db.StartTransaction(1);
        for (TTask* t : series) {
            t->idCalendar();
            t->RepeatInfo().Store(true);
        }
        tasks.Store(true, false);
        db.CommitTransaction(1);
    }
}

// The title of `count` appointments changed, from the end of the calendar.
void ChangePIMAppointments(TDB& db, int count) {
    TTaskList tasks(&db);
    tasks.LoadCalendar(SyncCalendar(db));
    tasks.LoadRepeating(true);
    for (int i = 0; i < count && i < tasks.Count(); ++i)
        tasks.Get(tasks.Count() - 1 - i)->SetTitle(QStringLiteral("Changed %1").arg(i));
    tasks.Store(false, false);
}

// ---------------------------------------------------------------------------
// To-dos through the program.

// To-dos `from` to `to` - 1 of the synchronised list, due one a day from
// 2027-01-04 on, with a description; a third with a start, every seventh
// completed, every fifth with a reminder.
void AddPIMToDos(TDB& db, int from, int to) {
    constexpr int kListSize = 5000;
    const TDateTime first = EncodeDate(2027, 1, 4);
    const int32_t idList = SyncToDoList(db);
    for (int start = from; start < to; start += kListSize) {
        TToDoList toDos(&db);
        for (int i = start; i < std::min(to, start + kListSize); ++i) {
            TToDo* t = toDos.AddNew();
            t->SetidList(idList);
            const QString n = QString::number(i);
            t->SetTitle("To-do " + n);
            t->SetText("About to-do " + n + "\nsecond line");
            const TDateTime due = first + i % 1000;
            if (i % 3 == 0) t->SetStartTime(due - 2);
            t->SetDueDate(due);
            if (i % 7 == 0) t->SetCompletion(100);
            if (i % 5 == 0) t->Reminder().SetTime(due - 1 + EncodeTime(9, 0, 0));
        }
        toDos.Store(false, false);
    }
}

// The title of `count` to-dos changed, from the end of the list.
void ChangePIMToDos(TDB& db, int count) {
    TToDoList toDos(&db);
    toDos.LoadList(SyncToDoList(db));
    for (int i = 0; i < count && i < toDos.Count(); ++i)
        toDos.Get(toDos.Count() - 1 - i)->SetTitle(QStringLiteral("Changed %1").arg(i));
    toDos.Store(false, false);
}

// What differs between the kinds measured through the program.
struct TKindBench {
    const char* Kinds;    // the --kinds value
    const char* Plural;   // in the printed lines
    const char* Summary;  // the kind's name in the program's summary line
    void (*AddPIM)(TDB& db, int from, int to);
    void (*ChangePIM)(TDB& db, int count);
    TOutlookDefFolder Folder;
    TOutlookItemType ItemType;
    ULONG ChangedTag;  // the property changed on the Outlook side
    const char* FirstTarget;
};

const TKindBench kContactBench{"contacts",
                               "contacts",
                               "Contacts",
                               AddPIMContacts,
                               ChangePIMContacts,
                               olFolderContacts,
                               TOutlookItemType::itContact,
                               PR_BUSINESS_TELEPHONE_NUMBER_W,
                               ">= 3,000"};
const TKindBench kAppointmentBench{"appointments",
                                   "appointments",
                                   "Appointments",
                                   AddPIMAppointments,
                                   ChangePIMAppointments,
                                   olFolderCalendar,
                                   TOutlookItemType::itAppointment,
                                   PR_SUBJECT_W,
                                   ">= 2,000"};
const TKindBench kToDoBench{"todos",
                            "to-dos",
                            "To-dos",
                            AddPIMToDos,
                            ChangePIMToDos,
                            olFolderTasks,
                            TOutlookItemType::itTask,
                            PR_SUBJECT_W,
                            ""};

// The notes in the same table: the titles of the last `count` notes.
void ChangeLastPIMNotes(TDB& db, int count) {
    int size = 0;
    {
        TNoteList notes(&db);
        notes.LoadAccount(1);
        size = notes.Count();
    }
    ChangePIMNotes(db, size, std::min(size, count));
}

const TKindBench kNoteBench{"notes",
                            "notes",
                            "Notes",
                            AddPIMNotes,
                            ChangeLastPIMNotes,
                            olFolderNotes,
                            TOutlookItemType::itNote,
                            PR_BODY_W,
                            ""};

TKindFigures BenchKindSize(const TKindBench& kind, const QString& program, int size) {
    QTemporaryDir folder;
    const QString home = folder.path();
    QDir().mkpath(home + "/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/config"));
    const QString orva = home + "/bench.orva", pst = home + "/bench.pst";
    RunProgram(program, {"create-database", orva}, home);
    RunProgram(program, {"create-pst", pst}, home);
    {
        std::unique_ptr<TDB> holder;
        kind.AddPIM(*OpenLocal(holder, orva), 0, size);
    }
    TKindFigures figures;
    figures.Size = size;
    auto run = [&](const char* what, TProcessRun& result) {
        try {
            result = RunProgram(
                program, {"sync", "--database", orva, "--pst", pst, "--kinds", kind.Kinds}, home);
            std::printf("%6d %s: %-16s %8.3f s (cpu %7.3f s), %5.0f MB: %s\n", size, kind.Plural,
                        what, result.Seconds, result.CpuSeconds, result.PeakMB,
                        qPrintable(KindLine(result, kind.Summary)));
        } catch (const EOrvaError& e) {
            result = TProcessRun{};
            std::printf("%6d %s: %-16s failed: %s\n", size, kind.Plural, what,
                        qPrintable(e.Message()));
        }
        std::fflush(stdout);
    };
    run("first run", figures.First);
    for (int i = 0; i < 3; ++i) {  // short: the fastest of three
        TProcessRun none;
        run("no-change run", none);
        if (i == 0 || none.Seconds < figures.None.Seconds) figures.None = none;
    }
    {
        std::unique_ptr<TDB> holder;
        kind.ChangePIM(*OpenLocal(holder, orva), 100);
    }
    ChangeFileItems(pst, kind.Folder, kind.ItemType, kind.ChangedTag, QStringLiteral("Outlook %1"),
                    100);
    run("100+100 changes", figures.Changed);
    return figures;
}

void PrintKindTargets(const TKindBench& kind, const std::vector<TKindFigures>& all) {
    PrintFigureHeader(kind.Plural, all);
    auto row = [&](auto... args) { PrintFigureRow(all, args...); };
    const std::string rate = std::string("first two-way run, ") + kind.Plural + "/s";
    row(
        rate.c_str(), [](const auto& f) { return f.Size / f.First.Seconds; }, "%10.0f",
        kind.FirstTarget);
    row(
        "first two-way run, s", [](const auto& f) { return f.First.Seconds; }, "%10.3f", "");
    row(
        "no-change run, s", [](const auto& f) { return f.None.Seconds; }, "%10.3f", "< 0.5");
    row(
        "100+100-change run, s", [](const auto& f) { return f.Changed.Seconds; }, "%10.3f", "");
    row(
        "  beyond the no-change run, s",
        [](const auto& f) { return f.Changed.Seconds - f.None.Seconds; }, "%10.3f", "");
    row(
        "peak memory, first run, MB", [](const auto& f) { return f.First.PeakMB; }, "%10.0f", "");
    row(
        "peak memory, no-change run, MB", [](const auto& f) { return f.None.PeakMB; }, "%10.0f",
        "");
    row(
        "peak memory, 100+100-change run, MB", [](const auto& f) { return f.Changed.PeakMB; },
        "%10.0f", "");
    if (all.size() > 1) {
        const TKindFigures &small = all.front(), &large = all.back();
        std::printf(
            "100+100 changes at %d against %d: whole run ratio %.2f, beyond the no-change run "
            "ratio %.2f (target: about 1, the change cost independent of the unchanged "
            "%s)\n",
            large.Size, small.Size, large.Changed.Seconds / small.Changed.Seconds,
            (large.Changed.Seconds - large.None.Seconds) /
                (small.Changed.Seconds - small.None.Seconds),
            kind.Plural);
    }
}

// ---------------------------------------------------------------------------
// The four kinds at once through the program.

const TKindBench* const kAllKinds[] = {&kContactBench, &kAppointmentBench, &kToDoBench,
                                       &kNoteBench};

struct TAllFigures {
    int Size = 0;  // of each kind
    TProcessRun First, None;
    std::vector<TProcessRun> Changed;  // one per kind, in kAllKinds order
};

TAllFigures BenchAllSize(const QString& program, int size) {
    QTemporaryDir folder;
    const QString home = folder.path();
    QDir().mkpath(home + "/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/config"));
    const QString orva = home + "/bench.orva", pst = home + "/bench.pst";
    RunProgram(program, {"create-database", orva}, home);
    RunProgram(program, {"create-pst", pst}, home);
    QStringList kinds;
    {
        std::unique_ptr<TDB> holder;
        TDB& db = *OpenLocal(holder, orva);
        for (const TKindBench* kind : kAllKinds) {
            kind->AddPIM(db, 0, size);
            kinds << kind->Kinds;
        }
    }
    const QStringList sync = {"sync", "--database", orva, "--pst", pst, "--kinds", kinds.join(',')};
    TAllFigures figures;
    figures.Size = size;
    auto run = [&](const QString& what, TProcessRun& result) {
        try {
            result = RunProgram(program, sync, home);
            QStringList lines;
            for (const TKindBench* kind : kAllKinds) lines << KindLine(result, kind->Summary);
            std::printf("%6d of each kind: %-28s %8.3f s (cpu %7.3f s), %5.0f MB\n        %s\n",
                        size, qPrintable(what), result.Seconds, result.CpuSeconds, result.PeakMB,
                        qPrintable(lines.join("\n        ")));
        } catch (const EOrvaError& e) {
            result = TProcessRun{};
            std::printf("%6d of each kind: %-28s failed: %s\n", size, qPrintable(what),
                        qPrintable(e.Message()));
        }
        std::fflush(stdout);
    };
    run("first run", figures.First);
    for (int i = 0; i < 3; ++i) {  // short: the fastest of three
        TProcessRun none;
        run("no-change run", none);
        if (i == 0 || none.Seconds < figures.None.Seconds) figures.None = none;
    }
    for (const TKindBench* kind : kAllKinds) {
        {
            std::unique_ptr<TDB> holder;
            kind->ChangePIM(*OpenLocal(holder, orva), 100);
        }
        ChangeFileItems(pst, kind->Folder, kind->ItemType, kind->ChangedTag,
                        QStringLiteral("Outlook %1"), 100);
        figures.Changed.emplace_back();
        run(QString("100+100 %1 changed").arg(kind->Plural), figures.Changed.back());
    }
    return figures;
}

void PrintAllTargets(const std::vector<TAllFigures>& all) {
    PrintFigureHeader("all four kinds, items of each kind", all);
    auto row = [&](auto... args) { PrintFigureRow(all, args...); };
    const double kindCount = double(std::size(kAllKinds));
    row(
        "first two-way run, items/s over all kinds",
        [&](const auto& f) { return kindCount * f.Size / f.First.Seconds; }, "%10.0f", ">= 2,500");
    row(
        "first two-way run, s", [](const auto& f) { return f.First.Seconds; }, "%10.3f", "");
    row(
        "no-change run, s", [](const auto& f) { return f.None.Seconds; }, "%10.3f",
        "< 1.5 at 10,000 of each");
    for (size_t k = 0; k < std::size(kAllKinds); ++k) {
        const std::string whole = std::string("100+100 ") + kAllKinds[k]->Plural + ", s";
        row(
            whole.c_str(), [k](const auto& f) { return f.Changed[k].Seconds; }, "%10.3f", "");
        row(
            "  beyond the no-change run, s",
            [k](const auto& f) { return f.Changed[k].Seconds - f.None.Seconds; }, "%10.3f", "");
    }
    row(
        "peak memory, first run, MB", [](const auto& f) { return f.First.PeakMB; }, "%10.0f",
        "< 400");
    row(
        "peak memory, no-change run, MB", [](const auto& f) { return f.None.PeakMB; }, "%10.0f",
        "< 400");
    row(
        "peak memory, change runs, MB",
        [](const auto& f) {
            double peak = 0;
            for (const TProcessRun& r : f.Changed) peak = std::max(peak, r.PeakMB);
            return peak;
        },
        "%10.0f", "< 400");
}

// The program beside this benchmark (the build's bin folder).
QString ProgramBesideThis() {
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/orva-outlook-sync";
}

}  // namespace

int main(int argc, char** argv) {
    // Parts named ("memory", "pst", "program") run alone; numbers are the
    // sizes of the program part and, without a part named, choose it alone.
    std::vector<std::string> parts;
    std::vector<int> sizes;
    QString program;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            program = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        } else if (arg == "memory" || arg == "pst" || arg == "program" || arg == "contacts" ||
                   arg == "appointments" || arg == "todos" || arg == "all") {
            parts.push_back(arg);
        } else if (std::atoi(arg.c_str()) >= 100) {
            sizes.push_back(std::atoi(arg.c_str()));
        } else {
            std::fprintf(
                stderr,
                "usage: bench_sync [memory|pst|program|contacts|appointments|todos|all]... "
                "[SIZE]... "
                "[--program PATH]\n"
                "(sizes of at least 100 notes)\n");
            return 2;
        }
    }
    if (parts.empty())
        parts = sizes.empty()
                    ? std::vector<std::string>{"memory",       "pst",   "program", "contacts",
                                               "appointments", "todos", "all"}
                    : std::vector<std::string>{"program"};
    const bool contactsOnly = parts == std::vector<std::string>{"contacts"};
    const bool appointmentsOnly = parts == std::vector<std::string>{"appointments"};
    const bool toDosOnly = parts == std::vector<std::string>{"todos"};
    const bool allOnly = parts == std::vector<std::string>{"all"};
    std::vector<int> allSizes = allOnly && !sizes.empty() ? sizes : std::vector<int>{10000};
    if (sizes.empty())
        sizes = contactsOnly || appointmentsOnly || toDosOnly
                    ? std::vector<int>{1000, 10000}
                    : std::vector<int>{1000, 10000, 100000};
    auto runs = [&](const char* part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (program.isEmpty()) program = ProgramBesideThis();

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
    const int rounds = 3;
    if (runs("memory")) {
        TTimes large, small;
        for (int i = 0; i < rounds; ++i) {
            large = Fastest(large, BenchSize(10000));
            small = Fastest(small, BenchSize(1000));
        }
        PrintRatio("in-memory store", rounds, large, small);
    }
    if (runs("pst")) try {
            TTimes large, small;
            for (int i = 0; i < rounds; ++i) {
                large = Fastest(large, BenchFile(10000));
                small = Fastest(small, BenchFile(1000));
            }
            PrintRatio(".pst", rounds, large, small);
        } catch (const EOrvaError& e) {
            std::printf(".pst runs failed: %s\n", qPrintable(e.Message()));
        }
    if (runs("memory") || runs("pst")) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
    }
    if (runs("contacts")) try {
            std::vector<int> contactSizes = contactsOnly ? sizes : std::vector<int>{1000, 10000};
            std::sort(contactSizes.begin(), contactSizes.end());
            std::printf("The program %s on contacts, a process for each run:\n",
                        qPrintable(program));
            std::vector<TKindFigures> all;
            for (int size : contactSizes)
                all.push_back(BenchKindSize(kContactBench, program, size));
            PrintKindTargets(kContactBench, all);
        } catch (const EOrvaError& e) {
            std::printf("contact runs failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
    if (runs("appointments")) try {
            std::vector<int> appointmentSizes =
                appointmentsOnly ? sizes : std::vector<int>{1000, 10000};
            std::sort(appointmentSizes.begin(), appointmentSizes.end());
            std::printf("The program %s on appointments, a process for each run:\n",
                        qPrintable(program));
            std::vector<TKindFigures> all;
            for (int size : appointmentSizes)
                all.push_back(BenchKindSize(kAppointmentBench, program, size));
            PrintKindTargets(kAppointmentBench, all);
        } catch (const EOrvaError& e) {
            std::printf("appointment runs failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
    if (runs("todos")) try {
            std::vector<int> toDoSizes = toDosOnly ? sizes : std::vector<int>{1000, 10000};
            std::sort(toDoSizes.begin(), toDoSizes.end());
            std::printf("The program %s on to-dos, a process for each run:\n", qPrintable(program));
            std::vector<TKindFigures> all;
            for (int size : toDoSizes) all.push_back(BenchKindSize(kToDoBench, program, size));
            PrintKindTargets(kToDoBench, all);
        } catch (const EOrvaError& e) {
            std::printf("to-do runs failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
    if (runs("all")) try {
            std::sort(allSizes.begin(), allSizes.end());
            std::printf("The program %s on all four kinds at once, a process for each run:\n",
                        qPrintable(program));
            std::vector<TAllFigures> all;
            for (int size : allSizes) all.push_back(BenchAllSize(program, size));
            PrintAllTargets(all);
        } catch (const EOrvaError& e) {
            std::printf("four-kind runs failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
    if (runs("program")) try {
            std::sort(sizes.begin(), sizes.end());
            std::printf("The program %s, a process for each run:\n", qPrintable(program));
            std::vector<TProgramFigures> all;
            for (int size : sizes) all.push_back(BenchProgramSize(program, size));
            PrintProgramTargets(all);
        } catch (const EOrvaError& e) {
            std::printf("program runs failed: %s\n", qPrintable(e.Message()));
            return 1;
        }
    return 0;
}
