// Time to create a new PIM database (schema script, note icons, database id)
// through the embedded engine. The target is well under two seconds.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "DB.h"
#include "schema/Schema.h"

namespace {
// Includes the embedded engine's work, since it runs inside this process.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    // Non-numeric or non-positive arguments give one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        // A new file name per run, so each run creates a database from nothing in the same
        // temporary folder.
        const QString path = dir.filePath(QString("bench%1.orva").arg(i));
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        CreateDatabase(path);
        cpu.push_back(CpuSeconds() - cpuStart);
        wall.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Takes the vector by value, so sorting leaves the original untouched. With an even count it
    // returns the upper middle: four runs give v[2].
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "create-database: %d runs, wall median %.3f s (min %.3f, max %.3f), cpu median %.3f s\n",
        runs, median(wall), *std::min_element(wall.begin(), wall.end()),
        *std::max_element(wall.begin(), wall.end()), median(cpu));
    return 0;
}
