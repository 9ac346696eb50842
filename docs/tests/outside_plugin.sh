#!/usr/bin/env bash
# Builds the example plugin of docs/writing-a-plugin.md outside the tree, as
# "A plugin outside this tree" says, against this build, and runs it in a
# host with the commands of "Running it in a host", with the two lines the
# page gives in place of their first two. The page's blocks run as written,
# but for what keeps the run to itself: "tarn=" names this build, the ports
# 5020 and 4897 become free ports, the host's peer links listen on a free
# port (a line that writes "peerPort" into the settings folder right after it
# is made), and TMPDIR is a folder of its own.
#
#   outside_plugin.sh SOURCE-DIR BUILD-DIR FILES-DIR
# FILES-DIR holds the page's files as the build wrote them (gauge.h,
# gauge.cpp, outside/CMakeLists.txt).
set -uo pipefail
source_dir="$1"
build_dir="$2"
files="$3"
page="$source_dir/docs/writing-a-plugin.md"

work="$(mktemp -d /tmp/tarn-outside-XXXXXX)"
fail() {
  echo "FAILED: $*"
  for f in build.sh run.sh; do
    [ -f "$work/$f" ] && { echo "--- $f as run:"; cat "$work/$f"; }
  done
  for f in build.out run.out; do
    [ -f "$work/$f" ] && { echo "--- $f:"; cat "$work/$f"; }
  done
  echo "--- host log:"; cat "$work/tmp"/*/host.log 2>/dev/null
  exit 1
}
source "$(dirname "$0")/pageblocks.sh"

# The plugin's own folder, outside the source and the build.
plugin_dir="$work/gauge"
mkdir -p "$plugin_dir" "$work/tmp"
cp "$files/gauge.h" "$files/gauge.cpp" "$plugin_dir/" || fail "the page's gauge.h and gauge.cpp are not in $files"
cp "$files/outside/CMakeLists.txt" "$plugin_dir/CMakeLists.txt" || fail "the page has no outside/CMakeLists.txt"

sh_block "$page" "A plugin outside this tree" 1 >"$work/build.block"
sh_block "$page" "A plugin outside this tree" 2 >"$work/lines.block"
sh_block "$page" "Running it in a host" 1 >"$work/run.block"
for b in build lines run; do
  [ -s "$work/$b.block" ] || fail "the page lacks the $b block"
done
grep -q '^tarn=' "$work/build.block" || fail "the build block names no Tarnwork build folder (tarn=...)"
grep -q '^bin=' "$work/run.block" && grep -q '^plugin=' "$work/run.block" ||
  fail "the run block does not begin with bin= and plugin="
grep -q '^dir=' "$work/run.block" || fail "the run block makes no settings folder (dir=...)"

# Build: the block as written, tarn= naming this build.
sed -e "s|^tarn=[^ ]*|tarn=$build_dir|" "$work/build.block" >"$work/build.sh"
TMPDIR="$work/tmp" run_example "$work/build.sh" "$plugin_dir" "$work/build.out"
status=$?
[ "$status" -eq 0 ] || fail "the build ended with $status"
[ -f "$plugin_dir/build/libGauge.so" ] || fail "the build made no build/libGauge.so"

# Run: tarn=, then the page's two lines, then the run block without its
# first two.
port="$(free_port)"
device_port="$(free_port)"
peer_port="$(free_port)"
{
  grep '^tarn=' "$work/build.sh"
  cat "$work/lines.block"
  sed -e '/^bin=/d' -e '/^plugin=/d' "$work/run.block"
} | sed -e "s/\b4897\b/$port/g" -e "s/\b5020\b/$device_port/g" \
        -e "/^dir=/a printf '[General]\\\\npeerPort=$peer_port\\\\n' >\"\$dir/Ostrel.ini\"" >"$work/run.sh"
TMPDIR="$work/tmp" run_example "$work/run.sh" "$plugin_dir" "$work/run.out"
status=$?
[ "$status" -ne 124 ] || fail "the run did not end within 120 s"

# What the page says the watch shows: the value, once per change, rising.
rising Line1.Value "$work/run.out"
grep -q 'Gauge Started' "$work/tmp"/*/host.log || fail "the host log has no \"Gauge Started\""
echo "ok: built outside the tree; the host read $count values, $first to $last"
