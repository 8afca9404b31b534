// Recurrence rules: the setters, the date computation and the description.
// Reading and writing the rule's row is in RepeatInfoStore.cpp.
#include "RepeatInfo.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "LngConst.h"
#include "OrvaItem.h"

namespace {

// Out-of-range values of a loaded or fuzzed row are clamped for the
// computation only; the properties keep what was stored.
int Clamp(int value, int low, int high) {
    return std::clamp(value, low, high);
}

// Weekday of a whole-day value, 1 Monday ... 7 Sunday.
int IsoWeekDay(TDateTime date) {
    // DayOfWeek 1 gives (1+5)%7+1 = 7 and 2 gives 1, so a Sunday-first count becomes Monday-first.
    return (DayOfWeek(date) + 5) % 7 + 1;
}

// A date of the Gregorian calendar, or kRepeatBeyond outside the years
// 1-9999 (the largest values only ever come from far-off rules, which the
// bounds cut off anyway).
TDateTime DateOrBeyond(int64_t year, int month, int day) {
    if (year < 1 || year > 9999) return TRepeatInfo::kRepeatBeyond;
    TDateTime result;
    // The day is clamped to the month's length first, so year 2023, month 2, day 31 gives 28
    // February.
    if (!TryEncodeDate(int(year), month, std::min(day, DaysInMonth(int(year), month)), result))
        return TRepeatInfo::kRepeatBeyond;
    return result;
}

// The date `months` months later with the same day, clamped to the length
// of the month it lands in.
TDateTime AddMonths(TDateTime date, int64_t months) {
    if (date >= TRepeatInfo::kRepeatBeyond) return TRepeatInfo::kRepeatBeyond;
    int y, m, d;
    DecodeDate(date, y, m, d);
    if (y == 0) return TRepeatInfo::kRepeatBeyond;
    // Months are counted from year 0 so that they carry across years. November 2023 plus 3 gives
    // 2023*12+10+3 = 24289, which is year 2024, month 2.
    const int64_t total = int64_t(y) * 12 + (m - 1) + months;
    return DateOrBeyond(total / 12, int(total % 12) + 1, d);
}

// The value kept for a whole day: the date part, 0 for what is not a finite
// number, and nothing further out than kRepeatBeyond (which yields no dates).
TDateTime WholeDay(TDateTime value) {
    if (!std::isfinite(value)) return 0;
    return DateOf(std::clamp(value, -TRepeatInfo::kRepeatBeyond, TRepeatInfo::kRepeatBeyond));
}

}  // namespace

// Reset fills the rule fields from the start date and computes the dates. The owner is not
// stamped.
TRepeatInfo::TRepeatInfo(TOrvaItem* parent, const TRepeatOwner* owner)
    : FParent(parent), FOwner(owner) {
    Reset();
}

TRepeatInfo::~TRepeatInfo() = default;

// A rule without a parent changes without stamping anything.
void TRepeatInfo::TouchOwner() {
    if (FParent) FParent->SetLastChanged(Now());
}

// Shared by the integer setters. A new value recomputes the dates before the owner is stamped.
void TRepeatInfo::Change(int& field, int value) {
    if (field == value) return;
    field = value;
    Recompute();
    TouchOwner();
}

void TRepeatInfo::SetStartDate(TDateTime value) {
    const TDateTime start = WholeDay(value);
    if (start == FStartDate) return;
    // The first start set from 0 rebuilds every rule field from it through Reset, without stamping
    // the owner.
    if (FStartDate == 0) {
        FStartDate = start;
        Reset();
        return;
    }
    // The weekdays move with the start: a Monday rule whose start moves from
    // a Monday to a Wednesday becomes a Wednesday rule.
    const double moved = std::fmod(start - FStartDate, 7.0);
    // fmod keeps the sign of the difference, so a move back by 2 days gives -2 and a shift of 5,
    // the same rotation as moving forward 5.
    const int shift = int(moved < 0 ? moved + 7 : moved);
    const int days = FWeekMask & kWeekMaskAll;
    // Rotates the seven weekday bits: bit 0 (Monday) with shift 2 becomes bit 2 (Wednesday), and
    // bit 6 (Sunday) with shift 1 wraps to bit 0. With shift 0, days >> 7 is 0 and the mask is
    // unchanged.
    const int turned = ((days << shift) | (days >> (7 - shift))) & kWeekMaskAll;
    // Bits outside kWeekMaskAll keep their values.
    FWeekMask = (FWeekMask & ~kWeekMaskAll) | turned;
    FStartDate = start;
    Recompute();
    TouchOwner();
}

