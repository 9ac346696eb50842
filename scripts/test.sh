#!/usr/bin/env bash
# Installs what the tests need, builds everything, starts the throw-away
# services the tests talk to and runs the whole suite under CTest, then the
# tests of the core library, the toolchain, the IDE and the components named
# in TARN_COMPONENTS below once more under AddressSanitizer. At its end it
# names the tests that failed in either build and says how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --tests

build="${TARN_BUILD_DIR:-$root/build}"
asan_build="${TARN_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${TARN_JOBS:-$(nproc)}"

# What the tests run when a build ends: the build's failed tests, and the
# time so far, also when a step stops the run early.
failed_in() {
  local log="$1/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$log" ]; then
    cut -d: -f2- "$log" | tr '\n' ' '
  else
    echo "none"
  fi
}
summary() {
  local rc=$?
  echo "== Summary"
  if [ -n "${tested:-}" ]; then
    echo "Failed tests in $build: $(failed_in "$build")"
    echo "Failed tests in $asan_build: $(failed_in "$asan_build")"
  else
    echo "The run stopped before the tests (exit status $rc)."
  fi
  local t=$SECONDS
  if [ -n "${tested:-}" ]; then
    printf 'The suite took %dm%02ds: builds %dm%02ds, tests %dm%02ds.\n' $((t / 60)) $((t % 60)) \
      $((built / 60)) $((built % 60)) $(((t - built) / 60)) $(((t - built) % 60))
  else
    printf 'The run took %dm%02ds.\n' $((t / 60)) $((t % 60))
  fi
}
built=0
trap summary EXIT

# Line tables are debug information enough for the tests' stack traces; the
# sanitizer build compiles at -O1, as AddressSanitizer is usually run, and
# builds only the test programs and what they need.
TARN_BUILD_DIR="$build" "$root/scripts/build.sh" -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
TARN_BUILD_DIR="$asan_build" TARN_BUILD_TARGETS=tarn_tests "$root/scripts/build.sh" -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARN_SANITIZE=ON -DTARN_COMPONENTS="platformlib;libtarnel;libveskor;qTLcc;qTLco;qtolvproject;plugins/daemon/Corvane;plugins/utilities/tlex;plugins/daemon/modbuslink;plugins/daemon/Dunvale;plugins/daemon/Holvend;plugins/daemon/zevedadi;plugins/daemon/Valmora;plugins/utilities/Wendle;plugins/database/brennickplg;plugins/daemon/qnxlumbra;plugins/daemon/Lumbra;plugins/daemon/Kerrith;plugins/daemon/Pirrow;plugins/pandrel;plugins/daemon/Sorvik"

# Databases and the display for window tests, stopped again on exit.
built=$SECONDS
runtime="$(mktemp -d /tmp/tarn-test-XXXXXX)"
cleanup() {
  summary
  if [ -f "$runtime/services.pids" ]; then
    "$root/scripts/services.sh" stop "$runtime" || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
if [ -x "$root/scripts/services.sh" ]; then
  "$root/scripts/services.sh" start "$runtime"
  # shellcheck disable=SC1091
  source "$runtime/env.sh"
fi

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
tested=1
rm -f "$build/Testing/Temporary/LastTestsFailed.log" "$asan_build/Testing/Temporary/LastTestsFailed.log"
( cd "$build" && ctest --output-on-failure --parallel "$jobs" ) || status=1
echo "== AddressSanitizer build of the core library, the database and widget libraries, the toolchain, the IDE, the Corvane plugin, the interpreter, the Modbus plugins, the I/O module plugin, the valve plugin, the pulse outputs, the trend recorder plugin, the S7 plugin, the Allen-Bradley plugin, the text-line gateway, the program runner and the simulated QNX server"
( cd "$asan_build" && ctest --output-on-failure --parallel "$jobs" ) || status=1
exit $status
