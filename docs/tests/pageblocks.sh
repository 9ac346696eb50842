# What the tests that run a page's shell commands share (sourced):
#
#   sh_block PAGE HEADING [N]   the N-th (1st) ```sh block of the section
#                               "## HEADING" of PAGE
#   free_port                   a TCP port on 127.0.0.1 that nothing holds now
#   run_example SCRIPT DIR OUT  runs SCRIPT with bash in DIR, output to OUT,
#                               in a process group of its own (ended by
#                               end_example, which the EXIT trap calls), for
#                               at most 120 s; its status, 124 for a time-out
#   rising NAME OUT             the values of the lines "READDATA,NAME,<value>"
#                               of OUT: at least two, the last greater than
#                               the first; sets count, first and last
#
# The caller sets work (a temporary folder, removed at the end) and defines
# fail (tells why and exits) before it sources this file.

sh_block() {
  awk -v heading="## $2" -v wanted="${3:-1}" '
    /^## / { inside_section = ($0 == heading); next }
    inside_section && !inside && /^```sh/ { count++; inside = (count == wanted); next }
    inside && /^```/ { exit }
    inside { print }' "$1"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

example_group=""
end_example() {
  if [ -n "$example_group" ]; then
    kill -TERM -- "-$example_group" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 -- "-$example_group" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$example_group" 2>/dev/null
  fi
  rm -rf "$work"
}
trap end_example EXIT

run_example() {
  ( cd "$2" && exec setsid timeout 120 bash "$1" ) >"$3" 2>&1 &
  local runner=$!
  example_group="$runner"
  wait "$runner"
}

rising() {
  local values
  values="$(sed -n "s/^READDATA,${1//./\\.},\(..*\)$/\1/p" "$2")"
  count="$(printf '%s\n' "$values" | grep -c .)"
  [ "$count" -ge 2 ] || fail "$count READDATA,$1 lines, expected at least 2"
  first="$(printf '%s\n' "$values" | head -n 1)"
  last="$(printf '%s\n' "$values" | tail -n 1)"
  /usr/bin/python3 -c "import sys; sys.exit(0 if float('$last') > float('$first') else 1)" ||
    fail "$1 did not rise ($first, then $last)"
}
