#!/usr/bin/env bash
# The game from its start, headless: a first start (fresh XDG folders) plays the
# boot scene and the whole intro video and reaches the tutorial's table; a second
# start with the same folders skips the video with a click, clicks the start
# button and reaches the main menu; fresh folders bring the first start back;
# the stage map opens the stages that the screen steps' progress names.
# Usage: RunPlayerGame.sh PLAYER DATAFOLDER SCRATCH [window]
# "window" opens the player's window (run it under xvfb-run -a); else headless.
# The game clock runs a fixed step a frame: the three-second video then lasts the
# same number of frames however slow the build or busy the machine, so a click
# made when it starts lands (press and release) before it ends.
set -u
player="$1"
data="$2"
display=-headless
[ "${4:-}" = window ] && display=
rm -rf "$3"
mkdir -p "$3"
scratch="$(cd "$3" && pwd)"
fail() {
  echo "FAILED: $1"
  exit 1
}
# Runs the player until a line matches $2 (or it ends), then asks it to quit.
# $1 names the run and its XDG folders; the rest are player arguments.
run() {
  local name="$1" until="$2"
  shift 2
  local log="$scratch/$name.log"
  mkdir -p "$scratch/$XDG_SET/data" "$scratch/$XDG_SET/config" "$scratch/$XDG_SET/cache"
  XDG_DATA_HOME="$scratch/${XDG_SET}/data" XDG_CONFIG_HOME="$scratch/${XDG_SET}/config" \
    XDG_CACHE_HOME="$scratch/${XDG_SET}/cache" "$player" $display -datafolder "$data" -fixedstep 0.25 "$@" >"$log" 2>&1 &
  local pid=$!
  local found=1
  for _ in $(seq 1 1200); do
    grep -q "$until" "$log" && { found=0; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # Some more frames after arriving: what the scene sets up next runs too.
  [ "$found" -eq 0 ] && sleep "${SETTLE:-0}"
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  local status=$?
  echo "=== $name (exit status $status)"
  cat "$log"
  [ "$found" -eq 0 ] || fail "$name: never printed \"$until\""
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  grep -q "Player shut down" "$log" || fail "$name: no clean shutdown"
}
bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"
# No error or warning line until the line that names where the run arrived.
clean_until() {
  local name="$1" until="$2" log="$scratch/$1.log"
  if sed -n "1,/$until/p" "$log" | grep -E "$bad_lines"; then
    fail "$name: an error or warning line before \"$until\""
  fi
}
# No error or warning line in the whole run, and none counted by the player's log.
clean() {
  local name="$1" log="$scratch/$1.log"
  if grep -E "$bad_lines" "$log"; then
    fail "$name: an error or warning line"
  fi
  grep -q "Player log:" "$log" && fail "$name: error or warning lines"
  return 0
}
# The tutorial's table greets the player with its hint bubble, then sets up
# its pieces from the resources store: the run lasts a few seconds more.
tutorial="hint bubbles shown before: 0"
menu="Main menu enabled"

XDG_SET=first
SETTLE=3 run first "$tutorial"
clean first
# A start prints a short log: plain lines without the script's frames, no extension list.
grep -A1 "^Intro video: playing" "$scratch/first.log" | grep -q "^at " && fail "first: stack lines under a plain log line"
grep -q "^ GL_" "$scratch/first.log" && fail "first: the OpenGL ES extension list printed"
grep -q "Intro video: skipped" "$scratch/first.log" && fail "first: the first viewing was skipped"
grep -q "$menu" "$scratch/first.log" && fail "first: the main menu came before the tutorial"

# The same folders: a click skips the video and shows the start button, whose click leads to the menu.
# Each click waits for its screen's log line (and the start button's for its fade-in, in game time), so a slow
# build clicks when the screen is ready.
run second "$menu" -testclick "0@Intro video: playing,0.5@Intro video: skipped"
clean_until second "$menu"
grep -q "Player log:" "$scratch/second.log" && fail "second: error or warning lines"
grep -q "Intro video: skipped" "$scratch/second.log" || fail "second: the click did not skip the video"
grep -q "$tutorial" "$scratch/second.log" && fail "second: the tutorial came again"

# Fresh folders: the first start again; a click there does not skip.
XDG_SET=fresh
SETTLE=3 run fresh "$tutorial" -testclick "0@Intro video: playing"
clean fresh
grep -q "Intro video: tap" "$scratch/fresh.log" || fail "fresh: the click did not reach the video screen"
grep -q "Intro video: skipped" "$scratch/fresh.log" && fail "fresh: a first viewing was skipped"

# A later start given the progress of a player who has won stages 1-6 by the
# screen steps alone, without a shot: the run plays on, and the stage map it
# reaches has stage 7 open, so the driver's press on its node shows its Play
# button.
XDG_SET=progress
mkdir -p "$scratch/progress/config/sedge3d"
python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$scratch/progress/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
started="Autoplay: starting stage 7"
run progress "$started" -shotsteps stages:6 -autoplay stage7
clean_until progress "$started"
echo "player game runs passed"
