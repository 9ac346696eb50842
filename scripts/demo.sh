#!/usr/bin/env bash
# The demonstration, one command on a fresh Debian 12 machine (as root): it
# installs what is needed, builds, and brings up
#   - a local PostgreSQL server for the trend store, made by scripts/services.sh
#     with a password generated on the first run,
#   - the runtime host Ostrel in service mode with the demonstration plugin,
#     whose slowly changing values (a counter, a level that follows its set
#     point, a 200-value profile) it records into the trend store,
#   - the display browser durnhelm on the sample overview page pages/index.html,
#     joined with the host by a peer link on the loopback address.
# Everything it makes is kept in the demo settings folder (TARN_DEMO_DIR, by
# default ~/.tarnwork-demo), which other users cannot read (the database
# server's folder goes to /var/lib/tarnwork-demo when the server's user cannot
# reach that folder, as in root's home); a second run reuses it. Closing the browser, or Ctrl+C, ends the host and the database
# server. Without a display the browser runs on a virtual one (xvfb-run) for
# TARN_DEMO_SECONDS seconds (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
bin="${TARN_BUILD_DIR:-$root/build}/bin"
PG_BIN=/usr/lib/postgresql/15/bin

demo="${TARN_DEMO_DIR:-$HOME/.tarnwork-demo}"
umask 077
mkdir -p "$demo"
# Others may pass through to the database server's own folder, not list or read.
chmod 711 "$demo"
db="$demo/db"
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$demo" 2>/dev/null; then
  # The database server's user cannot pass through the folders above the demo
  # folder (root's home is rwx------): the database folder lives under
  # /var/lib instead, as reachable and as closed as it would be here.
  mkdir -p /var/lib/tarnwork-demo
  chmod 711 /var/lib/tarnwork-demo
  db="/var/lib/tarnwork-demo/$(id -un)-db"
fi
host="$demo/host"
browser="$demo/browser"
state="$demo/demo.env"

say() { echo "== $*"; }

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

secret() {
  head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32
}

# --- The database server ------------------------------------------------------
start_database() {
  if [ -f "$db/env.sh" ] && grep -q TARN_PG_PORT "$db/env.sh" && [ -d "$db/postgres/data" ]; then
    # shellcheck disable=SC1091
    source "$db/env.sh"
    if ! runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" status >/dev/null 2>&1; then
      say "PostgreSQL of the last run, on 127.0.0.1:$TARN_PG_PORT"
      runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" -l "$db/postgres/server.log" -w \
        -o "-p $TARN_PG_PORT -k $db/postgres -c listen_addresses=127.0.0.1" start >/dev/null
    fi
  else
    say "A new PostgreSQL server in $db"
    rm -rf "$db"
    mkdir -p "$db"
    "$root/scripts/services.sh" start "$db"
    grep -q TARN_PG_PORT "$db/env.sh" || { echo "demo.sh: PostgreSQL did not start" >&2; exit 1; }
    # shellcheck disable=SC1091
    source "$db/env.sh"
  fi
}

stop_database() {
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" -m fast -w stop >/dev/null 2>&1 || true
  if [ -f "$db/mariadb/mariadbd.pid" ]; then
    kill "$(cat "$db/mariadb/mariadbd.pid")" 2>/dev/null || true
  fi
}

# --- Settings of the host and the browser, made once ----------------------------
make_settings() {
  [ -f "$state" ] && return 0
  say "Settings of the host and the browser in $demo"
  local host_port browser_port key
  host_port="$(free_port)"
  browser_port="$(free_port)"
  key="$(secret)"
  mkdir -p "$host" "$browser"
  cat >"$host/Ostrel.ini" <<INI
[General]
peerPort=$host_port
peerKey=$key
peers=127.0.0.1:$browser_port:255.255.255.255
INI
  cat >"$browser/durnhelm.ini" <<INI
[General]
databaseIP=$TARN_PG_HOST
databasePort=$TARN_PG_PORT
databaseName=$TARN_PG_DB
databaseUser=$TARN_PG_USER
databasePasswd=$TARN_PG_PASSWORD
databaseType=QPSQL
peerPort=$browser_port
peerKey=$key
peers=127.0.0.1:$host_port:255.255.255.255
homepage=file://$root/pages/index.html
INI
  chmod 600 "$host/Ostrel.ini" "$browser/durnhelm.ini"
  echo "made=$(date -Iseconds)" >"$state"
}

# The plugin instance "Demo" records into the trend store; a folder made by an
# earlier version of this script, whose record lacks the store, is brought up
# to date. The record (and so the password) stays in the owner-only Ostrel.ini.
configure_plugin() {
  if [ -f "$host/Ostrel.ini" ] && grep -q "DBHOST=" "$host/Ostrel.ini"; then
    return 0
  fi
  "$bin/ostrelconf" -c "$host" remove Demo >/dev/null 2>&1 || true
  "$bin/ostrelconf" -c "$host" add Demo "$bin/plugins/libdemoplugin.so" "PERIOD=1000" \
    "DBHOST=$TARN_PG_HOST" "DBPORT=$TARN_PG_PORT" "DBNAME=$TARN_PG_DB" \
    "DBUSER=$TARN_PG_USER" "DBPASSWORD=$TARN_PG_PASSWORD"
  chmod 600 "$host/Ostrel.ini"
}

host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  stop_database
}
trap cleanup EXIT

start_database
make_settings
configure_plugin

say "Runtime host: Ostrel -d -c $host (log in $demo/host.log)"
HOME="$demo" "$bin/Ostrel" -d -c "$host" >"$demo/host.log" 2>&1 &
host_pid=$!
sleep 2
kill -0 "$host_pid" 2>/dev/null || { cat "$demo/host.log" >&2; echo "demo.sh: the host ended" >&2; exit 1; }

say "Display browser: durnhelm -c $browser on pages/index.html"
page="file://$root/pages/index.html"
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -n "${DISPLAY:-}" ]; then
  "$bin/durnhelm" -c "$browser" "$page" || true
else
  seconds="${TARN_DEMO_SECONDS:-60}"
  say "No display: the browser runs on a virtual display for $seconds seconds"
  timeout "$seconds" xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/durnhelm" -c "$browser" "$page" || true
fi
