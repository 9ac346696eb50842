#!/usr/bin/env bash
# Installs what the tests need, builds everything, starts the throw-away
# services the tests talk to and runs the whole suite under CTest, then the
# tests of the core library, the toolchain, the IDE and the components named
# in TARN_COMPONENTS below once more under AddressSanitizer; that second build
# compiles while the first build's tests run. At its end it names the tests
# that failed in either build and says how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --tests

build="${TARN_BUILD_DIR:-$root/build}"
asan_build="${TARN_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${TARN_JOBS:-$(nproc)}"

# What the run prints when it ends, also when a step stops it early: the
# failed tests of either build, and how long the run and its steps took.
failed_in() {
  local log="$1/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$log" ]; then
    cut -d: -f2- "$log" | tr '\n' ' '
  else
    echo "none"
  fi
}
span() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}
summary() {
  local rc=$?
  echo "== Summary"
  if [ -n "${tested:-}" ]; then
    echo "Failed tests in $build: $(failed_in "$build")"
    if [ -n "${asan_failed:-}" ]; then
      echo "The sanitizer build failed (its output is above); its tests did not run."
    else
      echo "Failed tests in $asan_build: $(failed_in "$asan_build")"
    fi
  else
    echo "The run stopped before the tests (exit status $rc)."
  fi
  local t=$SECONDS
  [ "$both" -gt 0 ] || both=$t
  if [ -n "${tested:-}" ]; then
    echo "The suite took $(span "$t"): build $(span "$built"), its tests beside the sanitizer build" \
      "$(span $((both - built))), the sanitizer tests $(span $((t - both)))."
  else
    echo "The run took $(span "$t")."
  fi
}
built=0
both=0
trap summary EXIT

# Line tables are debug information enough for the tests' stack traces.
TARN_BUILD_DIR="$build" "$root/scripts/build.sh" -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
built=$SECONDS

# Databases and the display for window tests, stopped again on exit.
runtime="$(mktemp -d /tmp/tarn-test-XXXXXX)"
asan_pid=""
cleanup() {
  summary
  if [ -n "$asan_pid" ]; then
    kill -- "-$asan_pid" 2>/dev/null || true
    wait "$asan_pid" 2>/dev/null || true
  fi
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

# The sanitizer build, of only the test programs and what they need and
# without optimisation (it compiles in far less time than at -O1, and the
# sanitizers miss nothing for it: no memory access is optimised away),
# compiles while the tests of the first build run: the tests mostly wait on
# peers, timers and processes, and the build takes what processor time they
# leave, at a lower priority so that the tests see a machine about as busy as
# without it. It runs in a process group of its own, which the cleanup ends
# when the run stops early.
TARN_BUILD_DIR="$asan_build" TARN_BUILD_TARGETS=tarn_tests setsid nice -n 10 "$root/scripts/build.sh" -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" \
  -DTARN_SANITIZE=ON -DTARN_COMPONENTS="platformlib;libtarnel;libveskor;qTLcc;qTLco;qtolvproject;plugins/daemon/Corvane;plugins/daemon/Tamrick;plugins/utilities/tlex;plugins/daemon/modbuslink;plugins/daemon/Dunvale;plugins/daemon/Holvend;plugins/daemon/zevedadi;plugins/daemon/Valmora;plugins/utilities/Wendle;plugins/database/brennickplg;plugins/daemon/qnxlumbra;plugins/daemon/Lumbra;plugins/daemon/Kerrith;plugins/daemon/Pirrow;plugins/pandrel;plugins/daemon/Sorvik" \
  > "$runtime/asan-build.log" 2>&1 &
asan_pid=$!

# detect_stack_use_after_return: a slot or callback that writes through a
# reference to a local of a function that has returned (a connection that
# outlives the function that made it) is found here, not only in a build at
# another optimisation level where it happens to hit something.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
tested=1
rm -f "$build/Testing/Temporary/LastTestsFailed.log" "$asan_build/Testing/Temporary/LastTestsFailed.log"
( cd "$build" && ctest --output-on-failure --parallel "$jobs" ) || status=1
echo "== AddressSanitizer build of the core library, the database and widget libraries, the toolchain, the IDE, the scanner tracking plugins, the interpreter, the Modbus plugins, the I/O module plugin, the valve plugin, the pulse outputs, the trend recorder plugin, the S7 plugin, the Allen-Bradley plugin, the text-line gateway, the program runner and the simulated QNX server"
asan_status=0
wait "$asan_pid" || asan_status=$?
asan_pid=""
cat "$runtime/asan-build.log"
both=$SECONDS
if [ "$asan_status" -ne 0 ]; then
  asan_failed=1
  exit 1
fi
# The sanitizer tests mostly wait on peers, timers and processes: two per
# processor keep the machine busy, as busy as the tests are known to hold.
( cd "$asan_build" && ctest --output-on-failure --parallel $((jobs * 2)) ) || status=1
exit $status
