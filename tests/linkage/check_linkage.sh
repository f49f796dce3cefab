#!/usr/bin/env bash
# A plug-in may need only the C and maths libraries (and the dynamic loader) at run time, may export
# nothing but its format's entry point (VSTPluginMain unless a third argument names another, such as
# clap_entry or lv2_descriptor), and on 32-bit ARM must use the hard-float calling convention.
set -u
lib=$1
processor=$2
entry=${3:-VSTPluginMain}
fail=0
say() { echo "linkage: $*"; }

[ -f "$lib" ] || { say "no library at $lib"; exit 1; }

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
    case "$n" in
        libc.so.6|libm.so.6|ld-linux*.so.*) ;;
        *) say "forbidden dependency: $n"; fail=1 ;;
    esac
done
echo "$needed" | grep -q '^libc.so.6$' || { say "libc.so.6 not among the dependencies"; fail=1; }

# Defined symbols in the dynamic symbol table, globally visible: only the entry point.
exports=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" {print $8}' \
    | sed 's/@.*//' | sort -u)
if [ "$exports" != "$entry" ]; then
    say "exports other than $entry:"; echo "$exports" | grep -vx "$entry" | head -20
    fail=1
fi

# Every versioned import must come from the C library (GLIBC_*): a GLIBCXX, CXXABI or GCC version means
# the C++ runtime or libgcc was linked dynamically.
foreign=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" {print $8}' | grep '@' | grep -v '@GLIBC_' | head -10)
if [ -n "$foreign" ]; then
    say "imports from outside the C library:"; echo "$foreign"
    fail=1
fi

case "$processor" in
    arm*)
        readelf -h "$lib" | grep -q 'hard-float ABI' || { say "not a hard-float ELF"; fail=1; }
        readelf -A "$lib" | grep -q 'Tag_ABI_VFP_args: VFP registers' || { say "arguments not passed in VFP registers"; fail=1; }
        readelf -h "$lib" | grep -q 'Machine:.*ARM' || { say "not a 32-bit ARM ELF"; fail=1; } ;;
    aarch64)
        readelf -h "$lib" | grep -q 'Machine:.*AArch64' || { say "not an AArch64 ELF"; fail=1; } ;;
esac

if [ $fail -eq 0 ]; then
    say "ok ($(echo $needed | tr '\n' ' '); exports $entry)"
    echo "1 passed, 0 failed"
fi
exit $fail
