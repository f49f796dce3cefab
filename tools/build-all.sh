#!/usr/bin/env bash
# Builds orvik.so for the three targets (build/<target>/orvik.so). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/presets.sh
bash tools/setup-debian.sh
for preset in "${ORVIK_PRESETS[@]}"; do
    build_preset "$preset" orvik
    echo "built build/$preset/orvik.so"
done
