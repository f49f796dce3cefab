#!/usr/bin/env bash
# Runs test programs of the native build against the C library of another Debian release: through that
# release's own dynamic loader, with its libraries first on the search path, so that the programs and the
# plug-in they load get its libc and libm (the C++ runtime too). The root comes from tools/debian-root.sh
# (made once, kept between runs).
# Usage: run_with_debian_libc.sh SUITE PROGRAM...     exit 77 (a skip) when the root cannot be made here.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
suite=$1
shift

root=$(bash "$here/../../tools/debian-root.sh" "$suite" amd64)
status=$?
if [ $status -eq 77 ]; then
    echo "SKIPPED: no Debian $suite root on this machine (see the reason above); the render and reference" \
         "tests were not run against $suite's C library"
    exit 77
fi
[ $status -eq 0 ] || exit $status

loader=$root/lib64/ld-linux-x86-64.so.2
libs=$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu
[ -x "$loader" ] || { echo "no dynamic loader in $root"; exit 1; }
echo "C library: $("$loader" --library-path "$libs" "$root/usr/lib/x86_64-linux-gnu/libc.so.6" | head -n 1)"

status=0
for program in "$@"; do
    # Every library the program and the plug-in need must resolve inside the root, or the run proves nothing.
    for binary in "$program" ${ORVIK_PLUGIN:+"$ORVIK_PLUGIN"}; do
        outside=$("$loader" --library-path "$libs" --list "$binary" | awk '$2 == "=>" && index($3, "'"$root"'") != 1 { print $1 }')
        if [ -n "$outside" ]; then
            echo "FAILED: $(basename "$binary") resolves libraries outside the $suite root: $outside"
            status=1
            continue 2
        fi
    done
    echo "=== $(basename "$program") against $suite's C library"
    "$loader" --library-path "$libs" "$program" || status=1
done
exit $status
