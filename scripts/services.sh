#!/usr/bin/env bash
# Throw-away database servers for the tests.
#
#   services.sh start DIR   starts a MariaDB and a PostgreSQL server on
#                           127.0.0.1, each on a free port, with their data
#                           under DIR; creates one database and one user with a
#                           password made up now; writes the settings into
#                           DIR/env.sh and the server pids into DIR/services.pids
#   services.sh stop DIR    stops the servers listed in DIR/services.pids
#   services.sh start DIR KIND        the same for one server only (mariadb or postgres)
#   services.sh halt DIR KIND         stops that server, keeping its data, port and users
#   services.sh resume DIR KIND       starts a halted server again (outage tests)
#
# The servers trade durability for speed (no fsync): their data is thrown away.
# A server that does not come up is left out of env.sh with a message; the
# tests then skip its back-end (or fail, when CI=true).
set -uo pipefail

PG_BIN=/usr/lib/postgresql/15/bin
DB_NAME=tarntrend
DB_USER=tarn

die() { echo "services.sh: $*" >&2; exit 1; }

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

new_password() {
  head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24
}

# Runs the MariaDB server of DIR on PORT and waits until it answers.
launch_mariadb() {
  local dir="$1/mariadb" port="$2" pid i
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
    --bind-address=127.0.0.1 --skip-name-resolve --user="$(id -un)" \
    --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
    --innodb-flush-log-at-trx-commit=0 --sync-binlog=0 --innodb-doublewrite=0 >/dev/null 2>&1 &
  pid=$!
  echo "mariadb $pid" >>"$1/services.pids"
  for i in $(seq 1 120); do
    mariadb-admin --no-defaults --socket="$dir/sock" -uroot ping >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { echo "services.sh: mariadbd ended, see $dir/error.log" >&2; return 1; }
    sleep 0.25
  done
  echo "services.sh: mariadbd does not answer, see $dir/error.log" >&2
  return 1
}

# Runs the PostgreSQL server of DIR on PORT and waits until it answers.
launch_postgres() {
  local dir="$1/postgres" port="$2" pid
  if ! runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null 2>&1; then
    echo "services.sh: PostgreSQL did not start, see $dir/server.log" >&2
    return 1
  fi
  pid="$(head -n 1 "$dir/data/postmaster.pid")"
  echo "postgres $pid $dir/data" >>"$1/services.pids"
}

start_mariadb() {
  local dir="$1/mariadb" port password
  command -v mariadbd >/dev/null || { echo "services.sh: mariadbd not installed" >&2; return 1; }
  mkdir -p "$dir/data"
  if ! mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" --skip-test-db \
      >"$dir/install.log" 2>&1; then
    echo "services.sh: mariadb-install-db failed, see $dir/install.log" >&2
    return 1
  fi
  port="$(free_port)"
  launch_mariadb "$1" "$port" || return 1
  password="$(new_password)"
  mariadb --no-defaults --socket="$dir/sock" -uroot <<SQL || return 1
CREATE DATABASE $DB_NAME CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
CREATE USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON $DB_NAME.* TO '$DB_USER'@'127.0.0.1';
FLUSH PRIVILEGES;
SQL
  cat >>"$1/env.sh" <<ENV
export TARN_MYSQL_HOST=127.0.0.1
export TARN_MYSQL_PORT=$port
export TARN_MYSQL_USER=$DB_USER
export TARN_MYSQL_PASSWORD=$password
export TARN_MYSQL_DB=$DB_NAME
ENV
  echo "MariaDB on 127.0.0.1:$port"
}

