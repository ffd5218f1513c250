#!/usr/bin/env bash
# Installs the dependencies, builds the player and its data folder (rebuilt when
# the sources in Data/Player changed) and runs the player with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target sedge-player sedge-player-data
exec build/default/sedge-player "$@"
