#!/usr/bin/env bash
# Checks the demonstration as a new user meets it: two runs without a display
# in a fresh demo folder, the first of them watched by a process-list watcher
# that reads every process's command line (and environment) every few
# milliseconds. Afterwards it checks that
#   - no command line and no environment held the database password,
#   - no MariaDB server was started,
#   - each run left a screenshot and printed its summary,
#   - the host log holds both runs, every line stamped with its time.
# Run as root on the demonstration's machine:
#   bash scripts/demo-check.sh [SECONDS-PER-RUN]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-45}"
work="$(mktemp -d /tmp/tarn-demo-check-XXXXXX)"
# The database server's user passes through to the demo folder, so that its
# data stays in there.
chmod 711 "$work"
demo="$work/demo"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
ok() { echo "ok: $*"; }

unset DISPLAY
# The watcher records what it sees; the password is known only once the first
# run has made its database server.
/usr/bin/python3 - "$work/seen" <<'PY' &
import os, sys, time
out = sys.argv[1]
seen = set()
stop = out + ".stop"
while not os.path.exists(stop):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        for part in ("cmdline", "environ"):
            try:
                with open("/proc/%s/%s" % (pid, part), "rb") as f:
                    seen.add(part + " " + f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
            except OSError:
                pass
    time.sleep(0.003)
with open(out, "w") as f:
    f.write("\n".join(sorted(seen)))
PY
watcher=$!

run() {
  TARN_DEMO_DIR="$demo" TARN_DEMO_SECONDS="$seconds" bash "$root/scripts/demo.sh" >"$work/run$1.out" 2>&1 ||
    fail "run $1 ended with an error (see $work/run$1.out)"
  if [ -f "$demo/screenshot.png" ]; then
    cp "$demo/screenshot.png" "$work/screenshot$1.png"
    ok "run $1 left a screenshot ($work/screenshot$1.png)"
  else
    fail "run $1 left no screenshot"
  fi
  grep -q "What this run saw" "$work/run$1.out" && ok "run $1 printed its summary" || fail "run $1 printed no summary"
  sed -n '/What this run saw/,$p' "$work/run$1.out"
}

run 1
touch "$work/seen.stop"
wait "$watcher"
run 2

db_env="$demo/db/env.sh"
password="$(sed -n 's/^export TARN_PG_PASSWORD=//p' "$db_env" 2>/dev/null)"
if [ -z "$password" ]; then
  fail "no database password found to look for"
elif grep -qF "$password" "$work/seen"; then
  fail "the password was seen in: $(grep -F "$password" "$work/seen" | cut -c1-120 | head -n 3)"
else
  ok "the watcher read $(wc -l <"$work/seen") distinct command lines and environments, none with the password"
fi
# Other MariaDB servers of the machine (the tests') do not count: only one
# with its data in the demo folder would.
if grep -q "^cmdline .*mariadb.*$demo" "$work/seen" || [ -e "$demo/db/mariadb" ]; then
  fail "a MariaDB server was started for the demonstration"
else
  ok "no MariaDB server was started for the demonstration"
fi
runs="$(grep -c -- '--- demonstration run' "$demo/host.log" || true)"
unstamped="$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' "$demo/host.log" || true)"
[ "$runs" -ge 2 ] && ok "the host log holds $runs runs" || fail "the host log holds $runs runs"
[ "$unstamped" -eq 0 ] && ok "every line of the host log has its time" || fail "$unstamped host log lines without a time"
echo "Folder of this check: $work"
exit $failed
