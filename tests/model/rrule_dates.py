#!/usr/bin/env python3
"""Occurrences of recurrence rules as python-dateutil computes them.

Reads one rule per line, tab-separated:
  type number mask weekNumber weekDay day month count until start time zone
(types 0 daily, 1 weekly, 2 day of month, 3 n-th weekday of month, 4 day of
a month each year, 5 n-th weekday of a month each year, 6 work days; mask
bit 0 Monday ... bit 6 Sunday; weekNumber 5 the last; dates YYYY-MM-DD,
time HH:MM, zone a tz database name). Prints one line per rule: the
occurrences, at most `count` and none after `until`, each as
"YYYY-MM-DDTHH:MM" (the local wall clock of the zone), blank-separated.
"""
import sys
from datetime import date, datetime, time
from itertools import islice
from zoneinfo import ZoneInfo

from dateutil.rrule import DAILY, MONTHLY, WEEKLY, YEARLY, FR, MO, SA, SU, TH, TU, WE, rrule

WEEKDAYS = [MO, TU, WE, TH, FR, SA, SU]


def month_day(day):
    # Day 29-31 falls back to the month's last day where the month is
    # shorter: the largest of 28..day that the month has.
    if day <= 28:
        return {"bymonthday": day}
    return {"bymonthday": tuple(range(28, day + 1)), "bysetpos": -1}


def nth_weekday(week_number, week_day):
    # A fifth that a month does not have is its last (the fourth).
    return {"byweekday": WEEKDAYS[week_day - 1](-1 if week_number == 5 else week_number)}


def occurrences(fields):
    kind, number, mask, week_number, week_day, day, month, count = map(int, fields[:8])
    until, start, clock, zone = fields[8:]
    tz = ZoneInfo(zone)
    at = time.fromisoformat(clock)
    dtstart = datetime.combine(date.fromisoformat(start), at, tzinfo=tz)
    last = datetime.combine(date.fromisoformat(until), at, tzinfo=tz)
    args = {"dtstart": dtstart, "until": last, "interval": number, "wkst": MO}
    if kind == 0:
        rule = rrule(DAILY, **args)
    elif kind == 1:
        days = [WEEKDAYS[i] for i in range(7) if mask & (1 << i)]
        rule = rrule(WEEKLY, byweekday=days, **args)
    elif kind == 2:
        rule = rrule(MONTHLY, **month_day(day), **args)
    elif kind == 3:
        rule = rrule(MONTHLY, **nth_weekday(week_number, week_day), **args)
    elif kind == 4:
        rule = rrule(YEARLY, bymonth=month, **month_day(day), **args)
    elif kind == 5:
        rule = rrule(YEARLY, bymonth=month, **nth_weekday(week_number, week_day), **args)
    elif kind == 6:
        rule = rrule(WEEKLY, byweekday=WEEKDAYS[:5], **args)
    else:
        raise ValueError(f"rule type {kind}")
    return islice(rule, count)


def main():
    with open(sys.argv[1], encoding="utf-8") as rules:
        for line in rules:
            texts = []
            for moment in occurrences(line.rstrip("\n").split("\t")):
                texts.append(f"{moment:%Y-%m-%dT%H:%M}")
            print(" ".join(texts))


if __name__ == "__main__":
    main()
