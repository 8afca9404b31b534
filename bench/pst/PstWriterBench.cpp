// Writes N small messages into one folder of a new store, for N = 1,000,
// 10,000 and 100,000, saving every `batch` messages (SaveChanges makes them
// durable), and prints messages per second, the ratio of the per-message
// cost at the largest N to that at the smallest, the file size per message
// and the peak memory of each run. Then, for each N, it opens the file again
// and times the first save of one new message into that folder (the open,
// the save, and its peak memory): that save must not cost the whole table.
// fsync is off: the figures are about the format's work, not the disk's.
//
// Usage: bench_pst_writer [batch=1000] [largest=100000]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pst/PropIds.h"
#include "pst/PstStore.h"

using namespace pst;
namespace fs = std::filesystem;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This process's CPU seconds: on a machine shared with other work the
// ratios are taken from these rather than from the wall clock.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The peak resident memory since the last ResetPeak, in MB (VmHWM); what an
// earlier run freed is given back first so that it does not count.
void ResetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

TPropMap Message(int i) {
    TPropMap p;
    p[kPidMessageClass] = PropText(u"IPM.Note");
    p[kPidSubject] = PropText("Message number " + std::to_string(i));
    p[0x1000] = PropText(u"A short body of a small message.");
    p[0x0E07] = PropLong(1);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int batch = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int largest = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 100000;
    const fs::path dir =
        fs::temp_directory_path() / ("bench-pst-writer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double firstCost = 0, lastCost = 0;
    std::vector<std::pair<int, fs::path>> files;
    std::printf("batch: %d messages per SaveChanges\n", batch);
    std::printf("%10s %12s %12s %14s %16s %10s\n", "messages", "seconds", "cpu seconds",
                "messages/s", "bytes/message", "peak MB");
    try {
        for (int n = 1000; n <= largest; n *= 10) {
            const fs::path file = dir / ("b" + std::to_string(n) + ".pst");
            ResetPeak();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = CpuSeconds();
            auto store = TPstStore::Create(file.string(), u"Bench");
            store->SetSync(false);
            const TNid folder = *store->DefaultFolder(dfInbox);
            for (int i = 0; i < n; ++i) {
                store->CreateMessage(folder, Message(i));
                if ((i + 1) % batch == 0) store->SaveChanges();
            }
            store->SaveChanges();
            store.reset();
            const double seconds = Since(start);
            const double cost = (CpuSeconds() - cpuStart) / n;
            if (n == 1000) firstCost = cost;
            lastCost = cost;
            std::printf("%10d %12.3f %12.3f %14.0f %16.0f %10.1f\n", n, seconds, cost * n,
                        n / seconds, static_cast<double>(fs::file_size(file)) / n, PeakMb());
            std::fflush(stdout);
            files.push_back({n, file});
        }
        std::printf("first save of one message into an existing folder:\n");
        std::printf("%10s %12s %12s %12s %10s\n", "messages", "open ms", "save ms", "cpu ms",
                    "peak MB");
        double firstSave = 0, lastSave = 0;
        for (const auto& [n, file] : files) {
            ResetPeak();
            auto start = std::chrono::steady_clock::now();
            const double cpuStart = CpuSeconds();
            auto store = TPstStore::OpenForWrite(file.string());
            store->SetSync(false);
            const TNid folder = *store->DefaultFolder(dfInbox);
            const double open = Since(start);
            start = std::chrono::steady_clock::now();
            store->CreateMessage(folder, Message(n));
            store->SaveChanges();
            const double save = Since(start);
            const double cpu = CpuSeconds() - cpuStart;
            store.reset();
            if (n == 1000) firstSave = cpu;
            lastSave = cpu;
            std::printf("%10d %12.1f %12.1f %12.1f %10.1f\n", n, open * 1000, save * 1000,
                        cpu * 1000, PeakMb());
            std::fflush(stdout);
        }
        std::printf("per-message CPU cost at %d / at 1000: %.2f (target <= 1.3)\n", largest,
                    lastCost / firstCost);
        std::printf("first save's CPU cost (open included) into %d / into 1000: %.2f\n", largest,
                    lastSave / firstSave);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pst_writer: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
