#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
# Usage: Tools/test.sh [preset] [extra ctest arguments...]   (preset: default, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"; shift || true
Tools/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "$@"
