#!/usr/bin/env bash
# Builds the plug-in and every test for the three targets and runs every test: native, then 32-bit and
# 64-bit ARM under qemu-user. Installs what is missing first. Exit status 0 only when all pass.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh || exit 1

jobs=$(nproc)
status=0
summary=()
for preset in native armhf arm64; do
    echo "=== $preset: configure and build"
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
        summary+=("$preset: build failed"); status=1; continue
    fi
    echo "=== $preset: test"
    if ctest --preset "$preset" -j "$jobs"; then
        summary+=("$preset: all tests passed")
    else
        summary+=("$preset: tests failed"); status=1
    fi
done
printf '%s\n' "${summary[@]}"
exit $status
