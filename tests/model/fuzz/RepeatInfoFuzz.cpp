// Fuzz target for the date computation of recurrence rules: the input is a
// rule row as it could come from any database (every column any value of
// its type), a day to compute from as "today", and a day to probe First and
// Next with. The computation must never fail or loop, and its dates must
// keep the bounds: at most 4,000, rising, none before the 31 December 1899
// that a start of 0 stands for, none past 20 years from today or past the
// end date, and never more than the count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "LngConst.h"
#include "Params.h"
#include "RepeatInfo.h"

namespace {

// Reads the next little-endian value of the input; zeros past its end.
class TReader {
public:
    TReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    template <class T>
    T Next() {
        T value{};
        const std::size_t n = std::min(sizeof(T), FSize - FAt);
        std::memcpy(&value, FData + FAt, n);
        FAt += n;
        return value;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Run from the repository root (scripts/fuzz-text.sh): the English texts.
    SetLanguageFolders("languages", "languages");
    Params.LanguageFile = "English.lng";
    LoadLanguages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TReader in(data, size);
    const bool toDo = in.Next<std::uint8_t>() & 1;
    // Dates as days (DATE columns hold whole days); today within a century of 2000.
    const TDateTime start = in.Next<std::int32_t>();
    const TDateTime end = in.Next<std::int32_t>();
    const TDateTime today = 36526 + in.Next<std::int16_t>();
    const auto type = TRepeatType(in.Next<std::int16_t>());
    const auto endType = TRepeatEndType(in.Next<std::int16_t>());
    const int count = in.Next<std::int32_t>();
    const int number = in.Next<std::int16_t>();
    const int day = in.Next<std::int16_t>();
    const int mask = in.Next<std::int16_t>();
    const int weekNumber = in.Next<std::int16_t>();
    const int weekDay = in.Next<std::int16_t>();
    const int month = in.Next<std::int16_t>();
    const int regenerate = in.Next<std::int16_t>();
    const TDateTime probe = in.Next<std::int32_t>() % 3000000;

    std::unique_ptr<TRepeatInfo> rule = toDo ? std::make_unique<TToDoRepeatInfo>(nullptr, nullptr)
                                             : std::make_unique<TRepeatInfo>(nullptr, nullptr);
    rule->SetStartDate(start);
    rule->SetRepeatType(type);
    rule->SetRegenerate(regenerate);
    rule->SetNumber(number);
    rule->SetDay(day);
    rule->SetWeekMask(mask);
    rule->SetWeekNumber(weekNumber);
    rule->SetWeekDay(weekDay);
    rule->SetMonth(month);
    rule->SetOccurCount(count);
    rule->SetEndDate(end);
    rule->SetRepeatEndType(endType);
    rule->Recompute(today);

    const std::vector<TDateTime>& dates = rule->Dates();
    Check(dates.size() <= std::size_t(kMaxRepeatDates));
    if (rule->RepeatEndType() == retOccurrence)
        Check(int(dates.size()) <= std::max(rule->OccurCount(), 0));
    if (rule->RepeatEndType() != retOccurrence) Check(rule->OccurCount() == int(dates.size()));
    for (std::size_t i = 0; i < dates.size(); ++i) {
        Check(dates[i] >= 1 && dates[i] == DateOf(dates[i]));
        Check(dates[i] <= today + 7306);  // 20 years of days and one to spare
        if (rule->RepeatEndType() == retDate) Check(dates[i] <= rule->EndDate());
        if (i > 0) Check(dates[i] > dates[i - 1]);
        Check(rule->GetDate(int(i)) == dates[i]);
    }
    Check(rule->GetDate(-1) == 0 && rule->GetDate(int(dates.size())) == 0);
    if (!dates.empty() && rule->StartDate() > 0) Check(rule->StartDate() == dates.front());

    // First never goes back, Next always goes on.
    if (probe >= 1) {
        const TDateTime first = rule->First(probe);
        Check(first >= probe);
        if (first < TRepeatInfo::kRepeatBeyond) Check(rule->Next(first) > first);
    }
    (void)rule->ToString();
    return 0;
}