// A new type rebuilds every rule field from the start date. Reset does not stamp the owner.
void TRepeatInfo::SetRepeatType(TRepeatType value) {
    if (value == FRepeatType) return;
    FRepeatType = value;
    Reset();
}

void TRepeatInfo::SetRepeatEndType(TRepeatEndType value) {
    if (value == FRepeatEndType) return;
    FRepeatEndType = value;
    Recompute();
    TouchOwner();
}

// Setting a count also switches the end to retOccurrence, just as SetEndDate switches it to
// retDate.
void TRepeatInfo::SetOccurCount(int32_t value) {
    if (value == FOccurCount) return;
    FOccurCount = value;
    FRepeatEndType = retOccurrence;
    Recompute();
    TouchOwner();
}

void TRepeatInfo::SetEndDate(TDateTime value) {
    const TDateTime end = WholeDay(value);
    if (end == FEndDate) return;
    FEndDate = end;
    FRepeatEndType = retDate;
    Recompute();
    TouchOwner();
}

// Intervals below 1 become 1, so 0 or -3 mean every period.
void TRepeatInfo::SetNumber(int value) {
    Change(FNumber, std::max(value, 1));
}

void TRepeatInfo::SetDay(int value) {
    Change(FDay, value);
}

void TRepeatInfo::SetWeekMask(int value) {
    Change(FWeekMask, value);
}

void TRepeatInfo::SetWeekNumber(int value) {
    Change(FWeekNumber, value);
}

void TRepeatInfo::SetWeekDay(int value) {
    Change(FWeekDay, value);
}

void TRepeatInfo::SetMonth(int value) {
    Change(FMonth, value);
}

void TRepeatInfo::SetRegenerate(int32_t value) {
    Change(FRegenerate, value);
}

// Out-of-range indexes give 0 instead of a date.
TDateTime TRepeatInfo::GetDate(int index) const {
    return index >= 0 && index < Count() ? FDates[size_t(index)] : 0;
}

// Example: a start of 20 March 2024, a Wednesday, gives day 20, weekday 3, mask 1<<2 = 4, week
// number (20-1)/7+1 = 3, and month 3. The type and end settings stay as they were.
void TRepeatInfo::Reset() {
    int y, m, d;
    DecodeDate(FStartDate, y, m, d);
    FNumber = 1;
    FDay = d;
    FWeekDay = IsoWeekDay(FStartDate);
    FWeekMask = 1 << (FWeekDay - 1);
    FWeekNumber = (d - 1) / 7 + 1;
    FMonth = m;
    FRegenerate = 0;
    Recompute();
}

void TRepeatInfo::Assign(const TRepeatInfo& source) {
    FStartDate = source.FStartDate;
    FRepeatType = source.FRepeatType;
    FRepeatEndType = source.FRepeatEndType;
    FOccurCount = source.FOccurCount;
    FEndDate = source.FEndDate;
    FNumber = source.FNumber;
    FDay = source.FDay;
    FWeekMask = source.FWeekMask;
    FWeekNumber = source.FWeekNumber;
    FWeekDay = source.FWeekDay;
    FMonth = source.FMonth;
    FRegenerate = source.FRegenerate;
    Recompute();
}

// Example: the second Tuesday (n 2, weekDay 2) of a month whose 1st is a Thursday (4) gives first
// + 7 + 2 - 4 = first + 5, plus 7 since 2 < 4, which is first + 12, the 13th.
TDateTime TRepeatInfo::NthWeekDay(int year, int month, int n, int weekDay) {
    const TDateTime first = DateOrBeyond(year, month, 1);
    if (first >= kRepeatBeyond) return kRepeatBeyond;
    const int firstWeekDay = IsoWeekDay(first);
    TDateTime date = first + (n - 1) * 7 + weekDay - firstWeekDay;
    if (weekDay < firstWeekDay) date += 7;
    // No fifth such weekday this month: the fourth is the last one.
    if (date - first >= DaysInMonth(year, month)) date -= 7;
    return date;
}

