#!/usr/bin/env bash
# Starts the real program on a virtual X server in demo mode, clicks through a whole update
# with the X server's own input, and checks that it ends cleanly when its close cross is clicked.
#   xvfb_smoke.sh PATH/TO/zr-updater
set -euo pipefail
exe=$1
if [ -z "${ZR_SMOKE_INNER:-}" ]; then
  export ZR_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
export HOME=$work XDG_RUNTIME_DIR=$work ZR_UPDATER_TRACE_SCREENS=1
unset QT_QPA_PLATFORM
log=$work/trace.log
"$exe" --demo --demo-speed 40 >"$work/stdout.log" 2>"$log" &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "smoke: $*" >&2; echo "--- program output:" >&2; cat "$log" >&2; exit 1; }

wid=$(timeout 20 xdotool search --sync --name "ZR Series Updater Software" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$wid")"

# A click at a point of the 800 x 600 design space.
click() {
  xdotool mousemove $((X + WIDTH * $1 / 800)) $((Y + HEIGHT * $2 / 600))
  sleep 0.2
  xdotool click 1
}
wait_screen() {
  local id=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    grep -qx "screen $id" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before screen $id"
    sleep 0.1
  done
  fail "screen $id did not show within ${seconds}s"
}

sleep 1                      # the start-up check runs after the first paint
click 400 556                # Start: the demo headset is not plugged in yet
wait_screen 313 10
click 400 556                # Next on the connect instructions
wait_screen 318 10
wait_screen 316 60           # detection found the headset and the newer firmware
sleep 0.5
click 400 556                # Next: download, then update
wait_screen 320 10
wait_screen 321 60
wait_screen 9 120            # "Update Complete."
sleep 0.5
click 764 32                 # the close cross
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its close cross"
wait "$pid" || fail "the program ended with status $?"
trap - EXIT
rm -rf "$work"
echo "smoke: a demo update was clicked through to its end"
