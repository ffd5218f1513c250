#!/usr/bin/env bash
# Job control sends a headless player to the background and back: the start
# scene's probe prints the focus and pause it sees; two quit signals end the run
# (its scripts refuse the first). Signals wait until the scene runs, however slow
# the build (sanitizers) or the machine.
set -u
player="$1"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$player" -headless -refusequit ${2:+-datafolder "$2"} > "$log" 2>&1 & pid=$!
for _ in $(seq 1 1500); do
    grep -q "Runner: Start" "$log" && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.2
done
kill -TSTP "$pid"
# The player stops itself between frames, which a slow build reaches late: a
# continue sent before that stop would be lost and leave the player stopped.
for _ in $(seq 1 1500); do
    case $(ps -o stat= -p "$pid" 2> /dev/null) in T*|"") break ;; esac
    sleep 0.2
done
sleep 1
kill -CONT "$pid"
sleep 1
kill -TERM "$pid"
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
cat "$log"
echo "player exit status $status"