TDateTime TRepeatInfo::First(TDateTime x) const {
    if (x >= kRepeatBeyond) return kRepeatBeyond;
    // The stored fields are clamped only for this computation, so a week number of 9 acts as 5,
    // the last such weekday.
    const int day = Clamp(FDay, 1, 31);
    const int weekNumber = Clamp(FWeekNumber, 1, 5);
    const int weekDay = Clamp(FWeekDay, 1, 7);
    const int month = Clamp(FMonth, 1, 12);
    int y, m, d;
    DecodeDate(x, y, m, d);
    switch (FRepeatType) {
        case rtDaily:
            return x;
        case rtWeekly:
            for (int i = 0; i < 7; ++i)
                if (FWeekMask & (1 << (IsoWeekDay(x + i) - 1))) return x + i;
            // An empty week mask finds no day and falls back to x itself.
            return x;
        case rtWorkDays:
            for (int i = 0; i < 7; ++i)
                if (IsoWeekDay(x + i) <= 5) return x + i;
            return x;
        case rtMonthly1:
            // If the day has already passed this month, the date moves ahead by the interval
            // before taking the day. For day 31 and x = 15 April, 31 is not below 15, so the
            // result is clamped to 30 April.
            if (day < d) {
                x = AddMonths(x, std::max(FNumber, 1));
                if (x >= kRepeatBeyond) return kRepeatBeyond;
                DecodeDate(x, y, m, d);
            }
            return DateOrBeyond(y, m, day);
        case rtMonthly2: {
            const TDateTime date = NthWeekDay(y, m, weekNumber, weekDay);
            if (date >= x) return date;
            // December rolls over to January of the next year.
            return m == 12 ? NthWeekDay(y + 1, 1, weekNumber, weekDay)
                           : NthWeekDay(y, m + 1, weekNumber, weekDay);
        }
        case rtYearly1: {
            const TDateTime date = DateOrBeyond(y, month, day);
            // A 29 February rule clamps to 28 February in other years.
            return date >= x ? date : DateOrBeyond(int64_t(y) + 1, month, day);
        }
        case rtYearly2: {
            const TDateTime date = NthWeekDay(y, month, weekNumber, weekDay);
            return date >= x ? date : NthWeekDay(y + 1, month, weekNumber, weekDay);
        }
    }
    return x;  // a type this program does not know: the start only
}

TDateTime TRepeatInfo::Next(TDateTime d) const {
    if (d >= kRepeatBeyond) return kRepeatBeyond;
    const int64_t number = std::max(FNumber, 1);
    switch (FRepeatType) {
        case rtDaily:
            return d + double(number);
        case rtMonthly1:
            return First(AddMonths(d, number));
        case rtMonthly2: {
            int y, m, day;
            DecodeDate(d, y, m, day);
            // Steps back to the 1st of d's month before adding months, so First searches the
            // target month from its start.
            return First(AddMonths(d - (day - 1), number));
        }
        case rtYearly1:
        case rtYearly2: {
            // A month early, so that First finds the date of that year even
            // when it comes before d's day of the year.
            const TDateTime later = AddMonths(d, 12 * number);
            // Example: "third Monday of May", interval 1, d = 20 May 2024. Then later is 20 May
            // 2025, minus 31 days is 19 April 2025, and First finds 19 May 2025, which comes
            // before the 20th.
            return later >= kRepeatBeyond ? kRepeatBeyond : First(later - 31);
        }
        case rtWeekly:
        case rtWorkDays: {
            // The search starts the day after d. Example: mask Monday and Friday, interval 2, d a
            // Friday: b is the next Monday, and since 1 ≤ 5, 7 days are added to skip a week.
            const TDateTime b = First(d + 1);
            // Wrapped past Sunday into the next week: skip the weeks between.
            if (IsoWeekDay(b) <= IsoWeekDay(d)) return b + double((number - 1) * 7);
            return b;
        }
    }
    // A type not handled above yields no further dates.
    return kRepeatBeyond;
}

// Uses today, so the horizon of computed dates moves with the current date.
void TRepeatInfo::Recompute() {
    Recompute(Today());
}

