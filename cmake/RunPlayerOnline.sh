#!/usr/bin/env bash
# Two copies of the game on one machine play an online match through our realtime
# service: sedge-realtimeserver on 127.0.0.1 with an ephemeral port, the game's data
# built with its server settings pointing there, and two headless players, each with
# its own XDG folders, driven from the main menu to the lobby. One challenges the
# first player its list shows, the other accepts; both play their side with the
# mouse through the match screen to its result and leave. Both must print the same
# moves in the same order and the same final scores.
# With "kill" the accepting player is killed mid-match instead: the other must show
# the opponent's countdown and end the match by forfeit. The kill run keeps the game's
# own rate (a thirtieth of a second a frame): on a faster clock the vanished player's
# turn clock (120 game seconds) would run out before the service notices the vanish.
# With "killservice" the service is killed mid-match: both players must see the
# connection close and their match wait for it under the own-return countdown,
# lose the match by that countdown and return to the lobby.
# With "timeout" the accepting player stops pressing after six moves: its turn
# clock runs out, its device says so, and both must end on the same result (the
# challenger wins), the same moves and scores; each time-out panel says whose
# time it was from its side, and both show that side's clock at 0. With "tie" both start on a
# finished level board: both must show a draw at equal scores.
# Every run that ends on the board checks that both players show the same result.
# Usage: RunPlayerOnline.sh PLAYER SERVER BUILDER SOURCE_DATA SCRATCH [kill|killservice|timeout|tie]
set -u
player="$1"
server="$2"
builder="$3"
source_data="$4"
kill_mode=0
step=0.2
[ "${6:-}" = kill ] && kill_mode=1 && step=0.0333333333
[ "${6:-}" = killservice ] && kill_mode=2 && step=0.0333333333
accept_item=online-accept
challenge_item=online-challenge
[ "${6:-}" = timeout ] && accept_item=online-accept:idle=6
[ "${6:-}" = tie ] && accept_item=online-accept:tie && challenge_item=online-challenge:tie
rm -rf "$5"
mkdir -p "$5"
scratch="$(cd "$5" && pwd)"
pids=()
fail() {
  echo "FAILED: $1"
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  exit 1
}
stop() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# The service, on a port of its own choosing; it stops by itself after 40 minutes.
"$server" --bind 127.0.0.1 --port 0 --seconds 2400 >"$scratch/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^sedge-realtimeserver listening on 127.0.0.1 udp port \([0-9]*\)$/\1/p' "$scratch/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the service printed no port: $(cat "$scratch/server.log")"
echo "service on 127.0.0.1:$port"

# The game's data with its server settings pointing at the service (the player takes its
# default resources from the folder named Data beside the data folder's parent).
cp -r "$source_data" "$scratch/source"
settings="$scratch/source/Network/ServerSettings.txt"
sed -i "s/^NameServerHost:.*/NameServerHost: 127.0.0.1/; s/^NameServerPort:.*/NameServerPort: $port/" "$settings"
grep -q "^NameServerPort: $port\$" "$settings" || fail "the settings text has no name server port"
"$builder" "$scratch/source/Player" "$scratch/Data" >"$scratch/builder.log" 2>&1 || fail "the data builder failed: $(tail -5 "$scratch/builder.log")"

# Each player: its own XDG folders, the preferences of a finished tutorial (as the autoplay runs write them).
start_player() {
  local name="$1" items="$2"
  local home="$scratch/$name"
  mkdir -p "$home/config/sedge3d" "$home/data" "$home/cache"
  python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$home/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    "$player" -headless -datafolder "$scratch/Data" -fixedstep "$step" -autoplay "$items" >"$home/player.log" 2>&1 &
  echo $!
}
accept_pid=$(start_player accepting "$accept_item")
pids+=("$accept_pid")
sleep 2
challenge_pid=$(start_player challenging "$challenge_item")
pids+=("$challenge_pid")
accept_log="$scratch/accepting/player.log"
challenge_log="$scratch/challenging/player.log"

done_line="Autoplay: every item played"
deadline=$((SECONDS + 1800))
killed=0
while [ "$SECONDS" -lt "$deadline" ]; do
  if [ "$kill_mode" -eq 2 ]; then
    if [ "$killed" -eq 0 ] && [ "$(grep -c "online: move" "$accept_log")" -ge 6 ]; then
      echo "killing the service after $(grep -c "online: move" "$accept_log") moves"
      kill -KILL "$server_pid"
      killed=1
    fi
    [ "$killed" -eq 1 ] && grep -q "$done_line" "$accept_log" && grep -q "$done_line" "$challenge_log" && break
    kill -0 "$accept_pid" 2>/dev/null || break
  elif [ "$kill_mode" -eq 1 ]; then
    if [ "$killed" -eq 0 ] && [ "$(grep -c "online: move" "$accept_log")" -ge 6 ]; then
      echo "killing the accepting player after $(grep -c "online: move" "$accept_log") moves"
      kill -KILL "$accept_pid"
      killed=1
    fi
    [ "$killed" -eq 1 ] && grep -q "$done_line" "$challenge_log" && break
  else
    grep -q "$done_line" "$accept_log" && grep -q "$done_line" "$challenge_log" && break
    kill -0 "$accept_pid" 2>/dev/null || break
  fi
  kill -0 "$challenge_pid" 2>/dev/null || break
  sleep 0.5
done
stop "$challenge_pid"
challenge_status=$?
stop "$accept_pid"
accept_status=$?
stop "$server_pid"
for side in accepting challenging; do
  echo "--- $side"
  grep -E "Autoplay|online: (move|the opponent|waiting|back|the countdown)|lobby:" "$scratch/$side/player.log" | tail -n 80
