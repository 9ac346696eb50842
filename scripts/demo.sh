#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demonstration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
exec "$root/build/bin/busdemo" "${1:-5}"
