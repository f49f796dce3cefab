#!/usr/bin/env bash
# Packages one finished CMake build of Orvik as Debian packages.
# Usage: packaging/make-deb.sh BUILD_DIR OUT_DIR
#
#   orvik_<version>_<arch>.deb         /usr/lib/vst/orvik.so, /usr/lib/clap/orvik.clap, the LV2 bundle
#                                      /usr/lib/lv2/orvik.lv2/ (when the build has it) and
#                                      /usr/share/doc/orvik/copyright
#   orvik-render_<version>_<arch>.deb  /usr/bin/orvik-render, only when the build has the renderer
#   orvik-jack_<version>_<arch>.deb    /usr/bin/orvik-jack, its systemd user unit and copyright, when built
#
# The architecture is read from the built library's ELF header, never from the machine that packages it.
# The plug-ins' Depends is derived from the libraries themselves: the highest GLIBC_x.y symbol version they need
# gives "libc6 (>= x.y)" (libm is part of libc6). That works for the cross builds too, where dpkg-shlibdeps
# has no libc6 of the target architecture to look at. orvik-jack is made the same way (libc and libm only);
# it loads libjack.so.0 at run time, so it depends on a package that provides it: JACK 2's library, JACK 1's,
# or PipeWire's JACK library. The renderer, a program with more libraries, gets its Depends from
# dpkg-shlibdeps, which for an ARM build reads the multiarch packages of that architecture (libsndfile1:armhf,
# libsndfile1:arm64). Prints the path of each package written.
set -euo pipefail

build=${1:?usage: make-deb.sh BUILD_DIR OUT_DIR}
out=${2:?usage: make-deb.sh BUILD_DIR OUT_DIR}
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
say() { echo "make-deb: $*" >&2; }

lib=$build/orvik.so
[ -f "$lib" ] || { say "no plug-in at $lib: build the target orvik first"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { say "no project version in $build/CMakeCache.txt"; exit 1; }

# ELF header -> Debian architecture.
header=$(readelf -h "$lib")
class=$(sed -n 's/^ *Class: *//p' <<<"$header")
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
case "$class/$machine" in
    "ELF64/Advanced Micro Devices X86-64") arch=amd64 ;;
    ELF64/AArch64) arch=arm64 ;;
    ELF32/ARM)
        grep -q 'hard-float ABI' <<<"$header" || { say "32-bit ARM library without the hard-float ABI"; exit 1; }
        arch=armhf ;;
    *) say "no Debian architecture for a $class $machine library"; exit 1 ;;
esac

# Highest C library symbol version the plug-in needs, from its version-needs section.
glibc_of() {
    readelf -W --version-info "$1" | sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\).*/\1/p' | sort -V | tail -n 1
}

# Only the C and maths libraries and the dynamic loader (with libdl, also libc6's) may be needed: anything
# else would need its own Depends, which this script does not derive.
check_needed() {
    local n
    for n in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case "$n" in
            libc.so.6|libm.so.6|libdl.so.2|ld-linux*.so.*) ;;
            *) say "$1 needs $n, which the package would not depend on"; exit 1 ;;
        esac
    done
}

write_md5sums() {
    (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 -r md5sum) \
        > "$1/DEBIAN/md5sums"
}

installed_size() {
    du -sk --exclude=DEBIAN "$1" | cut -f1
}

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# --- the plug-in -----------------------------------------------------------------------------------------
root=$staging/orvik
DESTDIR=$root cmake --install "$build" --prefix /usr --component plugin --strip >/dev/null
so=$root/usr/lib/vst/orvik.so
[ -f "$so" ] || { say "the install rules did not put the plug-in at /usr/lib/vst/orvik.so"; exit 1; }
clap=$root/usr/lib/clap/orvik.clap
[ -f "$clap" ] || { say "the install rules did not put the CLAP plug-in at /usr/lib/clap/orvik.clap"; exit 1; }
check_needed "$so"
check_needed "$clap"
glibc=$(printf '%s\n' "$(glibc_of "$so")" "$(glibc_of "$clap")" | sort -V | tail -n 1)
[ -n "$glibc" ] || { say "no GLIBC symbol version in $so or $clap"; exit 1; }
lv2so=$root/usr/lib/lv2/orvik.lv2/orvik.so
if [ -f "$lv2so" ]; then
    check_needed "$lv2so"
    glibc=$(printf '%s\n%s\n' "$glibc" "$(glibc_of "$lv2so")" | sort -V | tail -n 1)
