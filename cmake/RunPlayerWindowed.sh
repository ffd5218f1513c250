#!/usr/bin/env bash
# A windowed run under Xvfb: the player opens its window, plays past the point
# where a headless run quits, and ends with status 0 on a quit request.
set -u
player="$1"
exec xvfb-run -a bash -c '
"$0" & pid=$!
sleep 4
kill -TERM "$pid"
wait "$pid"
status=$?
echo "player exit status $status"
exit "$status"' "$player"
