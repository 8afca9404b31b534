// Writes N small messages into one folder of a new store, for N = 1,000,
// 10,000 and 100,000, saving every `batch` messages (SaveChanges makes them
// durable), and prints messages per second, the ratio of the per-message
// cost at the largest N to that at the smallest, and the file size per
// message. fsync is off: the figures are about the format's work, not the
// disk's.
//
// Usage: bench_pst_writer [batch=1000] [largest=100000]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pst/PropIds.h"
#include "pst/PstStore.h"

using namespace pst;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int batch = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int largest = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 100000;
    const fs::path dir =
        fs::temp_directory_path() / ("bench-pst-writer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double firstCost = 0, lastCost = 0;
    std::printf("batch: %d messages per SaveChanges\n", batch);
    std::printf("%10s %12s %14s %16s\n", "messages", "seconds", "messages/s", "bytes/message");
    try {
        for (int n = 1000; n <= largest; n *= 10) {
            const fs::path file = dir / ("b" + std::to_string(n) + ".pst");
            const auto start = std::chrono::steady_clock::now();
            auto store = TPstStore::Create(file.string(), u"Bench");
            store->SetSync(false);
            const TNid folder = *store->DefaultFolder(dfInbox);
            for (int i = 0; i < n; ++i) {
                TPropMap p;
                p[kPidMessageClass] = PropText(u"IPM.Note");
                p[kPidSubject] = PropText("Message number " + std::to_string(i));
                p[0x1000] = PropText(u"A short body of a small message.");
                p[0x0E07] = PropLong(1);
                store->CreateMessage(folder, p);
                if ((i + 1) % batch == 0) store->SaveChanges();
            }
            store->SaveChanges();
            store.reset();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cost = seconds / n;
            if (n == 1000) firstCost = cost;
            lastCost = cost;
            std::printf("%10d %12.3f %14.0f %16.0f\n", n, seconds, n / seconds,
                        static_cast<double>(fs::file_size(file)) / n);
            fs::remove(file);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pst_writer: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    std::printf("per-message cost at %d / at 1000: %.2f (target <= 1.5)\n", largest,
                lastCost / firstCost);
    return 0;
}
