#!/usr/bin/env bash
# Runs a program again and again and counts the runs that abort: killed by a
# signal (SIGABRT from glibc's heap checks, SIGSEGV, ...), or a heap corruption
# message in its output. Intermittent crashes are made to happen on demand this
# way; the machine's load is noted with every run, as it widens the windows.
#   bash Tools/abortloop.sh [-n RUNS] [-t SECONDS] [-d LOGDIR] [-u] -- PROGRAM [ARGS...]
# -u runs without the software rasteriser's fence guard (SEDGE_NO_FENCE_GUARD=1).
# Output of aborted and failed runs is kept in LOGDIR (default: a new temporary
# folder); the last line is the tally.
set -u
runs=100
limit=900
logs=
for ((;;)); do
  case "${1:-}" in
    -n) runs="$2"; shift 2 ;;
    -t) limit="$2"; shift 2 ;;
    -d) logs="$2"; shift 2 ;;
    -u) export SEDGE_NO_FENCE_GUARD=1; shift ;;
    --) shift; break ;;
    *) echo "usage: abortloop.sh [-n RUNS] [-t SECONDS] [-d LOGDIR] [-u] -- PROGRAM [ARGS...]" >&2; exit 2 ;;
  esac
done
[ $# -ge 1 ] || { echo "abortloop: no program" >&2; exit 2; }
[ -n "$logs" ] || logs="$(mktemp -d /tmp/abortloop.XXXXXX)"
mkdir -p "$logs"
pattern='corrupted|double linked list|double free|free\(\): invalid|malloc\(\): |munmap_chunk|Segmentation fault|AddressSanitizer'
aborts=0
failures=0
timeouts=0
loadsum=0
loadmin=
for ((run = 1; run <= runs; ++run)); do
  load="$(cut -d' ' -f1 /proc/loadavg)"
  loadsum="$(awk -v a="$loadsum" -v b="$load" 'BEGIN { print a + b }')"
  if [ -z "$loadmin" ] || awk -v a="$load" -v b="$loadmin" 'BEGIN { exit !(a < b) }'; then loadmin="$load"; fi
  out="$logs/run-$run.log"
  timeout -k 10 "$limit" "$@" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    timeouts=$((timeouts + 1)); verdict=timeout
  elif [ "$rc" -gt 128 ] || grep -Eq "$pattern" "$out"; then
    aborts=$((aborts + 1)); verdict=abort
  elif [ "$rc" -ne 0 ]; then
    failures=$((failures + 1)); verdict=failed
  else
    verdict=ok; rm -f "$out"
  fi
  echo "run $run: $verdict (exit $rc, load $load)"
done
mean="$(awk -v s="$loadsum" -v n="$runs" 'BEGIN { printf "%.1f", s / n }')"
echo "abortloop: $runs runs, $aborts aborted, $failures failed, $timeouts timed out; load mean $mean, least $loadmin; logs in $logs"
[ "$aborts" -eq 0 ] && [ "$failures" -eq 0 ] && [ "$timeouts" -eq 0 ]
