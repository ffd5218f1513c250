#!/usr/bin/env bash
# The game's account screens against our backend service: sedge-backend on
# 127.0.0.1 with an ephemeral port and the authority it makes at its start,
# sedge-realtimeserver for the lobby, the game's data built with the backend
# settings and server settings pointing there, and a headless player driven
# from the main menu to the lobby: a new account typed, signed in, registered,
# signed in again by password, the leaderboard around the player and its top
# list. A second start of the same player (its folders kept) signs in with
# the stored identifier. A third start on fresh folders, which keep no password
# for that name, is asked for it and shows the wrong-password message. A second
# account then plays an online match against the first: the rankings show both
# ratings moved by the Elo rule; a second match cut short after six moves is
# settled as a loss for each at its next sign-in. Every run is bounded in time; an error or warning
# line from any of them fails the test.
# Usage: RunPlayerBackend.sh PLAYER BACKEND REALTIMESERVER BUILDER SOURCE_DATA SCRATCH
set -u
player="$1"
backend="$2"
server="$3"
builder="$4"
source_data="$5"
rm -rf "$6"
mkdir -p "$6"
scratch="$(cd "$6" && pwd)"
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
wait_for_line() { # FILE PATTERN SECONDS
  local deadline=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q "$2" "$1" && return 0
    sleep 0.2
  done
  return 1
}
bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"

# The backend, its store and authority in the scratch folder; it serves on a port of its own choosing.
"$backend" --port 0 --database "$scratch/backend.sqlite" --authority-out "$scratch/authority.pem" >"$scratch/backend.log" 2>&1 &
backend_pid=$!
pids+=("$backend_pid")
wait_for_line "$scratch/backend.log" "listening on https://localhost:" 30 || fail "the backend printed no port: $(cat "$scratch/backend.log")"
backend_port=$(sed -n 's/^sedge-backend: listening on https:\/\/localhost:\([0-9]*\) .*/\1/p' "$scratch/backend.log")
[ -n "$backend_port" ] || fail "no port in the backend's first line"
echo "backend on https://localhost:$backend_port"

"$server" --bind 127.0.0.1 --port 0 --seconds 1200 >"$scratch/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
wait_for_line "$scratch/server.log" "^sedge-realtimeserver listening on 127.0.0.1 udp port " 30 || fail "the realtime service printed no port"
port=$(sed -n 's/^sedge-realtimeserver listening on 127.0.0.1 udp port \([0-9]*\)$/\1/p' "$scratch/server.log")
echo "realtime service on 127.0.0.1:$port"

# The game's data with its settings pointing at both services.
cp -r "$source_data" "$scratch/source"
backend_settings="$scratch/source/Backend/Settings.scene"
sed -i "s|BaseAddress=[^ ]*|BaseAddress=https://localhost:$backend_port|" "$backend_settings"
grep -q "BaseAddress=https://localhost:$backend_port " "$backend_settings" || fail "the backend settings have no address"
settings="$scratch/source/Network/ServerSettings.txt"
sed -i "s/^NameServerHost:.*/NameServerHost: 127.0.0.1/; s/^NameServerPort:.*/NameServerPort: $port/" "$settings"
"$builder" "$scratch/source/Player" "$scratch/Data" >"$scratch/builder.log" 2>&1 || fail "the data builder failed: $(tail -5 "$scratch/builder.log")"

# A player's folders, with the preferences of a finished tutorial.
make_home() { # FOLDER
home="$1"
mkdir -p "$home/config/sedge3d" "$home/data" "$home/cache"
python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$home/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
}
make_home "$scratch/home"

# A player in the background on the folders of HOME (its pid in started_pid).
start_player() { # NAME HOME STEP ARGUMENTS...
  local name="$1" folders="$2" step="$3"
  shift 3
  XDG_DATA_HOME="$folders/data" XDG_CONFIG_HOME="$folders/config" XDG_CACHE_HOME="$folders/cache" \
    SEDGE_BACKEND_AUTHORITY="$scratch/authority.pem" \
    "$player" -headless -datafolder "$scratch/Data" -fixedstep "$step" "$@" >"$scratch/$name.log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
}
# Waits until PATTERN shows in the log of run NAME (or it ends, or the bound passes).
wait_player() { # NAME PID PATTERN SECONDS
  local log="$scratch/$1.log" pid="$2" pattern="$3"
  local deadline=$((SECONDS + $4))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q "$pattern" "$log" && break
    # A stuck driver says so: nothing more will come.
    grep -q "^Autoplay: stuck" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
}
# A run: the player until PATTERN shows in its log, then stopped and checked.
run_player() { # NAME PATTERN SECONDS ARGUMENTS...
  local name="$1" pattern="$2" seconds="$3"
  shift 3
  start_player "$name" "$home" 0.1 "$@"
  local pid=$started_pid
  wait_player "$name" "$pid" "$pattern" "$seconds"
  stop "$pid"
  check_player "$name" "$pattern"
}
check_player() { # NAME PATTERN
  local name="$1" pattern="$2"
  local log="$scratch/$name.log"
  echo "--- $name"
  grep -E "Autoplay|Accounts|Account panel|leaderboard|lobby:" "$log" | tail -n 40
  grep -q "$pattern" "$log" || { tail -n 30 "$log"; fail "the $name run never printed \"$pattern\""; }
  grep -q "Player shut down" "$log" || fail "no clean shutdown of the $name run"
  if grep -v -e "^Player log: 0 error-level and 0 warning-level messages\$" "$log" | grep -E "$bad_lines"; then
    fail "an error or warning line from the $name run"
  fi
}

