#!/usr/bin/env bash
# Runs a command on its own virtual X display (Xvfb, 1280x900, 24 bit) with
# Qt's X11 platform, a private runtime folder, and the display stopped
# afterwards. Exits with the command's status.
#
#   scripts/on-virtual-display.sh COMMAND [ARG...]
set -euo pipefail
tmp="$(mktemp -d "${TMPDIR:-/tmp}/tunecrate-display.XXXXXX")"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$tmp/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$tmp/display" ]]; then
  echo "on-virtual-display: Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2
  exit 1
fi
mkdir -m 700 "$tmp/runtime"
DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/runtime" "$@"
