#!/usr/bin/env bash
# orvik-jack's package in a fresh Debian root, on demand (not part of the test command): that it installs,
# plays without its recommendations (and --web then says what is missing), and, installed as apt does by
# default, serves the page, /api/state and PUT /api/program.
#   amd64: a copy of the root that tools/debian-root.sh makes, entered with chroot, the package installed
#          with apt-get (first without, then with its recommendations);
#   armhf, arm64: a root bootstrapped (--foreign) with jackd2 and the recommended libraries, in which the
#          package is unpacked; its jackd and orvik-jack run under qemu-user, the page is fetched from here.
# Usage: tools/remote-in-debian.sh SUITE DEB      e.g. tools/remote-in-debian.sh trixie out/orvik-jack_1.0.0_arm64.deb
# Needs root, debootstrap, qemu-user for ARM and Debian's mirror. Exit status 0 when every check held; 1 when
# one did not; 2 for a wrong command line; 77 when no root can be made here.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] && [ -f "$2" ] || { echo "usage: $0 SUITE DEB" >&2; exit 2; }
suite=$1 deb=$(realpath "$2")
arch=$(dpkg-deb -f "$deb" Architecture)
say() { echo "remote-in-debian: $*"; }
failed=0
expect() {  # expect WHAT COMMAND...: the command's output must hold WHAT
    local what=$1 out
    shift
    out=$("$@" 2>&1)
    if grep -qF -- "$what" <<<"$out"; then say "ok: $what"; else say "FAILED: no '$what' in: $out"; failed=1; fi
}
work=$(mktemp -d /tmp/orvik-remote-in-debian.XXXXXX)
port=$((20000 + $$ % 20000))
server=orvik-remote-$$

if [ "$arch" = amd64 ]; then
    base=$(bash tools/debian-root.sh "$suite" amd64) || exit $?
    root=$work/root
    cp -a "$base" "$root" || exit 1
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$root/tmp/orvik-jack.deb"
    mount -t proc proc "$root/proc" && mount --bind /dev "$root/dev" || exit 1
    trap 'umount "$root/dev" "$root/proc"; rm -rf "$work"' EXIT
    in_root() {
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root JACK_DEFAULT_SERVER=$server \
            JACK_NO_AUDIO_RESERVATION=1 DEBIAN_FRONTEND=noninteractive bash -c "$1"
    }
    in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends jackd2 curl >/dev/null" || exit 1
    in_root "apt-get install -y -qq --no-install-recommends /tmp/orvik-jack.deb >/dev/null" || { say "FAILED: the package does not install"; exit 1; }
    # Each step its own server, started and stopped within it.
    run="jackd -n $server --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 & j=\$!; sleep 2"
    stop="kill \$j; wait \$j"
    expect "stopped, " in_root "$run; orvik-jack --name a & a=\$!; sleep 1; kill \$a; wait \$a; $stop"
    expect "the remote control cannot start" in_root "$run; orvik-jack --name b --web 0; $stop"
    in_root "apt-get purge -y -qq orvik-jack >/dev/null; apt-get install -y -qq /tmp/orvik-jack.deb >/dev/null" || exit 1
    expect '"program":{"index":3,"name":"Viola Warm"}' in_root "$run; orvik-jack --name c --web 127.0.0.1:$port >/dev/null & c=\$!; sleep 2
        curl -s http://127.0.0.1:$port/ | grep -o '<title>Orvik</title>'
        curl -s -X PUT -d '{\"index\": 3}' http://127.0.0.1:$port/api/program; sleep 0.3
        curl -s http://127.0.0.1:$port/api/state | head -c 200; kill \$c; wait \$c; $stop"
else
    case "$arch" in
        armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf ssl=libssl3 ;;
        arm64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu ssl=libssl3 ;;
        *) say "no such architecture: $arch"; exit 2 ;;
    esac
    [ "$suite" = bookworm ] || ssl=libssl3t64
    command -v debootstrap >/dev/null && command -v $qemu >/dev/null || { say "needs debootstrap and $qemu"; exit 77; }
    root=$work/root
    trap 'kill ${jackd:-} 2>/dev/null; rm -rf "$work" /dev/shm/$server-drivers' EXIT
    debootstrap --foreign --variant=minbase --arch="$arch" \
        --include=jackd2,libjack-jackd2-0,liblo7,libqrencode4,$ssl,libcap2,zlib1g "$suite" "$root" \
        http://deb.debian.org/debian >/dev/null || exit 77
    for d in "$root"/var/cache/apt/archives/*.deb "$deb"; do dpkg-deb -x "$d" "$root"; done
    # jackd reads its driver folder, which a 32-bit program under qemu reads only on tmpfs.
    mkdir -p /dev/shm/$server-drivers && cp "$root/usr/lib/$triplet/jack/"*.so /dev/shm/$server-drivers/
    JACK_DRIVER_DIR=/dev/shm/$server-drivers JACK_NO_AUDIO_RESERVATION=1 $qemu -L "$root" "$root/usr/bin/jackd" \
        -n $server --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
    jackd=$!
    sleep 6
    JACK_DEFAULT_SERVER=$server $qemu -L "$root" "$root/usr/bin/orvik-jack" --name c --web 127.0.0.1:$port >"$work/c.out" 2>&1 &
    program=$!
    sleep 8
    expect "<title>Orvik</title>" curl -s -m 10 http://127.0.0.1:$port/
    expect '{"index":3,"name":"Viola Warm"}' curl -s -m 10 -X PUT -d '{"index": 3}' http://127.0.0.1:$port/api/program
    sleep 1
    expect '"program":{"index":3,"name":"Viola Warm"}' curl -s -m 10 http://127.0.0.1:$port/api/state
    kill $program; wait $program
    expect "stopped, " cat "$work/c.out"
fi
[ $failed -eq 0 ] && say "$suite $arch: passed" || say "$suite $arch: FAILED"
exit $failed