start_postgres() {
  local dir="$1/postgres" port password
  [ -x "$PG_BIN/initdb" ] || { echo "services.sh: PostgreSQL 15 not installed" >&2; return 1; }
  # The server runs as the postgres user, which must reach its folder.
  chmod o+x "$1"
  mkdir -p "$dir"
  chown postgres: "$dir"
  chmod 700 "$dir"
  if ! runuser -u postgres -- "$PG_BIN/initdb" -D "$dir/data" -U postgres --auth-local=trust \
      --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
    echo "services.sh: initdb failed, see $dir/initdb.log" >&2
    return 1
  fi
  port="$(free_port)"
  launch_postgres "$1" "$port" || return 1
  password="$(new_password)"
  runuser -u postgres -- psql -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
    >/dev/null <<SQL || return 1
CREATE ROLE $DB_USER LOGIN PASSWORD '$password';
CREATE DATABASE $DB_NAME OWNER $DB_USER ENCODING 'UTF8';
SQL
  cat >>"$1/env.sh" <<ENV
export TARN_PG_HOST=127.0.0.1
export TARN_PG_PORT=$port
export TARN_PG_USER=$DB_USER
export TARN_PG_PASSWORD=$password
export TARN_PG_DB=$DB_NAME
ENV
  echo "PostgreSQL on 127.0.0.1:$port"
}

stop_one() {
  local kind="$1" pid="$2" data="$3" i
  case "$kind" in
    postgres)
      runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 \
        || kill "$pid" 2>/dev/null
      ;;
    mariadb)
      kill "$pid" 2>/dev/null
      for i in $(seq 1 240); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.25
      done
      ;;
  esac
}

stop_all() {
  local file="$1/services.pids" kind pid data
  [ -f "$file" ] || return 0
  while read -r kind pid data; do
    stop_one "$kind" "$pid" "$data"
  done <"$file"
  rm -f "$file"
}

# Stops the server of one kind and takes it off the list.
halt_one() {
  local file="$1/services.pids" kind pid data
  [ -f "$file" ] || die "no servers in $1"
  grep -q "^$2 " "$file" || die "no $2 server running in $1"
  while read -r kind pid data; do
    [ "$kind" = "$2" ] && stop_one "$kind" "$pid" "$data"
  done <"$file"
  grep -v "^$2 " "$file" >"$file.new" || true
  mv "$file.new" "$file"
}

# Starts a halted server again on the port that env.sh names.
resume_one() {
  local port
  grep -q "^$2 " "$1/services.pids" 2>/dev/null && die "$2 is running in $1"
  case "$2" in
    mariadb) port="$(sed -n 's/^export TARN_MYSQL_PORT=//p' "$1/env.sh")" ;;
    postgres) port="$(sed -n 's/^export TARN_PG_PORT=//p' "$1/env.sh")" ;;
  esac
  [ -n "$port" ] || die "no $2 server was started in $1"
  "launch_$2" "$1" "$port" || die "$2 did not start again"
}

usage="usage: services.sh start DIR [mariadb|postgres] | stop DIR | halt|resume DIR mariadb|postgres"
[ $# -eq 2 ] || [ $# -eq 3 ] || die "$usage"
dir="$(cd "$2" 2>/dev/null && pwd)" || die "no folder $2"
kind="${3:-}"
case "$kind" in
  ""|mariadb|postgres) ;;
  *) die "$usage" ;;
esac
case "$1" in
  start)
    : >"$dir/env.sh"
    chmod 600 "$dir/env.sh"
    : >"$dir/services.pids"
    if [ "$kind" != postgres ]; then
      start_mariadb "$dir" || echo "services.sh: MariaDB is not available" >&2
    fi
    if [ "$kind" != mariadb ]; then
      start_postgres "$dir" || echo "services.sh: PostgreSQL is not available" >&2
    fi
    ;;
  stop)
    [ -z "$kind" ] || die "$usage"
    stop_all "$dir"
    ;;
  halt)
    [ -n "$kind" ] || die "$usage"
    halt_one "$dir" "$kind"
    ;;
  resume)
    [ -n "$kind" ] || die "$usage"
    resume_one "$dir" "$kind"
    ;;
  *)
    die "$usage"
    ;;
esac
exit 0
