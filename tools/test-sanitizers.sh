#!/usr/bin/env bash
# The sanitizer, fuzz and valgrind stage, on this machine (x86-64), after the three targets:
#   asan      the whole suite (but for the real-host, package and linkage checks), with the plug-in and every test program built with
#             AddressSanitizer and UndefinedBehaviorSanitizer (any finding fails the run);
#   tsan      the control-thread-against-audio-thread programs (VST 2.x and CLAP), built with ThreadSanitizer;
#   fuzz      the libFuzzer targets (chunk reader, bulk load, event intake), a fixed number of inputs each
#             (ORVIK_FUZZ_RUNS, default 20000);
#   valgrind  memcheck over one short load-render-close cycle of the native build.
# Exit status 0 only when every stage passes; each stage's time is printed at the end.
#
# Usage: tools/test-sanitizers.sh [stage ...]        stages as above; all four by default
#        tools/test-sanitizers.sh --fuzz-long SECONDS  each fuzz target for SECONDS with a kept corpus in
#                                                      build/fuzz/corpus-<target> (builds the fuzz preset)
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0
summary=()

run_stage() {
    local name=$1
    shift
    local start=$SECONDS
    echo "=== sanitizers: $name"
    if "$@"; then
        summary+=("$name: passed ($((SECONDS - start)) s)")
    else
        summary+=("$name: FAILED ($((SECONDS - start)) s)")
        status=1
    fi
}

configure_and_build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

stage_asan() {
    configure_and_build asan && ctest --preset asan -j 2
}

stage_tsan() {
    configure_and_build tsan || return 1
    # ThreadSanitizer needs a fixed address-space layout on kernels with high mmap randomization.
    if command -v setarch >/dev/null; then
        setarch "$(uname -m)" -R ctest --preset tsan -j 2
    else
        ctest --preset tsan -j 2
    fi
}

stage_fuzz() {
    cmake --preset fuzz -DORVIK_FUZZ_RUNS="${ORVIK_FUZZ_RUNS:-20000}" >/dev/null &&
        cmake --build --preset fuzz -j "$jobs" && ctest --preset fuzz -j 2
}

stage_valgrind() {
    if [ ! -f build/native/build.ninja ]; then cmake --preset native >/dev/null || return 1; fi
    cmake --build --preset native -j "$jobs" --target orvik orvik_cycle || return 1
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
        --track-origins=yes --quiet build/native/tests/hardening/orvik_cycle build/native/orvik.so
}

if [ "${1:-}" = "--fuzz-long" ]; then
    seconds=${2:-600}
    configure_and_build fuzz || exit 1
    for target in chunk bulk events; do
        mkdir -p "build/fuzz/corpus-$target"
        echo "=== fuzz_$target for $seconds s"
        build/fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
            "build/fuzz/corpus-$target" || status=1
    done
    exit $status
fi

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan fuzz valgrind)
for stage in "${stages[@]}"; do
    case "$stage" in
        asan|tsan|fuzz|valgrind) run_stage "$stage" "stage_$stage" ;;
        *) echo "unknown stage: $stage"; exit 2 ;;
    esac
done
printf '%s\n' "${summary[@]}"
exit $status
