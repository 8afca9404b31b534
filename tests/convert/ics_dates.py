#!/usr/bin/env python3
"""Occurrence dates of the events of an iCalendar file, as python-dateutil
expands their RRULE.

Usage: ics_dates.py FILE ZONE LIMIT
Prints one line per VEVENT: its SUMMARY, a tab, then the local dates (in
the tz database zone ZONE) of its first LIMIT occurrences as YYYY-MM-DD,
blank-separated. An event without RRULE has its start alone.
"""
import sys
from datetime import datetime, timezone
from itertools import islice
from zoneinfo import ZoneInfo

from dateutil.rrule import rrulestr


def unfold(text):
    # Continuation lines start with a blank.
    lines = []
    for line in text.splitlines():
        if line.startswith((" ", "\t")) and lines:
            lines[-1] += line[1:]
        else:
            lines.append(line)
    return lines


def repaired(rrule):
    # readpst separates the days of BYDAY with ";" ("BYDAY=MO;WE"): a part
    # without "=" continues the list before it.
    parts = []
    for part in rrule.split(";"):
        if "=" in part or not parts:
            parts.append(part)
        else:
            parts[-1] += "," + part
    return ";".join(parts)


def start_of(value):
    if value.endswith("Z"):
        return datetime.strptime(value, "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
    if "T" in value:
        return datetime.strptime(value, "%Y%m%dT%H%M%S").replace(tzinfo=timezone.utc)
    return datetime.strptime(value, "%Y%m%d").replace(tzinfo=timezone.utc)


def main():
    path, zone, limit = sys.argv[1], ZoneInfo(sys.argv[2]), int(sys.argv[3])
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = unfold(f.read())
    event = None
    for line in lines:
        if line == "BEGIN:VEVENT":
            event = {}
        elif line == "END:VEVENT" and event is not None:
            start = start_of(event["DTSTART"])
            if "RRULE" in event:
                try:
                    rule = rrulestr(repaired(event["RRULE"]), dtstart=start)
                except ValueError as error:
                    sys.exit(f"{event.get('SUMMARY')}: RRULE {event['RRULE']}: {error}")
                moments = islice(rule, limit)
            else:
                moments = [start]
            dates = [m.astimezone(zone).strftime("%Y-%m-%d") for m in moments]
            summary = event.get("SUMMARY", "").replace("\\,", ",").replace("\\;", ";")
            print(summary + "\t" + " ".join(dates))
            event = None
        elif event is not None and ":" in line:
            name, value = line.split(":", 1)
            event.setdefault(name.split(";", 1)[0], value)


if __name__ == "__main__":
    main()
