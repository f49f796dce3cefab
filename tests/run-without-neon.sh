#!/bin/sh
# Runs an armhf program under qemu-arm on a CPU without NEON, the baseline the armhf build targets.
# Newer qemu only accepts such a CPU with the D32 register bank switched off too (VFP-D16, as on boards
# without NEON); older qemu has no property for that bank and takes NEON off alone. The CPU is found by
# starting the cross C library's dynamic loader on it, which runs on every ARMv7 CPU and needs no program.
# Usage: tests/run-without-neon.sh PROGRAM [ARGUMENTS...]
#        tests/run-without-neon.sh --cpu          prints the -cpu value (for other scripts)
sysroot=/usr/arm-linux-gnueabihf
cpu=
for candidate in cortex-a15,neon=off,vfp-d32=off cortex-a15,neon=off; do
    if qemu-arm -L "$sysroot" -cpu "$candidate" "$sysroot/lib/ld-linux-armhf.so.3" --version >/dev/null 2>&1; then
        cpu=$candidate
        break
    fi
done
if [ -z "$cpu" ]; then
    echo "run-without-neon: this qemu-arm offers no CPU without NEON" >&2
    exit 1
fi
if [ "$1" = --cpu ]; then
    echo "$cpu"
    exit 0
fi
program=$1
shift
# The cross C library first, as in cmake/toolchains/armhf.cmake; then the multiarch libraries (lilv).
exec qemu-arm -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib:/usr/lib/arm-linux-gnueabihf" -cpu "$cpu" "$program" "$@"
