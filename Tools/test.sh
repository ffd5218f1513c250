#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
# Usage: Tools/test.sh [preset] [extra ctest arguments...]   (preset: default, ci, asan, tsan, asan-clang)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"; shift || true
Tools/install-deps.sh
# Only the clang preset needs clang; CI and the other presets build with g++.
if [ "$preset" = asan-clang ] && ! command -v clang++ >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends clang
fi
cmake --preset "$preset" >/dev/null
# Ninja's own status: one line that rewrites itself on a terminal; elsewhere
# (a log, a pipe) only the compiler's messages, not one line per compile.
build() {
  local preset="$1"; shift
  if [ -t 1 ]; then
    (cd "build/$preset" && ninja "$@")
  else
    echo "Building ($preset)..."
    (cd "build/$preset" && ninja --quiet "$@")
  fi
}
build "$preset"
status=0
ctest --preset "$preset" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  # Each failed test's last output lines once more at the end, where a log cut
  # in the middle still shows why it failed.
  dir="build/$preset/Testing/Temporary"
  if [ -f "$dir/LastTestsFailed.log" ] && [ -f "$dir/LastTest.log" ]; then
    while IFS=: read -r _ name; do
      echo "---- the end of $name's output:"
      awk -v n="$name" '$0 ~ "^[0-9]+/[0-9]+ Test: " n "$" {on=1; next}
        on && /^<end of output>/ {exit} on' "$dir/LastTest.log" | grep -av "^Autoplay: pressing" | tail -n 25
    done <"$dir/LastTestsFailed.log"
  fi
  exit "$status"
fi
