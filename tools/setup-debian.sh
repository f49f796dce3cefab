#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks (Debian 12).
# Usage: tools/setup-debian.sh [extra package ...]
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config python3 git binutils
    g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user
    googletest libbenchmark-dev
    libsndfile1-dev sox
    clang libclang-rt-14-dev valgrind
    locales
    dpkg-dev fakeroot
    lv2-dev sordi lilv-utils
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
