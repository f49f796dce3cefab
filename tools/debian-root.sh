#!/usr/bin/env bash
# Makes, once, a minimal Debian root of one release for one architecture and prints its path on stdout.
# Usage: tools/debian-root.sh SUITE ARCH        e.g. tools/debian-root.sh bullseye arm64
#
# amd64 is bootstrapped completely (it can be entered with chroot); arm64 and armhf are bootstrapped with
# --foreign and left unpacked, which is all `qemu-<arch> -L ROOT` needs to find their loader and libraries.
# Every root also has the C library's development files (libc6-dev), so that a small C program can be
# built against that release's C library with `cc --sysroot=ROOT`.
# Roots are kept between runs, outside the clone, in $ORVIK_ROOTS_DIR (default /var/cache/orvik/roots),
# as SUITE-ARCH. The mirror is the first Debian one apt is configured with here, or $ORVIK_DEBIAN_MIRROR.
#
# Exit status: 0 with the path printed; 2 for a wrong command line; 77 when the root cannot be made on this
# machine (no debootstrap, not root, mirror unreachable): callers turn 77 into a skip. The reason goes to
# stderr.
set -euo pipefail

readonly kCannot=77

usage() { echo "usage: $0 SUITE ARCH   (ARCH: amd64, arm64 or armhf)" >&2; exit 2; }
cannot() { echo "debian-root: cannot make the $suite $arch root: $*" >&2; exit $kCannot; }

[ $# -eq 2 ] || usage
suite=$1 arch=$2
case "$suite" in *[!a-z]* | "") usage ;; esac
case "$arch" in amd64 | arm64 | armhf) ;; *) usage ;; esac

roots=${ORVIK_ROOTS_DIR:-/var/cache/orvik/roots}
root=$roots/$suite-$arch

# A root is only ever renamed into place when complete, so its existence is the whole test.
if [ -d "$root" ]; then
    echo "$root"
    exit 0
fi

command -v debootstrap >/dev/null 2>&1 || [ -x /usr/sbin/debootstrap ] ||
    cannot "debootstrap is not installed (apt-get install debootstrap)"
[ "$(id -u)" -eq 0 ] || cannot "debootstrap needs root"
mkdir -p "$roots" 2>/dev/null || cannot "cannot create $roots"

mirror=${ORVIK_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
    # deb822 sources (URIs: ...) first, then one-line ones (deb [options] URL suite ...).
    mirror=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
        awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }
             /^deb / { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { if ($i ~ /\/debian\/?$/) { print $i; exit } break } }' || true)
fi
[ -n "$mirror" ] || cannot "no Debian mirror is configured for apt (set ORVIK_DEBIAN_MIRROR)"

# Two callers at once: the second waits, then finds the root the first one made.
exec 9>"$roots/.$suite-$arch.lock"
flock 9
if [ -d "$root" ]; then
    echo "$root"
    exit 0
fi

tmp=$(mktemp -d "$roots/.$suite-$arch.XXXXXX")
trap 'rm -rf --one-file-system "$tmp"' EXIT
log=$tmp.log
foreign=()
[ "$arch" = amd64 ] || foreign=(--foreign)
echo "debian-root: bootstrapping $suite $arch from $mirror into $root (a few minutes, once)" >&2
if ! PATH=$PATH:/usr/sbin:/sbin debootstrap --variant=minbase --arch="$arch" "${foreign[@]}" \
        --include=libc6-dev "$suite" "$tmp" "$mirror" >"$log" 2>&1; then
    tail -n 5 "$log" >&2
    rm -f "$log"
    cannot "debootstrap failed (is $mirror reachable, does it carry $suite?)"
fi
# The first stage of a foreign bootstrap unpacks only the essential packages and leaves the others in
# apt's cache for a second stage that never runs here: unpack the development files by hand.
if [ "$arch" != amd64 ]; then
    for package in libc6-dev linux-libc-dev libcrypt-dev; do
        for deb in "$tmp"/var/cache/apt/archives/"$package"_*.deb; do
            if [ -f "$deb" ]; then dpkg-deb -x "$deb" "$tmp"; fi
        done
    done
    [ -f "$tmp/usr/include/stdio.h" ] || cannot "libc6-dev was not downloaded"
fi
rm -f "$log"
# Absolute symbolic links (/lib64/ld-linux-x86-64.so.2, libdl.so -> /lib/...) would point into this
# machine's own system when the root is used from outside, as a linker's --sysroot or qemu's -L: make
# them relative, which changes nothing inside a chroot.
find "$tmp" -xdev -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$tmp$(readlink "$link")")" "$link"
done
chmod 755 "$tmp"  # mktemp made it private
mv "$tmp" "$root"
trap - EXIT
echo "$root"
