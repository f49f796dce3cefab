#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks (Debian 12 and 13).
# Where a package's name differs between releases, the name is chosen by what this system's apt offers.
# Usage: tools/setup-debian.sh [--demo] [extra package ...]
#   --demo  only what tools/demo.sh needs to build and play: CMake and Ninja, the compilers for this machine
#           and the two ARM targets, pkg-config, the LV2 headers, libsndfile and sox (no test tools)
set -euo pipefail
demo_only=0
if [ "${1:-}" = --demo ]; then
    demo_only=1
    shift
fi

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
update_once() {
    [ $updated -eq 1 ] || $sudo_cmd apt-get update -qq >&2  # stdout may be a caller's $(...)
    updated=1
}

# The first of the names that apt offers here (reading the package lists first when it knows none).
offered() { apt-cache show --no-all-versions "$1" >/dev/null 2>&1; }
first_offered() {
    local name
    offered "$1" || offered "${@: -1}" || update_once
    for name in "$@"; do
        if offered "$name"; then echo "$name"; return; fi
    done
    echo "$1"  # none: apt-get names the first in its error
}
demo_packages=(
    cmake ninja-build g++ pkg-config
    g++-arm-linux-gnueabihf g++-aarch64-linux-gnu
    lv2-dev libsndfile1-dev sox
)
install_missing() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        update_once
        $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
if [ $demo_only -eq 1 ]; then
    install_missing "${demo_packages[@]}" "$@"
    exit 0
fi

# The sanitizers' and libFuzzer's runtime for the release's default clang: the versionless name where
# the release has it, else the one for clang's version (14 on Debian 12, 19 on Debian 13).
clang_major=$( (clang --version 2>/dev/null || true) | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
clang_runtime=$(first_offered libclang-rt-dev "libclang-rt-${clang_major:-14}-dev")

# orvik-render for the ARM targets links their libsndfile: Debian's multiarch packages of those architectures,
# which apt offers once dpkg knows the architectures.
for arch in armhf arm64; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "setup: adding the architecture $arch for its libraries"
        $sudo_cmd dpkg --add-architecture "$arch"
        updated=0
    fi
done

packages=(
    "${demo_packages[@]}"
    make python3 git binutils qemu-user
    googletest libbenchmark-dev
    libsndfile1-dev:armhf libsndfile1-dev:arm64
    clang "$clang_runtime" valgrind
    locales
    dpkg-dev fakeroot
    debootstrap
    sordi lilv-utils
    "$@"
)

install_missing "${packages[@]}"
