#!/usr/bin/env bash
# Packages this build with packaging/make-deb.sh (as tools/package-all.sh does) and inspects the result with
# dpkg-deb: name, version and architecture, the exact file list with owners and modes, the packaged
# libraries' ELF class and machine, its Depends against what the library really needs, the copyright file
# and the checksums. On the native build the packaged (stripped) library is also loaded and asked for its
# entry record, and the renderer's package is checked when the build has the renderer.
# Usage: check_packages.sh BUILD_DIR SYSTEM_PROCESSOR SOURCE_DIR
set -u
build=$1
processor=$2
source=$3
fail=0
checks=0
say() { echo "packages: $*"; }
bad() { say "FAIL: $*"; fail=$((fail + 1)); }
check() { checks=$((checks + 1)); }

case "$processor" in
    x86_64|AMD64|amd64) arch=amd64 class=ELF64 machine="Advanced Micro Devices X86-64" ;;
    aarch64|arm64) arch=arm64 class=ELF64 machine=AArch64 ;;
    arm*) arch=armhf class=ELF32 machine=ARM ;;
    *) say "no Debian architecture known for processor $processor"; exit 1 ;;
esac
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! bash "$source/packaging/make-deb.sh" "$build" "$work/out" >"$work/made" 2>"$work/made.err"; then
    cat "$work/made.err"
    say "FAIL: make-deb.sh did not package the build"
    exit 1
fi

deb=$work/out/orvik_${version}_${arch}.deb
[ -f "$deb" ] || { say "FAIL: no package $(basename "$deb"); made: $(cat "$work/made")"; exit 1; }

field() { dpkg-deb --field "$1" "$2"; }

# --- control fields ---
check; [ "$(field "$deb" Package)" = orvik ] || bad "Package is '$(field "$deb" Package)'"
check; [ "$(field "$deb" Version)" = "$version" ] || bad "Version is '$(field "$deb" Version)', project is $version"
check; [ "$(field "$deb" Architecture)" = "$arch" ] || bad "Architecture is '$(field "$deb" Architecture)', want $arch"
check; [ -n "$(field "$deb" Maintainer)" ] || bad "no Maintainer"
check; [ "$(field "$deb" Section)" = sound ] || bad "Section is '$(field "$deb" Section)'"
description=$(field "$deb" Description)
check; [ -n "$(head -n 1 <<<"$description")" ] && [ "$(wc -l <<<"$description")" -ge 2 ] \
    || bad "Description needs a synopsis and a long text"

# --- file list: exactly the two plug-in libraries, the LV2 bundle and the copyright file, owned by root, not executable ---
contents=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$contents" | sort)
expected=$(printf '%s\n' "-rw-r--r-- root/root ./usr/lib/vst/orvik.so" \
    "-rw-r--r-- root/root ./usr/lib/clap/orvik.clap" \
    "-rw-r--r-- root/root ./usr/lib/lv2/orvik.lv2/manifest.ttl" "-rw-r--r-- root/root ./usr/lib/lv2/orvik.lv2/orvik.ttl" \
    "-rw-r--r-- root/root ./usr/lib/lv2/orvik.lv2/presets.ttl" "-rw-r--r-- root/root ./usr/lib/lv2/orvik.lv2/orvik.so" \
    "-rw-r--r-- root/root ./usr/share/doc/orvik/copyright" | sort)
check; [ "$files" = "$expected" ] || { bad "file list differs:"; diff <(echo "$expected") <(echo "$files"); }

