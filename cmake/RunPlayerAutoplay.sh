#!/usr/bin/env bash
# Matches against the computer from the main menu, played with the mouse: on a
# later start (the intro seen, the menu unlocked by the tutorial) the player's
# test driver presses the intro's middle, the menu's computer button and a
# level, player one's cards through the match, and the result panel's menu
# button, for each of the three levels. Every press goes in as the mouse's
# press and release through the player's real input path.
# With "first", a first start instead: fresh preferences, so the intro leads to
# the tutorial's table, which the driver plays to its end and its result's menu
# button, every object's world matrix finite and bounded in every frame of the
# table and no transform write refused; the menu it unlocks must then start
# level 0.
# With "items=LIST" the driver plays LIST instead (the player's -autoplay
# syntax: 0-2 a computer level, duel, guided, stageN), each to its result and on.
# With "checked" the screen checks of the driver must have passed after the
# moves and at every result, and none failed, and every object's world matrix
# must have stayed finite and bounded in every frame of the matches, with no
# transform write refused; the driver
# presses cards as a person does (the first one drawn as playable, else an
# empty draw slot), and no press on a card drawn as playable may pass the turn
# without a move.
# With "shots=DIR" (and "window") the window is written to DIR as a PNG every
# two seconds while it plays, for a person to look through.
# Usage: RunPlayerAutoplay.sh PLAYER DATAFOLDER SCRATCH [window] [first] [items=LIST] [checked] [shots=DIR]
# "window" opens the player's window (run it under xvfb-run -a); else headless.
# "vulkan" runs the player on the Vulkan device, its validation layers on.
# "validated" checks every OpenGL ES call through the device's validating layer
# (-validate-gl), which must report no problem.
set -u
player="$1"
data="$2"
display=-headless
first=0
checked=0
device=
levels=
shots=
validated=0
for option in "${@:4}"; do
  case "$option" in
    window) display= ;;
    first) first=1 ;;
    checked) checked=1 ;;
    vulkan) device=-force-vulkan; export SEDGE_VULKAN_VALIDATION=1 ;;
    validated) validated=1; export SEDGE_VALIDATE_GL=1 ;;
    items=*) levels="${option#items=}" ;;
    shots=*) shots="${option#shots=}" ;;
    *) echo "unknown option $option"; exit 2 ;;
  esac
done
[ -n "$levels" ] || levels=0,1,2
[ "$first" -eq 1 ] && [ "$levels" = 0,1,2 ] && levels=0
rm -rf "$3"
mkdir -p "$3"
scratch="$(cd "$3" && pwd)"
fail() {
  echo "FAILED: $1"
  exit 1
}
mkdir -p "$scratch/config/sedge3d" "$scratch/data" "$scratch/cache"
# The preferences a finished tutorial leaves.
[ "$first" -eq 1 ] || python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$scratch/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
log="$scratch/autoplay.log"
done_line="Autoplay: every item played"
XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  "$player" $display $device -datafolder "$data" -fixedstep 0.2 -autoplay "$levels" >"$log" 2>&1 &
pid=$!
# The game clock runs a fifth of a second a frame; three matches take some
# minutes, and many more on a loaded machine. The run is given up when its log
# stops growing for ten minutes (a stuck player), or after 55 minutes in all.
found=1
deadline=$((SECONDS + 3300))
last_size=-1
last_growth=$SECONDS
[ -n "$shots" ] && mkdir -p "$shots"
next_shot=$SECONDS
while [ "$SECONDS" -lt "$deadline" ]; do
  if [ -n "$shots" ] && [ -z "$display" ] && [ "$SECONDS" -ge "$next_shot" ]; then
    import -window root "$shots/$(printf %05d "$SECONDS").png" 2>/dev/null
    next_shot=$((SECONDS + 2))
  fi
  grep -q "$done_line" "$log" && { found=0; break; }
  kill -0 "$pid" 2>/dev/null || break
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  if [ "$size" -ne "$last_size" ]; then
    last_size=$size
    last_growth=$SECONDS
  elif [ $((SECONDS - last_growth)) -ge 600 ]; then
    echo "the player printed nothing for ten minutes"
    break
  fi
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$pid" 2>/dev/null
wait "$pid"
status=$?
grep -v "^GL_\|GL_EXT\|GL_OES" "$log" | grep -E "Autoplay|Player|level|result" | tail -n 400
[ "$found" -eq 0 ] || { tail -n 60 "$log"; fail "never printed \"$done_line\""; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "Player shut down" "$log" || fail "no clean shutdown"
bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"
if grep -E "$bad_lines" "$log"; then
  fail "an error or warning line"
fi
grep -q "Player log:" "$log" && fail "error or warning lines"
if [ "$first" -eq 1 ]; then
  grep -q "Autoplay: the tutorial played to its end (completion 2, menu unlocked 1), now in MainMenu" "$log" ||
    fail "the tutorial did not end on its result, unlock the menu and reach the main menu"
  grep "Scene watch in the tutorial table:" "$log"
  grep -q "Scene watch in the tutorial table: [1-9][0-9]* frames of up to [1-9][0-9]* objects, every world matrix finite and bounded (.*); 0 transform writes refused" "$log" ||
    fail "the tutorial table's objects were not watched, or one left the finite and bounded"
fi
for item in ${levels//,/ }; do
  scene=MainMenu
  case "$item" in
    [0-2]) name="level $item" ;;
    stage*) name="stage ${item#stage}"; scene=SetupList ;;
    *) name="$item" ;;
  esac
  grep -q "Autoplay: starting $name\$" "$log" || fail "$name was never started"
  grep -q "Autoplay: $name played to its result \"[^\"]\+\", now in $scene" "$log" ||
    fail "$name did not end on a result panel and $scene"
done
grep -q "Autoplay: stuck" "$log" && fail "the driver got stuck"
if [ "$checked" -eq 1 ]; then
  grep "Screen checks:" "$log"
  items=$(echo "$levels" | tr ',' '\n' | wc -l)
  passed=$(grep -c "Screen check after move [0-9]*: the screen shows the match" "$log")
  results=$(grep -c "Screen check at the result: the screen shows the match" "$log")
  [ "$passed" -ge $((items * 5)) ] || fail "only $passed moves were seen on a screen that shows the match"
  [ "$results" -ge "$items" ] || fail "only $results of $items results were seen with their scores"
  grep -q "Screen checks: [0-9]* passed, 0 failed" "$log" || fail "a screen check failed"
  grep -q "; 0 turns passed on a press of a card drawn as playable" "$log" || fail "a press on a card drawn as playable passed the turn"
  grep "Scene watch:" "$log"
  grep -q "Scene watch: [1-9][0-9]* frames of up to [1-9][0-9]* objects, every world matrix finite and bounded (.*); 0 transform writes refused" "$log" ||
    fail "the matches' objects were not watched, or one left the finite and bounded"
fi
if [ "$validated" -eq 1 ]; then
  grep "GL validation" "$log" | head -n 20
  grep -q "GL validation: [1-9][0-9]* calls checked, 0 problems reported" "$log" || fail "the validating layer reported problems"
fi
echo "autoplay runs passed"
