#!/usr/bin/env bash
# Installs the dependencies, builds the player and its data folder (rebuilt when
# the sources in Data/Player changed) and runs the player with the given arguments:
# in a window where a display is named, else headless ("-headless" runs so on purpose).
#
# The online game's services come with it: unless SEDGE_BACKEND_ADDRESS names a
# backend, a local sedge-backend and sedge-realtimeserver are started on loopback
# (their files in $XDG_DATA_HOME/sedge) and the player is pointed at them; they
# stop when the player ends. A second run.sh while they run (another window, its
# own XDG folders) plays through the same services, found by the note they leave
# in the runtime folder. SEDGE_LOCAL_SERVICES=0 starts none; SEDGE_BACKEND_PORT
# and SEDGE_REALTIME_PORT choose their ports (8443 and 5055, as the data's
# settings name them; 0 lets the system choose). SEDGE_RUN_PREBUILT=1 skips the
# install and the build, and SEDGE_RUN_BUILD names the build folder to run
# from (build/default); the tests run the script so.
set -euo pipefail
cd "$(dirname "$0")/.."
build() {
  local preset="$1"; shift
  # Ninja's own status: one line that rewrites itself on a terminal; elsewhere
  # (a log, a pipe) only the compiler's messages, not one line per compile.
  if [ -t 1 ]; then
    (cd "build/$preset" && ninja "$@")
  else
    echo "Building ($preset)..."
    (cd "build/$preset" && ninja --quiet "$@")
  fi
}
if [ "${SEDGE_RUN_PREBUILT:-0}" != 1 ]; then
  Tools/install-deps.sh
  cmake --preset default >/dev/null
  build default sedge-player sedge-player-data sedge-scenerun-data sedge-backend sedge-realtimeserver
fi
bin="${SEDGE_RUN_BUILD:-build/default}"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}/sedge"
note="${XDG_RUNTIME_DIR:-/tmp}/sedge-services-$(id -u)"
service_pids=()
player_pid=

stop_services() {
  for pid in "${service_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${service_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  [ ${#service_pids[@]} -eq 0 ] || rm -f "$note"
  service_pids=()
}

# Waits for a service's line naming its port; prints the port.
port_from() {
  local log="$1" pattern="$2" pid="$3"
  for _ in $(seq 1 200); do
    local port
    port=$(sed -n "s/$pattern/\1/p" "$log" | head -n 1)
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

start_services() {
  mkdir -p "$data_home"
  chmod 700 "$data_home"
  local authority="$data_home/backend-authority.pem"
  "$bin/sedge-backend" --port "${SEDGE_BACKEND_PORT:-8443}" --authority-out "$authority" >"$data_home/backend.log" 2>&1 &
  service_pids+=($!)
  local backend_port
  if ! backend_port=$(port_from "$data_home/backend.log" '.*listening on https:\/\/localhost:\([0-9]*\).*' "${service_pids[0]}"); then
    echo "run.sh: the local backend did not start (see $data_home/backend.log); the lobby plays without accounts" >&2
    stop_services
    return 1
  fi
  "$bin/sedge-realtimeserver" --bind 127.0.0.1 --port "${SEDGE_REALTIME_PORT:-5055}" >"$data_home/realtimeserver.log" 2>&1 &
  service_pids+=($!)
  local realtime_port
  if ! realtime_port=$(port_from "$data_home/realtimeserver.log" '^sedge-realtimeserver listening on 127.0.0.1 udp port \([0-9]*\)$' "${service_pids[1]}"); then
    echo "run.sh: the local realtime service did not start (see $data_home/realtimeserver.log)" >&2
    stop_services
    return 1
  fi
  export SEDGE_BACKEND_ADDRESS="https://localhost:$backend_port"
  export SEDGE_BACKEND_AUTHORITY="$authority"
  export SEDGE_REALTIME_SERVER="127.0.0.1:$realtime_port"
  # For a second window: where the services are, while this run keeps them.
  printf '%s\n' "$$" "$SEDGE_BACKEND_ADDRESS" "$SEDGE_BACKEND_AUTHORITY" "$SEDGE_REALTIME_SERVER" "${service_pids[*]}" >"$note.new"
  chmod 600 "$note.new"
  mv "$note.new" "$note"
  echo "run.sh: local services: backend $SEDGE_BACKEND_ADDRESS, realtime $SEDGE_REALTIME_SERVER (logs in $data_home)"
}

if [ "${SEDGE_LOCAL_SERVICES:-1}" != 0 ] && [ -z "${SEDGE_BACKEND_ADDRESS:-}" ]; then
  if [ -f "$note" ] && kill -0 "$(sed -n 1p "$note")" 2>/dev/null; then
    export SEDGE_BACKEND_ADDRESS="$(sed -n 2p "$note")"
    export SEDGE_BACKEND_AUTHORITY="$(sed -n 3p "$note")"
    export SEDGE_REALTIME_SERVER="$(sed -n 4p "$note")"
    echo "run.sh: playing through the local services another run started ($SEDGE_BACKEND_ADDRESS, $SEDGE_REALTIME_SERVER)"
  else
    start_services || true
  fi
fi

# The player ends with the signals this script gets; the services end after it.
forward() {
  [ -n "$player_pid" ] && kill -"$1" "$player_pid" 2>/dev/null || true
}
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'stop_services' EXIT
"$bin/sedge-player" "$@" &
player_pid=$!
status=0
# A signal interrupts the wait; the player may still be quitting.
while kill -0 "$player_pid" 2>/dev/null; do
  wait "$player_pid" && status=0 || status=$?
done
exit "$status"
