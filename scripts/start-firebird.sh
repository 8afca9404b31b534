#!/usr/bin/env bash
# Starts the Firebird 3 server for tests, listening on 127.0.0.1:3050 only.
# Generates fresh passwords for SYSDBA and the test user ORVATEST on every
# start and writes them to a file only root can read:
#   ORVA_FB_HOST, ORVA_FB_SYSDBA_PASSWORD, ORVA_FB_TEST_USER, ORVA_FB_TEST_PASSWORD
# scripts/test.sh loads that file into the environment of the test run.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "start-firebird.sh must run as root" >&2
  exit 1
fi

envfile=${ORVA_FB_ENV_FILE:-/root/.config/orva-test/firebird.env}
secdb=/var/lib/firebird/3.0/system/security3.fdb
conf=/etc/firebird/3.0/firebird.conf

# A server that already runs with the credentials of the file is kept, so
# that a second start does not pull the server from under running tests.
if [ -r "$envfile" ] && nc -z 127.0.0.1 3050 2>/dev/null \
   && grep -qE '^\s*RemoteBindAddress\s*=\s*127\.0\.0\.1' "$conf"; then
  pw=$(sed -n 's/^ORVA_FB_SYSDBA_PASSWORD=//p' "$envfile")
  if [ -n "$pw" ] && fbsvcmgr 127.0.0.1:service_mgr user SYSDBA password "$pw" info_server_version >/dev/null 2>&1; then
    echo "firebird: already listening on 127.0.0.1:3050; credentials in $envfile"
    exit 0
  fi
fi

# Loopback only: the server must never listen on another address.
if grep -qE '^\s*RemoteBindAddress' "$conf"; then
  sed -i -E 's/^\s*RemoteBindAddress.*/RemoteBindAddress = 127.0.0.1/' "$conf"
else
  echo 'RemoteBindAddress = 127.0.0.1' >>"$conf"
fi

# The security database is held by a running server; passwords are set while it is stopped.
service firebird3.0 stop >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
  pgrep -x firebird >/dev/null 2>&1 || pgrep -f fbguard >/dev/null 2>&1 || break
  sleep 0.2
done
pkill -x fbguard 2>/dev/null || true
pkill -x firebird 2>/dev/null || true

gen() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
sysdba_pw=$(gen | cut -c1-20)
test_pw=$(gen | cut -c1-20)

mkdir -p /tmp/firebird
isql-fb -q -user SYSDBA "$secdb" <<SQL >/dev/null
create or alter user SYSDBA password '$sysdba_pw' using plugin Srp;
create or alter user ORVATEST password '$test_pw' using plugin Srp;
commit;
SQL

chown -R firebird:firebird /var/lib/firebird/3.0 /var/log/firebird /tmp/firebird 2>/dev/null || true

install -d -m 700 "$(dirname "$envfile")"
umask 077
cat >"$envfile" <<ENV
ORVA_FB_HOST=127.0.0.1
ORVA_FB_SYSDBA_PASSWORD=$sysdba_pw
ORVA_FB_TEST_USER=ORVATEST
ORVA_FB_TEST_PASSWORD=$test_pw
ENV
chmod 600 "$envfile"

service firebird3.0 start >/dev/null

for _ in $(seq 1 100); do
  if nc -z 127.0.0.1 3050 2>/dev/null; then
    echo "firebird: listening on 127.0.0.1:3050; credentials in $envfile"
    exit 0
  fi
  sleep 0.2
done
echo "firebird: the server did not answer on 127.0.0.1:3050" >&2
exit 1
