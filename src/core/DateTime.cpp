/*
 * Converts the day-count doubles declared in the header to and from calendar fields, Unix
 * milliseconds, QDateTime and text. Split and Combine are where the rule for negative days is
 * applied: decoders go through Split to get a whole day count and a non-negative millisecond
 * count, and UnixMsToDateTime rebuilds a value through Combine. The short date format is one
 * process-wide string, filled from the C locale on first use and guarded by a mutex. FormatDate,
 * DateToStr, DateText and ParseDateText all read it, so SetShortDateFormat or WidenShortDateFormat
 * changes how each of them writes and reads dates.
 */
#include "DateTime.h"

#include <langinfo.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "Errors.h"

namespace {
// Row 0 is a common year and row 1 a leap year; DaysInMonth picks the row with the bool from
// IsLeapYear.
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Date part as an integer day number and the time of day in milliseconds.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
    // trunc rounds toward zero and the fraction is taken as an absolute value, so -1.25 splits
    // into days -1 and ms 21600000.
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    // Rounding to whole milliseconds can give a full day: 2.9999999999 gives ms 86400000, which
    // the next step turns into ms 0 and days 3.
    ms = std::llround(frac * 86400000.0);
    days = int64_t(whole);
    if (ms >= 86400000) {  // rounding reached the next day
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
}

// Inverse of Split: the fraction is added for days from 0 up and subtracted for negative days, so
// Combine(-1, 21600000) is -1.25.
TDateTime Combine(int64_t days, int64_t ms) {
    double t = double(ms) / 86400000.0;
    return days < 0 ? double(days) - t : double(days) + t;
}

// setlocale(LC_TIME, "") sets the process's time locale from the environment before nl_langinfo is
// read. %d and %e map to dd, %m to mm, %y to yy, %Y to yyyy, %D to mm/dd/yy and %F to yyyy-mm-dd,
// so "%d.%m.%Y" becomes "dd.mm.yyyy". Any other conversion is dropped together with its letter,
// and literal characters are copied.
QString FormatFromLocale() {
    // Translate the C library's date format into the letters d, m, y.
    std::setlocale(LC_TIME, "");
    const char* fmt = nl_langinfo(D_FMT);
    QString in = QString::fromLocal8Bit(fmt ? fmt : "%m/%d/%y");
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // A '%' that ends the string has no letter after it and is copied as plain text by the
        // else branch.
        if (in[i] == '%' && i + 1 < in.size()) {
            QChar c = in[++i];
            if (c == 'd' || c == 'e')
                out += "dd";
            else if (c == 'm')
                out += "mm";
            else if (c == 'y')
                out += "yy";
            else if (c == 'Y')
                out += "yyyy";
            else if (c == 'D')
                out += "mm/dd/yy";
            else if (c == 'F')
                out += "yyyy-mm-dd";
        } else {
            out += in[i];
        }
    }
    // A result that is empty because the format held only dropped conversions falls back to
    // "dd.mm.yy".
    return out.isEmpty() ? QStringLiteral("dd.mm.yy") : out;
}

// Function-local statics are created on first call. FormatStore runs FormatFromLocale then, and
// every caller takes FormatLock before touching the string.
std::mutex& FormatLock() {
    static std::mutex m;
    return m;
}
QString& FormatStore() {
    static QString f = FormatFromLocale();
    return f;
}
}  // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int year, int month) {
    return kMonthDays[IsLeapYear(year)][month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

// Counts 0001-01-01 as day 1: days of the earlier months, plus 365 per full year before, plus its
// leap days, minus kDateDelta. For 1900-01-01: 1 + 1899 * 365 + 474 - 18 + 4 - 693594 = 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (!IsValidDate(year, month, day)) return false;
    int64_t d = day;
    for (int m = 1; m < month; ++m) d += DaysInMonth(year, m);
    int64_t y = year - 1;
    d += y * 365 + y / 4 - y / 100 + y / 400 - kDateDelta;
    result = double(d);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EOrvaError(QString("Invalid date %1-%2-%3").arg(year).arg(month).arg(day));
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        throw EOrvaError(QString("Invalid time %1:%2:%3").arg(hour).arg(minute).arg(second));
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5; the largest product, 86399999, fits in int.
    return double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / 86400000.0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    TDateTime d = EncodeDate(year, month, day);
    TDateTime t = EncodeTime(hour, minute, second, msec);
    // For a negative date the time is subtracted, matching the sign rule that Split undoes.
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days, ms;
    Split(value, days, ms);
    // Value 2 gives t = 693595. That is 4 cycles of 400 years (year 1601, 109207 left), 2
    // centuries (1801, 36159 left), 24 four-year blocks (1897, 1095 left) and 3 years, giving 1900
    // with t = 0, which is January 1.
    int64_t t = days + kDateDelta - 1;  // days since 0001-01-01, 0-based
    if (t < 0) {
        year = month = day = 0;
        return;
    }
    // 400-year cycles of 146097 days, 100-year of 36524, 4-year of 1461.
    int64_t y = 1;
    y += 400 * (t / 146097);
    t %= 146097;
    int64_t c = t / 36524;
    // c reaches 4 only on the last day of a 400-year cycle, December 31 of a year divisible by
    // 400. Clamping to 3 keeps that day as day 36524 of the last century.
    if (c == 4) c = 3;
    y += 100 * c;
    t -= c * 36524;
    y += 4 * (t / 1461);
    t %= 1461;
    int64_t yy = t / 365;
    // Likewise yy reaches 4 only on December 31 of the leap year that ends a four-year block,
    // which stays as day 365 of the fourth year.
    if (yy == 4) yy = 3;
    y += yy;
    t -= yy * 365;
    year = int(y);
    int m = 1;
    while (t >= DaysInMonth(year, m)) t -= DaysInMonth(year, m++);
    month = m;
    day = int(t) + 1;
}

