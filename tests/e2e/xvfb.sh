#!/usr/bin/env bash
# Runs a command on an X server of its own, called like xvfb-run:
#   xvfb.sh [-a] [-s "<server arguments>"] <command> [arguments…]
# Xvfb takes the first free display itself (-displayfd) and names it here, so servers started at
# the same moment (tests side by side, two suites on one machine) never pick the same number, as
# xvfb-run's look for a free number can. The server ends with the command, also when the command
# fails or the script is stopped.
set -euo pipefail
server=()
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) read -r -a server <<<"$2"; shift 2 ;;
    *) break ;;
  esac
done
ordner="$(mktemp -d "${TMPDIR:-/tmp}/vesk-xvfb-XXXXXX")"
xpid=""
kind=""
aufraeumen() {
  for p in $kind $xpid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$ordner"
}
trap aufraeumen EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$ordner/anzeige"
Xvfb -displayfd 3 -nolisten tcp "${server[@]}" 3>"$ordner/anzeige" 2>"$ordner/xvfb.log" &
xpid=$!
# The server writes its display number once it accepts connections; a server that dies first
# closes the pipe, and `read` returns with nothing.
nummer=""
read -r nummer <"$ordner/anzeige" || true
if [ -z "$nummer" ]; then
  echo "Xvfb starten: kein Bildschirm ($(tail -n 3 "$ordner/xvfb.log" | tr '\n' ' '))" >&2
  exit 1
fi
# The command runs in the background so that a TERM reaches the traps at once (bash runs a trap
# only after the foreground command has ended); the command then gets the TERM in `aufraeumen`.
DISPLAY=":$nummer" "$@" <&0 &
kind=$!
status=0
wait "$kind" || status=$?
kind=""
exit "$status"
