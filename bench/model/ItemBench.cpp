// Prints, for lists of several sizes, the time per lookup of FindItem (sorted
// id index) and IndexOfItem (linear search), their ratio measured in the same
// run, the time to add and remove items while the index exists, and the
// throughput of the blob rule on formatted text.
#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Blob.h"
#include "Note.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t gSink = 0;  // printed at the end so the work is not optimised away

void BenchList(int size) {
    TNoteList list(nullptr);
    for (int i = 0; i < size; ++i) list.AddNew();
    std::vector<int64_t> ids;
    for (int i = 0; i < size; ++i) ids.push_back(list.Get(i)->idItem());

    auto start = Clock::now();
    list.FindItem(ids[0]);  // builds the index
    const double build = Seconds(start);

    const int findRounds = 200000;
    start = Clock::now();
    for (int i = 0; i < findRounds; ++i) gSink += list.FindItem(ids[size_t(i % size)])->Index();
    const double find = Seconds(start) / findRounds;

    const int scanRounds = std::max(20, 2000000 / size);
    start = Clock::now();
    for (int i = 0; i < scanRounds; ++i) gSink += list.IndexOfItem(ids[size_t((i * 7919) % size)]);
    const double scan = Seconds(start) / scanRounds;

    // Adding and removing with the index in place (the index follows).
    const int churn = 10000;
    start = Clock::now();
    for (int i = 0; i < churn; ++i) list.AddNew();
    const double add = Seconds(start) / churn;
    start = Clock::now();
    for (int i = 0; i < churn; ++i) list.Delete(list.Count() - 1);
    const double remove = Seconds(start) / churn;

    std::printf(
        "%8d items: FindItem %8.1f ns, IndexOfItem %10.1f ns, ratio %8.1f, "
        "index build %7.2f ms, add %7.1f ns, remove %9.1f ns\n",
        size, find * 1e9, scan * 1e9, scan / find, build * 1e3, add * 1e9, remove * 1e9);
}

void BenchBlob() {
    QByteArray rtf;
    while (rtf.size() < 1 << 20)
        rtf += "{\\rtf1\\ansi {\\b Heading} and a line of note text \\par}\n";
    const int rounds = 20;
    auto start = Clock::now();
    QByteArray stored;
    for (int i = 0; i < rounds; ++i) stored = EncodeBlob(rtf);
    const double encode = Seconds(start) / rounds;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) gSink += DecodeBlob(stored).size();
    const double decode = Seconds(start) / rounds;
    const double mb = double(rtf.size()) / (1 << 20);
    std::printf(
        "blob rule on %.1f MiB of RTF: stored %lld bytes, encode %.1f MiB/s, decode %.1f MiB/s\n",
        mb, static_cast<long long>(stored.size()), mb / encode, mb / decode);
}
}  // namespace

int main() {
    for (int size : {1000, 10000, 100000}) BenchList(size);
    BenchBlob();
    std::printf("(checksum %lld)\n", static_cast<long long>(gSink));
    return 0;
}