// Only the millisecond part of Split is used, so a negative value yields the same positive time of
// day as its encoding.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int64_t days, ms;
    Split(value, days, ms);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // 1899-12-30 was a Saturday.
    int64_t r = (days + 6) % 7;
    if (r < 0) r += 7;
    return int(r) + 1;
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    time_t secs = time_t(ms / 1000);
    struct tm lt;
    // Converts to local wall-clock fields. tm_sec can be 60 in a leap second, which EncodeTime
    // would reject, so it is clamped to 59. The milliseconds come from the same clock reading.
    localtime_r(&secs, &lt);
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                          lt.tm_sec > 59 ? 59 : lt.tm_sec, int(ms % 1000));
}

TDateTime Today() {
    return DateOf(Now());
}

// Truncation toward zero keeps the date of negative values too, as their fraction is subtracted:
// -1.25 gives -1, and TimeOf gives 0.25.
TDateTime DateOf(TDateTime value) {
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
    return std::fabs(value - std::trunc(value));
}

int CompareDateTime(TDateTime a, TDateTime b) {
    // The half-millisecond tolerance lets values that differ only by floating-point error in the
    // same millisecond compare equal.
    if (std::fabs(a - b) < kOneMillisecond / 2) return 0;
    return a < b ? -1 : 1;
}

bool SameDateTime(TDateTime a, TDateTime b) {
    return CompareDateTime(a, b) == 0;
}

int64_t DateTimeToUnixMs(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    // 1970-01-01 is day 25569.
    int64_t total = (days - 25569) * 86400000;
    // 25569.5 gives days 25569 and ms 43200000, so 43200000; for negative values the time is
    // subtracted as in the encoding.
    return value < 0 ? total - ms : total + ms;
}

TDateTime UnixMsToDateTime(int64_t ms) {
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Integer division truncates toward zero, so -1 ms gives days 0 and rest -1. The shift makes
    // this days -1 and rest 86399999, which is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    return Combine(days + 25569, rest);
}

int64_t SecondsBetween(TDateTime a, TDateTime b) {
    return std::llround(double(DateTimeToUnixMs(b) - DateTimeToUnixMs(a)) / 1000.0);
}

TDateTime IncSecond(TDateTime value, int64_t seconds) {
    return UnixMsToDateTime(DateTimeToUnixMs(value) + seconds * 1000);
}

QDateTime DateTimeToQDateTime(TDateTime value) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, ms));
}

