#!/usr/bin/env bash
# The main job on an embedded default: builds the program, then runs a
# two-way synchronisation between a demo PIM database (a local .orva file,
# opened through Firebird's embedded engine) and a demo personal folders
# file, both made in the demo folder on first use (some contacts, one in a
# group, one with a birthday, one with a photo, some notes and four
# appointments: all-day, with a reminder, weekly, monthly on the last
# Friday). Afterwards it shows what independent readers find in the .pst:
# libpff's pffinfo and pffexport (the notes), and the npm package
# pst-extractor (the contacts, the appointments with their rules and the to-dos).
# Run it again: with nothing changed, the run has nothing to do.
#   bash scripts/demo.sh [FOLDER]        (default: ~/orva-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build=${ORVA_BUILD_DIR:-build}
dir=${1:-${ORVA_DEMO_DIR:-$HOME/orva-demo}}

"$build/bin/orva-outlook-sync" demo "$dir"

echo
echo "What pffinfo sees in $dir/demo.pst:"
pffinfo "$dir/demo.pst" | sed -n '/Message store/,$p'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pffexport -q -t "$tmp/pst" "$dir/demo.pst" >/dev/null 2>&1 || true
echo "Contacts that pst-extractor (npm) finds:"
if command -v node >/dev/null && [ -d tools/pst-extractor/node_modules/pst-extractor ]; then
  node tools/pst-extractor/dump.js "$dir/demo.pst" | node -e '
    const rows = require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean).map(JSON.parse);
    for (const c of rows.filter((r) => (r.messageClass || "").startsWith("IPM.Contact"))) {
      const seen = [];
      if (c.company) seen.push("company " + c.company);
      if (c.email1) seen.push(c.email1);
      if (c.categories && c.categories.length) seen.push("categories " + c.categories.join(", "));
      if (c.birthday) seen.push("birthday " + c.birthday.slice(0, 10));
      for (const a of c.attachments) seen.push("photo " + a.name + ", " + a.size + " bytes");
      console.log("  - " + c.subject + (seen.length ? " (" + seen.join("; ") + ")" : ""));
    }'
else
  echo "  (pst-extractor is not installed: bash scripts/setup.sh)"
fi
echo "Appointments that pst-extractor (npm) finds:"
if command -v node >/dev/null && [ -d tools/pst-extractor/node_modules/pst-extractor ]; then
  node tools/pst-extractor/dump.js "$dir/demo.pst" | node -e '
    const rows = require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean).map(JSON.parse);
    const days = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
    const nth = ["", "first", "second", "third", "fourth", "last"];
    const weekdays = (w) => w.map((on, i) => (on ? days[i] : null)).filter(Boolean).join(",");
    const when = (iso) => iso.slice(0, 16).replace("T", " ");
    for (const a of rows.filter((r) => (r.messageClass || "").startsWith("IPM.Appointment"))) {
      const seen = [];
      if (a.allDay) seen.push("all day " + a.startTime.slice(0, 10));
      else seen.push(when(a.startTime) + " to " + when(a.endTime).slice(11) + " UTC");
      if (a.location) seen.push("at " + a.location);
      if (a.reminderSet) seen.push("reminder " + a.reminderDelta + " min before");
      const p = a.pattern;
      if (a.isRecurring && p && !p.error) {
        let rule = String(p.recurFrequency).toLowerCase();
        const s = p.patternTypeSpecific;
        if (Array.isArray(s)) rule += " on " + weekdays(s);
        else if (s && s.weekdays) rule += " on the " + nth[s.nth] + " " + weekdays(s.weekdays);
        if (p.endType === "AfterNOccurrences") rule += ", " + p.occurrenceCount + " times";
        seen.push(rule);
      }
      console.log("  - " + a.subject + " (" + seen.join("; ") + ")");
    }'
else
  echo "  (pst-extractor is not installed: bash scripts/setup.sh)"
fi
echo "To-dos that pst-extractor (npm) finds:"
if command -v node >/dev/null && [ -d tools/pst-extractor/node_modules/pst-extractor ]; then
  node tools/pst-extractor/dump.js "$dir/demo.pst" | node -e '
    const rows = require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean).map(JSON.parse);
    for (const t of rows.filter((r) => (r.messageClass || "").startsWith("IPM.Task"))) {
      const seen = [t.isTaskComplete ? "completed" : Math.round(t.percentComplete * 100) + "% done"];
      if (t.dueDate) seen.push("due " + t.dueDate.slice(0, 10));
      if (t.reminderSet) seen.push("reminder");
      console.log("  - " + t.subject + " (" + seen.join("; ") + ")");
    }'
else
  echo "  (pst-extractor is not installed: bash scripts/setup.sh)"
fi
echo "Notes that pffexport finds:"
find "$tmp/pst.export" -path '*/Notes/*' -name Note.txt 2>/dev/null | sort | while read -r f; do
  echo "  - $(sed -n 's/^Subject:[[:space:]]*//p' "$f" | head -n 1)"
done
