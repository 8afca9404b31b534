// Writing notes into a new personal folders file through the provider, one
// save per note, then reading the folder's contents table as the item
// summary does (class, entry id, modification time, and once more with the
// private flag, a named property that each note carries, as the note
// conversion writes it, and that the table carries as a column).
//
// Usage: bench_mapi [COUNT...]   (default 1000 10000 100000)
// Prints, per count: notes written per second; the cost of a save over the
// last tenth of the notes against the first tenth, and against the saves of
// the first count (ratios near 1 mean a save does not grow with the folder);
// the cost of the last-row lookup the synchronisation makes after a new
// item, at the end against near the start. Then, with the file opened
// again: the contents table read in milliseconds, and the heap in use per
// row while it is open after every row was read (the first read with what
// the provider keeps of the file for the folder's tables, the second
// without).
#include <malloc.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Folder.h"
#include "MAPITables.h"
#include "MAPIUtils.h"
#include "MsgStore.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

// Bytes of the heap in use (small allocations and mapped large ones).
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

std::string LastEntryID(IMAPIFolder* folder) {
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder);
    SizedSPropTagArray<1> columns{1, {PR_ENTRYID}};
    CheckMAPIError(table->SetColumns(columns.Ptr(), 0), table.Get());
    CheckMAPIError(table->SeekRow(BOOKMARK_END, -1, nullptr), table.Get());
    TRowSet rows;
    CheckMAPIError(table->QueryRows(1, 0, rows.Put()), table.Get());
    const SBinary& id = rows.Get()->aRow[0].lpProps[0].Value.bin;
    return std::string(reinterpret_cast<const char*>(id.lpb), id.cb);
}

double LookupSeconds(IMAPIFolder* folder, int times) {
    auto start = TClock::now();
    for (int i = 0; i < times; ++i) LastEntryID(folder);
    return Seconds(start) / times;
}

struct TTableRead {
    double Seconds = 0;
    double BytesPerRow = 0;
    ULONG Rows = 0;
};

// Reads every row in batches, as the synchronisation's folder walks do,
// and measures what the open table holds afterwards.
TTableRead ReadTable(IMAPIFolder* folder, std::initializer_list<ULONG> columns) {
    TTableRead result;
    const double before = HeapInUse();
    auto start = TClock::now();
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder);
    ForEachRow(table.Get(), columns, [&](const SRow&) { ++result.Rows; });
    result.Seconds = Seconds(start);
    malloc_trim(0);
    result.BytesPerRow = (HeapInUse() - before) / std::max<ULONG>(result.Rows, 1);
    return result;
}

struct TRun {
    int Count = 0;
    double PerSaveStart = 0, PerSaveEnd = 0;
};

TRun Run(int count) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.pst");
    const int window = std::max(1, count / 10);
    const int lookups = 20;
    TRun run;
    run.Count = count;
    double lookupStart = 0, lookupEnd = 0, saving = 0, writing = 0;
    {
        TMsgStore store(MAPISession(), path, true, QByteArray(), false);
        TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(olFolderNotes));
        // Mapped before, as by the runs that wrote the notes.
        const ULONG privateTag = store.GetPropertyID(npPrivate);
        std::u16string body(400, u'x');
        auto start = TClock::now();
        for (int i = 0; i < count; ++i) {
            TMapiPtr<IMessage> message;
            CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder.Get());
            std::u16string subject = u"Note " + QString::number(i).toStdU16String();
            SPropValue props[4] = {};
            props[0].ulPropTag = PR_MESSAGE_CLASS_W;
            props[0].Value.lpszW = const_cast<LPWSTR>(u"IPM.StickyNote");
            props[1].ulPropTag = PR_SUBJECT_W;
            props[1].Value.lpszW = subject.data();
            props[2].ulPropTag = PR_BODY_W;
            props[2].Value.lpszW = body.data();
            props[3].ulPropTag = privateTag;
            props[3].Value.b = i % 10 == 0;
            CheckMAPIError(message->SetProps(4, props, nullptr), message.Get());
            auto save = TClock::now();
            CheckMAPIError(message->SaveChanges(0), message.Get());
            const double spent = Seconds(save);
            saving += spent;
            if (i < window) run.PerSaveStart += spent / window;
            if (i >= count - window) run.PerSaveEnd += spent / window;
            if (i == window) lookupStart = LookupSeconds(folder.Get(), lookups);
        }
        writing = Seconds(start);
        lookupEnd = LookupSeconds(folder.Get(), lookups);
        store.SaveChanges();
    }

    // The file opened again, as by the next run: the first read includes
    // what the provider reads of the file for any table of the folder.
    TMsgStore store(MAPISession(), path, false, QByteArray(), false);
    TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(olFolderNotes));
    const ULONG privateTag = store.GetPropertyID(npPrivate);
    const TTableRead summary =
        ReadTable(folder.Get(), {PR_MESSAGE_CLASS_W, PR_ENTRYID, PR_LAST_MODIFICATION_TIME});
    const TTableRead withPrivate = ReadTable(
        folder.Get(), {PR_MESSAGE_CLASS_W, PR_ENTRYID, PR_LAST_MODIFICATION_TIME, privateTag});

    std::printf(
        "%6d notes: %8.1f notes/s written (%.0f%% in saves); save %.0f us at the end, "
        "end/start %.2f; last-row lookup %.2f ms, end/start %.2f\n"
        "              contents table of %u rows: %.1f ms, %.0f bytes/row held; "
        "with a named column %.1f ms, %.0f bytes/row\n",
        count, count / writing, 100 * saving / writing, run.PerSaveEnd * 1e6,
        run.PerSaveStart > 0 ? run.PerSaveEnd / run.PerSaveStart : 0.0, lookupEnd * 1000,
        lookupStart > 0 ? lookupEnd / lookupStart : 0.0, summary.Rows, summary.Seconds * 1000,
        summary.BytesPerRow, withPrivate.Seconds * 1000, withPrivate.BytesPerRow);
    std::fflush(stdout);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!LoadMAPI()) {
        std::fprintf(stderr, "%s\n", qPrintable(MAPILoadError()));
        return 1;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1000, 10000, 100000};
    try {
        TMAPIScope mapi;
        std::vector<TRun> runs;
        for (int count : counts) runs.push_back(Run(count));
        // A save at the end of each folder against one at the end of the first.
        for (const TRun& run : runs)
            std::printf(
                "save at %6d notes / at %6d: %.2f\n", run.Count, runs.front().Count,
                runs.front().PerSaveEnd > 0 ? run.PerSaveEnd / runs.front().PerSaveEnd : 0.0);
    } catch (const EOrvaError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
