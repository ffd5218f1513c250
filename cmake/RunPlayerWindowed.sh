#!/usr/bin/env bash
# A windowed run under Xvfb: the player opens its window, plays past the point
# where a headless run quits, and ends with status 0 on a quit request. The
# request waits until the player says it plays on, however slow the build.
set -u
player="$1"
data="${2:-}"
exec xvfb-run -a bash -c '
log=$(mktemp)
trap "rm -f \"\$log\"" EXIT
"$0" ${1:+-datafolder "$1"} > "$log" 2>&1 & pid=$!
for _ in $(seq 1 1500); do
    grep -q "Keeper: playing until the window is closed" "$log" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.2
done
sleep 2
kill -TERM "$pid"
wait "$pid"
status=$?
cat "$log"
echo "player exit status $status"
exit "$status"' "$player" "$data"
