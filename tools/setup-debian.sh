#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks (Debian 12 and 13).
# Where a package's name differs between releases, the name is chosen by what this system's apt offers.
# Usage: tools/setup-debian.sh [extra package ...]
set -euo pipefail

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
# The sanitizers' and libFuzzer's runtime for the release's default clang: the versionless name where
# the release has it, else the one for clang's version (14 on Debian 12, 19 on Debian 13).
clang_major=$( (clang --version 2>/dev/null || true) | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
clang_runtime=$(first_offered libclang-rt-dev "libclang-rt-${clang_major:-14}-dev")

packages=(
    cmake ninja-build g++ make pkg-config python3 git binutils
    g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user
    googletest libbenchmark-dev
    libsndfile1-dev sox
    clang "$clang_runtime" valgrind
    locales
    dpkg-dev fakeroot
    debootstrap
    lv2-dev sordi lilv-utils liblilv-dev
    libx11-dev libcairo2-dev xvfb
    # orvik-jack's remote control: its libraries for this machine, and for the ARM targets their runtime
    # packages (the -dev packages of several architectures cannot be installed side by side; the cross
    # builds take the native headers); its tests' clients and Debian's browser for the page.
    libwebsockets-dev liblo-dev nlohmann-json3-dev libqrencode-dev
    liblo7:armhf liblo7:arm64 libqrencode4:armhf libqrencode4:arm64
    python3-websocket python3-liblo python3-jack-client chromium zbar-tools
    "$@"
)
# The package carries Debian 12's libwebsockets (docs/remote.md); a release without it builds no module.
if offered libwebsockets17; then packages+=(libwebsockets17:armhf libwebsockets17:arm64); fi
# Node with npm, where no other node is installed (NodeSource's nodejs carries its own npm).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# The ARM builds' libraries, of their own architecture: Debian's multiarch packages (the toolchains'
# emulator adds their folder to the library path), lilv for our LV2 test host and libx11 and cairo for the
# editor, and orvik-jack's remote control's (above); they bring the ARM C libraries of the same release, which the editor's tests run with. The foreign
# architectures are added once; apt then reads their package lists too.
for arch in armhf arm64; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $sudo_cmd dpkg --add-architecture "$arch"
        updated=0
    fi
    packages+=("liblilv-dev:$arch" "libx11-dev:$arch" "libcairo2-dev:$arch")
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    update_once
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# puppeteer-core for the page's test in the browser above (tests/remote/page_test.cjs), into build/node;
# the browser is Debian's, so nothing else is downloaded.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$root/build/node/node_modules/puppeteer-core" ]; then
    mkdir -p "$root/build/node"
    (cd "$root/build/node" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --silent puppeteer-core@24) ||
        echo "setup: npm could not install puppeteer-core; the page's browser test will be skipped" >&2
fi