# --- the packaged library ---
root=$work/root
dpkg-deb --extract "$deb" "$root"
so=$root/usr/lib/vst/orvik.so
clap=$root/usr/lib/clap/orvik.clap
# check_library FILE ENTRY: the ELF class and machine of the target, a stripped shared object exporting ENTRY.
check_library() {
    local header
    header=$(readelf -h "$1")
    check; grep -q "Class: *$class\$" <<<"$header" || bad "$1 is not $class: $(grep Class <<<"$header")"
    check; grep -q "Machine: *$machine\$" <<<"$header" || bad "$1 machine is not $machine: $(grep Machine <<<"$header")"
    check; grep -q "Type: *DYN" <<<"$header" || bad "$1 is not a shared object"
    if [ "$arch" = armhf ]; then
        check; grep -q 'hard-float ABI' <<<"$header" || bad "$1: 32-bit ARM library without the hard-float ABI"
    fi
    check; readelf --dyn-syms -W "$1" | awk '$7 != "UND" {print $8}' | grep -qx "$2" \
        || bad "the packaged $1 does not export $2"
    check; ! readelf -S -W "$1" | grep -q ' \.symtab ' || bad "the packaged $1 is not stripped"
}
check_library "$so" VSTPluginMain
check_library "$clap" clap_entry
lv2so=$root/usr/lib/lv2/orvik.lv2/orvik.so
check_library "$lv2so" lv2_descriptor
for f in manifest.ttl orvik.ttl presets.ttl; do
    check; cmp -s "$root/usr/lib/lv2/orvik.lv2/$f" "$build/orvik.lv2/$f" || bad "the packaged $f is not the build's"
done

# --- Depends: libc6 at the highest C library version the library needs, read here with objdump ---
needed=$(objdump -T "$so" "$clap" "$lv2so" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV)
highest=$(tail -n 1 <<<"$needed")
depends=$(field "$deb" Depends)
check; [ "$depends" = "libc6 (>= $highest)" ] \
    || bad "Depends is '$depends'; the library needs GLIBC versions up to $highest"
# Every version the library needs is defined by the target's C library (Debian 12's, for the cross
# builds the one in the cross sysroot), so the package installs and loads where its Depends is met.
case "$arch" in
    amd64) libc=/lib/x86_64-linux-gnu/libc.so.6 libm=/lib/x86_64-linux-gnu/libm.so.6 ;;
    armhf) libc=/usr/arm-linux-gnueabihf/lib/libc.so.6 libm=/usr/arm-linux-gnueabihf/lib/libm.so.6 ;;
    arm64) libc=/usr/aarch64-linux-gnu/lib/libc.so.6 libm=/usr/aarch64-linux-gnu/lib/libm.so.6 ;;
esac
defined=$(readelf -V -W "$libc" "$libm" | sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\).*/\1/p' | sort -uV)
for v in $needed; do
    check; grep -qx "$v" <<<"$defined" || bad "GLIBC_$v is not defined by $libc or $libm"
