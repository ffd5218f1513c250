#!/usr/bin/env bash
# Sedge side by side with a peer engine, Godot 3 from Debian's packages: the same
# workloads in both, in one run, on this machine (Benchmarks/Peers/README.md says
# what each does in each engine).
#
#   bash Benchmarks/Peers/run.sh [--build DIR] [--only NAME,NAME...]
#
# Installs godot3-server, godot3-runner and Xvfb when they are missing, builds
# nothing: it runs on the bench build (`cmake --preset bench && cmake --build
# --preset bench`, build/bench; --build names another build with the targets
# sedge-player, sedge-peers-data and BenchPeerSceneLoad). Prints one line a
# workload, "NAME ours <value> godot <value> ratio <ours/godot speed>" (a ratio
# above 1: Sedge is ahead), then "peer: ahead on N of M". Lines starting with
# "#" say the machine's load, the units and where the logs are. Both engines run
# on the cores this script is given (taskset) and draw through Mesa's llvmpipe
# on one Xvfb server of a 450 x 800 screen, in a 450 x 800 window.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/bench"
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$(cd "$2" && pwd) || exit 2; shift 2 ;;
        --only) only=",$2,"; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

# --- what it needs: the peer engine and the X server from Debian's packages
missing=()
command -v godot3-server >/dev/null || missing+=(godot3-server)
command -v godot3-runner >/dev/null || missing+=(godot3-runner)
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
    echo "# installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null ||
        { echo "run.sh: could not install ${missing[*]}" >&2; exit 2; }
fi

player="$build/sedge-player"
data="$build/Peers/Data"
sceneload="$build/Benchmarks/BenchPeerSceneLoad"
for f in "$player" "$data/globalgamemanagers" "$sceneload"; do
    if [ ! -e "$f" ]; then
        echo "run.sh: $f is missing: build it first with" >&2
        echo "  cmake --preset bench && cmake --build --preset bench --target sedge-player sedge-peers-data BenchPeerSceneLoad" >&2
        exit 2
    fi
done

scratch=$(mktemp -d /tmp/sedge-peers.XXXXXX)
logs="$scratch/logs"
mkdir -p "$logs" "$scratch/home"
# Fresh data, config and cache folders for both engines.
export XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" XDG_CACHE_HOME="$scratch/home/cache"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Neither engine plays sound.
export SEDGE_AUDIO_OUTPUT=nosound
# llvmpipe draws on as many threads as this run has cores, in both engines.
export LP_NUM_THREADS=$(nproc)

