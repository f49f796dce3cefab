#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks (Debian 12 and 13).
# Where a package's name differs between releases, the name is chosen by what this system's apt offers.
# Usage: tools/setup-debian.sh [--demo] [extra package ...]
#   --demo  only what tools/demo.sh needs to build and play: CMake and Ninja, the compilers for this machine
#           and the two ARM targets, pkg-config, the LV2 headers, libsndfile, nlohmann-json, the editor's and
#           the remote control's libraries, and sox (no test tools)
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
    lv2-dev libsndfile1-dev sox nlohmann-json3-dev
    # the editor (libx11, cairo) and orvik-jack's remote control (libwebsockets, liblo, libqrencode)
    libx11-dev libcairo2-dev libwebsockets-dev liblo-dev libqrencode-dev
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

# The ARM builds' libraries, of their own architecture: Debian's multiarch packages, which apt offers once
# dpkg knows the architectures (the toolchains' emulator adds their folder to the library path): libsndfile
# for orvik-render, lilv for our LV2 test host, libx11 and cairo for the editor, and the remote control's
# runtime libraries (the -dev packages of libwebsockets, liblo and libqrencode cannot be installed for
# several architectures side by side; the cross builds take the native headers). They bring the ARM C
# libraries of the same release, which the editor's tests run with.
arm_packages=()
for arch in armhf arm64; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "setup: adding the architecture $arch for its libraries"
        $sudo_cmd dpkg --add-architecture "$arch"
        updated=0
    fi
    arm_packages+=("libsndfile1-dev:$arch" "liblilv-dev:$arch" "libx11-dev:$arch" "libcairo2-dev:$arch"
        "liblo7:$arch" "libqrencode4:$arch")
done
# The package carries Debian 12's libwebsockets (docs/remote.md); a release without it builds no module.
if offered libwebsockets17; then arm_packages+=(libwebsockets17:armhf libwebsockets17:arm64); fi

packages=(
    "${demo_packages[@]}"
    make python3 git binutils qemu-user
    googletest libbenchmark-dev
    "${arm_packages[@]}"
    clang "$clang_runtime" valgrind
    locales
    dpkg-dev fakeroot
    debootstrap
    sordi lilv-utils liblilv-dev xvfb
    # the remote control's tests: their clients and Debian's browser for the page
    python3-websocket python3-liblo python3-jack-client chromium zbar-tools
    "$@"
)
# Node with npm, where no other node is installed (NodeSource's nodejs carries its own npm).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

install_missing "${packages[@]}"

# puppeteer-core for the page's test in the browser above (tests/remote/page_test.cjs), into build/node;
# the browser is Debian's, so nothing else is downloaded.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$root/build/node/node_modules/puppeteer-core" ]; then
    mkdir -p "$root/build/node"
    (cd "$root/build/node" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --silent puppeteer-core@24) ||
        echo "setup: npm could not install puppeteer-core; the page's browser test will be skipped" >&2
fi