done
if [ "$arch" = amd64 ]; then
    # On the build machine dpkg-shlibdeps knows libc6 and gives its own answer.
    shl=$(cd "$work" && mkdir -p debian && : >debian/control \
        && dpkg-shlibdeps -O -e"$so" -e"$clap" -e"$lv2so" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
    check; [ "$shl" = "$depends" ] || bad "dpkg-shlibdeps says '$shl', the package says '$depends'"
fi

# --- copyright and checksums ---
copyright=$root/usr/share/doc/orvik/copyright
check; head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || bad "copyright is not in the machine-readable format"
check; grep -qx 'License: MIT' "$copyright" && grep -q '^ Permission is hereby granted' "$copyright" \
    || bad "copyright lacks the MIT licence text"
dpkg-deb --control "$deb" "$work/control"
check; (cd "$root" && md5sum --quiet -c "$work/control/md5sums") || bad "md5sums do not match the files"

# --- the user layout of the install rules: the plug-in alone, straight into the prefix (~/.vst) ---
cmake --install "$build" --component user-vst --prefix "$work/user-vst" >/dev/null
user=$(cd "$work/user-vst" && find . -printf '%y %m %P\n' | sort)
check; [ "$user" = "$(printf 'd %s \nf 644 orvik.so' "$(stat -c %a "$work/user-vst")")" ] \
    || bad "the user-vst component installs: $user"
cmake --install "$build" --component user-lv2 --prefix "$work/user-lv2" >/dev/null
user=$(cd "$work/user-lv2" && find . -mindepth 1 -printf '%y %m %P\n' | sort)
# The editor's binaries come along where the build made them (editor/).
ui_line="" editor_line=""
[ -f "$build/orvik.lv2/orvik_ui.so" ] && ui_line='\nf 644 orvik.lv2/orvik_ui.so'
[ -f "$build/orvik-editor.so" ] && editor_line='\nf 644 orvik-editor.so'
check; [ "$user" = "$(printf "d 755 orvik.lv2\nf 644 orvik.lv2/manifest.ttl\nf 644 orvik.lv2/orvik.so\nf 644 orvik.lv2/orvik.ttl$ui_line\nf 644 orvik.lv2/presets.ttl")" ] \
    || bad "the user-lv2 component installs: $user"

cmake --install "$build" --component user-clap --prefix "$work/user-clap" >/dev/null
user=$(cd "$work/user-clap" && find . -printf '%y %m %P\n' | sort)
check; [ "$user" = "$(printf "d %s $editor_line\nf 644 orvik.clap" "$(stat -c %a "$work/user-clap")")" ] \
    || bad "the user-clap component installs: $user"

# --- native: the packaged library loads and answers like the plug-in ---
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    check
    if ! python3 - "$so" <<'EOF'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
main = lib.VSTPluginMain
main.restype = ctypes.c_void_p
main.argtypes = [ctypes.c_void_p]
effect = main(None)             # a null host callback is accepted
if not effect:
    sys.exit("VSTPluginMain returned null")
ints = lambda offset, n: list((ctypes.c_int32 * n).from_address(effect + offset))
magic = ints(0, 1)[0]
ptr = ctypes.sizeof(ctypes.c_void_p)
counts = ints(ptr + 4 * ptr, 4)  # after magic (padded) and four function pointers
Dispatcher = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                              ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_float)
dispatcher = Dispatcher(ctypes.c_void_p.from_address(effect + ptr).value)
name = ctypes.create_string_buffer(64)
dispatcher(effect, 45, 0, 0, name, 0.0)     # effGetEffectName
dispatcher(effect, 1, 0, 0, None, 0.0)      # effClose
got = (hex(magic), counts, name.value)
want = (hex(0x56737450), [77, 66, 0, 2], b"Orvik")
if got != want:
    sys.exit("entry record %s, want %s" % (got, want))
EOF
    then
        bad "the packaged library does not load or answer as the plug-in"
    fi
    # The packaged CLAP library's entry: interface version 1, entry init, and a plug-in factory.
    check
    if ! python3 - "$clap" <<'EOF'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
address = ctypes.addressof(ctypes.c_uint32.in_dll(lib, "clap_entry"))
version = list((ctypes.c_uint32 * 3).from_address(address))
ptr = ctypes.sizeof(ctypes.c_void_p)
functions = address + (16 if ptr == 8 else 12)
Init = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_char_p)
Factory = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p)
init = Init(ctypes.c_void_p.from_address(functions).value)
get_factory = Factory(ctypes.c_void_p.from_address(functions + 2 * ptr).value)
if version[0] != 1 or not init(sys.argv[1].encode()) or not get_factory(b"clap.plugin-factory"):
    sys.exit("clap_entry %s does not answer as the plug-in" % version)
EOF
    then
        bad "the packaged CLAP library does not load or answer as the plug-in"
    fi
fi

# --- the renderer's package, where the build has the renderer ---
render=$work/out/orvik-render_${version}_${arch}.deb
if [ -f "$build/programs/render/orvik-render" ]; then
    if [ ! -f "$render" ]; then
        check; bad "the build has orvik-render but no orvik-render package was made"
    else
        check; [ "$(field "$render" Architecture)" = "$arch" ] || bad "orvik-render Architecture is wrong"
        check; grep -q "orvik (= $version)" <<<"$(field "$render" Depends)" \
            || bad "orvik-render does not depend on orvik (= $version): $(field "$render" Depends)"
        check; dpkg-deb --contents "$render" | grep -q '^-rwxr-xr-x root/root .* ./usr/bin/orvik-render$' \
            || bad "orvik-render package lacks an executable /usr/bin/orvik-render"
    fi
