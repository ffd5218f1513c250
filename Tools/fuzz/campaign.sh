#!/usr/bin/env bash
# Runs fuzz targets of the fuzz build for a number of executions each and prints
# one line per target: "<target> #<executions> exec/s: <n>" (n: executions per
# second of wall time, all jobs together), then the findings, if any.
#
#   bash Tools/fuzz/campaign.sh [options] [Target...]    (default: every target)
#     -n N      executions per target, all jobs together (default 10000000)
#     -N T      executions over all the targets run, shared evenly (overrides -n)
#     -j J      parallel jobs per target (default 2; 1: the target's program runs
#               itself, without a supervising libFuzzer process)
#     -p P      targets run at once (default 1); at most P x J fuzzing processes
#     -t S      stop a target after S seconds even if N is not reached (default: none)
#     -b DIR    fuzz build folder (default build/fuzz)
#     -w DIR    work folder: grown corpora, logs, findings (default /tmp/sedge-fuzz-campaign)
#     -c        count toward N the executions of earlier runs: a target runs only
#               what it lacks of N
#     -f        fewest executions first: the targets in the order of those counts
#     -x FLAGS  more libFuzzer flags (e.g. -x -detect_leaks=0 runs without the leak
#               checks after each of a job's first 1000 growing inputs, and without
#               the script targets' collection after each input: the script-heavy
#               targets run ten to a hundred times faster; a separate run with the
#               leak checks on, e.g. -n 20000 -t 300, still looks for leaks)
#
# A target's own libFuzzer flags (an input cap where larger inputs only cost time)
# come from its line in Tools/fuzz/target-flags.txt ("<Target> <flags...>"), before
# the -x flags, which override them.
# Each target starts from its checked-in inputs (Fuzz/corpus/<Target>/) and the
# corpus it grew in earlier runs in the work folder. An input that crashes, leaks,
# runs over one second (alone: a timeout that a loaded machine caused goes to
# <work>/<Target>/stalls/ and the target runs on) or allocates over 2 GB lands in
# <work>/<Target>/findings/.
# A target's count of earlier runs is the larger of <work>/<Target>/executions
# and its line in the checked-in ledger Fuzz/campaign-executions.txt
# ("<Target> <executions>", sorted), so a new machine or work folder starts from
# the counts of the old. Every run writes the count plus its executions to both.
# Counts while it runs: bash Tools/fuzz/campaign-status.sh -w <work>.
# Stopping it (TERM or INT, e.g. kill <pid> or Ctrl-C) asks the running fuzzers to
# end after their current input, records what they ran and starts no new target.
set -u
cd "$(dirname "$0")/../.."
runs=10000000
total=0
jobs=2
parallel=1
seconds=0
build=build/fuzz
work=/tmp/sedge-fuzz-campaign
extra=()
cumulative=0
fewest=0
while getopts "n:N:j:p:t:b:w:x:cf" option; do
    case $option in
        n) runs=$OPTARG ;;
        N) total=$OPTARG ;;
        j) jobs=$OPTARG ;;
        p) parallel=$OPTARG ;;
        t) seconds=$OPTARG ;;
        b) build=$OPTARG ;;
        w) work=$OPTARG ;;
        x) extra+=($OPTARG) ;;
        c) cumulative=1 ;;
        f) fewest=1 ;;
        *) sed -n '2,34p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
