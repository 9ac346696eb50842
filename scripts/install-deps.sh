#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5opengl5-dev
  libqt5sql5-mysql libqt5sql5-psql libqt5sql5-sqlite
  qtwebengine5-dev libqt5webchannel5-dev qtdeclarative5-dev
  libqt5serialbus5-dev libqt5serialport5-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  python3-pymodbus python3-serial python3-serial-asyncio mbpoll socat netcat-openbsd
  python3-pyftpdlib
  mariadb-server mariadb-client postgresql postgresql-client libpq-dev
)
if [ "${TARN_EXTRA_PACKAGES:-}" != "" ]; then
  # shellcheck disable=SC2206
  PACKAGES+=( ${TARN_EXTRA_PACKAGES} )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  # Services are started by our own scripts on loopback, not by the package.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm test peers (testsupport/peers/node: st-ethernet-ip, the independent
# EtherNet/IP client), installed from the checked-in package.json and
# package-lock.json. A working npm (Debian's or one of another source) is used
# as it is; Debian's nodejs and npm come in only when npm does not work. Without
# npm the tests that need these peers skip.
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! npm --version >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  if ! { $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm; }; then
    echo "nodejs/npm could not be installed" >&2
  fi
fi
peers="$(cd "$(dirname "$0")/.." && pwd)/testsupport/peers/node"
if npm --version >/dev/null 2>&1; then
  stamp="$peers/node_modules/.tarn-installed"
  if [ ! -f "$stamp" ] || [ "$peers/package-lock.json" -nt "$stamp" ] \
      || ! ( cd "$peers" && npm ls --depth=0 >/dev/null 2>&1 ); then
    echo "Installing the npm test peers in $peers"
    if ( cd "$peers" && npm ci --no-audit --no-fund ); then
      touch "$stamp"
    else
      echo "npm ci failed in $peers: the tests that need these peers skip" >&2
    fi
  fi
else
  echo "npm does not work: the npm test peers in $peers are not installed (their tests skip)" >&2
fi
