#!/usr/bin/env bash
# The demo: installs what it needs and is missing (tools/setup-debian.sh --demo: the compilers, CMake, the LV2
# headers, libsndfile, nlohmann-json, the editor's and the remote control's libraries and sox; no test tools),
# builds every plug-in format and program for this machine (orvik.so, orvik.clap with its editor, the orvik.lv2
# bundle with its UI, orvik-jack with its remote control, orvik-render, orvik-describe) and the three plug-in
# formats for armhf and arm64, plays the built-in demo piece into out/demo.wav and draws its spectrogram into out/demo.png. It prints
# each thing it built. ORVIK_DEMO_NATIVE_ONLY=1 skips the ARM builds; ORVIK_BUILD_DIR picks another build folder
# than the native preset's build/native.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/presets.sh
bash tools/setup-debian.sh --demo

# Target, then the file it makes in the build folder.
native=(
    orvik orvik.so
    orvik_clap orvik.clap
    orvik_lv2 orvik.lv2/
    orvik-jack programs/jack/orvik-jack
    orvik-render programs/render/orvik-render
    orvik-describe orvik-describe
)
plugins=(
    orvik orvik.so
    orvik_clap orvik.clap
    orvik_lv2 orvik.lv2/
)
# Built where the build found their libraries (Debian's libx11 and cairo; libwebsockets and liblo).
optional=(
    orvik_editor orvik-editor.so
    orvik_lv2_ui orvik.lv2/orvik_ui.so
    orvik-remote programs/jack/orvik-remote.so
)
targets() { local i; for ((i = 0; i < $#; i += 2)); do echo "${@:i+1:1}"; done; }
# The pairs of those whose target the build in folder $1 has.
present() {
    local dir=$1 i known
    shift
    known=$(cmake --build "$dir" --target help 2>/dev/null | sed -n 's/^\([^:]*\): .*/\1/p')
    for ((i = 1; i < $#; i += 2)); do
        grep -qx -- "${@:i:1}" <<<"$known" && echo "${@:i:1} ${@:i+1:1}"
    done
}
built() {
    local dir i
    dir=$(cd "$1" && pwd)
    shift
    for ((i = 1; i < $#; i += 2)); do echo "built:       $dir/${@:i+1:1}"; done
}

build_dir=${ORVIK_BUILD_DIR:-build/native}
if [ "$build_dir" = build/native ]; then
    cmake --preset native >/dev/null
else
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
read -ra extra <<<"$(present "$build_dir" "${optional[@]}" | tr '\n' ' ')"
native+=("${extra[@]}")
cmake --build "$build_dir" -j "$(nproc)" --target $(targets "${native[@]}")
built "$build_dir" "${native[@]}"

# The plug-ins for the two ARM targets as well, so that one command gives every plug-in for a board.
if [ "${ORVIK_DEMO_NATIVE_ONLY:-}" != 1 ]; then
    for preset in "${ORVIK_PRESETS[@]}"; do
        [ "$preset" = native ] && continue
        build_preset "$preset" $(targets "${plugins[@]}")
        built "build/$preset" "${plugins[@]}"
    done
fi

mkdir -p out
"$build_dir/programs/render/orvik-render" --demo -o out/demo.wav --force --plugin "$build_dir/orvik.so"
sox out/demo.wav -n spectrogram -o out/demo.png -x 1600 -Y 600 -t "Orvik demo: Four Rooms" -c "orvik-render --demo"
echo "sound:       $PWD/out/demo.wav"
echo "spectrogram: $PWD/out/demo.png"
