#!/usr/bin/env bash
# The linkage test must refuse a library that starts a thread (pthread_create is GLIBC_2.34) and name the
# symbol, the runtime's member that imports it and our object that brought that member in.
# Usage: check_floor_probe.sh CHECK_LINKAGE PROBE_LIBRARY SYSTEM_PROCESSOR LINK_DIR
set -u
output=$(bash "$1" "$2" "$3" orvik_linkage_probe "$4")
status=$?
echo "$output"
fail=0
[ $status -ne 0 ] || { echo "linkage floor: the check passed a library that imports pthread_create"; fail=1; }
for want in 'pthread_create needs GLIBC_2.34, above the floor GLIBC_2.27' \
        'imported by .*libstdc++.a(thread.o), which the link took in for .*ThreadProbe.cpp.o'; do
    grep -q -- "$want" <<<"$output" || { echo "linkage floor: no line matching: $want"; fail=1; }
done
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
