#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Closes the real program while a worker still blocks in the headset: the demo headset goes
# silent mid-update, the update fails, and a second detection then waits in a read that
# outlasts the connecting screen's limit and the close's joins. The program must still end,
# cleanly and within a few seconds of its close cross.
#   xvfb_close_lingering.sh PATH/TO/zr-updater
set -euo pipefail
exe=$1
name=close-lingering
. "$(dirname "$0")/xvfb_lib.sh"

# At twice real speed a silent read gives up after 30 s of real time: far longer than the
# connecting screen's 10 s, the 2 s joins that follow and the few seconds the close may take.
start_program --demo --demo-plugged --demo-fault silence --demo-speed 2
sleep 1                      # the start-up check runs after the first paint
click 400 556                # Start: the headset is plugged in
wait_screen 318 10
wait_screen 316 60           # the versions
sleep 0.5
click 400 556                # Next: download, then update
wait_screen 321 60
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
wait_screen 315 30           # the connecting screen gave up; its worker still waits
click 764 32                 # the close cross
expect_clean_exit 5
echo "close-lingering: the program ended cleanly with a worker blocked in the headset"
