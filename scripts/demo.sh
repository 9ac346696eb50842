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
# reach that folder, as in root's home); a second run reuses it. Closing the
# browser, or Ctrl+C, ends the host and the database server.
#
# Without a display the browser runs on a virtual screen of 1280 x 1024 for
# TARN_DEMO_SECONDS seconds (default 60); a picture of that screen taken at the
# end is kept as screenshot.png in the demo folder.
#
# The logs of the host and the browser (host.log, browser.log in the demo
# folder) grow by every run, each line stamped with its time. At the end the
# script prints what was seen: the peer links (a link that ends because the
# run ends the browser counts as closed, not lost), the values the browser's
# pages received and the rows recorded into the trend store during the run.
#
# The database password is never put on a command line nor into the
# environment of a program: the programs read it from their owner-only
# settings files, and the plugin's parameter lines reach ostrelconf on its
# standard input.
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
host_log="$demo/host.log"
browser_log="$demo/browser.log"
screenshot="$demo/screenshot.png"

say() { echo "== $*"; }

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

secret() {
  head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32
}

# Stamps each line read with the time it arrived.
stamp() {
  local line
  while IFS= read -r line; do
    printf '%(%Y-%m-%d %H:%M:%S)T %s\n' -1 "$line"
  done
}

# --- The database server ------------------------------------------------------
# The login of the server, from the env.sh that services.sh wrote, into shell
# variables of this script only: nothing started from here gets them in its
# environment.
pg_host="" pg_port="" pg_user="" pg_password="" pg_db=""
load_login() {
  local line key value
  while IFS= read -r line; do
    line="${line#export }"
    key="${line%%=*}"
    value="${line#*=}"
    case "$key" in
      TARN_PG_HOST) pg_host="$value" ;;
      TARN_PG_PORT) pg_port="$value" ;;
      TARN_PG_USER) pg_user="$value" ;;
      TARN_PG_PASSWORD) pg_password="$value" ;;
      TARN_PG_DB) pg_db="$value" ;;
    esac
  done <"$db/env.sh"
  [ -n "$pg_port" ] && [ -n "$pg_password" ]
}

new_database=0
start_database() {
  if [ -f "$db/env.sh" ] && load_login && [ -d "$db/postgres/data" ]; then
    if ! runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" status >/dev/null 2>&1; then
      say "PostgreSQL of the last run, on 127.0.0.1:$pg_port"
      runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" -l "$db/postgres/server.log" -w \
        -o "-p $pg_port -k $db/postgres -c listen_addresses=127.0.0.1" start >/dev/null
    fi
  else
    say "A new PostgreSQL server in $db"
    rm -rf "$db"
    mkdir -p "$db"
    # The trend store needs PostgreSQL only.
    "$root/scripts/services.sh" start "$db" postgres
    load_login || { echo "demo.sh: PostgreSQL did not start" >&2; exit 1; }
    new_database=1
  fi
}

stop_database() {
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$db/postgres/data" -m fast -w stop >/dev/null 2>&1 || true
}

# A query on the trend database as the server's own user, over its socket.
query() {
  runuser -u postgres -- psql -X -q -At -h "$db/postgres" -p "$pg_port" -U postgres -d "$pg_db" -c "$1" 2>/dev/null
}

