#!/usr/bin/env bash
# Builds the plug-ins for the three targets (build/<target>/orvik.so and orvik.clap). Installs what is missing
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
for preset in native armhf arm64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" --target orvik orvik_clap
    echo "built build/$preset/orvik.so and build/$preset/orvik.clap"
done