source=$(pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for file in Fuzz/Targets/*.cpp; do targets+=("$(basename "$file" .cpp)"); done
fi
if [ "$total" -gt 0 ]; then
    runs=$(((total + ${#targets[@]} - 1) / ${#targets[@]}))
fi
ledger=$source/Fuzz/campaign-executions.txt
flags=$source/Tools/fuzz/target-flags.txt
# Executions of a target over the earlier runs: the work folder's count, at least the ledger's.
done_before() {
    local file=$work/$1/executions here=0 kept=0
    [ -f "$file" ] && here=$(cat "$file")
    [ -f "$ledger" ] && kept=$(awk -v t="$1" '$1 == t { n = $2 } END { print n + 0 }' "$ledger")
    echo $((here > kept ? here : kept))
}
# Writes a target's count into the ledger; targets running at once take turns.
record() {
    mkdir -p "$work"
    (
        flock 9
        { [ -f "$ledger" ] && awk -v t="$1" '$1 != t' "$ledger"; echo "$1 $2"; } |
            LC_ALL=C sort -k1,1 >"$ledger.new" && mv "$ledger.new" "$ledger"
    ) 9>"$work/.ledger.lock"
}
if [ "$fewest" -eq 1 ]; then
    mapfile -t targets < <(for target in "${targets[@]}"; do echo "$(done_before "$target") $target"; done |
        sort -n -s -k1,1 | awk '{ print $2 }')
fi

# Memory kept by the sanitizer allocator instead of returned per input (madvise
# calls otherwise cost more than small inputs take to read).
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}
# The script collector collects when what was allocated since its last collection
# reaches a third of its heap: at the whole heap instead, a script target's inputs
# run a tenth to a quarter faster, for a few tens of megabytes more.
export GC_FREE_SPACE_DIVISOR=${GC_FREE_SPACE_DIVISOR:-1}
# One target: its jobs, then its line. Returns 1 when something was found.
run_target() {
    local target=$1
    local program=$source/$build/Fuzz/fuzz-$target
    if [ ! -x "$program" ]; then
        echo "$target: no program $program (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
        return 1
    fi
    local folder
    folder=$work/$target
    mkdir -p "$folder/corpus" "$folder/findings" "$folder/logs"
    rm -f "$folder"/logs/fuzz-*.log*
    local before wanted=$runs
    before=$(done_before "$target")
    if [ "$cumulative" -eq 1 ]; then
        wanted=$((runs - before))
        if [ "$wanted" -le 0 ]; then
            echo "$target #0 exec/s: 0 (has $before)"
            record "$target" "$before"
            return 0
        fi
    fi
    local start end executions rate found stalled elapsed ran=0 began
    began=$(date +%s)
    start=$(date +%s.%N)
    # The campaign's stop reaches the fuzzers on its own; this shell stays to record.
    trap '' TERM INT
    while :; do
        local limits=(-timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1
            -artifact_prefix="$folder/findings/" -runs=$(((wanted - ran + jobs - 1) / jobs)))
        if [ "$seconds" -gt 0 ]; then
            elapsed=$(($(date +%s) - began))
            limits+=(-max_total_time=$((seconds - elapsed > 1 ? seconds - elapsed : 1)))
        fi
        [ -f "$flags" ] && limits+=($(awk -v t="$target" '$1 == t { $1 = ""; print }' "$flags"))
        limits+=("${extra[@]}")
        touch "$folder/logs/.started"
        if [ "$jobs" -eq 1 ]; then
            (cd "$folder/logs" && exec "$program" "${limits[@]}" "$folder/corpus" "$source/Fuzz/corpus/$target" \
                >/dev/null 2>fuzz-0.log) &
        else
            # -jobs runs the workers in parallel, each logging to fuzz-<n>.log in the current folder.
            (cd "$folder/logs" && exec "$program" "${limits[@]}" -jobs="$jobs" -workers="$jobs" \
                "$folder/corpus" "$source/Fuzz/corpus/$target" >/dev/null 2>&1) &
        fi
        wait $!
        # A job that reports at exit (a leak found then) prints its final stats twice: the last counts.
        # A job ended without its stats (killed) counts up to its last status line.
        executions=$(for log in "$folder"/logs/fuzz-*.log; do
            [ -f "$log" ] && awk '/^stat::number_of_executed_units:/ { n = $2; final = 1 }
                !final && /^#[0-9]+\t/ { seen = substr($1, 2) + 0 }
                END { print final ? n + 0 : seen + 0 }' "$log"
        done | awk '{ sum += $1 } END { print sum + 0 }')
        ran=$((ran + executions))
        echo $((before + ran)) >"$folder/executions"
        record "$target" $((before + ran))
        # A timeout whose input, run alone, takes under the limit in processor time
        # was the machine stalling (a loaded machine, or a low priority, stops a
        # process for a second now and then), not the input: it moves to stalls/ with
        # its time, and the target goes on. The wall time of the run alone would be
        # as stalled as the fuzzer's.
        stalled=0
        for file in $(find "$folder/findings" -name 'timeout-*' -newer "$folder/logs/.started" -type f); do
            local took
            took=$(cd "$folder/logs" && /usr/bin/time -f 'cpu %U %S' "$program" -detect_leaks=0 "$file" 2>&1 |
                awk '/^cpu / { printf "%d", ($2 + $3) * 1000 }' | tail -1)
            if [ -n "$took" ] && [ "$took" -lt 1000 ]; then
                mkdir -p "$folder/stalls"
                mv "$file" "$folder/stalls/"
                echo "$target: a timeout at load $(cut -d' ' -f1 /proc/loadavg) runs alone in $took ms: kept in $folder/stalls" >&2
                stalled=1
            fi
        done
        for log in "$folder"/logs/fuzz-*.log; do [ -f "$log" ] && mv "$log" "$log.$ran"; done
        [ "$stalled" -eq 1 ] && [ "$ran" -lt "$wanted" ] && [ ! -e "$work/.stopping-$$" ] || break
        [ "$seconds" -gt 0 ] && [ $(($(date +%s) - began)) -ge "$seconds" ] && break
    done
    end=$(date +%s.%N)
    rate=$(awk -v n="$ran" -v a="$start" -v b="$end" 'BEGIN { printf "%d", n / (b - a) }')
    echo "$target #$ran exec/s: $rate"
    found=$(find "$folder/findings" -type f | wc -l)
    if [ "$found" -gt 0 ]; then
        echo "$target: $found finding(s) in $folder/findings" >&2
        return 1
    fi
    return 0
}

# A target's fuzzers (found by its findings folder; the supervisor of -jobs is left to
# end with its workers): SIGUSR1 makes libFuzzer end after its input and print its stats.
stop_target() {
    local program pid
    program=$(readlink -f "$source/$build/Fuzz/fuzz-$1")
    for pid in $(pgrep -f -- "-artifact_prefix=$work/$1/findings/"); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || continue
        tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -q '^-jobs=' && continue
        kill -USR1 "$pid" 2>/dev/null
    done
}
stopping=0
stop_all() {
    stopping=1
    touch "$work/.stopping-$$"
    for target in "${targets[@]}"; do stop_target "$target"; done
}
trap stop_all TERM INT
status=0
# wait -n gives a job's status (0, or 1 for a finding), or 128+ when the stop interrupts it.
collect() {
    local code
    wait -n
    code=$?
    [ "$code" -ge 1 ] && [ "$code" -lt 128 ] && [ "$code" -ne 127 ] && status=1
    return 0
}
for target in "${targets[@]}"; do
    while [ "$stopping" -eq 0 ] && [ "$(jobs -pr | wc -l)" -ge "$parallel" ]; do collect; done
    [ "$stopping" -eq 1 ] && break
    run_target "$target" &
done
while [ -n "$(jobs -pr)" ]; do collect; done
rm -f "$work/.stopping-$$"
[ "$stopping" -eq 1 ] && echo "campaign stopped: the running targets' executions are recorded" >&2
exit $status
