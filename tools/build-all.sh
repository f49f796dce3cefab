#!/usr/bin/env bash
# Builds orvik.so for the three targets (build/<target>/orvik.so). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
for preset in native armhf arm64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" --target orvik
    echo "built build/$preset/orvik.so"
done