done
echo "--- service"
tail -n 5 "$scratch/server.log"

bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"
for side in challenging $([ "$kill_mode" -eq 1 ] || echo accepting); do
  log="$scratch/$side/player.log"
  grep -q "$done_line" "$log" || { tail -n 40 "$log"; fail "the $side player never printed \"$done_line\""; }
  grep -q "Player shut down" "$log" || fail "no clean shutdown of the $side player"
  # With the service gone, the lobby's new connection failing is the disconnect's expected report.
  expected=0
  [ "$kill_mode" -eq 2 ] && expected=$(grep -c "^rooms: connection to .* ended with status" "$log")
  if grep -v -e "^rooms: connection to .* ended with status" -e "^Player log: 0 error-level and $expected warning-level messages\$" "$log" |
    grep -E "$bad_lines"; then
    # The engine's error- and warning-level messages carry their source line after them.
    grep -B 4 "^(Filename: " "$log" | head -n 40
    fail "an error or warning line from the $side player"
  fi
done
grep -q "Autoplay: challenging " "$challenge_log" || fail "nobody was challenged"
if [ "$kill_mode" -eq 2 ]; then
  for side in accepting challenging; do
    log="$scratch/$side/player.log"
    grep -q "online: the connection closed" "$log" || fail "the $side player did not see the connection close"
    grep -q "the online connection broke; the match waits for it to come back" "$log" || fail "the $side player's match did not wait for the connection"
    grep -q "Autoplay: pressing the time-out panel's button" "$log" || fail "the $side player's match did not end by the countdown"
    grep -q "Autoplay: final scores" "$log" || fail "the $side player's match did not end"
  done
  echo "player online service kill runs passed"
  exit 0
fi
if [ "$kill_mode" -eq 1 ]; then
  grep -q "Autoplay: final scores" "$challenge_log" || fail "the match did not end"
  grep -q "online: .* left the room" "$challenge_log" || fail "the opponent's leaving was not seen"
  grep -q "online: waiting for .* to come back" "$challenge_log" || fail "no countdown for the opponent's return"
  grep -q "Autoplay: pressing the time-out panel's button" "$challenge_log" || fail "the match did not end by forfeit"
  own=$(sed -n 's/.*Autoplay: in the lobby as Signed in as \(.*\)$/\1/p' "$challenge_log" | head -n 1)
  grep -q "played to its result \"Winner: $own\"" "$challenge_log" || fail "the remaining player $own did not win"
  echo "player online kill runs passed"
  exit 0
fi
sed -n 's/.*\(online: move [0-9]* by colour [01]: code [0-9]*\).*/\1/p' "$challenge_log" >"$scratch/challenging.moves"
sed -n 's/.*\(online: move [0-9]* by colour [01]: code [0-9]*\).*/\1/p' "$accept_log" >"$scratch/accepting.moves"
[ -s "$scratch/challenging.moves" ] || [ "${6:-}" = tie ] || fail "no moves were played"
cmp -s "$scratch/challenging.moves" "$scratch/accepting.moves" || {
  diff "$scratch/challenging.moves" "$scratch/accepting.moves" | head -20
  fail "the two players recorded different moves"
}
scores_a=$(sed -n 's/.*\(Autoplay: final scores .*\)/\1/p' "$challenge_log")
scores_b=$(sed -n 's/.*\(Autoplay: final scores .*\)/\1/p' "$accept_log")
[ -n "$scores_a" ] || fail "no final scores"
[ "$scores_a" = "$scores_b" ] || fail "the final scores differ: \"$scores_a\" and \"$scores_b\""
result_a=$(sed -n 's/.*Autoplay: online challenge played to its result "\(.*\)", now in .*/\1/p' "$challenge_log")
result_b=$(sed -n 's/.*Autoplay: online accept played to its result "\(.*\)", now in .*/\1/p' "$accept_log")
[ -n "$result_a" ] || fail "the challenger showed no result"
[ "$result_a" = "$result_b" ] || fail "the results differ: \"$result_a\" and \"$result_b\""
own=$(sed -n 's/.*Autoplay: in the lobby as Signed in as \(.*\)$/\1/p' "$challenge_log" | head -n 1)
case "${6:-}" in
  timeout)
    grep -q "online: move [0-9]* by colour [01]: code 12\$" "$accept_log" || fail "the accepting player's time-out was not recorded"
    grep -q "Autoplay: pressing the time-out panel's button" "$challenge_log" || fail "the challenger saw no time-out"
    grep -q "Autoplay: pressing the time-out panel's button" "$accept_log" || fail "the accepting player saw no time-out"
    # Each side says whose time ran out from its own side, and both show that side's clock at 0.
    grep -q "Autoplay: pressing the time-out panel's button (\"Your time is up.\"; turn clocks \"0\" and \"\")" "$accept_log" ||
      fail "the accepting player's panel and clocks: $(grep -o "the time-out panel's button (.*)" "$accept_log")"
    grep -q "Autoplay: pressing the time-out panel's button (\"Your opponent's time is up.\"; turn clocks \"\" and \"0\")" "$challenge_log" ||
      fail "the challenger's panel and clocks: $(grep -o "the time-out panel's button (.*)" "$challenge_log")"
    [ "$result_a" = "Winner: $own" ] || fail "the time-out was not won by the challenger $own: \"$result_a\""
    ;;
  tie)
    [ "$result_a" = "A draw" ] || fail "a level board did not end in a draw: \"$result_a\""
    ;;
esac
echo "both recorded $(wc -l <"$scratch/challenging.moves") moves; $scores_a; both show \"$result_a\""
echo "player online runs passed"
