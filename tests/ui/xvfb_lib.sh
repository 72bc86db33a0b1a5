# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the Xvfb tests: sourced after `exe` and `name` are set. Re-runs the calling script
# under its own virtual X server, starts the real program with the given arguments (screen
# changes traced to a log), and offers clicks in the 800 x 600 design space and waits on the
# trace.
if [ -z "${ZR_SMOKE_INNER:-}" ]; then
  export ZR_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work=$(mktemp -d)
export HOME=$work XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state ZR_UPDATER_TRACE_SCREENS=1
unset QT_QPA_PLATFORM
log=$work/trace.log

fail() { echo "$name: $*" >&2; echo "--- program output:" >&2; cat "$log" >&2; exit 1; }

# start_program ARGS: the program in the background, its window found and measured.
start_program() {
  "$exe" "$@" >"$work/stdout.log" 2>"$log" &
  pid=$!
  trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  wid=$(timeout 20 xdotool search --sync --name "ZR Series Updater Software" | head -1) || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

click() {
  xdotool mousemove $((X + WIDTH * $1 / 800)) $((Y + HEIGHT * $2 / 600))
  sleep 0.2
  xdotool click 1
}

# How often screen ID has shown.
shown() { grep -c -x "screen $1" "$log" || true; }

# wait_screen ID SECONDS [COUNT]: until screen ID has shown COUNT times (default 1).
wait_screen() {
  local id=$1 seconds=$2 count=${3:-1}
  for _ in $(seq $((seconds * 10))); do
    [ "$(shown "$id")" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before screen $id"
    sleep 0.1
  done
  fail "screen $id did not show within ${seconds}s"
}

# expect_clean_exit SECONDS: the program ends by itself within SECONDS, with status 0.
expect_clean_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within $1 s of its close cross"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  trap - EXIT
  rm -rf "$work"
}