void TRepeatInfo::Recompute(TDateTime today) {
    FDates.clear();
    const TDateTime start = FStartDate > 1 ? FStartDate : 1;  // 1: 31 December 1899
    TDateTime a = First(start);
    // The dates end at the earlier of kRepeatSpanMonths after the first date and
    // kRepeatHorizonMonths after today.
    TDateTime bound =
        std::min(AddMonths(a, kRepeatSpanMonths), AddMonths(WholeDay(today), kRepeatHorizonMonths));
    // Out-of-range end values are corrected in the fields themselves. A negative count becomes 0,
    // and an end date before the start becomes start + 9 days.
    if (FRepeatEndType == retOccurrence && FOccurCount < 0) FOccurCount = 0;
    if (FRepeatEndType == retDate && FEndDate < FStartDate) FEndDate = FStartDate + 9;
    int maxCount = kMaxRepeatDates;
    if (FRepeatEndType == retOccurrence) maxCount = std::min(FOccurCount, kMaxRepeatDates);
    if (FRepeatEndType == retDate) bound = std::min(bound, FEndDate);
    // A first date of 0, a first date at or past the bound (which includes kRepeatBeyond), or a
    // count of 0 yields no dates.
    if (a != 0 && maxCount != 0 && a < bound) {
        for (;;) {
            FDates.push_back(a);
            const TDateTime c = Next(a);
            // Each date is pushed before the test, so the first date always counts, and a next
            // date equal to the bound is still taken. With a count of 3, the loop stops after
            // pushing the third date.
            if (int(FDates.size()) >= maxCount || c > bound) break;
            a = c;
        }
    }
    // A positive start snaps to the first computed date. For example, a weekly Monday rule started
    // on a Sunday moves to the Monday after.
    if (!FDates.empty() && FStartDate > 0) FStartDate = FDates.front();
    // Whichever of end date and count the end type does not fix is set to describe the computed
    // list: its last date, or its number of dates.
    if (FRepeatEndType != retDate) FEndDate = FDates.empty() ? FStartDate : FDates.back();
    if (FRepeatEndType != retOccurrence) FOccurCount = int32_t(FDates.size());
}

TDateTime TToDoRepeatInfo::First(TDateTime x) const {
    // With regeneration set, the pattern is skipped and the search date itself is the next
    // occurrence.
    if (Regenerate() > 0) return x;
    return TRepeatInfo::First(x);
}

QString TRepeatInfo::ToString() const {
    const QLocale locale = QLocale::system();
    auto monthName = [&](int month) { return locale.monthName(month, QLocale::LongFormat); };
    auto dayName = [&](int weekDay) { return locale.dayName(weekDay, QLocale::LongFormat); };
    auto typeName = [&] { return GetTextPart(911, FRepeatType); };
    // A regenerating rule is described only by its interval and type, and the weekdays, end and
    // range are left out.
    if (FRegenerate > 0)
        return FormatText(GetText(918), {QString::number(FRegenerate) + ' ' + typeName()});

    QString head;
    switch (FRepeatType) {
        case rtYearly1:
            head = monthName(FMonth) + ' ' + QString::number(FDay);
            break;
        case rtYearly2:
            head = GetTextPart(1814, FWeekNumber - 1) + ' ' + dayName(FWeekDay) + ' ' +
                   FormatText(GetText(915), {monthName(FMonth)});
            break;
        case rtWorkDays:
            head = GetTextPart(911, 6);
            break;
        default:
            head = QString::number(FNumber) + ' ' + typeName();
    }
    QString text = FormatText(GetText(910), {head});

    QString detail;
    if (FRepeatType == rtWeekly) {
        QStringList days;
        // Bit i of the mask stands for weekday i+1, Monday first, the same numbering First tests
        // with IsoWeekDay.
        for (int i = 0; i < 7; ++i)
            if (FWeekMask & (1 << i)) days << GetTextPart(912, i);
        detail = days.join(", ");
    } else if (FRepeatType == rtMonthly1) {
        detail = FormatText(GetText(914), {QString::number(FDay)});
    } else if (FRepeatType == rtMonthly2) {
        detail = GetTextPart(1814, FWeekNumber - 1) + ' ' + dayName(FWeekDay);
    }
    if (!detail.isEmpty()) text += ' ' + FormatText(GetText(913), {detail});

    text += ". ";
    // For the other end types, the range shows the start and end dates kept by Recompute.
    if (FRepeatEndType == retNoEnd)
        text += GetText(917);
    else
        text += FormatText(GetText(916), {DateToStr(FStartDate), DateToStr(FEndDate)});
    return text;
}
