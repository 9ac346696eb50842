#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demonstration: the runtime host
# Ostrel in service mode with the demonstration plugin, for a few seconds
# (the first argument, 5 by default), on a settings folder of its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
bin="${TARN_BUILD_DIR:-$root/build}/bin"
seconds="${1:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
settings="$work/settings"

echo "== Plugin records of the host, written with ostrelconf into $settings"
"$bin/ostrelconf" -c "$settings" add Demo "$bin/plugins/libdemoplugin.so" "PERIOD=500"
"$bin/ostrelconf" -c "$settings" list

echo "== Ostrel -d -c $settings, ended with SIGTERM after $seconds seconds"
HOME="$work" "$bin/Ostrel" -d -c "$settings" 2>&1 &
pid=$!
sleep "$seconds"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "== Ostrel ended with exit status $status"
exit "$status"
