#!/usr/bin/env bash
# Measures today's engine against the engine as it was at an earlier commit, for
# goals stated as "N times faster than then": that commit's engine is built in a
# worktree with today's benchmark sources (the same job on both sides), and the two
# builds then run alternately on the same cores, so that both see the same machine.
#
#   bash Benchmarks/against-earlier.sh [-c cores] [-r rounds] [-b] <commit> <benchmark> [benchmark args...]
#
# -b only builds the earlier side (several can build at once, then run in turn).
#
# e.g. the cost of a frame of the game then and now, on cores 7-10:
#   bash Benchmarks/against-earlier.sh -c 7-10 -r 2 <commit> BenchMatchFrame --rounds 1
#
# Today's programs are taken from build/bench (build them first); the earlier build
# lives in build/earlier-<commit>. A benchmark's own sources must still compile
# against the earlier engine.
set -euo pipefail
cores=0
rounds=3
buildOnly=0
while getopts "c:r:b" option; do
    case $option in
        c) cores=$OPTARG ;;
        r) rounds=$OPTARG ;;
        b) buildOnly=1 ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
    echo "usage: $0 [-c cores] [-r rounds] <commit> <benchmark> [benchmark args...]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --short "$1")
bench=$2
shift 2
now="$root/build/bench/Benchmarks/$bench"
[ -x "$now" ] || { echo "error: $now is not built (cmake --build --preset bench --target $bench)" >&2; exit 1; }

tree="$root/build/earlier-$commit/src"
if [ ! -d "$tree" ]; then
    git -C "$root" worktree add --detach "$tree" "$commit" >/dev/null 2>&1
fi
# Today's benchmark sources over the earlier engine, with the list that builds them
# (BenchMatchFrame builds the player's entry into itself and plays on its data folder).
cp "$root"/Benchmarks/*.cpp "$root"/Benchmarks/*.h "$root"/Benchmarks/CMakeLists.txt "$tree/Benchmarks/"
cmake -S "$tree" -B "$tree/../bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSEDGE_BUILD_BENCHMARKS=ON -DSEDGE_BUILD_TESTS=OFF >/dev/null
# Built beside the others on the shared machine: its build cores, four jobs.
nice taskset -c "${SEDGE_BUILD_CORES:-0-10}" ninja -C "$tree/../bench" -j "${SEDGE_BUILD_JOBS:-4}" "$bench" >/dev/null
then="$tree/../bench/Benchmarks/$bench"
[ "$buildOnly" = 1 ] && exit 0

# Each run holds the machine's benchmark lock when there is one, so that no other
# benchmark shares the cores with it.
lock=""
[ -e /work/coord/bench.lock ] && lock="flock /work/coord/bench.lock"

for round in $(seq 1 "$rounds"); do
    for side in then now; do
        echo "=== $side ($([ $side = then ] && echo "$commit" || echo build/bench)), round $round, load $(cut -d' ' -f1-3 /proc/loadavg)"
        # The summary lines only: the table rows start with an escape or the benchmark's name.
        $lock taskset -c "$cores" "${!side}" "$@" 2>&1 | grep -vE $'^(\e|Benchmark|-{5}|Run on|CPU Caches|  L[123] |Load Average|\*\*\*|[0-9]{4}-)' || true
    done
done
