#!/usr/bin/env bash
# Builds the lower layers with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $ORVA_ASAN_BUILD_DIR) and runs the tests of the .pst
# format, the MAPI provider, the text utilities and the item model there.
# Arguments go to ctest. CI runs it beside the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVA_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_SANITIZE=ON \
  -DORVA_TOP_LAYER=outlook -DORVA_BUILD_BENCH=OFF ${ORVA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target tests_pst tests_mapi tests_text tests_model orva_mapi
# Firebird's embedded engine keeps memory until the process ends; that is
# not ours to report. Everything else that leaks is.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L 'pst|mapi|text|model' "$@"
