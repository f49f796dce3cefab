#!/usr/bin/env bash
# Every test for every target: builds the plug-in and the tests natively, for 32-bit ARM hard-float and
# for 64-bit ARM, runs each target's tests (the ARM ones under qemu-user), then the sanitizer, fuzz and
# valgrind stage natively. Installs what is missing first, the real hosts included.
# Exit status 0 only when everything passes.
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/presets.sh
start=$SECONDS
bash tools/setup-debian.sh || exit 1
# The real-host tests skip with a message of their own when a host cannot be installed.
bash tools/setup-realhosts.sh || echo "test-all: the real hosts could not be installed; their tests will skip"

jobs=$(nproc)
status=0
summary=()
for preset in "${ORVIK_PRESETS[@]}"; do
    stage=$SECONDS
    echo "=== $preset: configure and build"
    if ! build_preset "$preset"; then
        summary+=("$preset: build failed"); status=1; continue
    fi
    echo "=== $preset: test"
    if ctest --preset "$preset" -j "$jobs"; then
        summary+=("$preset: all tests passed ($((SECONDS - stage)) s)")
    else
        summary+=("$preset: tests failed ($((SECONDS - stage)) s)"); status=1
    fi
done

# The LV2 description files are generated on the build machine for every target: the same bytes in all three.
lv2_same=yes
for f in manifest.ttl orvik.ttl presets.ttl; do
    for preset in armhf arm64; do
        cmp -s "build/native/orvik.lv2/$f" "build/$preset/orvik.lv2/$f" || lv2_same=no
    done
done
if [ "$lv2_same" = yes ]; then
    summary+=("LV2 description files: byte-identical for native, armhf and arm64")
else
    summary+=("LV2 description files: differ between targets"); status=1
fi

stage=$SECONDS
if bash tools/test-sanitizers.sh; then
    summary+=("sanitizers, fuzz, valgrind: passed ($((SECONDS - stage)) s)")
else
    summary+=("sanitizers, fuzz, valgrind: failed ($((SECONDS - stage)) s)"); status=1
fi

printf '%s\n' "${summary[@]}"
echo "test-all: $((SECONDS - start)) s in all"
exit $status
