#!/bin/sh
# Runs an armhf test program under qemu-arm on a CPU without NEON, the baseline the armhf build targets.
# Newer qemu only accepts such a CPU with the D32 register bank switched off too (VFP-D16, as on boards
# without NEON); older qemu has no property for that bank and takes NEON off alone.
# Usage: tests/run-without-neon.sh PROGRAM [ARGUMENTS...]
program=$1
shift
for cpu in cortex-a15,neon=off,vfp-d32=off cortex-a15,neon=off; do
    if qemu-arm -L /usr/arm-linux-gnueabihf -cpu "$cpu" "$program" --gtest_list_tests >/dev/null 2>&1; then
        exec qemu-arm -L /usr/arm-linux-gnueabihf -cpu "$cpu" "$program" "$@"
    fi
done
echo "run-without-neon: this qemu-arm runs $program on no CPU without NEON" >&2
exit 1
