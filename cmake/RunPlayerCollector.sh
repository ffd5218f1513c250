#!/usr/bin/env bash
# The player's analytics against our collector: sedge-collector on an
# ephemeral loopback port with its own authority and a configuration file, and
# a headless player pointed at it; the connect settings come from the game's
# data, whose endpoints move onto the named collector (a start naming none sends
# nothing). The first run plays a match: its session
# fetches the configuration and sends its start; what is left at its end stays
# archived and the next run delivers it, each event once. A run killed by a
# signal leaves a pending crash report that the next start sends. The
# configuration turns on the frame-time event of performance reporting; each
# start sends its start-up timeline. Every run is
# bounded in time; an error or warning line of a normal run fails the test.
# Last, a scene holding only a probe script reads the remote settings' "probe"
# object into a script object and sends what it read; the one exception it logs
# makes one crash report.
# A run that faults by itself (a thread writing through a null pointer, from a
# library preloaded into a player installed with its bundle's Info.json) leaves
# a report that the next start sends with this machine's device facts and the
# bundle's application facts.
# Usage: RunPlayerCollector.sh PLAYER COLLECTOR DATA SCRATCH BUILDER PROBE_SOURCE FAULT_LIBRARY
set -u
player="$1"
collector="$2"
data="$3"
builder="$5"
probe_source="$6"
fault_library="$7"
rm -rf "$4"
mkdir -p "$4"
scratch="$(cd "$4" && pwd)"
pids=()
fail() {
  echo "FAILED: $1"
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  exit 1
}
stop() { # PID [SIGNAL]
  kill -"${2:-TERM}" "$1" 2>/dev/null
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
wait_for() { # FILE PATTERN SECONDS [LINES]
  local deadline=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(grep -c "$2" "$1" 2>/dev/null)" -ge "${4:-1}" ] && return 0
    sleep 0.2
  done
  return 1
}
query() { # SQL: one line per row, fields joined by "|"
  python3 -c 'import sqlite3, sys
for row in sqlite3.connect(sys.argv[1]).execute(sys.argv[2]):
    print("|".join(str(v) for v in row))' "$scratch/collector.sqlite" "$1"
}
count() { # EVENT NAME
  query "select count(*) from events where name = '$1'"
}
bad_lines="[Ll]eak|ERROR|(^|[^_])[Ee]rror|[Ww]arning|Exception|is missing|cannot be stored|Could not"

# The frame-time event of performance reporting and a profiler marker's
# durations, every 5 s, the scene loads' times and the rendering information at
# scene changes; the remote settings hold the probe's object.
printf '{"connect":{"enabled":true,"events":{"limits":{"perf.framDeltaTimeMS.v1":{"continuous_event_config":{"collector_name":"col_framDeltaTimeMS","interval":0,"period":5}},"UpdateRendererBoundingVolumes":{"continuous_event_config":{"collector_name":"UpdateRendererBoundingVolumes","interval":0,"period":5}}}}},"analytics":{"enabled":true,"events":{"limits":{"perf.sceneLoadingTime.v1":{"enabled":true},"perf.renderingInfo.v3":{"enabled":true}}}},"prefs":{"probe":{"level":5,"mode":"remote","logException":true}}}\n' >"$scratch/remote.json"
start_collector() { # LOG
  "$collector" --port 0 --database "$scratch/collector.sqlite" --config "$scratch/remote.json" \
    --authority-out "$scratch/authority.pem" >"$1" 2>&1 &
  collector_pid=$!
  pids+=("$collector_pid")
  wait_for "$1" "listening on https://localhost:" 30 || fail "the collector printed no port: $(cat "$1")"
  port=$(sed -n 's/^sedge-collector: listening on https:\/\/localhost:\([0-9]*\) .*/\1/p' "$1")
  [ -n "$port" ] || fail "no port in the collector's first line"
}

home="$scratch/home"
mkdir -p "$home/config/sedge3d" "$home/data" "$home/cache"
python3 "$(dirname "$0")/WriteFinishedTutorialPrefs.py" "$home/config/sedge3d/PlayerPrefs" || fail "could not write the preferences"
start_player() { # NAME ARGUMENTS...
  local name="$1"
  shift
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    SEDGE_COLLECTOR_ADDRESS="https://localhost:$port" SEDGE_COLLECTOR_AUTHORITY="$scratch/authority.pem" \
    "$player" -headless -datafolder "${player_data:-$data}" -fixedstep 0.1 "$@" >"$scratch/$name.log" 2>&1 &
  player_pid=$!
  pids+=("$player_pid")
}
check_clean() { # NAME
  if grep -E "$bad_lines" "$scratch/$1.log"; then fail "the $1 run printed an error or warning line"; fi
}

# 0: a normal start, no collector named: the data's settings name only this
# machine, so the services stay off and leave nothing behind.
XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  "$player" -headless -datafolder "$data" -fixedstep 0.1 >"$scratch/normal.log" 2>&1 &
player_pid=$!
pids+=("$player_pid")
wait_for "$scratch/normal.log" "Main menu enabled" 300 || { tail -n 30 "$scratch/normal.log"; fail "the normal start did not reach the main menu"; }
stop "$player_pid"
check_clean normal
[ -z "$(find "$home/data" -type d -name Analytics)" ] || fail "a normal start kept analytics data"

# 1: a match; the collector sees the configuration request, then the start.
start_collector "$scratch/collector1.log"
echo "collector on https://localhost:$port"
start_player match -autoplay 0
wait_for "$scratch/match.log" "Autoplay: every item played" 900 || { tail -n 30 "$scratch/match.log"; fail "the match was not played"; }
stop "$player_pid"
check_clean match
[ "$(query "select kind from requests order by id limit 1")" = "config" ] || fail "the first request was not the configuration's"
for name in appStart appInstall; do
  [ "$(count $name)" = 1 ] || fail "$name did not arrive once: $(query 'select name from events')"
done
archive=$(find "$home/data" -type d -name ArchivedEvents | head -n 1)
[ -n "$archive" ] || fail "no archived events folder"
left=$(cd "$archive" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
[ -n "$left" ] || fail "the end of the run left no container in $archive"
echo "the match's end left these containers under $archive:" $left
stop "$collector_pid"
undelivered() { # the containers of the match still in the archive
  for name in $left; do [ -d "$archive/$name" ] && echo "$name"; done
}

# 2: the collector back on another port; the next start delivers what was left,
# once, besides its own start. How much the match's quit delivered varies, so
# the wait is for these two, not for a particular event of the match.
start_collector "$scratch/collector2.log"
start_player again
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && { [ "$(count appStart)" != 2 ] || [ -n "$(undelivered)" ]; }; do sleep 0.5; done
stop "$player_pid"
check_clean again
[ -z "$(undelivered)" ] || fail "the containers the match left were not delivered: $(undelivered | tr '\n' ' ')"
custom=$(query "select name from events where type = 'analytics.custom.v1'")
[ -n "$custom" ] || fail "no custom event of the match arrived: $(query 'select name from events')"
for name in appStart deviceInfo appStop appRunning framDeltaTimeMS UpdateRendererBoundingVolumes; do
  [ "$(count $name)" -ge 1 ] || fail "no $name arrived: $(query 'select name from events')"
done
[ "$(count appStart)" = 2 ] || fail "appStart did not arrive once a run: $(query 'select name from events')"
[ "$(count appInstall)" = 1 ] || fail "the second run installed again"
[ "$(count deviceInfo)" = 1 ] || fail "the device information arrived more than once"
query "select body from events where name = 'UpdateRendererBoundingVolumes'" | grep -q '"max":[1-9]' \
  || fail "the profiler marker's events hold no duration: $(query "select body from events where name = 'UpdateRendererBoundingVolumes'")"
device=$(query "select body from events where name = 'deviceInfo'")
for field in '"screen":"[1-9][0-9]* x [1-9][0-9]*"' '"app_resolution":"[1-9][0-9]* x [1-9][0-9]*"' '"gfx_name":"[^"]' '"gfx_vendor":"[^"]' \
  '"gfx_ver":"OpenGL ES [0-9.]*"' '"gfx_driver":"[^"]' '"gfx_api":[1-9]' '"max_texture_size":[1-9]' '"copy_texture_support":31' '"max_cubemap_size":[1-9]'; do
  echo "$device" | grep -q "$field" || fail "the device information lacks $field: $device"
done
# On OpenGL ES 3 the flags carry their fixed bits, the tile-based bit (10), shadow
# samplers (5) and the render thread (15); the platform flags depth textures (24)
# and shadow samplers (25).
gfx_flags=$(echo "$device" | sed -n 's/.*"gfx_flags":\([0-9]*\).*/\1/p' | head -n 1)
[ -n "$gfx_flags" ] && [ $((gfx_flags & 0x4CC31)) = $((0x4CC31)) ] || fail "the graphics flags lack their fixed, tile, shadow or thread bits: $gfx_flags"
# The game's graphics settings name no motion-vectors shader.
[ $((gfx_flags & 0x80000)) = 0 ] || fail "the graphics flags claim motion vectors without their shader: $gfx_flags"
query "select header from blocks" | grep -q '"build_guid":"[0-9a-f]\{32\}"' || fail "the data blocks' headers lack the build's GUID: $(query 'select header from blocks limit 1')"
sensors=$(echo "$device" | sed -n 's/.*"sensors":\([0-9]*\).*/\1/p' | head -n 1)
[ -n "$sensors" ] && [ $((sensors & 0x86)) = $((0x86)) ] || fail "the sensor flags lack their fixed bits: $sensors"
flags=$(echo "$device" | sed -n 's/.*"flags":\([0-9]*\).*/\1/p' | head -n 1)
[ -n "$flags" ] && [ $((flags & 0xC3000840)) = $((0xC3000840)) ] || fail "the platform flags lack their fixed, depth or shadow bits: $flags"
startup=$(query "select body from events where name = 'startupTime' limit 1")
for milestone in gfx_before_init gfx_done assemblies_done first_scene scene_init scene_done; do
  echo "$startup" | grep -q "\"$milestone\":[1-9]" || fail "the start-up timeline lacks $milestone: $startup"
done
milestone_time() { echo "$startup" | sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p"; }
# The first scene starts loading after the scripts are loaded and before it is read.
[ "$(milestone_time assemblies_done)" -le "$(milestone_time first_scene)" ] && [ "$(milestone_time first_scene)" -le "$(milestone_time scene_init)" ] \
  || fail "the first scene's start is out of the timeline's order: $startup"
echo "$(query "select body from events where name = 'sceneLoadingTime'")" | grep -q '"scene_name":"MainMenu","scene_index":[1-9][0-9]*,"background_time":' \
  || fail "no load time of the main menu arrived: $(query "select body from events where name = 'sceneLoadingTime'")"
rendering=$(query "select body from events where name = 'renderingInfo'")
echo "$rendering" | grep -q '"ctx_name":"scene_loaded_after_awake","ctx_scene":"MainMenu","ctx_mode":"scene_load","target_frame_rate":[0-9]*,"total_frames":[1-9][0-9]' \
  || fail "no rendering information of the main menu's load arrived: $rendering"
# The menu's frames are drawn (on the render thread): their draw calls reach the averages.
echo "$rendering" | grep -q '"draw_calls":[1-9][0-9]*,"batches":[0-9]' || fail "the rendering information counts no draw call: $rendering"
dupes=$(query "select body, count(*) from events group by body having count(*) > 1")
[ -z "$dupes" ] || fail "events stored twice: $dupes"
echo "custom events of the match: $custom"

# 3: a run killed by a signal; the next start sends its pending report.
configs=$(grep -c "POST /config" "$scratch/collector2.log")
start_player killed
wait_for "$scratch/collector2.log" "POST /config" 60 $((configs + 1)) || fail "the killed run's session did not start"
sleep 2
stop "$player_pid" SEGV
start_player after
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && [ -z "$(query 'select id from crash_reports')" ]; do sleep 0.5; done
stop "$player_pid"
report=$(query "select body from crash_reports")
echo "$report" | grep -q '"native_crash":{"signal_name":"SIGSEGV"' || fail "no native crash report arrived: $report"
grep -q "/api/v2/projects/local\.[0-9a-f]*/reports 200" "$scratch/collector2.log" || fail "the report went elsewhere"

# 3b: a run of an installed copy that faults by itself; the next start sends that report.
bundle="$scratch/bundle"
mkdir -p "$bundle"
ln "$player" "$bundle/sedge-player" 2>/dev/null || cp "$player" "$bundle/sedge-player" || fail "could not install the player"
printf '{"CFBundleIdentifier":"com.sedge.crown.test","CFBundleVersion":"417","CFBundleShortVersionString":"1.4"}\n' >"$bundle/Info.json"
reports=$(query "select count(*) from crash_reports")
player="$bundle/sedge-player" LD_PRELOAD="$fault_library" SEDGE_FAULT_AFTER_SECONDS=8 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" start_player faulted
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$player_pid" 2>/dev/null; do sleep 0.2; done
kill -0 "$player_pid" 2>/dev/null && fail "the faulting run did not fault"
wait "$player_pid"
faulted_status=$?
[ "$faulted_status" = 139 ] || fail "the faulting run ended with $faulted_status, not by its memory fault: $(tail -n 20 "$scratch/faulted.log")"
player="$bundle/sedge-player" start_player after_fault
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && [ "$(query "select count(*) from crash_reports")" = "$reports" ]; do sleep 0.5; done
stop "$player_pid"
check_clean after_fault
fault=$(query "select body from crash_reports where body like '%sedge-faultafter%'")
[ -n "$fault" ] || fail "no report of the fault arrived: $(query "select body from crash_reports")"
echo "$fault" | grep -q '"native_crash":{"signal_name":"SIGSEGV","signal_code":"SEGV_MAPERR","signal_address":0,' \
  || fail "the report does not hold the null write: $fault"
echo "$fault" | grep -q '"crashed":true,"frames":\[{"image_uuid":"[0-9a-f]*","image_name":"[^"]*libsedge-faultafter.so"' \
  || fail "the report's crashed thread does not start in the faulting library: $fault"
for field in '"app_build":"417"' '"install_mode":"store"' '"install_store":"Apple Store"' '"name":"com.sedge.crown.test"' \
  '"version":"1.4"' "\"cpu\":\"$(uname -m)\"" "\"cpu_count\":$(grep -c '^processor' /proc/cpuinfo)," '"cpu_freq":0,' \
  "\"device_model\":\"$(uname -m)\"" '"device_ram":[1-9][0-9]*,' '"screen_size":"[1-9][0-9]* x [1-9][0-9]*"' \
  "\"os\":\"$(uname -s) $(uname -r)\"" '"gpu_api":[1-9]' '"gfx":"[^"]' '"gpu_vendor":"[^"]' '"gpu_version":"OpenGL ES [0-9.]*"' \
  '"gpu_max_texture_size":[1-9]' '"gpu_texture_format_support":[1-9]' '"sdk_ver":"[^"]'; do
  echo "$fault" | grep -q -- "$field" || fail "the fault's report lacks $field: $fault"
done
echo "the fault's report: $(echo "$fault" | head -c 600)"

# 4: the probe's scene: the object read from the remote settings reaches the
# collector in the probe's custom event; its one logged exception, one report.
# The probe's data is the same product as the game's, so what its run leaves
# archived the game's next start delivers.
"$builder" "$probe_source" "$scratch/probe/Data" >"$scratch/probe-build.log" 2>&1 || fail "the probe's data was not built: $(cat "$scratch/probe-build.log")"
reports=$(query "select count(*) from crash_reports")
player_data="$scratch/probe/Data" start_player probe
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && [ "$(query "select count(*) from crash_reports")" = "$reports" ]; do sleep 0.5; done
sleep 2
stop "$player_pid"
left=$(cd "$archive" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
start_player delivered
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ] && { [ "$(count remote_probe)" = 0 ] || [ -n "$(undelivered)" ]; }; do sleep 0.5; done
stop "$player_pid"
check_clean delivered
grep -q "RemoteSettingsProbe: read level 5 mode remote, sent 0" "$scratch/probe.log" || fail "the probe read no remote object: $(tail -n 20 "$scratch/probe.log")"
# Its exception is the run's one error line.
if grep -E "$bad_lines" "$scratch/probe.log" | grep -v -e "the remote settings probe exception" \
  -e "^Player log: 1 error-level and 0 warning-level messages$"; then fail "the probe run printed another error or warning line"; fi
probe=$(query "select body from events where name = 'remote_probe'")
echo "$probe" | grep -q '"custom_params":{"level":5,"mode":"remote"}' || fail "the probe's event does not hold what it read: $probe"
[ "$(count remote_probe)" = 1 ] || fail "the probe's event did not arrive once: $probe"
exceptions=$(query "select count(*) from crash_reports where body like '%the remote settings probe exception%'")
[ "$exceptions" = 1 ] || fail "the logged exception made $exceptions crash reports: $(query "select body from crash_reports")"
stop "$collector_pid"
echo "--- collector"
cat "$scratch/collector1.log" "$scratch/collector2.log"
echo "player collector runs passed"
