#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running need, which is
# what the demonstration needs. With --tests also what the tests need: the
# peers they talk to (Debian's test peers, a MariaDB server, the npm peers in
# testsupport/peers/node), the test and benchmark libraries.
# Safe to run again: packages already present are left alone.
#
#   install-deps.sh [--tests]
set -euo pipefail

tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
  esac
done

# Building, running, and the demonstration (PostgreSQL for its trend store,
# Xvfb for a browser without a display, python3 for its helpers).
PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5opengl5-dev
  libqt5sql5-mysql libqt5sql5-psql libqt5sql5-sqlite
  qtwebengine5-dev libqt5webchannel5-dev qtdeclarative5-dev
  libqt5serialbus5-dev libqt5serialport5-dev
  xvfb
  postgresql postgresql-client libpq-dev
)
if [ "$tests" -eq 1 ]; then
  PACKAGES+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xauth xdotool
    python3-pymodbus python3-serial python3-serial-asyncio mbpoll socat netcat-openbsd
    python3-pyftpdlib
    libzmq3-dev mosquitto libmosquitto-dev
    mariadb-server mariadb-client
  )
fi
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

[ "$tests" -eq 1 ] || exit 0

# npm test peers (testsupport/peers/node: the S7 server of node-snap7 and
# st-ethernet-ip, the independent EtherNet/IP client), installed from the
# checked-in package.json and package-lock.json; node-snap7 is built with
# node-gyp against the installed Node.js headers. A working npm (Debian's or
# one of another source) is used as it is; Debian's nodejs and npm come in
# only when npm does not work.
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! npm --version >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  # A Node.js of another source may refuse Debian's npm beside it: say so and
  # go on without the npm peers rather than stop the whole install.
  if ! { $SUDO apt-get update \
      && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm; }; then
    echo "warning: could not install Debian's nodejs and npm" >&2
  fi
fi
peers="$(cd "$(dirname "$0")/.." && pwd)/testsupport/peers/node"
stamp="$peers/node_modules/.tarn-installed"
if ! npm --version >/dev/null 2>&1; then
  echo "warning: npm does not work here; the npm test peers in $peers are not installed" \
    "and the S7 and EtherNet/IP peer tests will say so" >&2
elif [ ! -f "$stamp" ] || [ "$peers/package-lock.json" -nt "$stamp" ] \
    || [ ! -f "$peers/node_modules/node-snap7/build/Release/node_snap7.node" ] \
    || ! ( cd "$peers" && npm ls --depth=0 >/dev/null 2>&1 ); then
  nodedir=()
  # node-gyp takes the headers of the Node.js that runs it from here, not
  # from the network.
  for prefix in /usr /usr/local; do
    if [ -f "$prefix/include/node/common.gypi" ]; then
      nodedir=(--nodedir="$prefix")
      break
    fi
  done
  echo "Installing the npm test peers in $peers"
  ( cd "$peers" && npm_config_build_from_source=true npm ci --no-audit --no-fund "${nodedir[@]}" )
  touch "$stamp"
fi
