#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: safe to run again; installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh must run as root (it installs packages)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  googletest libgtest-dev libgmock-dev
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl1-mesa-dev libxkbcommon-dev
  xvfb xauth x11-apps imagemagick
  zlib1g-dev libssl-dev
  pff-tools pst-utils
  netcat-openbsd procps tzdata
  python3 python3-dateutil
)

missing=()
# Node.js and npm (for the independent .pst reader pst-extractor) come with the
# machine image; Debian's own packages are used only where they are absent.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  # The server package asks for a SYSDBA password on first install; the real
  # one is set by scripts/start-firebird.sh, so an unusable random value goes here.
  if printf '%s\n' "${missing[@]}" | grep -q '^firebird3.0-server$'; then
    echo "firebird3.0-server shared/firebird/sysdba_password/first_install password $(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
      | debconf-set-selections
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The npm package pst-extractor is one of the independent readers that the
# .pst tests compare our files with; it lives in the project's tools folder.
if [ -f tools/pst-extractor/package.json ] && [ ! -d tools/pst-extractor/node_modules/pst-extractor ]; then
  (cd tools/pst-extractor && npm ci --no-audit --no-fund --loglevel=error </dev/null)
fi

# The Debian package installs the server as a service; tests start it themselves
# through scripts/start-firebird.sh on 127.0.0.1 only.
echo "setup: all packages present"
