#!/usr/bin/env bash
# Builds orvik.so and orvik.clap for the three targets with their presets and packages each as a .deb in out/:
#   out/orvik_<version>_amd64.deb, out/orvik_<version>_armhf.deb, out/orvik_<version>_arm64.deb
#   out/orvik-render_<version>_amd64.deb when the renderer exists (native build only)
# Installs what is missing first. Usage: tools/package-all.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out}
source tools/presets.sh
bash tools/setup-debian.sh

for preset in "${ORVIK_PRESETS[@]}"; do
    cmake --preset "$preset" >/dev/null
    targets=(orvik orvik_clap orvik-jack)
    # The renderer is packaged from the native build only (see cmake/OrvikInstall.cmake).
    if [ "$preset" = native ] && cmake --build --preset native --target help | grep -q '^orvik-render:'; then
        targets+=(orvik-render)
    fi
    # orvik-jack's remote control, where its libraries are installed (programs/remote/CMakeLists.txt).
    if cmake --build --preset "$preset" --target help | grep -q '^orvik-remote:'; then
        targets+=(orvik-remote)
    fi
    build_preset "$preset" "${targets[@]}"
    bash packaging/make-deb.sh "build/$preset" "$out"
done