# One X server for both engines' windows.
xvfb_pid=""
cleanup()
{
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # A screen of the window's size: our player fits its portrait window to the
    # screen, Godot opens the size it is given; both draw 450 x 800 pixels.
    Xvfb ":$n" -screen 0 450x800x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
    xvfb_pid=""
done
if [ -z "${display:-}" ]; then
    echo "run.sh: no Xvfb server would start (see $logs/xvfb.log)" >&2
    exit 2
fi

# Runs a command (bounded in time) with its output in a log; prints its value
# ("PeerBench: value X") and its peak resident memory in KiB, or "failed".
measure()
{
    local log="$1"
    shift
    python3 - "$log" "$@" <<'EOF'
import os, re, subprocess, sys, threading
log, cmd = sys.argv[1], sys.argv[2:]
with open(log, "wb") as out:
    p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    timer = threading.Timer(600, p.kill)
    timer.start()
    _, status, usage = os.wait4(p.pid, 0)
    timer.cancel()
text = open(log, "rb").read().decode("utf-8", "replace")
values = re.findall(r"PeerBench: value ([0-9.eE+-]+)", text)
ok = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 and len(values) == 1
print((values[0] if ok else "failed") + " " + str(usage.ru_maxrss))
EOF
}

sedge_headless() { measure "$1" "$player" -batchmode -nographics -fixedstep 0.016666668 -datafolder "$data" -peerbench "$2"; }
sedge_window() { DISPLAY="$display" measure "$1" "$player" -fixedstep 0.016666668 -datafolder "$data" -peerbench "$2" "${@:3}"; }
# Godot's headless rows on its release runner with the render loop off (its
# window on the Xvfb server, nothing drawn); the server build, which keeps the
# editor's debug checks, only where the runner cannot run the workload.
godot_headless()
{
    local result
    result=$(DISPLAY="$display" measure "$1" godot3-runner --path "$here/godot" --fixed-fps 60 --audio-driver Dummy --disable-render-loop "--peer=$2")
    if [ "${result%% *}" = failed ]; then
        echo "# $2: the release runner failed (see $1), the server build runs it" >>"$logs/notes.txt"
        result=$(measure "${1%.log}.server.log" godot3-server --path "$here/godot" --fixed-fps 60 --audio-driver Dummy "--peer=$2")
    fi
    echo "$result"
}

# A physics row counts only when both piles came to rest on the ground: the
# lowest body's centre (each side's note, in metres) half a box above it.
resting()
{
    python3 - "$1" <<'EOF'
import re, sys
notes = re.findall(r"lowest body at ([0-9.eE+-]+)", open(sys.argv[1], "rb").read().decode("utf-8", "replace"))
low = float(notes[-1]) if notes else float("nan")
print("%.3f %s" % (low, "yes" if abs(low - 0.5) <= 0.05 else "no"))
EOF
}
# The window's size a window's workload noted ("W x H").
window_size()
{
    grep -ao "note window [0-9]* x [0-9]*" "$1" | tail -1 | sed 's/^note window //'
}
# The draw calls a frame a window's workload noted; with "passes" (the cubes),
# also the draws a cube (each drawn once a pass) and the depth pre-pass Godot's
# side notes.
draws()
{
    python3 - "$@" <<'EOF'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
notes = re.findall(r"note ([0-9.]+) draw calls a frame", text)
prepass = re.findall(r"depth pre-pass (\w+)", text)
if not notes:
    print("unknown")
elif len(sys.argv) > 2:
    print("%.0f (%.2f passes%s)" % (float(notes[-1]), float(notes[-1]) / 5000, ", depth pre-pass " + prepass[-1] if prepass else ""))
else:
    print("%.0f" % float(notes[-1]))
EOF
}
godot_window() { DISPLAY="$display" measure "$1" godot3-runner --path "$here/godot" --fixed-fps 60 --audio-driver Dummy --resolution 450x800 "--peer=$2"; }

# name, kind (time: less is faster; rate: more is faster), unit, how each side runs
workloads=(
    "scene-load time ms bench headless"
    "script-update time ms/frame headless headless"
    "physics3d time ms headless headless"
    "physics2d time ms headless headless"
    "raycast time ms headless headless"
    "cubes rate frames/s window window"
    "sprites rate frames/s window window"
    "particles rate frames/s window window"
    "skinned rate frames/s window window"
    "ui rate frames/s window window"
    "empty-frame time us/frame headless headless"
)

echo "# $(uptime)"
echo "# $(nproc) cores ($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')), $(godot3-runner --version 2>/dev/null | tail -1) (headless rows: the runner with --disable-render-loop), logs in $logs"
units="# units:"
ahead=0
total=0
peak_ours=0
peak_godot=0
lines=()
for w in "${workloads[@]}"; do
    read -r name kind unit ours_mode godot_mode <<<"$w"
    [ -z "$only" ] || [[ "$only" == *",$name,"* ]] || continue
    units="$units $name $unit,"
    case "$ours_mode" in
        bench) read -r ours ours_kib < <(measure "$logs/$name.sedge.log" "$sceneload") ;;
        headless) read -r ours ours_kib < <(sedge_headless "$logs/$name.sedge.log" "$name") ;;
        window)
            if [ "$name" = cubes ]; then
                # Godot 3 draws each cube on its own (it has no dynamic batching of
                # 3D meshes): the row counts ours without it, and prints ours with it.
                read -r ours ours_kib < <(sedge_window "$logs/$name.sedge.log" "$name" -peerbatching off)
                read -r batched batched_kib < <(sedge_window "$logs/$name.batched.sedge.log" "$name")
                [ "$batched_kib" -gt "$ours_kib" ] && ours_kib=$batched_kib
            else
                read -r ours ours_kib < <(sedge_window "$logs/$name.sedge.log" "$name")
            fi ;;
    esac
    case "$godot_mode" in
        headless) read -r godot godot_kib < <(godot_headless "$logs/$name.godot.log" "$name") ;;
        window) read -r godot godot_kib < <(godot_window "$logs/$name.godot.log" "$name") ;;
    esac
    [ "$ours_kib" -gt "$peak_ours" ] && peak_ours=$ours_kib
    [ "$godot_kib" -gt "$peak_godot" ] && peak_godot=$godot_kib
    echo "# $name: peak memory ours $((ours_kib / 1024)) MiB, godot $((godot_kib / 1024)) MiB" >>"$logs/memory.txt"
    if [ "$name" = physics2d ] || [ "$name" = physics3d ]; then
        read -r ours_low ours_rest < <(resting "$logs/$name.sedge.log")
        godot_log="$logs/$name.godot.log"
        [ -e "$logs/$name.godot.server.log" ] && godot_log="$logs/$name.godot.server.log"
        read -r godot_low godot_rest < <(resting "$godot_log")
        echo "# $name: lowest body centre ours $ours_low m, godot $godot_low m (at rest: 0.5 m)" >>"$logs/notes.txt"
        if [ "$ours_rest" != yes ] || [ "$godot_rest" != yes ]; then
            lines+=("$name ours $ours godot $godot ratio - (not counted: a pile is not at rest, ours $ours_low m, godot $godot_low m)")
            continue
        fi
    fi
    if [ "$ours_mode" = window ]; then
        echo "# $name: window ours $(window_size "$logs/$name.sedge.log"), godot $(window_size "$logs/$name.godot.log")" >>"$logs/notes.txt"
    fi
    if [ "$ours_mode" = window ] && [ "$name" != cubes ]; then
        echo "# $name: draw calls a frame: ours $(draws "$logs/$name.sedge.log"), godot $(draws "$logs/$name.godot.log")" >>"$logs/notes.txt"
    fi
    if [ "$name" = skinned ]; then
        # The same character on both sides: each side's own count of what it drew.
        size() { grep -ao "note [0-9]* characters of [0-9]* vertices and [0-9]* bones" "$1" | tail -1 | sed 's/^note //'; }
        echo "# skinned: ours $(size "$logs/skinned.sedge.log"), godot $(size "$logs/skinned.godot.log")" >>"$logs/notes.txt"
    fi
    if [ "$name" = cubes ]; then
        echo "# cubes: draw calls a frame: ours $(draws "$logs/cubes.sedge.log" passes) with batching off," \
            "$(draws "$logs/cubes.batched.sedge.log") with it on; godot $(draws "$logs/cubes.godot.log" passes)" >>"$logs/notes.txt"
        if [ "$batched" = failed ] || [ "$godot" = failed ]; then
            lines+=("cubes-batched ours $batched godot $godot ratio - (not counted: ours with dynamic batching)")
        else
            lines+=("$(printf 'cubes-batched ours %.4g godot %.4g ratio %.2f (not counted: ours with dynamic batching)' "$batched" "$godot" "$(python3 -c "print($batched / $godot)")")")
        fi
    fi
    total=$((total + 1))
    if [ "$ours" = failed ] || [ "$godot" = failed ]; then
        lines+=("$name ours $ours godot $godot ratio -")
        continue
    fi
    ratio=$(python3 -c "o, g = $ours, $godot; print('%.2f' % ((g / o) if '$kind' == 'time' else (o / g)))")
    python3 -c "import sys; sys.exit(0 if $ratio > 1 else 1)" && ahead=$((ahead + 1))
    lines+=("$(printf '%s ours %.4g godot %.4g ratio %s' "$name" "$ours" "$godot" "$ratio")")
done
echo "${units%,}, peak-memory MiB (the largest of the workloads' processes)"
printf '%s\n' "${lines[@]}"
total=$((total + 1))
ratio=$(python3 -c "print('%.2f' % ($peak_godot / max(1, $peak_ours)))")
python3 -c "import sys; sys.exit(0 if $ratio > 1 else 1)" && ahead=$((ahead + 1))
printf 'peak-memory ours %d godot %d ratio %s\n' $((peak_ours / 1024)) $((peak_godot / 1024)) "$ratio"
cat "$logs/memory.txt"
[ -e "$logs/notes.txt" ] && cat "$logs/notes.txt"
echo "# $(uptime)"
echo "peer: ahead on $ahead of $total"
