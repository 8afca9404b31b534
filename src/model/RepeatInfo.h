// Recurrence rules of appointments and to-dos: the row of RepeatInfo that
// belongs to a series (keyed by the series row's id) and the occurrence
// dates it yields. Every setter recomputes the dates at once, so Dates()
// always matches the properties.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "DateTime.h"

class TOrvaItem;

// The stored values are kept as read, so a row with a type or end type this
// program does not know survives a load and store unchanged.
enum TRepeatType : int {
    rtDaily = 0,     // every Number days
    rtWeekly = 1,    // the weekdays of WeekMask, every Number weeks
    rtMonthly1 = 2,  // day Day of every Number-th month (clamped to the month's length)
    rtMonthly2 = 3,  // the WeekNumber-th WeekDay of every Number-th month
    rtYearly1 = 4,   // day Day of month Month, every Number years
    rtYearly2 = 5,   // the WeekNumber-th WeekDay of month Month, every Number years
    rtWorkDays = 6,  // Monday to Friday, every Number weeks
};

enum TRepeatEndType : int {
    retOccurrence = 0,  // after OccurCount dates
    retDate = 1,        // up to EndDate
    retNoEnd = 2,
};

// Bounds of the computed dates: at most this many, none later than
// kRepeatHorizonMonths after today nor kRepeatSpanMonths after the first.
inline constexpr int kMaxRepeatDates = 4000;
inline constexpr int kRepeatHorizonMonths = 240;
inline constexpr int kRepeatSpanMonths = 1560;

// Week mask bits: bit 0 Monday ... bit 5 Saturday, bit 6 Sunday.
inline constexpr int kWeekMaskAll = 0x7F;

// What a rule reads of the appointment or to-do that owns it besides the
// item itself: the times a rule without a start takes its start from.
// The task base class implements it.
class TRepeatOwner {
public:
    virtual ~TRepeatOwner() = default;
    virtual TDateTime StartTime() const = 0;
    virtual TDateTime EndTime() const = 0;
};

class TRepeatInfo {
public:
    // A rule of the item (nullptr for a rule of no item, e.g. a converted
    // pattern): StartDate 0, the other properties at their defaults.
    TRepeatInfo(TOrvaItem* parent, const TRepeatOwner* owner);
    // For an owner that is both the item and its times (the task classes).
    template <class TOwner>
    explicit TRepeatInfo(TOwner* parent)
        : TRepeatInfo(static_cast<TOrvaItem*>(parent), static_cast<const TRepeatOwner*>(parent)) {}
    virtual ~TRepeatInfo();
    TRepeatInfo(const TRepeatInfo&) = delete;
    TRepeatInfo& operator=(const TRepeatInfo&) = delete;

    TOrvaItem* Parent() const { return FParent; }

    // Whole days; 0 = the owner does not repeat. Writing cuts the value to
    // its date. A rule without a start that gets one is Reset; otherwise the
    // week mask turns with the start (by the days it moved, modulo 7).
    TDateTime StartDate() const { return FStartDate; }
    void SetStartDate(TDateTime value);
    // A new type Resets the rule: set the type first, then the rest.
    TRepeatType RepeatType() const { return FRepeatType; }
    void SetRepeatType(TRepeatType value);
    TRepeatEndType RepeatEndType() const { return FRepeatEndType; }
    void SetRepeatEndType(TRepeatEndType value);
    // Setting it also makes the end type retOccurrence.
    int32_t OccurCount() const { return FOccurCount; }
    void SetOccurCount(int32_t value);
    // Setting it (cut to its date) also makes the end type retDate.
    TDateTime EndDate() const { return FEndDate; }
    void SetEndDate(TDateTime value);
    // The interval in days, weeks, months or years; values below 1 become 1.
    int Number() const { return FNumber; }
    void SetNumber(int value);
    // Day of the month, 1-31.
    int Day() const { return FDay; }
    void SetDay(int value);
    // Bit 0 Monday ... bit 6 Sunday.
    int WeekMask() const { return FWeekMask; }
    void SetWeekMask(int value);
    // 1-5; 5 is the last such weekday when a month has only four.
    int WeekNumber() const { return FWeekNumber; }
    void SetWeekNumber(int value);
    // 1 Monday ... 7 Sunday.
    int WeekDay() const { return FWeekDay; }
    void SetWeekDay(int value);
    // 1-12.
    int Month() const { return FMonth; }
    void SetMonth(int value);
    // To-dos only: above 0, the next to-do is due that many periods after
    // the completion of the current one.
    int32_t Regenerate() const { return FRegenerate; }
    void SetRegenerate(int32_t value);

