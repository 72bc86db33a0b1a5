#!/usr/bin/env bash
# Closes the real program while a worker still blocks in the headset: the demo headset goes
# silent mid-update, the update fails, and a second detection then waits in a read that
# outlasts the connecting screen's limit and the close's joins. The program must still end,
# cleanly and within a few seconds of its close cross.
#   xvfb_close_lingering.sh PATH/TO/zr-updater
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
# At twice real speed a silent read gives up after 30 s of real time: far longer than the
# connecting screen's 10 s, the 2 s joins that follow and the few seconds the close may take.
"$exe" --demo --demo-plugged --demo-fault silence --demo-speed 2 >"$work/stdout.log" 2>"$log" &
pid=$!
cleanup() { kill -9 "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "close-lingering: $*" >&2; echo "--- program output:" >&2; cat "$log" >&2; exit 1; }

wid=$(timeout 20 xdotool search --sync --name "ZR Series Updater Software" | head -1) || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$wid")"

click() {
  xdotool mousemove $((X + WIDTH * $1 / 800)) $((Y + HEIGHT * $2 / 600))
  sleep 0.2
  xdotool click 1
}
shown() { grep -c -x "screen $1" "$log" || true; }
wait_screen() {
  local id=$1 count=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    [ "$(shown "$id")" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before screen $id"
    sleep 0.1
  done
  fail "screen $id did not show within ${seconds}s"
}

sleep 1                      # the start-up check runs after the first paint
click 400 556                # Start: the headset is plugged in
wait_screen 318 1 10
wait_screen 316 1 60         # the versions
sleep 0.5
click 400 556                # Next: download, then update
wait_screen 321 1 60
# The headset falls silent mid-transfer; the failed update's popup leads home by its button.
for _ in $(seq 90); do
  [ "$(shown 312)" -ge 1 ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the update"
  click 400 384              # the popup's "Try again"
  sleep 1
done
[ "$(shown 312)" -ge 1 ] || fail "the failed update did not lead home"
sleep 0.5
click 400 556                # Start again: this detection blocks in a silent read
wait_screen 315 1 30         # the connecting screen gave up; its worker still waits
click 764 32                 # the close cross
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end within 5 s of its close cross"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
trap - EXIT
rm -rf "$work"
echo "close-lingering: the program ended cleanly with a worker blocked in the headset"
