// Date-time values: a double counting days since 1899-12-30, the time of day
// as the fraction. Whole-day values have no fraction. For days before
// 1899-12-30 the fraction is subtracted, so -1.25 is 1899-12-29 06:00.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

using TDateTime = double;

// One second and one millisecond as fractions of a day.
inline constexpr double kOneSecond = 1.0 / 86400.0;
inline constexpr double kOneMillisecond = 1.0 / 86400000.0;

// Days between 0001-01-01 and 1899-12-30.
inline constexpr int kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

// Throws EOrvaError on values out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Time of day, rounded to the millisecond.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Local time now, to the millisecond.
TDateTime Now();
// Today, local, without time.
TDateTime Today();
// Date part (whole day) and time part (fraction) of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// -1, 0, 1, treating values within half a millisecond as equal.
int CompareDateTime(TDateTime a, TDateTime b);
bool SameDateTime(TDateTime a, TDateTime b);
// Whole seconds from a to b, rounded to the nearest.
int64_t SecondsBetween(TDateTime a, TDateTime b);
TDateTime IncSecond(TDateTime value, int64_t seconds);

// Milliseconds since 1970-01-01 of a value read as the same wall-clock time
// in UTC; no time-zone shift is applied.
int64_t DateTimeToUnixMs(TDateTime value);
TDateTime UnixMsToDateTime(int64_t ms);

// Conversions to and from QDateTime keep the wall-clock fields; the value
// carries no zone.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime& value);

// The short date format of the system, in the letters d, m, y ("dd.mm.yyyy").
// Starts from the locale's date format; WidenShortDateFormat makes it show
// four-digit years.
QString ShortDateFormat();
void SetShortDateFormat(const QString& format);
// When the format does not contain "yyyy", inserts another "yy" at its first "yy".
QString WidenedDateFormat(const QString& format);
void WidenShortDateFormat();
// Date in a format of the letters d, m, y (other characters are copied).
QString FormatDate(const QString& format, TDateTime value);
// Date in the short date format; empty for 0.
QString DateToStr(TDateTime value);

// Dates without a year are held in the year 1900. Their display format is
// the short date format without "yyyy" and without the date separator that
// then leads or trails ("dd.mm.yyyy" gives "dd.mm").
inline constexpr int kNoYear = 1900;
QString NoYearDateFormat();
// Date text as shown for a date value: empty for 0, the no-year format for a
// date in 1900, otherwise the short date format.
QString DateText(TDateTime value);
// The date that text names, 0 for none. Text of more than 5 characters is
// first read in the order of the short date format (day, month and year as
// the first three numbers; a year of one or two digits lies within 50 years
// of today); failing that, the first two numbers are day and month (in the
// format's order) of a date in 1900.
TDateTime ParseDateText(const QString& text);
QString DateTimeToStr(TDateTime value);
