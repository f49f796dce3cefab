#!/usr/bin/env bash
# Runs an ARM build of orvik-jack under qemu-user against a JACK 2 server of the same architecture, itself
# under qemu-user, for a few seconds, and prints what the program printed (its status line and its xruns).
# Not part of the test command: it needs root, debootstrap and Debian's mirror for a root with the target's
# jackd2, kept in $ORVIK_ROOTS_DIR (default /var/cache/orvik/roots) as bookworm-ARCH-jack.
# Usage: programs/jack-under-qemu.sh armhf|arm64 [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=${1:?usage: try-under-qemu.sh armhf|arm64 [SECONDS]}
seconds=${2:-8}
case "$arch" in
    armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf ;;
    arm64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu ;;
    *) echo "try-under-qemu: ARCH is armhf or arm64" >&2; exit 2 ;;
esac
program=build/$arch/programs/jack/orvik-jack
[ -x "$program" ] || { echo "try-under-qemu: build $program first (cmake --preset $arch && cmake --build --preset $arch)" >&2; exit 1; }

roots=${ORVIK_ROOTS_DIR:-/var/cache/orvik/roots}
root=$roots/bookworm-$arch-jack
if [ ! -x "$root/usr/bin/jackd" ]; then
    mkdir -p "$roots"
    rm -rf "$root.part"
    # The first stage only downloads and unpacks; unpacking every downloaded package is all qemu -L needs.
    debootstrap --foreign --variant=minbase --arch="$arch" --include=jackd2,libjack-jackd2-0 bookworm \
        "$root.part" http://deb.debian.org/debian >/dev/null
    for deb in "$root.part"/var/cache/apt/archives/*.deb; do dpkg-deb -x "$deb" "$root.part"; done
    mv "$root.part" "$root"
fi

work=$(mktemp -d /dev/shm/orvik-jack-qemu.XXXXXX)
server=orvik-qemu-$$
cleanup() { [ -n "${jackd:-}" ] && kill "$jackd" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# jackd lists its driver folder; a 32-bit program under qemu cannot read every file system's folders (large
# directory offsets), but reads one on tmpfs.
cp "$root/usr/lib/$triplet/jack/"*.so "$work/"
JACK_DRIVER_DIR=$work JACK_NO_AUDIO_RESERVATION=1 "$qemu" -L "$root" "$root/usr/bin/jackd" -n "$server" \
    --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd=$!
sleep 5
JACK_DEFAULT_SERVER=$server timeout -s TERM "$seconds" "$qemu" -L "$root" "$program" --program 3 || true
