// Writing contacts into a new personal folders file through the provider,
// each followed by the last-row lookup the synchronisation makes after a
// new item, then reading the folder's contents table as the item summary
// does (class, entry id, modification time in one QueryRows).
//
// Usage: bench_mapi [COUNT...]   (default 100 1000 3000)
// Prints, per count: items written per second, the cost of the last-row
// lookup at the end relative to the start (a ratio near 1 means the lookup
// does not grow with the folder), and the summary read in milliseconds.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Folder.h"
#include "MAPIUtils.h"
#include "MsgStore.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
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

void Run(int count) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bench.pst");
    TMsgStore store(MAPISession(), path, true, QByteArray(), false);
    TMapiPtr<IMAPIFolder> folder = store.OpenFolder(store.GetDefaultFolder(olFolderContacts));

    const int window = std::max(1, count / 10);
    double firstLookups = 0, lastLookups = 0, allLookups = 0;
    auto start = TClock::now();
    for (int i = 0; i < count; ++i) {
        TMapiPtr<IMessage> message;
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder.Get());
        std::u16string name = u"Contact " + QString::number(i).toStdU16String();
        std::u16string body(400, u'x');
        SPropValue props[3] = {};
        props[0].ulPropTag = PR_MESSAGE_CLASS_W;
        props[0].Value.lpszW = const_cast<LPWSTR>(u"IPM.Contact");
        props[1].ulPropTag = PR_DISPLAY_NAME_W;
        props[1].Value.lpszW = name.data();
        props[2].ulPropTag = PR_BODY_W;
        props[2].Value.lpszW = body.data();
        CheckMAPIError(message->SetProps(3, props, nullptr), message.Get());
        CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());
        auto lookup = TClock::now();
        LastEntryID(folder.Get());
        double spent = Seconds(lookup);
        allLookups += spent;
        if (i < window) firstLookups += spent;
        if (i >= count - window) lastLookups += spent;
    }
    double writing = Seconds(start);

    start = TClock::now();
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder.Get());
    SizedSPropTagArray<3> columns{3, {PR_MESSAGE_CLASS_W, PR_ENTRYID, PR_LAST_MODIFICATION_TIME}};
    CheckMAPIError(table->SetColumns(columns.Ptr(), 0), table.Get());
    ULONG rowCount = 0;
    CheckMAPIError(table->GetRowCount(0, &rowCount), table.Get());
    TRowSet rows;
    CheckMAPIError(table->QueryRows(static_cast<LONG>(rowCount), 0, rows.Put()), table.Get());
    double summary = Seconds(start);

    std::printf(
        "%6d items: %8.1f items/s written, %.0f%% of it in the last-row lookups "
        "(end/start %.2f), summary of %u rows %.1f ms\n",
        count, count / writing, 100 * allLookups / writing,
        firstLookups > 0 ? lastLookups / firstLookups : 0.0, rows.Get()->cRows, summary * 1000);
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
    if (counts.empty()) counts = {100, 1000, 3000};
    try {
        TMAPIScope mapi;
        for (int count : counts) Run(count);
    } catch (const EOrvaError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
