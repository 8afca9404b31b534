#!/usr/bin/env bash
# Fuzzes the .pst reader (tests/pst/fuzz/PstFuzz.cpp) with libFuzzer.
#   scripts/fuzz-pst.sh [SECONDS] [libFuzzer options...]   run (default 600 s)
#   scripts/fuzz-pst.sh FILE...                            replay inputs
# One worker, a fixed seed (ORVA_FUZZ_SEED, default 1) and the sample files
# of up to ORVA_FUZZ_MAX_LEN bytes (default 307200) as seeds make a run
# repeatable. Findings are written to $ORVA_FUZZ_DIR/artifacts (default
# build-fuzz-pst/). Needs clang++ with libFuzzer (Debian: clang); not part
# of the normal build or CI. Only the reader's sources are built.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${ORVA_FUZZ_DIR:-build-fuzz-pst}
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"
bin="$out/pst-fuzz"

maxlen=${ORVA_FUZZ_MAX_LEN:-307200}
reader=(Bytes CodePage Crc Encoding EntryId Folder Header Heap Message NameMap Ndb PropContext PropTypes PstFile Source
        TableContext TextDump)
sources=(tests/pst/fuzz/PstFuzz.cpp)
for unit in "${reader[@]}"; do sources+=("src/pst/$unit.cpp"); done
if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" src/pst/*.h -newer "$bin")" ]; then
  # Checksums are not verified in this build (see pst/Crc.h).
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION \
    -Isrc "${sources[@]}" -o "$bin"
fi

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$bin" "$@"
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
for f in tests/data/pst/*.pst; do
  if [ "$(stat -c %s "$f")" -le "$maxlen" ]; then cp -n "$f" "$out/seeds/" 2>/dev/null || true; fi
done
exec "$bin" "$out/corpus" "$out/seeds" \
  -seed="${ORVA_FUZZ_SEED:-1}" \
  -max_total_time="$seconds" \
  -max_len="$maxlen" \
  -timeout=30 \
  -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1 \
  "$@"
