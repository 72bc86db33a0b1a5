#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a virtual X server in demo mode, clicks through a whole update
# with the X server's own input, and checks that it ends cleanly when its close cross is clicked
# and that the attempt is in the update history.
#   xvfb_smoke.sh PATH/TO/zr-updater
set -euo pipefail
exe=$1
name=smoke
. "$(dirname "$0")/xvfb_lib.sh"

# At ten times the speed the connecting screen's 10 s limit is still 1 s of real time, which a
# loaded machine keeps.
start_program --demo --demo-speed 10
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
# The attempt is in the history before its result reaches the screen.
history=$XDG_STATE_HOME/zr-updater/history.jsonl
[ "$(wc -l <"$history")" = 1 ] || fail "the history holds $(wc -l <"$history") lines, not the one attempt"
grep -q '"product_id":"0x5410".*"result":0,"meaning":"OK".*"demo":true' "$history" ||
  fail "the history's line is not the demo's successful update: $(cat "$history")"
sleep 0.5
click 764 32                 # the close cross
expect_clean_exit 10
echo "smoke: a demo update was clicked through to its end and recorded in the history"
