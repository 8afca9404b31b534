#!/usr/bin/env bash
# Configures and builds everything into build/ (or $ORVA_BUILD_DIR).
# ORVA_CMAKE_ARGS adds configuration options (CI: -DORVA_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} \
  ${ORVA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
