#!/bin/bash
# tools/bench/profile-instructions.sh -- where the instructions of one counted case go, by function and by
# stage, under qemu-user with our instruction-count plugin in its per-block mode (tools/bench/count/).
# As tools/bench/count-instructions.sh, each figure is (20 s run - 10 s run) / 10: millions of
# instructions per second of audio; code outside orvik-count (libm, libc) is one line.
#
#   bash tools/bench/profile-instructions.sh [TARGET [CASE]]     defaults: armhf Instrument/FullLoad_16notes_256
#
# TARGET as in count-instructions.sh (native, armhf, armhf-noneon, arm64, or another build directory of
# theirs). TOP=n lists n functions (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."

target=${1:-armhf}
case_name=${2:-Instrument/FullLoad_16notes_256}
top=${TOP:-30}
jobs=${JOBS:-4}
preset=${target%-noneon}
program=build/$preset/tools/bench/orvik-count

cmake --build build/native --target OrvikInsnCount -j"$jobs" >/dev/null
cmake --build "build/$preset" --target orvik-count -j"$jobs" >/dev/null
plugin=$(pwd)/build/native/tools/bench/libOrvikInsnCount.so

case "$target" in
    native*) emulator=(qemu-x86_64 -cpu max); nm=nm ;;
    armhf*-noneon) emulator=(qemu-arm -L /usr/arm-linux-gnueabihf -cpu "$(sh tests/run-without-neon.sh --cpu)")
                   nm=arm-linux-gnueabihf-nm ;;
    armhf*) emulator=(qemu-arm -L /usr/arm-linux-gnueabihf -cpu cortex-a15); nm=arm-linux-gnueabihf-nm ;;
    arm64*) emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu); nm=aarch64-linux-gnu-nm ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for seconds in 20 10; do
    # -d page reports where the program's code was loaded (start_code), to map block addresses to symbols.
    "${emulator[@]}" -plugin "$plugin,blocks=on" -d plugin,page -D "$work/log$seconds" \
        "$program" "$case_name" "$seconds" >/dev/null
done
"$nm" -n -C --defined-only "$program" | awk '$2 ~ /^[tTwW]$/' >"$work/symbols"

# Per function: the 20 s blocks count +1, the 10 s blocks -1; then stages by the function's class.
awk -v top="$top" -v symbols="$work/symbols" '
    function hex(s,    i, c, v) { v = 0; s = tolower(s); sub(/^0x/, "", s)
        for (i = 1; i <= length(s); ++i) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
        return v }
    function lookup(a,    lo, hi, mid) { if (a < addr[1] || a >= limit) return "(outside orvik-count: libm, libc)"
        lo = 1; hi = n
        while (lo < hi) { mid = int((lo + hi + 1) / 2); if (addr[mid] <= a) lo = mid; else hi = mid - 1 }
        return name[lo] }
    function stage(f) {
        if (f ~ /^\(outside/) return "libm, libc"
        if (f ~ /VoiceEngine|voicelanes|Envelope|Svf/) return "voices"
        if (f ~ /Ensemble/) return "ensemble"
        if (f ~ /Reverb/) return "reverb"
        if (f ~ /Phaser/) return "phaser"
        if (f ~ /Chorus/) return "chorus"
        if (f ~ /StereoDelay/) return "stereo delay"
        if (f ~ /OutputLimiter/) return "limiter"
        if (f ~ /Flavour|Biquad/) return "flavour"
        if (f ~ /Equalizer/) return "equalizer"
        if (f ~ /EffectsRack|DelayLine/) return "effects rack"
        if (f ~ /Orvik/) return "instrument (block, age noise, gains)"
        return "other"
    }
    FILENAME == symbols { ++n; addr[n] = hex($1); $1 = ""; $2 = ""; sub(/^  /, ""); name[n] = $0; next }
    /^start_code/ { base[FILENAME] = hex($2); next }
    /^block / { sign = FILENAME ~ /log20$/ ? 1 : -1; blk[FILENAME, NR] = $2; cnt[FILENAME, NR] = $3 * sign
                files[FILENAME] = 1; next }
    END {
        limit = addr[n] + 65536
        for (key in blk) { split(key, k, SUBSEP); a = hex(blk[key]) - base[k[1]]
                           f = lookup(a); per[f] += cnt[key]; total += cnt[key] }
        for (f in per) byStage[stage(f)] += per[f]
        printf "%10s %7s  %s\n", "M/s audio", "share", "stage"
        for (s in byStage) printf "%10.1f %6.1f%%  %s\n", byStage[s] / 1e7, 100 * byStage[s] / total, s | "sort -rn"
        close("sort -rn")
        printf "%10.1f %7s  %s\n\n", total / 1e7, "", "total"
        printf "%10s %7s  %s\n", "M/s audio", "share", "function"
        for (f in per) printf "%10.2f %6.1f%%  %s\n", per[f] / 1e7, 100 * per[f] / total, f | "sort -rn | head -n " top
        close("sort -rn | head -n " top)
    }' "$work/symbols" "$work/log20" "$work/log10"
