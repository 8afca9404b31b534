#!/usr/bin/env bash
# Fuzzes the .pst reader (tests/pst/fuzz/PstFuzz.cpp) or, with "store" as
# the first argument, the writer through the MAPI provider
# (tests/mapi/fuzz/StoreFuzz.cpp: random changes, commits, crashes and
# restarts, each checked with our reader and pffinfo), with libFuzzer.
#   scripts/fuzz-pst.sh [SECONDS] [libFuzzer options...]         the reader (default 600 s)
#   scripts/fuzz-pst.sh FILE...                                   replay inputs
#   scripts/fuzz-pst.sh store [SECONDS] [libFuzzer options...]   the writer (default 600 s)
#   scripts/fuzz-pst.sh store FILE...                             replay inputs
# One worker, a fixed seed (ORVA_FUZZ_SEED, default 1) and, for the reader,
# the sample files of up to ORVA_FUZZ_MAX_LEN bytes (default 307200) as
# seeds make a run repeatable. Findings are written to
# $ORVA_FUZZ_DIR/artifacts (default build-fuzz-pst/; store-artifacts for the
# writer). Needs clang++ with libFuzzer (Debian: clang) and, for the writer,
# pffinfo (pff-tools); not part of the normal build or CI.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${ORVA_FUZZ_DIR:-build-fuzz-pst}
sanitizers=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# Builds $bin from the given sources when any of them (or a header) is newer.
build() {
  local bin=$1
  shift
  local sources=() flags=()
  for arg in "$@"; do
    case "$arg" in -*) flags+=("$arg") ;; *) sources+=("$arg") ;; esac
  done
  if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" src/pst/*.h src/mapi/*.h src/mapi/include/mapi/*.h \
    tests/mapi/*.h -newer "$bin")" ]; then
    clang++ -std=c++20 -g -O1 "${sanitizers[@]}" "${flags[@]}" "${sources[@]}" -o "$bin"
  fi
}

if [ "${1:-}" = store ]; then
  shift
  bin="$out/store-fuzz"
  corpora=("$out/store-corpus")
  artifacts="$out/store-artifacts"
  maxlen=${ORVA_FUZZ_MAX_LEN:-4096}
  timeout=300
  rss=4096
  # A sequence needs its length from the start: a few bytes are one step.
  extra=(-len_control=0)
  mkdir -p "${corpora[@]}" "$artifacts" "$out/store-work"
  # The whole of the reader, the writer and the provider, compiled into the
  # target; checksums are verified as in production.
  build "$bin" -Isrc -Isrc/mapi/include -Itests/mapi -DORVA_MAPI_BUILDING_PROVIDER \
    src/pst/*.cpp src/mapi/*.cpp tests/mapi/StoreFuzzer.cpp tests/mapi/fuzz/StoreFuzz.cpp
  export ORVA_FUZZ_WORKDIR="$out/store-work"
else
  bin="$out/pst-fuzz"
  corpora=("$out/corpus" "$out/seeds")
  artifacts="$out/artifacts"
  maxlen=${ORVA_FUZZ_MAX_LEN:-307200}
  timeout=30
  rss=2048
  extra=()
  mkdir -p "${corpora[@]}" "$artifacts"
  reader=(Bytes CodePage Crc Encoding EntryId Folder Header Heap Message NameMap Ndb PropContext PropTypes
          PstFile Source TableContext TextDump)
  sources=(tests/pst/fuzz/PstFuzz.cpp)
  for unit in "${reader[@]}"; do sources+=("src/pst/$unit.cpp"); done
  # Checksums are not verified in this build (see pst/Crc.h).
  build "$bin" -Isrc -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION "${sources[@]}"
  for f in tests/data/pst/*.pst; do
    if [ "$(stat -c %s "$f")" -le "$maxlen" ]; then cp -n "$f" "$out/seeds/" 2>/dev/null || true; fi
  done
fi

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$bin" "$@"
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
exec "$bin" "${corpora[@]}" \
  -seed="${ORVA_FUZZ_SEED:-1}" \
  -max_total_time="$seconds" \
  -max_len="$maxlen" \
  -timeout="$timeout" \
  -rss_limit_mb="$rss" \
  -artifact_prefix="$artifacts/" \
  -print_final_stats=1 \
  "${extra[@]}" \
  "$@"
