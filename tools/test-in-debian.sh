#!/usr/bin/env bash
# The README's two commands as a new user on a fresh Debian system would run them, on demand (not part of
# the test command): makes a minimal root of the release SUITE (bookworm, trixie) for this machine with
# tools/debian-root.sh, copies it into a new folder, puts a clean clone of this repository's current
# commit into it (/root/orvik: what is not committed is not there), and runs `bash tools/demo.sh` and then
# `bash tools/test-all.sh` in it with chroot, as root. Prints each command's exit status and time, and
# the closing lines of each; the full logs stay beside the run's root.
# Usage: tools/test-in-debian.sh SUITE
#   ORVIK_RUNS_DIR  where the runs go (default /var/cache/orvik/runs); each run is SUITE-<time>, its root
#                   removed at the end unless ORVIK_KEEP_ROOT=1.
# Needs root (debootstrap, chroot, mounts) and the Debian mirror. Exit status 0 when both commands
# exited 0; 1 when one did not; 2 for a wrong command line; 77 when no root can be made here.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 SUITE   (bookworm, trixie)" >&2; exit 2; }
suite=$1
say() { echo "test-in-debian: $*"; }

arch=$(dpkg --print-architecture)
base=$(bash tools/debian-root.sh "$suite" "$arch")
status=$?
[ $status -eq 0 ] || exit $status
commit=$(git rev-parse HEAD) || { say "not a git checkout"; exit 1; }

runs=${ORVIK_RUNS_DIR:-/var/cache/orvik/runs}
run=$runs/$suite-$(date -u +%Y%m%dT%H%M%S)
root=$run/root
mkdir -p "$run" || exit 1
say "copying the $suite root into $root"
cp -a "$base" "$root" || exit 1
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The kernel's file systems inside, undone however the run ends. The Debian 11 roots of the load test are
# shared with this machine's cache, so the run inside does not bootstrap them again.
mounted=()
cleanup() {
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do umount -l "${mounted[$m]}" 2>/dev/null; done
    [ "${ORVIK_KEEP_ROOT:-0}" = 1 ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() {  # mount_in TARGET mount-arguments...
    mkdir -p "$root$1"
    mount "${@:2}" "$root$1" && mounted+=("$root$1")
}
mount_in /proc -t proc proc || { say "cannot mount /proc in the root"; exit 1; }
mount_in /sys -t sysfs sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
roots=${ORVIK_ROOTS_DIR:-/var/cache/orvik/roots}
[ -d "$roots" ] && mount_in /var/cache/orvik/roots --bind "$roots"

say "cloning $commit into /root/orvik"
git clone -q --no-hardlinks . "$root/root/orvik" && git -C "$root/root/orvik" checkout -q "$commit" || exit 1

results=()
overall=0
for command in "bash tools/demo.sh" "bash tools/test-all.sh"; do
    name=${command#bash tools/}
    name=${name%.sh}
    log=$run/$name.log
    say "running '$command' (log: $log)"
    start=$SECONDS
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/orvik && $command" >"$log" 2>&1 </dev/null
    code=$?
    results+=("'$command': exit $code after $((SECONDS - start)) s")
    [ $code -eq 0 ] || overall=1
    echo "--- last lines of $name:"
    tail -n 12 "$log"
done

say "Debian $(cat "$root/etc/debian_version") ($suite, $arch), commit ${commit:0:12}:"
printf '  %s\n' "${results[@]}"
exit $overall