# First start: a new account, its password sign-in, the two lists.
run_player first "Autoplay: every item played" 600 -autoplay account
name=$(sed -n 's/^Autoplay: typing the account name \(.*\)$/\1/p' "$scratch/first.log" | head -n 1)
[ -n "$name" ] || fail "no account name was typed"
grep -q "^Autoplay: the leaderboard around the player shows .*$name 100" "$scratch/first.log" ||
  fail "the list around the player does not show $name with the starting rating 100"
grep -q "^Autoplay: the leaderboard's top list shows .*$name 100" "$scratch/first.log" ||
  fail "the top list does not show $name with the starting rating 100"
# The service saw the game's bodies compressed and checked its session header.
grep -q "^sedge-backend: POST /Client/RegisterAccount -> 200 ok.* gzip" "$scratch/backend.log" ||
  fail "the service's log shows no gzip body: $(grep POST "$scratch/backend.log" | head -n 3)"
grep -q "^sedge-backend: POST /Client/GetPlayerRanking -> 200 ok session:checked gzip" "$scratch/backend.log" ||
  fail "the service's log shows no checked session header on a gzip call"

# The realtime service holds a session that was not closed until it times out, and
# refuses the same name meanwhile: a later start of a name waits for every session to end.
wait_sessions_ended() {
  local deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    opened=$(grep -c "^service: session [0-9]* opened" "$scratch/server.log")
    ended=$(grep -c -E "^service: session [0-9]* (closed|timed out)" "$scratch/server.log")
    [ "$ended" -ge "$opened" ] && return
    sleep 0.5
  done
}
wait_sessions_ended

# Second start: the lobby signs in with the identifier the first start linked.
run_player second "Autoplay: every item played" 300 -autoplay account
grep -q "^Accounts: signed in by device" "$scratch/second.log" || fail "the second start did not sign in with the stored identifier"

# Third start, on folders of its own: the backend knows the name (code 1003), this
# device has no password for it, and a wrong one is refused with the screen's message.
make_home "$scratch/home3"
run_player third "Autoplay: every item played" 300 -autoplay "wrong-password=$name"
wrong=$(sed -n 's/^Autoplay: the account panel says "\(.*\)"$/\1/p' "$scratch/third.log" | head -n 1)
[ -n "$wrong" ] || fail "the third start was not shown the wrong-password message"
echo "the wrong password's message: $wrong"

# A second account, then an online match of the two: the lobby signs each in by
# its device, they exchange ratings (both 100) and the result moves them by the
# Elo rule with factor 20 (110 and 90).
make_home "$scratch/home4"
home_a="$scratch/home" home_b="$scratch/home4"
home="$home_b"
run_player fourth "Autoplay: every item played" 600 -autoplay account
name_b=$(sed -n 's/^Autoplay: typing the account name \(.*\)$/\1/p' "$scratch/fourth.log" | head -n 1)
[ -n "$name_b" ] || fail "no second account name was typed"
wait_sessions_ended
# The match runs at the game's own rate: the countdown for a player whose connection
# broke counts game seconds, and at 0.2 a frame its minute ran out in a few seconds, so
# a player the loaded machine held back for a moment came back to a match its opponent
# had already decided by the absence.
start_player match-a "$home_a" 0.0333333333 -autoplay online-accept
pid_a=$started_pid
sleep 2
start_player match-b "$home_b" 0.0333333333 -autoplay online-challenge
pid_b=$started_pid
done_line="Autoplay: every item played"
wait_player match-b "$pid_b" "$done_line" 900
wait_player match-a "$pid_a" "$done_line" 120
stop "$pid_b"
stop "$pid_a"
check_player match-a "$done_line"
check_player match-b "$done_line"
result=$(sed -n 's/.*Autoplay: online challenge played to its result "\(.*\)", now in.*/\1/p' "$scratch/match-b.log")
case "$result" in
  "Winner: $name") expected="$name 110|$name_b 90" ;;
  "Winner: $name_b") expected="$name_b 110|$name 90" ;;
  "Winner: "*) fail "the match between $name and $name_b ended with another winner (\"$result\")" ;;
  *) expected="$name 100|$name_b 100" ;; # a draw leaves both ratings