fi

# --- orvik-jack's package, where the build has the program ---
jackdeb=$work/out/orvik-jack_${version}_${arch}.deb
if [ -f "$build/programs/jack/orvik-jack" ]; then
    if [ ! -f "$jackdeb" ]; then
        check; bad "the build has orvik-jack but no orvik-jack package was made"
    else
        check; [ "$(field "$jackdeb" Architecture)" = "$arch" ] || bad "orvik-jack Architecture is wrong"
        jackfiles=$(dpkg-deb --contents "$jackdeb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
        jackwant=$(printf '%s\n' "-rwxr-xr-x root/root ./usr/bin/orvik-jack" \
            "-rw-r--r-- root/root ./usr/lib/systemd/user/orvik-jack.service" \
            "-rw-r--r-- root/root ./usr/share/doc/orvik-jack/copyright" \
            "-rw-r--r-- root/root ./usr/share/doc/orvik-jack/examples/orvik-jack.conf" | sort)
        # With the remote control: its module, the libwebsockets beside it and that library's licence.
        if [ -f "$build/programs/jack/orvik-remote.so" ]; then
            jackwant=$(printf '%s\n' "$jackwant" "-rw-r--r-- root/root ./usr/lib/orvik-jack/orvik-remote.so" \
                "-rw-r--r-- root/root ./usr/lib/orvik-jack/libwebsockets.so.17" \
                "-rw-r--r-- root/root ./usr/share/doc/orvik-jack/copyright.libwebsockets" | sort)
            check; [ "$(field "$jackdeb" Recommends)" = "liblo7, libqrencode4, libssl3 | libssl3t64, libcap2, zlib1g" ] \
                || bad "orvik-jack Recommends is '$(field "$jackdeb" Recommends)'"
        fi
        check; [ "$jackfiles" = "$jackwant" ] || { bad "orvik-jack file list differs:"; diff <(echo "$jackwant") <(echo "$jackfiles"); }
        jackroot=$work/jackroot
        dpkg-deb --extract "$jackdeb" "$jackroot"
        jackhighest=$(objdump -T "$jackroot/usr/bin/orvik-jack" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
        check; [ "$(field "$jackdeb" Depends)" = "libc6 (>= $jackhighest), libjack-jackd2-0 | libjack0 | pipewire-jack" ] \
            || bad "orvik-jack Depends is '$(field "$jackdeb" Depends)'"
        check; bash "$source/tests/linkage/check_linkage.sh" "$jackroot/usr/bin/orvik-jack" "$processor" - >/dev/null \
            || bad "the packaged orvik-jack links more than libc, libm and the loader"
        check; grep -q '^ExecStart=/usr/bin/orvik-jack ' "$jackroot/usr/lib/systemd/user/orvik-jack.service" \
            || bad "the unit does not start /usr/bin/orvik-jack"
        # The unit's syntax, as systemd reads it; the only complaint allowed is that the program is not
        # installed on this machine (it is in the package, not in /usr/bin here).
        if command -v systemd-analyze >/dev/null 2>&1; then
            systemd-analyze verify "$jackroot/usr/lib/systemd/user/orvik-jack.service" >"$work/verify" 2>&1
            complaints=$(grep -v 'Command /usr/bin/orvik-jack is not executable' "$work/verify")
            check; [ -z "$complaints" ] || bad "systemd-analyze verify: $complaints"
        fi
    fi
fi

say "$(basename "$deb"): $(field "$deb" Depends); $(grep -c . <<<"$files") files"
echo "$((checks - fail)) passed, $fail failed"
[ $fail -eq 0 ]
