// Time of MarkupToText for 10 KB, 100 KB and 1 MB of markup (and 4 MB, to
// show where the time per KB settles once the character attributes, about
// 50 bytes a character, no longer fit in the caches and come as fresh pages
// from the system). The parser is linear in the length of the markup.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "TextTags.h"

namespace {

// Markup of about `size` characters made of the usual kinds of pieces.
QString MixedMarkup(qsizetype size) {
    const char* pieces[] = {
        "Plain words of a title or a description, ",
        "<b>bold</b> <i>italic</i> <u>underlined</u> <s>struck</s> ",
        "<font color=\"#1a2b3c\">coloured <fb color=yellow>and marked</fb></font> ",
        "<a href=\"http://example.com/path?a=1&b=2\">a link</a> ",
        "<a href=\"orva://C:\\Data\\pim.orva/contacts/123\">an item</a> ",
        "<ol><li>first</li><li><b>second</b></li></ol><ul><li>bullet</li></ul>",
        "1 &lt; 2 &gt; 0 &amp; <unknown> tags < stray > brackets\r\n",
    };
    QString out;
    out.reserve(size + 128);
    for (size_t i = 0; out.size() < size; ++i) out += QLatin1String(pieces[i % std::size(pieces)]);
    out.truncate(size);
    return out;
}

// Markup where every "<" has to look for a ">" that never comes.
QString OpenBrackets(qsizetype size) {
    return QString(size, QLatin1Char('<'));
}

// CPU time of this thread, milliseconds: other work on a shared machine
// does not count.
double ThreadMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double MillisecondsFor(const QString& markup) {
    // Best of a few runs.
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const double start = ThreadMilliseconds();
        QString text = MarkupToText(markup);
        double ms = ThreadMilliseconds() - start;
        if (text.isEmpty()) std::printf("(empty)\n");
        best = std::min(best, ms);
    }
    return best;
}

}  // namespace

int main() {
    struct {
        const char* Name;
        QString (*Make)(qsizetype);
    } kinds[] = {{"mixed markup", MixedMarkup}, {"only \"<\"", OpenBrackets}};
    for (const auto& kind : kinds) {
        std::printf("MarkupToText, %s\n", kind.Name);
        std::printf("  %10s %12s %14s\n", "size", "CPU ms", "us per KB");
        for (qsizetype kb : {10, 100, 1000, 4000}) {
            QString markup = kind.Make(kb * 1000);
            double ms = MillisecondsFor(markup);
            std::printf("  %7lld KB %12.3f %14.2f\n", (long long)kb, ms, ms * 1000.0 / double(kb));
        }
    }
    return 0;
}
