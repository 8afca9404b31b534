#!/usr/bin/env bash
# The main job on an embedded default: builds the program, then runs a
# two-way synchronisation between a demo PIM database (a local .orva file,
# opened through Firebird's embedded engine) and a demo personal folders
# file, both made in the demo folder on first use (some contacts, one in a
# group, one with a birthday, one with a photo, and some notes). Afterwards
# it shows what an independent reader (libpff's pffinfo and pffexport)
# finds in the .pst.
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
echo "Contacts that pffexport finds:"
find "$tmp/pst.export" -path '*/Contacts/*' -name Contact.txt 2>/dev/null | sort | while read -r f; do
  item=$(dirname "$f")
  name=$(sed -n 's/^Display name:[[:space:]]*//p' "$f" | head -n 1)
  extra=()
  categories=$(sed -n 's/^Categories:[[:space:]]*//p' "$item/OutlookHeaders.txt" 2>/dev/null | head -n 1)
  [ -n "$categories" ] && extra+=("categories: $categories")
  birthday=$(sed -n 's/^Birthday:[[:space:]]*//p' "$f" | head -n 1)
  [ -n "$birthday" ] && extra+=("birthday: $birthday")
  photo=$(find "$item" -path '*Attachments*' -iname '*.jp*g' 2>/dev/null | head -n 1)
  [ -n "$photo" ] && extra+=("photo: $(basename "$photo"), $(stat -c %s "$photo") bytes")
  echo "  - ${name:-?}${extra:+ (${extra[*]})}"
done
echo "Notes that pffexport finds:"
find "$tmp/pst.export" -path '*/Notes/*' -name Note.txt 2>/dev/null | sort | while read -r f; do
  echo "  - $(sed -n 's/^Subject:[[:space:]]*//p' "$f" | head -n 1)"
done
