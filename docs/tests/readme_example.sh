#!/usr/bin/env bash
# Runs the worked example of the README's "How to run a plugin" as written,
# with two changes that keep it to itself: the gateway port 4897 becomes a
# free port, and the host's peer links listen on a free port too (a line that
# writes "peerPort" into the settings folder right after it is made). The
# example runs in a folder where "build" leads to this build, with its own
# TMPDIR, in a process group of its own that is ended afterwards.
#
#   readme_example.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"

work="$(mktemp -d /tmp/tarn-readme-XXXXXX)"
fail() {
  echo "FAILED: $*"
  echo "--- example as run:"; cat "$work/example.sh"
  echo "--- its output:"; cat "$work/out"
  echo "--- host log:"; cat "$work/tmp"/*/host.log 2>/dev/null
  exit 1
}
source "$(dirname "$0")/pageblocks.sh"

# The first sh block of the section.
sh_block "$source_dir/README.md" "How to run a plugin" >"$work/block.sh"
[ -s "$work/block.sh" ] || { echo "FAILED: README.md has no sh block under \"How to run a plugin\""; exit 1; }
grep -q '4897' "$work/block.sh" || { echo "FAILED: the example names no port 4897"; exit 1; }
grep -q '^dir=' "$work/block.sh" || { echo "FAILED: the example makes no settings folder (dir=...)"; exit 1; }

port="$(free_port)"
peer_port="$(free_port)"
sed -e "s/\b4897\b/$port/g" \
    -e "/^dir=/a printf '[General]\\\\npeerPort=$peer_port\\\\n' >\"\$dir/Ostrel.ini\"" \
    "$work/block.sh" >"$work/example.sh"

mkdir -p "$work/run" "$work/tmp"
ln -s "$build_dir" "$work/run/build"
# The example waits for the gateway by itself; the limit only ends a run that
# hangs.
TMPDIR="$work/tmp" run_example "$work/example.sh" "$work/run" "$work/out"
status=$?
[ "$status" -ne 124 ] || fail "the example did not end within 120 s"

# What the example shows: the write is taken, and the level moves towards it.
grep -qx 'READDATA,Demo.SetPoint,70' "$work/out" || fail "no READDATA,Demo.SetPoint,70 after the write"
rising Demo.Level "$work/out"
echo "ok: the set point was written; the level went from $first to $last in $count changes"
