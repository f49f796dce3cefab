#!/usr/bin/env bash
# The plug-in on an old system: builds the small C host of this directory twice, against the C library of
# the build (for the cross targets Debian's cross libraries) and against that of a Debian 11
# root made by tools/debian-root.sh, runs both (natively, or under qemu-user for the ARM targets, each
# with its own system's loader and libraries), and compares their renders bit for bit.
# Usage: load_old_libc.sh SOURCE_DIR C_COMPILER DEBIAN_ARCH PLUGIN WORK_DIR [EMULATOR ...]
#   EMULATOR  the build's own emulator command for the cross targets (qemu-<arch> -L /usr/<triplet>)
# Exit status 0 when both load, render and recover alike; 77 (a skip) when the root cannot be made here.
set -u
source_dir=$1 cc=$2 arch=$3 plugin=$4 work=$5
shift 5
emulator=("$@")
readonly suite=bullseye
say() { echo "load-$suite: $*"; }

root=$(bash "$source_dir/tools/debian-root.sh" "$suite" "$arch")
status=$?
if [ $status -eq 77 ]; then
    say "skipped: no Debian 11 root for $arch on this machine (reason above)"
    exit 77
fi
[ $status -eq 0 ] || { say "tools/debian-root.sh failed"; exit 1; }

case "$arch" in
    amd64) triplet=x86_64-linux-gnu loader=ld-linux-x86-64.so.2 qemu=() ;;
    arm64) triplet=aarch64-linux-gnu loader=ld-linux-aarch64.so.1 qemu=(qemu-aarch64 -L "$root") ;;
    armhf) triplet=arm-linux-gnueabihf loader=ld-linux-armhf.so.3 qemu=(qemu-arm -L "$root") ;;
esac
# The root's C library version, from the name of its loader's file (ld-2.31.so) or its libc.
old=$(cd "$root/lib/$triplet" && ls ld-2.*.so libc-2.*.so 2>/dev/null | sed -n 's/^\(ld\|libc\)-\(2\.[0-9]*\)\.so$/\2/p' | head -n 1)
[ -n "$old" ] || { say "cannot tell the C library version of $root"; exit 1; }
if [ "$arch" = amd64 ]; then
    new=$(getconf GNU_LIBC_VERSION | sed -n 's/^glibc \(2\.[0-9]*\).*/\1/p')
else  # Debian's cross libraries, the ones the build's emulator command points at
    new=$(dpkg-query -W -f='${Version}' "libc6-$arch-cross" 2>/dev/null | sed -n 's/^\(2\.[0-9]*\).*/\1/p')
fi
[ -n "$new" ] || { say "cannot tell the build's C library version"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
flags=(-std=c11 -O2 -Wall -Wextra -Werror -rdynamic)
host=$source_dir/tests/loadtest/LoadHost.c
"$cc" "${flags[@]}" -o "$work/host-new" "$host" -ldl || { say "cannot build the host"; exit 1; }
# Against the root alone: its start files and libraries come first (-B, -L), its headers through --sysroot.
lib=$root/lib/$triplet usr=$root/usr/lib/$triplet
"$cc" "${flags[@]}" --sysroot="$root" -B"$usr" -L"$usr" -L"$lib" -Wl,-rpath-link="$lib" \
    -o "$work/host-old" "$host" -ldl || { say "cannot build the host against $root"; exit 1; }

fail=0
run() {  # name, then the command
    local name=$1
    shift
    if "$@" >"$work/$name.out" 2>&1; then
        say "$name: $(grep '^load-host:' "$work/$name.out")"
    else
        say "FAIL: $name:"; cat "$work/$name.out"; fail=1
    fi
}
if [ "$arch" = amd64 ]; then
    run "this system (C library $new)" "$work/host-new" "$plugin" "$work/new.raw" "$new"
    run "Debian 11 (C library $old)" "$lib/$loader" --library-path "$lib" "$work/host-old" "$plugin" "$work/old.raw" "$old"
else
    run "this system (C library $new)" "${emulator[@]}" "$work/host-new" "$plugin" "$work/new.raw" "$new"
    run "Debian 11 (C library $old)" "${qemu[@]}" "$work/host-old" "$plugin" "$work/old.raw" "$old"
fi
if [ $fail -eq 0 ]; then
    if cmp -s "$work/new.raw" "$work/old.raw"; then
        say "the two renders are bit-identical ($(stat -c %s "$work/new.raw") bytes)"
    else
        say "FAIL: the renders differ: $(cmp "$work/new.raw" "$work/old.raw" 2>&1 | head -n 1)"; fail=1
    fi
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
