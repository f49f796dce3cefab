#!/usr/bin/env bash
# orvik-jack may need only the C and maths libraries and the loader at run time: libjack is loaded with
# dlopen, the C++ runtime is linked in. On 32-bit ARM it must use the hard-float calling convention.
set -u
program=$1
processor=$2
fail=0
say() { echo "jack linkage: $*"; }

[ -f "$program" ] || { say "no program at $program"; exit 1; }
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
    case "$n" in
        libc.so.6|libm.so.6|ld-linux*.so.*) ;;
        *) say "forbidden dependency: $n"; fail=1 ;;
    esac
done
echo "$needed" | grep -q '^libc.so.6$' || { say "libc.so.6 not among the dependencies"; fail=1; }
# Versioned imports only from the C library: GLIBCXX, CXXABI or GCC would mean a shared C++ runtime.
foreign=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {print $8}' | grep '@' | grep -v '@GLIBC_' | head -10)
[ -z "$foreign" ] || { say "imports from outside the C library:"; echo "$foreign"; fail=1; }
# No JACK symbol is bound at load time: every one comes through dlsym.
if readelf --dyn-syms -W "$program" | awk '$7 == "UND" {print $8}' | grep -q '^jack_'; then
    say "JACK functions imported at load time"; fail=1
fi
case "$processor" in
    arm*)
        readelf -h "$program" | grep -q 'Machine:.*ARM' || { say "not a 32-bit ARM ELF"; fail=1; }
        readelf -A "$program" | grep -q 'Tag_ABI_VFP_args: VFP registers' || { say "not hard-float"; fail=1; } ;;
    aarch64)
        readelf -h "$program" | grep -q 'Machine:.*AArch64' || { say "not an AArch64 ELF"; fail=1; } ;;
esac
if [ $fail -eq 0 ]; then
    say "ok ($(echo $needed | tr '\n' ' '))"
fi
exit $fail
