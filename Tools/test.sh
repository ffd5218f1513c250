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
ctest --preset "$preset" "$@"
