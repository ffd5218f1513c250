#!/usr/bin/env bash
# Installs the dependencies, builds the player and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
Tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target sedge-player
exec build/default/sedge-player "$@"
