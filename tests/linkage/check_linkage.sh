#!/usr/bin/env bash
# A plug-in library (or a program built as one, see cmake/OrvikPlugin.cmake) may need only the C and maths
# libraries (and the dynamic loader, with libdl) at run time, may export nothing but its format's entry point, may
# import nothing newer than GLIBC_2.27 (so that it loads on every system from that C library on), and on
# 32-bit ARM must use the hard-float calling convention. A program (ENTRY "-") exports nothing of its own
# and needs the C library it was built against, not the floor (see below). Neither binds a JACK function
# at load time: the JACK program opens libjack itself and finds its functions with dlsym, so that it
# starts, and says JACK is missing, where JACK is not installed.
# Usage: check_linkage.sh LIBRARY SYSTEM_PROCESSOR [ENTRY [LINK_DIR]]
#   ENTRY     the one exported symbol (VSTPluginMain when not given; "-" for a program)
#   LINK_DIR  where the link ran (the build tree's top; the library's folder when not given), against which
#             the link map's paths are read
# A symbol above the floor is named with the objects of the link that import it and, for an archive
# member, with what brought that member in, read from the link map LIBRARY.map.
set -u
lib=$1
processor=$2
entry=${3:-VSTPluginMain}
linkdir=${4:-$(dirname "$lib")}
program=0
if [ "$entry" = - ]; then
    entry=""
    program=1
fi
readonly floor=2.27
fail=0
say() { echo "linkage: $*"; }

[ -f "$lib" ] || { say "no library at $lib"; exit 1; }

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
    case "$n" in
        # libdl: where the loader's functions are before glibc 2.34 (orvik.clap opens its editor with them).
        libc.so.6|libm.so.6|libdl.so.2|ld-linux*.so.*) ;;
        *) say "forbidden dependency: $n"; fail=1 ;;
    esac
done
echo "$needed" | grep -q '^libc.so.6$' || { say "libc.so.6 not among the dependencies"; fail=1; }

# Defined symbols in the dynamic symbol table, globally visible: only the entry point. A program's table
# also holds the C library's objects it uses (stdout, stderr): the linker copies them into the program,
# under the C library's version, and they are not the program's own.
exports=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" {print $8}')
[ $program -eq 1 ] && exports=$(grep -v '@GLIBC_' <<<"$exports")
exports=$(sed 's/@.*//' <<<"$exports" | sort -u)
if [ "$exports" != "$entry" ]; then
    say "exports other than ${entry:-nothing}:"; echo "$exports" | grep -vx "$entry" | head -20
    fail=1
fi

# Every versioned import must come from the C library (GLIBC_*): a GLIBCXX, CXXABI or GCC version means
# the C++ runtime or libgcc was linked dynamically.
undefined=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" {print $8}')
imports=$(grep '@' <<<"$undefined")
foreign=$(grep -v '@GLIBC_' <<<"$imports" | head -10)
if [ -n "$foreign" ]; then
    say "imports from outside the C library:"; echo "$foreign"
    fail=1
fi

jack=$(grep '^jack_' <<<"$undefined" | head -10)
if [ -n "$jack" ]; then
    say "JACK functions imported at load time:"; echo "$jack"
    fail=1
fi

# The objects of the link that leave SYMBOL undefined: the plain object files it loaded and the archive
# members it took in, with the reason the map gives for each member.
importers() {
    local symbol=$1 map=$lib.map
    [ -f "$map" ] || { echo "    (no link map at $map: cannot tell which object imports it)"; return; }
    # Section one of the map: "archive(member)" then, on the same or the next line, "referrer (symbol)".
    local members
    members=$(awk '/^Archive member included/ {on = 1; next} /^(As-needed|Discarded|Memory)/ {on = 0}
        on && /^[^ \t]/ {print $1}' "$map")
    local objects
    objects=$(awk '$1 == "LOAD" && $2 ~ /\.o$/ {print $2}' "$map")
    local archives
    archives=$(sed -n 's/^\(.*\.a\)(.*)$/\1/p' <<<"$members" | sort -u)
    local found=0 file path
    for file in $objects $archives; do
        path=$file
        case "$path" in /*) ;; *) path=$linkdir/$path ;; esac
        # readelf names each archive member "File: archive(member)"; keep those the link took in.
        while read -r object; do
            [ -n "$object" ] || continue
            case "$object" in
                *\)) grep -qxF "$file${object#"$path"}" <<<"$members" || continue ;;
            esac
            found=1
            local why
            why=$(awk -v m="$file${object#"$path"}" '/^Archive member included/ {on = 1; next}
                /^(As-needed|Discarded|Memory)/ {on = 0}
                on && $1 == m {if (NF > 1) {$1 = ""; print; exit} getline; print; exit}' "$map" | sed 's/^ *//')
            echo "    imported by ${object#"$linkdir/"}${why:+, which the link took in for $why}"
        done < <(readelf -s -W "$path" 2>/dev/null | awk -v s="$symbol" -v p="$path" '
            /^File: / {file = substr($0, 7)} $7 == "UND" && $8 == s {print (file == "" ? p : file); file = file}' | sort -u)
    done
    [ $found -eq 1 ] || echo "    (no object of the link imports it by that name)"
}

# The floor: nothing newer than GLIBC_2.27, whatever the compiler and C library of the build machine. Not
# for a program: its start-up code (Scrt1.o's __libc_start_main) and dlopen bind to the C library of the
# build, and its package depends on that (packaging/make-deb.sh).
above=
[ $program -eq 1 ] || above=$(sed -n 's/^\([^@]*\)@GLIBC_\([0-9][0-9.]*\).*/\2 \1/p' <<<"$imports" | sort -V -u |
    while read -r version symbol; do
        [ "$(printf '%s\n%s\n' "$version" "$floor" | sort -V | tail -n 1)" = "$floor" ] || echo "$version $symbol"
    done)
if [ -n "$above" ]; then
    while read -r version symbol; do
        say "$symbol needs GLIBC_$version, above the floor GLIBC_$floor"
        importers "$symbol"
    done <<<"$above"
    fail=1
fi
highest=$(sed -n 's/.*@GLIBC_\([0-9][0-9.]*\).*/\1/p' <<<"$imports" | sort -V | tail -n 1)

case "$processor" in
    arm*)
        readelf -h "$lib" | grep -q 'hard-float ABI' || { say "not a hard-float ELF"; fail=1; }
        readelf -A "$lib" | grep -q 'Tag_ABI_VFP_args: VFP registers' || { say "arguments not passed in VFP registers"; fail=1; }
        readelf -h "$lib" | grep -q 'Machine:.*ARM' || { say "not a 32-bit ARM ELF"; fail=1; } ;;
    aarch64)
        readelf -h "$lib" | grep -q 'Machine:.*AArch64' || { say "not an AArch64 ELF"; fail=1; } ;;
esac

if [ $fail -eq 0 ]; then
    say "ok ($(echo $needed); exports ${entry:-nothing}; newest import GLIBC_$highest)"
    echo "1 passed, 0 failed"
fi
exit $fail