TDateTime QDateTimeToDateTime(const QDateTime& value) {
    QDate d = value.date();
    QTime t = value.time();
    // Throws EOrvaError through EncodeDateTime when the fields are out of range, such as a year
    // outside 1 to 9999.
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QString ShortDateFormat() {
    // Returns a copy taken under the lock, so a later SetShortDateFormat cannot change a string a
    // caller holds.
    std::lock_guard lock(FormatLock());
    return FormatStore();
}

void SetShortDateFormat(const QString& format) {
    std::lock_guard lock(FormatLock());
    FormatStore() = format;
}

// "dd.mm.yy" has its first "yy" at 6 and becomes "dd.mm.yyyy". A format that already has "yyyy",
// or has no "yy", comes back unchanged; the matching ignores case.
QString WidenedDateFormat(const QString& format) {
    if (format.contains("yyyy", Qt::CaseInsensitive)) return format;
    qsizetype at = format.indexOf("yy", 0, Qt::CaseInsensitive);
    if (at < 0) return format;
    QString r = format;
    r.insert(at, "yy");
    return r;
}

void WidenShortDateFormat() {
    SetShortDateFormat(WidenedDateFormat(ShortDateFormat()));
}

QString DateToStr(TDateTime value) {
    // Value 0 is the no-date value that ParseDateText returns, so it prints as empty rather than
    // as 1899-12-30.
    if (value == 0) return {};
    return FormatDate(ShortDateFormat(), value);
}

QString FormatDate(const QString& format, TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    const QString& f = format;
    QString out;
    // Each run of one letter, in either case, is one field. A y run of 4 or more prints the
    // four-digit year and a shorter run the last two digits. A d or m run of 2 or more prints two
    // zero-padded digits, and a single letter prints no padding. "d.m.yy" on 2024-03-05 gives
    // "5.3.24".
    for (qsizetype i = 0; i < f.size();) {
        auto run = [&](QChar c) {
            qsizetype n = 0;
            while (i + n < f.size() && f[i + n].toLower() == c) ++n;
            return n;
        };
        QChar c = f[i].toLower();
        if (c == 'd' || c == 'm' || c == 'y') {
            qsizetype n = run(c);
            int v = c == 'd' ? d : c == 'm' ? m : y;
            if (c == 'y')
                out += n >= 4 ? QString("%1").arg(v, 4, 10, QChar('0'))
                              : QString("%1").arg(v % 100, 2, 10, QChar('0'));
            else
                out += QString("%1").arg(v, n >= 2 ? 2 : 1, 10, QChar('0'));
            i += n;
        } else {
            out += f[i++];
        }
    }
    return out;
}

QString DateTimeToStr(TDateTime value) {
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    // Hours are unpadded and minutes and seconds are padded to two digits: 0.5 gives "12:00:00". A
    // value whose date part is 0 shows only this time.
    QString t = QString("%1:%2:%3").arg(h).arg(n, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    if (DateOf(value) == 0) return t;
    return DateToStr(value) + ' ' + t;
}

QString NoYearDateFormat() {
    QString f = ShortDateFormat();
    f.remove("yyyy", Qt::CaseInsensitive);
    // The separator that stood between the year and the rest.
    if (!f.isEmpty() && !QString("dmDM").contains(f.front())) f.remove(0, 1);
    if (!f.isEmpty() && !QString("dmDM").contains(f.back())) f.chop(1);
    return f;
}

QString DateText(TDateTime value) {
    if (value == 0) return {};
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y == kNoYear ? FormatDate(NoYearDateFormat(), value) : DateToStr(value);
}

namespace {
// The numbers of the text in the order they stand; at most `count`.
QList<int> NumbersOf(const QString& text, int count) {
    QList<int> numbers;
    for (qsizetype i = 0; i < text.size() && numbers.size() < count;) {
        if (!text[i].isDigit()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && text[j].isDigit() && j - i < 9) ++j;
        numbers << text.mid(i, j - i).toInt();
        while (j < text.size() && text[j].isDigit()) ++j;  // a longer run is one number
        i = j;
    }
    return numbers;
}

// Position of each of the letters d, m, y in the format, for ordering.
qsizetype LetterAt(const QString& format, QChar letter) {
    const qsizetype at = format.indexOf(letter, 0, Qt::CaseInsensitive);
    // A letter missing from the format ranks after every letter that is present.
    return at < 0 ? format.size() : at;
}
}  // namespace

TDateTime ParseDateText(const QString& text) {
    const QString t = text.trimmed();
    const QString f = ShortDateFormat();
    // With "dd.mm.yyyy" the positions are 0, 3 and 6, giving ranks d 0, m 1 and y 2. With
    // "yyyy-mm-dd" they give y 0, m 1 and d 2, so "2024-03-05" reads as year 2024, month 3, day 5.
    const qsizetype dAt = LetterAt(f, 'd'), mAt = LetterAt(f, 'm'), yAt = LetterAt(f, 'y');
    TDateTime result = 0;
    if (t.size() > 5) {
        const QList<int> n = NumbersOf(t, 3);
        if (n.size() == 3) {
            // Rank of each part among the three positions.
            const auto rank = [&](qsizetype at) {
                return int(at > dAt) + int(at > mAt) + int(at > yAt);
            };
            const int day = n[rank(dAt)], month = n[rank(mAt)];
            int year = n[rank(yAt)];
            // Puts a short year in the window from thisYear - 49 to thisYear + 50. In 2024, 80
            // becomes 2080, which is more than 2074, so 1980; 74 stays 2074.
            if (year < 100) {
                int thisYear, tm, td;
                DecodeDate(Today(), thisYear, tm, td);
                year += thisYear / 100 * 100;
                if (year > thisYear + 50) year -= 100;
                if (year <= thisYear - 50) year += 100;
            }
            if (TryEncodeDate(year, month, day, result)) return result;
        }
    }
    // Text of 5 characters or fewer, or three numbers that are not a valid date, lands here. With
    // "dd.mm.yyyy", "5.3." gives 1900-03-05. "29.2." gives 0, because 1900 is not a leap year.
    const QList<int> n = NumbersOf(t, 2);
    if (n.size() < 2) return 0;
    const bool dayFirst = dAt < mAt;
    const int day = dayFirst ? n[0] : n[1], month = dayFirst ? n[1] : n[0];
    if (TryEncodeDate(kNoYear, month, day, result)) return result;
    return 0;
}
