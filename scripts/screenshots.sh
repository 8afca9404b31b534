#!/usr/bin/env bash
# Screenshots of the program's windows: builds the program and the tour
# driver, makes fresh demo data (a PIM database and a .pst) in a temporary
# folder, changes two notes on both sides and walks through a two-way run
# under a virtual X display (Xvfb) with the change list shown. Leaves
#   main-window.png  progress-window.png  change-list.png  options-dialog.png
# (and end-message.png, the message at the end of the run) in OUTDIR.
# Nothing of the user's own settings is touched: the program runs with a
# temporary HOME.
#   bash scripts/screenshots.sh [OUTDIR]      (default: ./screenshots)
# Needs the xvfb package (xvfb-run); imagemagick (import) reads the windows
# back from the X server, without it Qt draws them itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVA_BUILD_DIR:-build}
out=${1:-screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v xvfb-run >/dev/null; then
  echo "screenshots.sh: xvfb-run not found (install the xvfb package)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
if ! log=$(cmake --build "$build" -j "$(nproc)" --target orva-outlook-sync orva-screenshot-tour 2>&1); then
  printf '%s\n' "$log" | tail -n 30 >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orva.XXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
# A clean environment for the program: its settings and Outlook profile go
# to the temporary HOME.
run() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" "$@"
}

run "$build/bin/orva-outlook-sync" demo "$tmp/demo" >/dev/null
rm -f "$out"/{main-window,progress-window,change-list,options-dialog,end-message}.png
run xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb "$build/bin/orva-screenshot-tour" "$tmp/demo" "$out"
echo "Screenshots are in $out"
