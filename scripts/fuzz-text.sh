#!/usr/bin/env bash
# Fuzzes the tagged-text parser, writer and layout (tests/text/fuzz) or, with
# "fieldsdata" as the first argument, the field-data string of contacts, or
# with "repeatinfo" the date computation of recurrence rules (both
# tests/model/fuzz), or with "recurrencepattern" the reading and merging of
# Outlook's recurrence pattern value (tests/convert/fuzz), or with
# "headerwords" the decoding of stored mail headers and their character sets
# (tests/text/fuzz), with libFuzzer.
#   scripts/fuzz-text.sh [fieldsdata|repeatinfo|recurrencepattern|headerwords] [SECONDS] [libFuzzer options...]
#                                                       run (default 600 s)
#   scripts/fuzz-text.sh [fieldsdata|repeatinfo|recurrencepattern|headerwords] FILE...   replay inputs
# One worker, a fixed seed (ORVA_FUZZ_SEED, default 1) and the target's seed
# corpus make a run repeatable. Findings are written to
# $ORVA_FUZZ_DIR/artifacts (default build-fuzz-text/, build-fuzz-fieldsdata/,
# build-fuzz-repeatinfo/, build-fuzz-recurrencepattern/ or build-fuzz-headerwords/).
# Needs clang++ with libFuzzer (Debian: clang); not part of the normal build or CI.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = fieldsdata ]; then
  shift
  out=${ORVA_FUZZ_DIR:-build-fuzz-fieldsdata}
  bin="$out/fieldsdata-fuzz"
  seeds=tests/model/fuzz/corpus
  dict=tests/model/fuzz/fieldsdata.dict
  sources=(tests/model/fuzz/FieldsDataFuzz.cpp src/model/FieldsData.cpp src/text/Utf8Text.cpp src/core/Hex.cpp)
  headers=(src/model/FieldsData.h src/text/Utf8Text.h src/core/Hex.h)
  includes=(-Isrc/model -Isrc/text -Isrc/core)
  libs=()
elif [ "${1:-}" = repeatinfo ]; then
  shift
  out=${ORVA_FUZZ_DIR:-build-fuzz-repeatinfo}
  bin="$out/repeatinfo-fuzz"
  seeds=tests/model/fuzz/repeatinfo-corpus
  dict=
  # The language texts of the description need the settings and their files.
  sources=(tests/model/fuzz/RepeatInfoFuzz.cpp src/model/RepeatInfo.cpp src/core/*.cpp)
  headers=(src/model/RepeatInfo.h src/model/OrvaItem.h src/core/*.h)
  # The owner item is never made (its type is not linked, hence no vptr check).
  includes=(-Isrc/model -Isrc/core -fno-sanitize=vptr)
  libs=(-lcrypto)
elif [ "${1:-}" = recurrencepattern ]; then
  shift
  out=${ORVA_FUZZ_DIR:-build-fuzz-recurrencepattern}
  bin="$out/recurrencepattern-fuzz"
  seeds=tests/convert/fuzz/recurrencepattern-corpus
  dict=
  # Merging expands the new rule with the PIM's own date computation.
  sources=(tests/convert/fuzz/RecurrencePatternFuzz.cpp src/convert/RecurrencePattern.cpp
           src/model/RepeatInfo.cpp src/core/*.cpp)
  headers=(src/convert/RecurrencePattern.h src/model/RepeatInfo.h src/model/OrvaItem.h src/core/*.h)
  includes=(-Isrc/convert -Isrc/model -Isrc/core -fno-sanitize=vptr)
  libs=(-lcrypto)
elif [ "${1:-}" = headerwords ]; then
  shift
  out=${ORVA_FUZZ_DIR:-build-fuzz-headerwords}
  bin="$out/headerwords-fuzz"
  seeds=tests/text/fuzz/headerwords-corpus
  dict=tests/text/fuzz/headerwords.dict
  sources=(tests/text/fuzz/HeaderWordsFuzz.cpp src/text/Charsets.cpp src/text/RawByteStringList.cpp
           src/core/CodePage.cpp)
  headers=(src/text/Charsets.h src/text/RawByteStringList.h src/core/CodePage.h src/core/Errors.h)
  includes=(-Isrc/text -Isrc/core)
  libs=()
else
  out=${ORVA_FUZZ_DIR:-build-fuzz-text}
  bin="$out/text-tags-fuzz"
  seeds=tests/text/fuzz/corpus
  dict=tests/text/fuzz/markup.dict
  sources=(tests/text/fuzz/TextTagsFuzz.cpp src/text/TextTags.cpp src/text/DrawText.cpp)
  headers=(src/text/*.h)
  includes=(-Isrc/text)
  libs=()
fi
mkdir -p "$out/corpus" "$out/artifacts"

if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" "${headers[@]}" -newer "$bin")" ]; then
  # shellcheck disable=SC2046
  clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${includes[@]}" $(pkg-config --cflags Qt6Core) "${sources[@]}" $(pkg-config --libs Qt6Core) \
    "${libs[@]}" -o "$bin"
fi

if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$bin" "$@"
fi
seconds=${1:-600}
[ $# -gt 0 ] && shift
cp -n "$seeds"/* "$out/corpus/" 2>/dev/null || true
exec "$bin" "$out/corpus" \
  ${dict:+-dict="$dict"} \
  -seed="${ORVA_FUZZ_SEED:-1}" \
  -max_total_time="$seconds" \
  -rss_limit_mb=1024 \
  -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1 \
  "$@"
