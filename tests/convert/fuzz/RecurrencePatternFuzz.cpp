// Fuzz target for the recurrence pattern value: the input is a stored
// value as any program could have written it. Reading must never fail or
// read past the value; what reads as a pattern must write and read again
// as the same pattern; and merging the value's exceptions into a new
// pattern must give a value of that pattern, which a second merge leaves
// as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "RecurrencePattern.h"
#include "RepeatInfo.h"

namespace {

// Says which property failed before stopping.
void CheckAt(bool condition, const char* what, int line) {
    if (condition) return;
    std::fprintf(stderr, "recurrencepattern: line %d: %s\n", line, what);
    std::abort();
}
#define Check(condition) CheckAt((condition), #condition, __LINE__)

bool SameRule(const TRecurrencePattern& a, const TRecurrencePattern& b) {
    return a.Kind == b.Kind && a.Interval == b.Interval && a.EndKind == b.EndKind &&
           a.Count == b.Count && a.DayOrMask == b.DayOrMask && a.WeekNumber == b.WeekNumber &&
           a.Month == b.Month && DateToMinutes(a.Start) == DateToMinutes(b.Start);
}

// Checks a merge of `value` into `pattern`.
void CheckMerge(const QByteArray& value, const TRecurrencePattern& pattern) {
    const QByteArray merged = MergePatternExceptions(value, pattern);
    TRecurrencePattern read;
    Check(BlobToPattern(merged, read));
    Check(SamePattern(merged, pattern));
    Check(MergePatternExceptions(merged, pattern) == merged);
}

}  // namespace

// The rule's row needs a database, which the target does not link; rules of
// no item never reach these.
void TRepeatInfo::Load() {
    std::abort();
}
void TRepeatInfo::Store(bool) {
    std::abort();
}
void TRepeatInfo::Delete(bool) {
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray value(reinterpret_cast<const char*>(data), qsizetype(size));
    TRecurrencePattern pattern;
    TPatternExceptions exceptions;
    if (BlobToPattern(value, pattern, &exceptions)) {
        Check(pattern.Kind <= pkYearlyNth && pattern.EndKind <= peNever);
        Check(pattern.Interval >= 1 && DateToMinutes(pattern.Start) <= DateToMinutes(pattern.End));
        Check(pattern.Duration >= 0);
        TRecurrencePattern again;
        Check(BlobToPattern(PatternToBlob(pattern), again));
        Check(SameRule(pattern, again));
        Check(SamePattern(value, pattern));
        CheckMerge(value, pattern);
        // A changed rule: every other period, starting a day later.
        TRecurrencePattern changed = pattern;
        changed.Interval = pattern.Interval % 100 + 1;
        changed.Start += 1;
        changed.End += 1;
        CheckMerge(value, changed);
    } else {
        Check(pattern.Kind == pkDaily && pattern.Interval == 0 && pattern.Count == 0);
        Check(exceptions.Deleted.empty() && exceptions.Modified.empty());
        // Without a readable old value the merge writes the new rule alone.
        TRecurrencePattern daily;
        daily.Interval = 2;
        daily.EndKind = peCount;
        daily.Count = 5;
        daily.Start = 45000.375;
        daily.End = 45008.375;
        Check(MergePatternExceptions(value, daily) == PatternToBlob(daily));
    }
    return 0;
}
