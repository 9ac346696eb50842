#!/usr/bin/env bash
# Installs what the tests need, builds everything, starts the throw-away
# services the tests talk to and runs the whole suite under CTest, then the
# tests of the core library, the toolchain, the IDE and the components named
# in TARN_COMPONENTS below once more under AddressSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --tests

build="${TARN_BUILD_DIR:-$root/build}"
asan_build="${TARN_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${TARN_JOBS:-$(nproc)}"

TARN_BUILD_DIR="$build" "$root/scripts/build.sh" -DBUILD_TESTING=ON
TARN_BUILD_DIR="$asan_build" "$root/scripts/build.sh" -DBUILD_TESTING=ON -DTARN_SANITIZE=ON -DTARN_COMPONENTS="platformlib;libtarnel;libveskor;qTLcc;qTLco;qtolvproject;plugins/daemon/Corvane;plugins/utilities/tlex;plugins/daemon/modbuslink;plugins/daemon/Dunvale;plugins/daemon/Holvend;plugins/daemon/zevedadi;plugins/daemon/Valmora;plugins/utilities/Wendle;plugins/database/brennickplg;plugins/daemon/qnxlumbra;plugins/daemon/Lumbra;plugins/daemon/Kerrith;plugins/daemon/Pirrow;plugins/pandrel;plugins/daemon/Sorvik"

# Databases and the display for window tests, stopped again on exit.
runtime="$(mktemp -d /tmp/tarn-test-XXXXXX)"
cleanup() {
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
( cd "$build" && ctest --output-on-failure --parallel "$jobs" ) || status=1
echo "== AddressSanitizer build of the core library, the database and widget libraries, the toolchain, the IDE, the Corvane plugin, the interpreter, the Modbus plugins, the I/O module plugin, the valve plugin, the pulse outputs, the trend recorder plugin, the S7 plugin, the Allen-Bradley plugin, the text-line gateway, the program runner and the simulated QNX server"
( cd "$asan_build" && ctest --output-on-failure --parallel "$jobs" ) || status=1
exit $status
