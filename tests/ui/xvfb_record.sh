#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Clicks a demo update through with --record, then plays the record back with the command
# line's replay: the desktop program's record holds the whole update.
#   xvfb_record.sh PATH/TO/zr-updater PATH/TO/zr-updater-cli
set -euo pipefail
exe=$1
cli=$2
name=record
. "$(dirname "$0")/xvfb_lib.sh"

records=$(mktemp -d)
record=$records/gui.jsonl
start_program --demo --demo-plugged --demo-speed 10 --record "$record"
sleep 1                      # the start-up check runs after the first paint
click 400 556                # Start: the headset is plugged in already
wait_screen 316 60           # detection found the headset and the newer firmware
sleep 0.5
click 400 556                # Next: download, then update
wait_screen 9 120            # "Update Complete."
sleep 0.5
click 764 32                 # the close cross
expect_clean_exit 10
head -1 "$record" | grep -q '"program":"zr-updater ' || { echo "record: no header in $record" >&2; exit 1; }
if ! out=$("$cli" replay "$record"); then
  echo "record: the desktop program's record does not replay: $out" >&2
  exit 1
fi
rm -rf "$records"
echo "record: $out"
