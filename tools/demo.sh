#!/usr/bin/env bash
# The demo: installs what is missing, builds the plug-in, orvik-render and orvik-describe for this machine, plays the
# built-in demo piece into out/demo.wav and draws its spectrogram into out/demo.png. It also builds the
# plug-in for armhf and arm64 (ORVIK_DEMO_NATIVE_ONLY=1 skips that).
# ORVIK_BUILD_DIR picks another build folder than the native preset's build/native.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/presets.sh
bash tools/setup-debian.sh

build_dir=${ORVIK_BUILD_DIR:-build/native}
if [ "$build_dir" = build/native ]; then
    cmake --preset native >/dev/null
else
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target orvik orvik-render orvik-describe

# The plug-in for the two ARM targets as well, so that one command gives every deliverable.
if [ "${ORVIK_DEMO_NATIVE_ONLY:-}" != 1 ]; then
    for preset in "${ORVIK_PRESETS[@]}"; do
        [ "$preset" = native ] && continue
        build_preset "$preset" orvik
        echo "plug-in:     $PWD/build/$preset/orvik.so"
    done
fi

mkdir -p out
"$build_dir/programs/render/orvik-render" --demo -o out/demo.wav --force --plugin "$build_dir/orvik.so"
sox out/demo.wav -n spectrogram -o out/demo.png -x 1600 -Y 600 -t "Orvik demo: Four Rooms" -c "orvik-render --demo"
echo "describe:    $PWD/$build_dir/orvik-describe"
echo "sound:       $PWD/out/demo.wav"
echo "spectrogram: $PWD/out/demo.png"
