#!/usr/bin/env bash
# Fuzzes the tagged-text parser, writer and layout with libFuzzer.
#   scripts/fuzz-text.sh [SECONDS] [libFuzzer options...]   run (default 600 s)
#   scripts/fuzz-text.sh FILE...                            replay inputs
# One worker, a fixed seed (ORVA_FUZZ_SEED, default 1) and the seed corpus of
# tests/text/fuzz/corpus make a run repeatable. Findings are written to
# $ORVA_FUZZ_DIR/artifacts (default build-fuzz-text/). Needs clang++ with
# libFuzzer (Debian: clang); not part of the normal build or CI.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${ORVA_FUZZ_DIR:-build-fuzz-text}
mkdir -p "$out/corpus" "$out/artifacts"
bin="$out/text-tags-fuzz"

sources=(tests/text/fuzz/TextTagsFuzz.cpp src/text/TextTags.cpp src/text/DrawText.cpp)
if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" src/text/*.h -newer "$bin")" ]; then
  # shellcheck disable=SC2046
  clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc/text $(pkg-config --cflags Qt6Core) "${sources[@]}" $(pkg-config --libs Qt6Core) -o "$bin"
fi

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$bin" "$@"
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
cp -n tests/text/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
exec "$bin" "$out/corpus" \
  -dict=tests/text/fuzz/markup.dict \
  -seed="${ORVA_FUZZ_SEED:-1}" \
  -max_total_time="$seconds" \
  -rss_limit_mb=1024 \
  -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1 \
  "$@"