# --- Settings of the host and the browser, made once ----------------------------
make_settings() {
  # A new database server has a new password: the settings follow it.
  [ -f "$state" ] && [ "$new_database" -eq 0 ] && return 0
  say "Settings of the host and the browser in $demo"
  local host_port browser_port key
  host_port="$(free_port)"
  browser_port="$(free_port)"
  key="$(secret)"
  mkdir -p "$host" "$browser"
  rm -f "$host/Ostrel.ini"
  cat >"$host/Ostrel.ini" <<INI
[General]
peerPort=$host_port
peerKey=$key
peers=127.0.0.1:$browser_port:255.255.255.255
INI
  cat >"$browser/durnhelm.ini" <<INI
[General]
databaseIP=$pg_host
databasePort=$pg_port
databaseName=$pg_db
databaseUser=$pg_user
databasePasswd=$pg_password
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
# to date. The record (and so the password) stays in the owner-only Ostrel.ini;
# the lines reach ostrelconf on its standard input, never as arguments.
configure_plugin() {
  if [ -f "$host/Ostrel.ini" ] && grep -q "DBHOST=" "$host/Ostrel.ini"; then
    return 0
  fi
  "$bin/ostrelconf" -c "$host" remove Demo >/dev/null 2>&1 || true
  printf '%s\n' "DBHOST=$pg_host" "DBPORT=$pg_port" "DBNAME=$pg_db" "DBUSER=$pg_user" \
    "DBPASSWORD=$pg_password" |
    "$bin/ostrelconf" -c "$host" add Demo "$bin/plugins/libdemoplugin.so" "PERIOD=1000" --lines -
  chmod 600 "$host/Ostrel.ini"
}

# --- What was seen ---------------------------------------------------------------
# Lines of a log written since this run began.
this_run() {
  [ -f "$1" ] || return 0
  awk -v mark="$run_mark" 'index($0, mark) { found = 1; next } found' "$1"
}

# The host's peer links that ended as the run ended the browser count as
# closed, not lost: those the host logged from closed_since on (a time stamp
# as the logs carry it, set when the run ends the browser).
closed_since=""
host_losses() { this_run "$host_log" | grep 'Peer link to .* lost' || true; }
closed_count() {
  [ -n "$closed_since" ] || { echo 0; return; }
  host_losses | awk -v since="$closed_since" 'substr($0, 1, 19) >= since { n++ } END { print n + 0 }'
}
lost_count() { echo $(( $(host_losses | grep -c . || true) - $(closed_count) )); }

# The browser has ended (the run ended it, or its window was closed, which
# ends the run): gives the host up to 5 s to notice that its link to the
# browser went.
browser_ended() {
  local until=$((SECONDS + 5))
  this_run "$host_log" | grep -q 'Peer link to .* up' || return 0
  while [ "$(closed_count)" -eq 0 ] && [ "$SECONDS" -lt "$until" ]; do
    sleep 0.2
  done
}

summary() {
  local names rows table name count
  echo
  say "What this run saw"
  echo "  Host:    $(this_run "$host_log" | grep -c 'DemoPlugin Started:' || true) start(s) of the demonstration plugin;" \
    "peer link up $(this_run "$host_log" | grep -c 'Peer link to .* up' || true) time(s)," \
    "lost $(lost_count) time(s), closed $(closed_count) time(s) as the run ended the browser"
  echo "  Browser: peer link up $(this_run "$browser_log" | grep -c 'Peer link to .* up' || true) time(s)," \
    "lost $(this_run "$browser_log" | grep -c 'Peer link to .* lost' || true) time(s)"
  names="$(this_run "$browser_log" | sed -n 's/.*Platform: receiving \([^ ]*\).*/\1/p' | sort -u | paste -sd ' ' -)"
  echo "  Values the pages received: ${names:-none}"
  rows=""
  while IFS='|' read -r name table; do
    [ -n "$name" ] || continue
    count="$(query "SELECT count(*) FROM \"$table\" WHERE id_datetime >= $run_start_ms" || echo '?')"
    rows="$rows $name $count,"
  done < <(query "SELECT id_subscriber, id_trendtable FROM ${pg_db,,}_trendtable ORDER BY id_subscriber" || true)
  [ -n "$rows" ] || rows=" none"
  echo "  Rows recorded into the trend store during the run:${rows%,}"
  if [ -f "$screenshot" ]; then
    echo "  Screenshot of the browser at the end: $screenshot"
  fi
  echo "  Logs: $host_log, $browser_log"
  return 0
}

# --- Run --------------------------------------------------------------------------
host_pid=""
browser_pid=""
xvfb_pid=""
cleanup() {
  local pid
  for pid in "$browser_pid" "$host_pid" "$xvfb_pid"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  stop_database
}
trap cleanup EXIT

start_database
make_settings
configure_plugin

run_start_ms="$(date +%s%3N)"
rm -f "$screenshot"
run_mark="--- demonstration run $run_start_ms"
echo "$run_mark" | stamp >>"$host_log"
echo "$run_mark" | stamp >>"$browser_log"

say "Runtime host: Ostrel -d -c $host (log in $host_log)"
HOME="$demo" "$bin/Ostrel" -d -c "$host" > >(stamp >>"$host_log") 2>&1 &
host_pid=$!
sleep 2
if ! kill -0 "$host_pid" 2>/dev/null; then
  this_run "$host_log" >&2
  echo "demo.sh: the host ended" >&2
  exit 1
fi

say "Display browser: durnhelm -c $browser on pages/index.html (log in $browser_log)"
page="file://$root/pages/index.html"
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# The pages say in the browser's log which values they receive.
export QT_LOGGING_RULES="js.info=true"
if [ -n "${DISPLAY:-}" ]; then
  "$bin/durnhelm" -c "$browser" "$page" > >(stamp >>"$browser_log") 2>&1 || true
  # Closing the window ends the run; the host logs the end of the link while
  # the browser shuts down, a moment before it has ended.
  closed_since="$(date -d '-5 seconds' '+%Y-%m-%d %H:%M:%S')"
  browser_ended
else
  seconds="${TARN_DEMO_SECONDS:-60}"
  say "No display: the browser runs on a virtual screen of 1280 x 1024 for $seconds seconds"
  screen="$demo/screen"
  rm -rf "$screen"
  mkdir -p "$screen"
  # Xvfb keeps its screen in a file there, from which the picture is taken.
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -fbdir "$screen" \
    >"$screen/display" 2>"$screen/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    grep -q '[0-9]' "$screen/display" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '[0-9]' "$screen/display" || { echo "demo.sh: Xvfb did not start, see $screen/xvfb.log" >&2; exit 1; }
  DISPLAY=":$(tr -dc 0-9 <"$screen/display")" "$bin/durnhelm" -c "$browser" "$page" \
    > >(stamp >>"$browser_log") 2>&1 &
  browser_pid=$!
  end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ] && kill -0 "$browser_pid" 2>/dev/null; do
    sleep 1
  done
  if kill -0 "$browser_pid" 2>/dev/null; then
    /usr/bin/python3 "$root/scripts/xwdtopng.py" "$screen/Xvfb_screen0" "$screenshot" ||
      echo "demo.sh: no screenshot could be taken" >&2
    closed_since="$(date '+%Y-%m-%d %H:%M:%S')"
    kill -TERM "$browser_pid" 2>/dev/null || true
    wait "$browser_pid" 2>/dev/null || true
    browser_pid=""
    browser_ended
  else
    echo "demo.sh: the browser ended early, see $browser_log" >&2
    wait "$browser_pid" 2>/dev/null || true
    browser_pid=""
  fi
fi
summary