    // The occurrence dates, first to last, whole days, bounded as above.
    const std::vector<TDateTime>& Dates() const { return FDates; }
    int Count() const { return int(FDates.size()); }
    // 0 outside the dates.
    TDateTime GetDate(int index) const;

    // Number 1, the day fields from StartDate, Regenerate 0; recomputes.
    void Reset();
    // Copies every property, then recomputes.
    void Assign(const TRepeatInfo& source);
    // Computes the dates again (normalising the end as the rule requires);
    // the form with a day computes them as if today were that day.
    void Recompute();
    void Recompute(TDateTime today);

    // The first occurrence on or after day x, and the one after occurrence d.
    // Both are whole days; a date that cannot be represented (past the year
    // 9999) comes back as kRepeatBeyond.
    virtual TDateTime First(TDateTime x) const;
    TDateTime Next(TDateTime d) const;
    static constexpr TDateTime kRepeatBeyond = 1e7;

    // The n-th (1-5) weekday (1 Monday ... 7 Sunday) of a month; a fifth
    // that the month does not have gives the fourth.
    static TDateTime NthWeekDay(int year, int month, int n, int weekDay);

    // The rule's row of the owner's id; no row leaves StartDate 0.
    virtual void Load();
    // Writes the rule's row inside a transaction unless the caller holds one.
    virtual void Store(bool inTransaction);
    // Deletes the rule's row (when there is one the owner's LastChanged
    // becomes now); StartDate becomes 0 in every case.
    virtual void Delete(bool inTransaction);
    // Updates the owner's row or inserts it; a rule without a start first
    // takes it from the owner's StartTime (EndTime when that is 0). Needs
    // the caller's write transaction on channel 1.
    void StoreInfo();

    // The description shown in the full texts of appointments and to-dos.
    QString ToString() const;

protected:
    // The owner's LastChanged becomes now.
    void TouchOwner();

    TOrvaItem* FParent;
    const TRepeatOwner* FOwner;

private:
    // Sets a property when it differs; then recomputes and touches the owner.
    void Change(int& field, int value);

    TDateTime FStartDate = 0;
    TRepeatType FRepeatType = rtDaily;
    TRepeatEndType FRepeatEndType = retOccurrence;
    int32_t FOccurCount = 10;
    TDateTime FEndDate = 0;
    int FNumber = 1;
    int FDay = 1;
    int FWeekMask = 0;
    int FWeekNumber = 1;
    int FWeekDay = 1;
    int FMonth = 1;
    int32_t FRegenerate = 0;
    std::vector<TDateTime> FDates;
};

// The rule of a to-do: with Regenerate above 0 the first date on or after a
// day is that day itself.
class TToDoRepeatInfo : public TRepeatInfo {
public:
    using TRepeatInfo::TRepeatInfo;
    TDateTime First(TDateTime x) const override;
};

// The rule of an appointment series. Storing it regenerates the occurrence
// rows of the series (one per date after the first, each a copy of the
// master at that date); deleting it deletes the generated rows with it.
// Changed occurrences (Repeating 2) are kept by both.
//
// The rows of a series are found by their start within the span the rule's
// dates cover (the table has no index on idParent, but one on StartTime):
// the span of the stored rule, known once it was loaded or stored, and of
// the rule being stored. A rule whose stored span is not known looks at
// every row.
class TTaskRepeatInfo : public TRepeatInfo {
public:
    using TRepeatInfo::TRepeatInfo;
    void Load() override;
    void Store(bool inTransaction) override;
    void Delete(bool inTransaction) override;

private:
    // From the first date to the day after the last of the stored rule;
    // both 0 while not known.
    TDateTime FRowsFrom = 0;
    TDateTime FRowsTo = 0;
};