esac
echo "the match ended with \"$result\": expecting ${expected/|/ and }"
wait_sessions_ended
home="$home_a"
run_player ranking "Autoplay: every item played" 300 -autoplay account
for list in " around the player" "'s top list"; do
  line=$(grep "^Autoplay: the leaderboard$list shows " "$scratch/ranking.log")
  for entry in "${expected%|*}" "${expected#*|}"; do
    echo "$line" | grep -q "$entry" || fail "the leaderboard$list does not show $entry: $line"
  done
done

# A match cut short: the challenger is killed after six moves and the other one
# stopped. The pending update of each (both ratings as the match began) stays in
# its preferences, and its next sign-in settles it as a loss.
wait_sessions_ended
start_player cut-a "$home_a" 0.0333333333 -autoplay online-accept
pid_a=$started_pid
sleep 2
start_player cut-b "$home_b" 0.0333333333 -autoplay online-challenge
pid_b=$started_pid
deadline=$((SECONDS + 600))
while [ "$SECONDS" -lt "$deadline" ] && [ "$(grep -c "online: move" "$scratch/cut-a.log")" -lt 6 ]; do
  kill -0 "$pid_a" 2>/dev/null && kill -0 "$pid_b" 2>/dev/null || break
  sleep 0.5
done
[ "$(grep -c "online: move" "$scratch/cut-a.log")" -ge 6 ] || { tail -n 20 "$scratch/cut-a.log"; fail "the second match did not reach six moves"; }
kill -KILL "$pid_b"
stop "$pid_a"
grep -q "^online: the opponent's rating is " "$scratch/cut-b.log" || fail "the cut match's ratings were not exchanged"
# The loss by the Elo rule, factor 20: floor(-20 / (10^((opponent - own) / 400) + 1) + own).
loss() { python3 -c "import math,sys; a,b=map(float,sys.argv[1:]); print(math.floor(-20/(10**((b-a)/400)+1)+a))" "$1" "$2"; }
rating_of() { # NAME: the rating the match began with
  echo "$expected" | tr '|' '\n' | sed -n "s/^$1 //p"
}
own_a=$(rating_of "$name") own_b=$(rating_of "$name_b")
settled="$name $(loss "$own_a" "$own_b")|$name_b $(loss "$own_b" "$own_a")"
echo "the cut match settles as two losses: ${settled/|/ and }"
wait_sessions_ended
home="$home_b"
run_player settle-b "Autoplay: every item played" 300 -autoplay account
wait_sessions_ended
home="$home_a"
run_player settle-a "Autoplay: every item played" 300 -autoplay account
for side in settle-a settle-b; do
  grep -q "^statistics: settling the rating of an unfinished match" "$scratch/$side.log" || fail "the $side start settled no pending rating"
done
line=$(grep "^Autoplay: the leaderboard's top list shows " "$scratch/settle-a.log")
for entry in "${settled%|*}" "${settled#*|}"; do
  echo "$line" | grep -q "$entry" || fail "the top list after the settling does not show $entry: $line"
done

stop "$server_pid"
stop "$backend_pid"
echo "--- backend"
grep -v "^sedge-backend: listening" "$scratch/backend.log" | sed 's/^sedge-backend: //' | sort | uniq -c | sort -rn | head -n 20
grep -q -E "/Client/SignInWithPassword -> [0-9]+ error 1003" "$scratch/backend.log" || fail "the backend refused no password with 1003"
for path in /Client/RegisterAccount /Client/SignInWithPassword /Client/LinkStoredId /Client/SignInWithStoredId; do
  grep -q "$path" "$scratch/backend.log" || fail "the backend saw no $path"
done
# A request's line names the service's answer, refusals included (the first
# sign-in of a new name is refused as unknown): only other lines are checked.
if grep -v -E "^sedge-backend: [A-Z]+ /[^ ]* -> [0-9]+ (ok|error [0-9]+)" "$scratch/backend.log" | grep -E "$bad_lines"; then
  fail "an error or warning line from the backend"
fi
echo "player backend runs passed"
