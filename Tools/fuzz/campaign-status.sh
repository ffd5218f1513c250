#!/usr/bin/env bash
# Counts of a campaign (Tools/fuzz/campaign.sh), running or ended: one line per
# target of the work folder, "<target> <executions> <state> exec/s: <r> findings: <n>"
# (r: the jobs' average rates since they started, added up).
# A job still running counts to its last "#N" line (libFuzzer prints one for
# each new input and at each power of two), so the number is a lower bound
# until the job ends and prints its final stats.
#
#   bash Tools/fuzz/campaign-status.sh [-w DIR] [-a]   (default /tmp/sedge-fuzz-campaign)
#     -a   instead, what the runs that ended did in all: "<target> <executions>
#          <corpus files> <corpus KB>" (the grown corpus and the checked-in
#          inputs together), then the sums
set -u
work=/tmp/sedge-fuzz-campaign
all=0
while getopts "w:a" option; do
    case $option in
        w) work=$OPTARG ;;
        a) all=1 ;;
        *) sed -n '2,11p' "$0"; exit 2 ;;
    esac
done
if [ "$all" -eq 1 ]; then
    source=$(cd "$(dirname "$0")/../.." && pwd)
    for folder in "$work"/*/; do
        target=$(basename "$folder")
        [ -f "$folder/executions" ] || continue
        files=$(find "$folder/corpus" "$source/Fuzz/corpus/$target" -type f 2>/dev/null | wc -l)
        bytes=$(find "$folder/corpus" "$source/Fuzz/corpus/$target" -type f -printf '%s\n' 2>/dev/null |
            awk '{ s += $1 } END { print s + 0 }')
        echo "$target $(cat "$folder/executions") $files $(((bytes + 1023) / 1024))"
    done | awk '{ print; n += $2; f += $3; k += $4 } END { print "total", n + 0, f + 0, k + 0 }'
    exit 0
fi
for folder in "$work"/*/; do
    [ -d "$folder/logs" ] || continue
    target=$(basename "$folder")
    total=0
    rates=0
    state=done
    for log in "$folder"/logs/fuzz-*.log; do
        [ -f "$log" ] || continue
        read -r n r < <(awk '/^stat::number_of_executed_units:/ { final = $2 }
                 /^stat::average_exec_per_sec:/ { finalRate = $2 }
                 /^#[0-9]+\t/ { sub(/^#/, "", $1); last = $1
                                for (i = 2; i < NF; ++i) if ($i == "exec/s:") rate = $(i + 1) }
                 END { print (final != "" ? final : last + 0), (finalRate != "" ? finalRate : rate + 0) }' "$log")
        grep -q '^stat::number_of_executed_units:' "$log" || state=running
        total=$((total + n))
        rates=$((rates + r))
    done
    found=$(find "$folder/findings" -type f 2>/dev/null | wc -l)
    echo "$target $total $state exec/s: $rates findings: $found"
done
