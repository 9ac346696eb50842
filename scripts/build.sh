#!/usr/bin/env bash
# Configures and builds the project into build/ (or $TARN_BUILD_DIR).
# Extra arguments go to cmake's configure step; TARN_BUILD_TARGETS names the
# targets to build (all when empty).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARN_BUILD_DIR:-$root/build}"
jobs="${TARN_JOBS:-$(nproc)}"
# The compiler cache sees paths below the project folder relative to it and
# not the folder it runs in, so that a clone at another path (a CI run, a
# second worktree) finds what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$build" -G Ninja "$@"
targets=()
if [ -n "${TARN_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2206
  targets=(--target ${TARN_BUILD_TARGETS})
fi
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
