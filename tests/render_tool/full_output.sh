#!/usr/bin/env bash
# Every listing the programs print on standard output, written to /dev/full: each must fail with a message,
# never exit 0 as if the listing had been written. Arguments: orvik-jack, orvik-render, orvik-describe.
set -u
jack=$1 render=$2 describe=$3
failures=0
check() {
    local message status
    message=$("$@" 2>&1 >/dev/full)
    status=$?
    if [ "$status" -eq 0 ] || [[ "$message" != *"cannot write to standard output"* ]]; then
        echo "FAIL: $* >/dev/full exited $status with: $message"
        failures=$((failures + 1))
    fi
}
for option in --help --version --list; do
    check "$jack" "$option"
done
for option in --help --version --list --json; do
    check "$render" "$option"
done
check "$describe"
check "$describe" --help
[ "$failures" -eq 0 ] && echo "every listing to /dev/full failed with a message"
exit $((failures > 0))
