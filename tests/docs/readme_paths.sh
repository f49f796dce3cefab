#!/usr/bin/env bash
# Every build/native/... path the README and the pages of docs/ name is a file the native build makes (in the
# build folder given, whatever its name): one that is there, or one its Ninja files build on demand (the
# benchmark), so that the commands they show can be typed as they stand. Every link from one page to a file
# of the repository leads to one that is there.
# Usage: readme_paths.sh README.md BUILD_DIR [PAGE.md ...]
set -u
readme=$1
build=$2
shift 2
pages=("$readme" "$@")
status=0
paths=$(grep -o 'build/native/[A-Za-z0-9_./-]*' "${pages[@]}" | sed 's/^[^:]*://; s/[.]$//' | sort -u)
if [ -z "$paths" ]; then
    echo "readme_paths: no build/native/ path in ${pages[*]}"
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
for page in "${pages[@]}"; do
    for link in $(grep -o '](\([^)#]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' | sort -u); do
        if [ -e "$(dirname "$page")/$link" ]; then
            echo "ok: $page -> $link"
        else
            echo "MISSING: $page links to $link, which is not there"
            status=1
        fi
    done
done
exit $status
