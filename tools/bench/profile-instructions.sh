#!/bin/bash
# tools/bench/profile-instructions.sh -- where the instructions per second of audio of one bench case go,
# function by function, on any target: the case is rendered for 20 s and for 10 s under qemu-user with
# our block-profile plugin (tools/bench/count/InsnProfile.c), each block's executed instructions are
# given to the program's function that holds it (nm), and the difference of the two runs, divided by 10,
# is each function's count per second of audio. Code outside the program (libm, libc) is one line.
#
#   bash tools/bench/profile-instructions.sh TARGET [CASE]      TARGET: native armhf armhf-noneon arm64
#
# CASE defaults to the full load. ORVIK_LANE_PATH=baseline profiles the baseline build of the hot loops;
# PROGRAM=path profiles another orvik-count of the same target (another tree's build, say).
# The figures are per translated block's first address: a block that runs on into the next function is
# counted to the first (rare; the totals are exact), and calls through the procedure linkage table show
# as _init, the symbol before it.
set -euo pipefail
cd "$(dirname "$0")/../.."

target=${1:?usage: profile-instructions.sh TARGET [CASE]}
case=${2:-Instrument/FullLoad_16notes_256}
jobs=${JOBS:-4}

case "$target" in
    native*) emulator="qemu-x86_64 -cpu max" ;;
    # The CPU without NEON that this qemu accepts, chosen as the armhf baseline tests choose it.
    armhf*-noneon) emulator="qemu-arm -L /usr/arm-linux-gnueabihf -cpu $(sh tests/run-without-neon.sh --cpu)" ;;
    armhf*) emulator="qemu-arm -L /usr/arm-linux-gnueabihf -cpu cortex-a15" ;;
    arm64*) emulator="qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac
build=build/${target%-noneon}

cmake --build build/native --target OrvikInsnProfile -j"$jobs" >/dev/null
cmake --build "$build" --target orvik-count -j"$jobs" >/dev/null
plugin=$(pwd)/build/native/tools/bench/libOrvikInsnProfile.so
program=${PROGRAM:-$build/tools/bench/orvik-count}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for seconds in 20 10; do
    # shellcheck disable=SC2086
    $emulator -plugin "$plugin" -d plugin,page -D "$work/run$seconds.log" "$program" "$case" "$seconds" Orvik >/dev/null
done
nm -C -n --defined-only "$program" | grep -E '^[0-9a-f]+ [tTwW] [^$]' >"$work/symbols"  # not the ARM mapping symbols ($x, $a, $t, $d)

python3 - "$work/symbols" "$work/run20.log" "$work/run10.log" <<'PY'
import bisect, re, sys

symbols = []
for line in open(sys.argv[1]):
    address, _, name = line.rstrip("\n").split(" ", 2)
    symbols.append((int(address, 16), name))
starts = [a for a, _ in symbols]
program_end = starts[-1] + 0x100000 if starts else 0

def profile(path):
    base = None
    counts = {}
    for line in open(path):
        if base is None:
            # The first mapping qemu reports is the program's own reservation: its start is the load base.
            m = re.match(r"([0-9a-f]{8,})-[0-9a-f]+ ", line)
            if m:
                base = int(m.group(1), 16)
                continue
        if line.startswith("block "):
            _, address, insns, runs = line.split()
            offset = int(address, 16) - (base or 0)
            name = "(outside the program: libm, libc, loader)"
            if 0 <= offset < program_end:
                i = bisect.bisect_right(starts, offset) - 1
                if i >= 0:
                    name = symbols[i][1]
            counts[name] = counts.get(name, 0) + int(insns) * int(runs)
    return counts

long, short = profile(sys.argv[2]), profile(sys.argv[3])
per_second = {n: (long.get(n, 0) - short.get(n, 0)) / 10 / 1e6 for n in set(long) | set(short)}
total = sum(per_second.values())
print(f"{total:8.1f} M/s audio  total")
for name, value in sorted(per_second.items(), key=lambda kv: -kv[1]):
    if value >= 0.1:
        print(f"{value:8.2f} {100 * value / total:5.1f} %  {name[:100]}")
PY