fi

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: orvik
Version: $version
Architecture: $arch
Maintainer: Quilmot <packages@quilmot.invalid>
Installed-Size: $(installed_size "$root")
Depends: libc6 (>= $glibc)
Section: sound
Priority: optional
Description: polyphonic string-ensemble instrument, VST 2.x, CLAP and LV2 plug-in
 Orvik is a string-ensemble instrument for hosts that load Linux VST 2.x,
 CLAP or LV2 plug-ins: sixteen voices, six sections (contrabass, cello,
 viola, violin, trumpet, horn), an ensemble, lo-fi flavours, a limiter and
 an effects rack. It has no editor window; the host shows its 66
 parameters and 77 factory programs. Installed as /usr/lib/vst/orvik.so,
 where Ardour, Qtractor and MusE look for VST plug-ins, as
 /usr/lib/clap/orvik.clap, where CLAP hosts look for CLAP plug-ins, and as
 the LV2 bundle /usr/lib/lv2/orvik.lv2, for Ardour, jalv and every LV2 host.
EOF
write_md5sums "$root"
deb=$out/orvik_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"

# --- the renderer ------------------------------------------------------------------------------------------
root=$staging/orvik-render
DESTDIR=$root cmake --install "$build" --prefix /usr --component render --strip >/dev/null
if [ -d "$root/usr/bin" ]; then
    mkdir -p "$root/usr/share/doc/orvik-render" "$root/DEBIAN"
    cp "$(dirname "$0")/copyright" "$root/usr/share/doc/orvik-render/copyright"
    # dpkg-shlibdeps wants a debian/control beside it; the fields come from the installed programs.
    programs=()
    for f in "$root"/usr/bin/*; do programs+=("-e$f"); done
    shlibs=$(cd "$staging" && mkdir -p debian && : >debian/control \
        && dpkg-shlibdeps -O "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
    [ -n "$shlibs" ] || { say "dpkg-shlibdeps found no dependencies for the renderer"; exit 1; }
    cat >"$root/DEBIAN/control" <<EOF
Package: orvik-render
Version: $version
Architecture: $arch
Maintainer: Quilmot <packages@quilmot.invalid>
Installed-Size: $(installed_size "$root")
Depends: orvik (= $version), $shlibs
Section: sound
Priority: optional
Description: renders MIDI files to sound files through the Orvik plug-in
 orvik-render plays a MIDI file through the Orvik string-ensemble plug-in
 and writes the sound to a file, without a host or an audio device.
EOF
    write_md5sums "$root"
    deb=$out/orvik-render_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
    echo "$deb"
fi

# --- orvik-jack (every target, when built) ------------------------------------------------------------------
root=$staging/orvik-jack
DESTDIR=$root cmake --install "$build" --prefix /usr --component jack --strip >/dev/null
if [ -f "$root/usr/bin/orvik-jack" ]; then
    program=$root/usr/bin/orvik-jack
    check_needed "$program"
    glibc=$(glibc_of "$program")
    [ -n "$glibc" ] || { say "no GLIBC symbol version in $program"; exit 1; }
    [ -f "$root/usr/lib/systemd/user/orvik-jack.service" ] || { say "the install rules did not put the unit in place"; exit 1; }
    # The remote control (--web, --osc), when built: a module that orvik-jack opens only when asked, with
    # the libwebsockets it was linked against beside it; the system's libraries it needs are recommended,
    # so that the package still installs (and plays) where they are missing.
    recommends=""
    module=$root/usr/lib/orvik-jack/orvik-remote.so
    if [ -f "$module" ]; then
        for n in $(readelf -d "$module" "$root/usr/lib/orvik-jack/libwebsockets.so.17" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            case "$n" in
                libc.so.6|libm.so.6|ld-linux*.so.*|libwebsockets.so.17|liblo.so.7|libqrencode.so.4|libssl.so.3|libcrypto.so.3|libcap.so.2|libz.so.1) ;;
                *) say "the remote control needs $n, which the package would not recommend"; exit 1 ;;
            esac
        done
        recommends="Recommends: liblo7, libqrencode4, libssl3 | libssl3t64, libcap2, zlib1g"
    fi
    mkdir -p "$root/DEBIAN"
    cat >"$root/DEBIAN/control" <<EOF
Package: orvik-jack
Version: $version
Architecture: $arch
Maintainer: Quilmot <packages@quilmot.invalid>
Installed-Size: $(installed_size "$root")
Depends: libc6 (>= $glibc), libjack-jackd2-0 | libjack0 | pipewire-jack${recommends:+
$recommends}
Suggests: jackd2, a2jmidid
Section: sound
Priority: optional
Description: Orvik string-ensemble instrument as a headless JACK client
 orvik-jack runs the Orvik instrument without a host or a window: one JACK
 MIDI input and two audio outputs, a factory program or a saved state chosen
 on the command line, MIDI controllers mapped to parameters, and the state
 saved when it stops. A systemd user unit starts it with the session, for a
 string machine in a box on a small board such as a Raspberry Pi.
EOF
    write_md5sums "$root"
    deb=$out/orvik-jack_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
    echo "$deb"
fi
