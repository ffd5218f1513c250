#!/usr/bin/env bash
# A headless player whose render thread is held in a command that never ends
# (the test switch -testholdrender), as a draw the driver never finishes holds
# it: the main thread soon waits for a present that never comes.
#   stall:   the device's stall limit (2 s here) ends the run with its report and
#            a failing status, no signal needed.
#   signals: no stall limit; two SIGTERMs end the player anyway, from the signal
#            watchdog's thread (the main loop is held and never sees them).
# Either report ends with every thread's stack: the process's own frames (named
# here by addr2line) show the render thread in the held command and the main
# thread in its wait, and so do gdb's where gdb is installed.
# Usage: RunPlayerHeldDevice.sh PLAYER DATAFOLDER stall|signals
# The waits poll for events (a line, the process's end); their limits only
# matter to a failing run.
set -u
player="$1"
data="$2"
mode="$3"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
limit=0
[ "$mode" = stall ] && limit=2
"$player" -headless -refusequit -datafolder "$data" -testholdrender 30 -devicestalllimit "$limit" >"$log" 2>&1 &
pid=$!
fail() {
  kill -KILL "$pid" 2>/dev/null
  cat "$log"
  echo "FAILED: $1"
  exit 1
}
wait_for_line() {
  for _ in $(seq 1 3000); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wait_for_end() {
  for _ in $(seq 1 "$1"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# The functions of the player's own frames the report gives thread $1 (its name
# in quotes, or its id), inlined ones too.
own_frames() {
  awk -v key="$1" '/^Thread stacks from gdb:/ { exit }
    /^Thread [0-9]+ "/ { on = index($0, key) > 0 }
    on && / sedge-player\+0x/ { print }' "$log" | sed 's/.* sedge-player+//' | xargs -r addr2line -f -i -C -e "$player"
}
# gdb's frames of the thread whose block header holds $1.
gdb_frames() {
  awk -v key="$1" '/^Thread stacks from gdb:/ { gdb = 1; next }
    gdb && /^Thread [0-9]+ \(/ { on = index($0, key) > 0 }
    gdb && on' "$log"
}
check_stacks() {
  own_frames '"SedgeGfxDeviceW"' | grep -q HoldRenderThread || fail "the render thread's own frames miss the held command"
  own_frames "Thread $pid \"" | grep -q "$1" || fail "the main thread's own frames miss $1"
  if [ -x /usr/bin/gdb ]; then
    gdb_frames '"SedgeGfxDeviceW"' | grep -q HoldRenderThread || fail "gdb's render thread frames miss the held command"
    gdb_frames "(LWP $pid)" | grep -q "$1" || fail "gdb's main thread frames miss $1"
  fi
}
wait_for_line "Test: the render thread is held" || fail "the render thread was never held"
if [ "$mode" = signals ]; then
  # The main thread reaches its wait for the held present within a frame or two;
  # the signals are sent once it has stopped printing.
  sleep 2
  kill -TERM "$pid"
  sleep 0.5
  kill -TERM "$pid"
fi
wait_for_end 1800 || fail "the player still runs with its render thread held"
wait "$pid"
status=$?
cat "$log"
echo "player exit status $status"
if [ "$mode" = stall ]; then
  grep -q "Graphics device stalled: the render thread has run no command for 2 s" "$log" || fail "no stall report"
  grep -q "The render thread (thread [0-9]*) is inside command 10164 (a plug-in event)" "$log" ||
    fail "the report does not say the render thread is inside the held command"
  [ "$status" -ne 0 ] || fail "a stalled run ended with status 0"
  check_stacks WaitWatchingProgress
else
  grep -q "Quitting on a second signal: the main loop made no progress" "$log" || fail "the watchdog did not end the run"
  [ "$status" -eq 143 ] || fail "exit status $status, not 128 + SIGTERM"
  check_stacks WaitForPreviousPresent
fi
echo "held device test passed"
