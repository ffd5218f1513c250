#!/usr/bin/env bash
# The one command plays the whole game: Tools/run.sh (its install and build
# skipped, the services on ports the system chooses) on fresh XDG folders starts
# a local sedge-backend and sedge-realtimeserver on loopback, their files in the
# XDG data folder, and points the player at them; the player's account screens
# make a new account, sign it in and show the leaderboard. A TERM to run.sh ends
# the player and then both services. A second run.sh meanwhile, on folders of its
# own, plays through the same services and starts none.
# Usage: RunPlayerServices.sh SOURCE_ROOT BUILD_FOLDER SCRATCH
set -u
root="$1"
build="$2"
rm -rf "$3"
mkdir -p "$3"
scratch="$(cd "$3" && pwd)"
pids=()
fail() {
  echo "FAILED: $1"
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  exit 1
}
bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"
mkdir -p "$scratch/run"
chmod 700 "$scratch/run"
make_home() { # FOLDER
  mkdir -p "$1/config/sedge3d" "$1/data" "$1/cache"
  python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$1/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
}
run_game() { # HOME LOG ARGUMENTS...
  local home="$1" log="$2"
  shift 2
  env -u SEDGE_BACKEND_ADDRESS -u SEDGE_BACKEND_AUTHORITY -u SEDGE_REALTIME_SERVER \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$scratch/run" \
    SEDGE_RUN_PREBUILT=1 SEDGE_RUN_BUILD="$build" SEDGE_BACKEND_PORT=0 SEDGE_REALTIME_PORT=0 \
    bash "$root/Tools/run.sh" "$@" >"$log" 2>&1 &
  started=$!
  pids+=("$started")
}
wait_for() { # LOG PATTERN SECONDS PID
  local deadline=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q "$2" "$1" && return 0
    grep -q "^Autoplay: stuck" "$1" && return 1
    kill -0 "$4" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
stop() { # PID
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1"
}

make_home "$scratch/one"
make_home "$scratch/two"
run_game "$scratch/one" "$scratch/one.log" -headless -fixedstep 0.1 -autoplay account
first=$started
wait_for "$scratch/one.log" "Autoplay: every item played" 600 "$first" || { tail -n 40 "$scratch/one.log"; fail "the account screens were not played through"; }
note="$scratch/run/sedge-services-$(id -u)"
[ -f "$note" ] || fail "run.sh left no note of its services"
service_pids=$(sed -n 5p "$note")
[ -n "$service_pids" ] || fail "the note names no services"
for pid in $service_pids; do kill -0 "$pid" 2>/dev/null || fail "service $pid does not run"; done
# The second window: the same services, none of its own.
run_game "$scratch/two" "$scratch/two.log" -headless -fixedstep 0.1 -autoplay account
second=$started
wait_for "$scratch/two.log" "Autoplay: every item played" 600 "$second" || { tail -n 40 "$scratch/two.log"; fail "the second window did not sign in"; }
grep -q "^run.sh: playing through the local services another run started" "$scratch/two.log" || fail "the second run did not use the running services"
stop "$second" || fail "the second run.sh ended with a failure status"
stop "$first" || fail "run.sh ended with a failure status"
for pid in $service_pids; do kill -0 "$pid" 2>/dev/null && fail "service $pid outlived the player"; done
[ -f "$note" ] && fail "the note of the stopped services was left"
echo "--- the first window"
grep -E "^run.sh|Autoplay: (typing|the leaderboard|account)|Accounts" "$scratch/one.log"
grep -q "^run.sh: local services: backend https://localhost:[0-9]*, realtime 127.0.0.1:[0-9]*" "$scratch/one.log" ||
  fail "run.sh started no local services"
for side in one two; do
  log="$scratch/$side.log"
  grep -q "Autoplay: account played to its result \"signed in as auto_[0-9]*\"" "$log" || fail "the $side window was not signed in"
  grep -q "Player shut down" "$log" || fail "no clean shutdown of the $side player"
  if grep -v -e "^Player log: 0 error-level and 0 warning-level messages\$" "$log" | grep -E "$bad_lines"; then
    fail "an error or warning line from the $side window"
  fi
done
# The services kept their files in the first window's XDG data folder.
[ -s "$scratch/one/data/sedge/backend.sqlite" ] || fail "the backend kept no store in the XDG data folder"
[ -f "$scratch/one/data/sedge/backend-authority.pem" ] || fail "no authority in the XDG data folder"
echo "run.sh services runs passed"
