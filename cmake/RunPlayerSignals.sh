#!/usr/bin/env bash
# The player's scene run with a script that refuses every quit request: the
# first SIGINT is refused, a second one ends the player cleanly (status 0, the
# usual shutdown). Usage: RunPlayerSignals.sh PLAYER SIGNAL
# The waits poll, so their generous limits only matter for a slow build
# (sanitizers on a loaded machine), never for a passing fast one.
set -u
player="$1"
signal="${2:-INT}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$player" -batchmode -nographics -refusequit ${3:+-datafolder "$3"} >"$log" 2>&1 &
pid=$!
wait_for() {
  for _ in $(seq 1 3000); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
fail() {
  kill -KILL "$pid" 2>/dev/null
  cat "$log"
  echo "FAILED: $1"
  exit 1
}
wait_for "Keeper: refusing to quit" || fail "the script's own quit was not refused"
refusals=$(grep -c "Keeper: refusing to quit" "$log")
kill -"$signal" "$pid"
for _ in $(seq 1 1200); do
  [ "$(grep -c "Keeper: refusing to quit" "$log")" -gt "$refusals" ] && break
  sleep 0.1
done
[ "$(grep -c "Keeper: refusing to quit" "$log")" -gt "$refusals" ] || fail "the first signal did not ask the scripts"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the first signal ended the player although the script refused"
kill -"$signal" "$pid"
for _ in $(seq 1 3000); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the second signal did not end the player"
wait "$pid"
status=$?
cat "$log"
[ "$status" -eq 0 ] || { echo "FAILED: exit status $status"; exit 1; }
grep -q "Quitting on a second signal" "$log" || { echo "FAILED: no forced quit"; exit 1; }
grep -q "Player shut down" "$log" || { echo "FAILED: no clean shutdown"; exit 1; }
