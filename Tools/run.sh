#!/usr/bin/env bash
# Installs the dependencies, builds the player and its data folder (rebuilt when
# the sources in Data/Player changed) and runs the player with the given arguments:
# in a window where a display is named, else headless ("-headless" runs so on purpose).
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
cmake --preset default >/dev/null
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
build default sedge-player sedge-player-data sedge-scenerun-data
exec build/default/sedge-player "$@"
