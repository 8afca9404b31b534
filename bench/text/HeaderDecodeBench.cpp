// Time of DecodeHeader for 100 KB and 1 MB of header text: encoded words in
// several sets, and values full of "=?" that never close or hold a blank
// (each one looks for its end; those searches must not start over per "=?").
// The figures per KB should stay flat as the size grows.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "Charsets.h"

namespace {

QByteArray Repeated(const char* piece, qsizetype size) {
    QByteArray out;
    while (out.size() < size) out += piece;
    out.truncate(size);
    return out;
}

// CPU time of this thread, milliseconds.
double ThreadMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double MillisecondsFor(const QByteArray& value) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadMilliseconds();
        const QString text = DecodeHeader(value);
        best = std::min(best, ThreadMilliseconds() - start);
        if (text.isNull() && !value.isEmpty()) std::printf("(empty result)\n");
    }
    return best;
}

}  // namespace

int main() {
    const struct {
        const char* name;
        const char* piece;
    } kinds[] = {
        {"mixed words",
         "Re: =?UTF-8?B?R3LDvMOfZQ==?= =?ISO-8859-1?Q?Gr=FC=DFe?= =?GBK?Q?=D6=D0?= x "},
        {"unclosed =?", "=?UTF-8?Q?"},
        {"blank inside", "=?UTF-8?Q?a b"},
    };
    std::printf("%-14s %10s %10s %10s\n", "kind", "KB", "ms", "ms/KB");
    for (const auto& kind : kinds) {
        for (qsizetype kb : {100, 1000}) {
            const QByteArray value = Repeated(kind.piece, kb * 1024) + "?=";
            const double ms = MillisecondsFor(value);
            std::printf("%-14s %10lld %10.2f %10.4f\n", kind.name, static_cast<long long>(kb), ms,
                        ms / double(kb));
        }
    }
    return 0;
}
