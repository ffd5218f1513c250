#!/usr/bin/env bash
# Job control sends a headless player to the background and back: the start
# scene's probe prints the focus and pause it sees; two quit signals end the run
# (its scripts refuse the first).
set -u
player="$1"
"$player" -headless -refusequit & pid=$!
sleep 2
kill -TSTP "$pid"
sleep 1
kill -CONT "$pid"
sleep 1
kill -TERM "$pid"
sleep 0.5
kill -TERM "$pid"
wait "$pid"
echo "player exit status $?"
