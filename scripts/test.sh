#!/usr/bin/env bash
# Builds and runs every test. Server tests use the Firebird server started by
# scripts/start-firebird.sh; its credentials are read from the file that
# script wrote (readable by root only). Without them server tests are
# skipped with a message, except under CI, where they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
envfile=${ORVA_FB_ENV_FILE:-/root/.config/orva-test/firebird.env}
if [ -r "$envfile" ]; then
  set -a
  # shellcheck disable=SC1090
  . "$envfile"
  set +a
fi
bash scripts/build.sh
build=${ORVA_BUILD_DIR:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
