#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and exits with its status.
# The X server picks a free display number itself (-displayfd) and takes it
# atomically, so tests started side by side never share a display (xvfb-run
# -a can give two of them the same number: the later one's program then opens
# its window on the other's display). The server does not reset when its last
# client leaves: a test's short-lived clients (xdotool, import) would each
# reset it, and a reset drops a connection under way, such as the program's own.
#
#   own_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT]...
set -u

if [[ $# -lt 2 ]]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT]..." >&2
  exit 2
fi
screen=$1
shift

dir=$(mktemp -d) || exit 1
server=
stop() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM INT HUP

mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/log" &
server=$!
number=
read -r -t 30 number <"$dir/number"
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "own_display.sh: the X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

status=0
DISPLAY=:$number "$@" || status=$?
exit "$status"
