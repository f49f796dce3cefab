#!/usr/bin/env bash
# Builds the plug-ins (orvik.so, orvik.clap, orvik.lv2), orvik-jack and orvik-render for the three targets with
# their presets and packages each as a .deb in out/:
#   out/orvik_<version>_<arch>.deb, out/orvik-jack_<version>_<arch>.deb and out/orvik-render_<version>_<arch>.deb
#   for amd64, armhf and arm64 (the renderer where the target's libsndfile is installed, as setup-debian.sh does)
# Installs what is missing first. Usage: tools/package-all.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out}
source tools/presets.sh
bash tools/setup-debian.sh

for preset in "${ORVIK_PRESETS[@]}"; do
    cmake --preset "$preset" >/dev/null
    targets=(orvik orvik_clap orvik_lv2 orvik-jack)
    if cmake --build --preset "$preset" --target help | grep -q '^orvik-render:'; then
        targets+=(orvik-render)
    fi
    # orvik-jack's remote control, where its libraries are installed (programs/remote/CMakeLists.txt).
    if cmake --build --preset "$preset" --target help | grep -q '^orvik-remote:'; then
        targets+=(orvik-remote)
    fi
    build_preset "$preset" "${targets[@]}"
    bash packaging/make-deb.sh "build/$preset" "$out"
done
