#!/bin/bash
# tools/bench/count-instructions.sh -- instructions per second of audio for the benchmark's counted cases,
# on x86-64, armhf and arm64, under qemu-user with our instruction-count plugin (tools/bench/count/).
# Each case is rendered for 20 s and for 10 s; the difference of the two counts, divided by 10, is the
# count per second of audio (start-up, set-up and warm-up cancel out).
#
#   bash tools/bench/count-instructions.sh [TARGET...]        TARGET: native armhf armhf-noneon arm64
#
# Builds orvik-count in build/<TARGET> and the plugin in build/native first (the presets must be
# configured). A TARGET is a build directory whose name starts with native, armhf or arm64 (another
# build of a target, say build/armhf-trial, is counted the same way); the suffix -noneon runs an armhf
# build on a CPU without NEON (the one tests/run-without-neon.sh picks: qemu's cortex-a15 with NEON off,
# and on newer qemu its D32 register bank too), which the run-time dispatch then sees.
# ORVIK_LANE_PATH=baseline (dsp/LanePath.h) counts the baseline build of the hot loops on any target.
# CASES=... and PATH_NAME=Plain override the cases and the path.
set -euo pipefail
cd "$(dirname "$0")/../.."

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(native armhf armhf-noneon arm64)
cases=${CASES:-"Instrument/FullLoad_16notes_256 Instrument/PadMachine_8notes_256 Instrument/Default_1note_256"}
path=${PATH_NAME:-Orvik}
jobs=${JOBS:-4}

cmake --build build/native --target OrvikInsnCount -j"$jobs" >/dev/null
plugin=$(pwd)/build/native/tools/bench/libOrvikInsnCount.so

emulator() {
    case "$1" in
        native*) echo "qemu-x86_64 -cpu max" ;;   # with AVX2, which the dispatch then sees
        # The CPU without NEON that this qemu accepts, chosen as the armhf baseline tests choose it.
        armhf*-noneon) local cpu
            cpu=$(sh tests/run-without-neon.sh --cpu) || exit 2
            echo "qemu-arm -L /usr/arm-linux-gnueabihf -cpu $cpu" ;;
        armhf*) echo "qemu-arm -L /usr/arm-linux-gnueabihf -cpu cortex-a15" ;;
        arm64*) echo "qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
        *) echo "unknown target $1" >&2; exit 2 ;;
    esac
}

# count TARGET CASE SECONDS: the guest instructions of the whole run
count() {
    local log
    log=$(mktemp)
    # shellcheck disable=SC2046
    $(emulator "$1") -plugin "$plugin" -d plugin -D "$log" "build/${1%-noneon}/tools/bench/orvik-count" "$2" "$3" "$path" >/dev/null
    sed -n 's/^insns: //p' "$log"
    rm -f "$log"
}

printf '%-14s %-44s %12s\n' target case "M/s audio"
for target in "${targets[@]}"; do
    preset=${target%-noneon}
    cmake --build "build/$preset" --target orvik-count -j"$jobs" >/dev/null
    for c in $cases; do
        long=$(count "$target" "$c" 20)
        short=$(count "$target" "$c" 10)
        printf '%-14s %-44s %12.1f\n' "$target" "$c/$path" "$(echo "($long - $short) / 10 / 1000000" | bc -l)"
    done
done
