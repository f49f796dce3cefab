#!/usr/bin/env bash
# Builds the plug-ins for the three targets (build/<target>/orvik.so and orvik.clap). Installs what is missing
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/presets.sh
bash tools/setup-debian.sh
for preset in "${ORVIK_PRESETS[@]}"; do
    build_preset "$preset" orvik orvik_clap
    echo "built build/$preset/orvik.so and build/$preset/orvik.clap"
done
