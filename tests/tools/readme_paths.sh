#!/usr/bin/env bash
# Every build/native/... path the README names is a file the native build makes (in the build folder given,
# whatever its name): one that is there, or one its Ninja files build on demand (the benchmark), so that the
# commands the README shows can be typed as they stand.
# Usage: readme_paths.sh README.md BUILD_DIR
set -u
readme=$1
build=$2
status=0
paths=$(grep -o 'build/native/[A-Za-z0-9_./-]*' "$readme" | sed 's/[.]$//' | sort -u)
if [ -z "$paths" ]; then
    echo "readme_paths: no build/native/ path in $readme"
    exit 1
fi
built=$(ninja -C "$build" -t targets all 2>/dev/null | sed 's/: .*//')
for p in $paths; do
    relative=${p#build/native/}
    if [ -e "$build/$relative" ] || grep -qxF "$relative" <<<"$built"; then
        echo "ok: $p"
    else
        echo "MISSING: $p (no $relative in $build, nor among what it builds)"
        status=1
    fi
done
exit $status
