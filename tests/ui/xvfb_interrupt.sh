#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a virtual X server in demo mode, starts an update and sends it
# SIGTERM while the headset is written: the update goes on to its result, which is recorded,
# and then the program ends with 143 and leaves no temporary folder. A second run sends a
# second SIGTERM, which ends the program at once, with the attempt recorded all the same.
#   xvfb_interrupt.sh PATH/TO/zr-updater
set -euo pipefail
exe=$1
name=interrupt
. "$(dirname "$0")/xvfb_lib.sh"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
history=$XDG_STATE_HOME/zr-updater/history.jsonl

# update_screen: the program started, Start pressed, on to the update screen.
update_screen() {
  start_program --demo --demo-plugged --demo-speed 10
  sleep 1                    # the start-up check runs after the first paint
  click 400 556              # Start: the headset is attached
  wait_screen 318 10
  wait_screen 316 60
  sleep 0.5
  click 400 556              # Next: download, then update
  wait_screen 321 60
}

# ended_with STATUS SECONDS: the program has ended within SECONDS, with STATUS.
ended_with() {
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within $2 s"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq "$1" ] || fail "the program ended with status $status, not $1"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files were left: $(ls -A "$TMPDIR")"
}

update_screen
kill -TERM "$pid"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the first SIGTERM ended the update"
grep -q "The update goes on" "$log" || fail "the held request was not said"
ended_with 143 120
[ "$(shown 9)" = 0 ] || fail "the finish screen showed instead of the end"
[ "$(wc -l <"$history")" = 1 ] || fail "the history holds $(wc -l <"$history") lines, not the one attempt"
grep -q '"result":0,"meaning":"OK"' "$history" || fail "the attempt is not the completed update: $(cat "$history")"

: >"$log"
update_screen
kill -TERM "$pid"
sleep 0.5
kill -TERM "$pid"
ended_with 143 10
grep -q "Interrupted: stopped while the firmware was being written" "$log" || fail "the end at once was not said"
[ "$(wc -l <"$history")" = 2 ] || fail "the history holds $(wc -l <"$history") lines, not two attempts"
tail -1 "$history" | grep -q '"meaning":"interrupted while the firmware was being written.*"outcome":"interrupted"' ||
  fail "the second attempt is not the interrupted one: $(tail -1 "$history")"
trap - EXIT
rm -rf "$work"
echo "interrupt: a held SIGTERM let the update end and be recorded; a second one ended the program at once, recorded"
