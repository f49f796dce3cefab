# tools/presets.sh -- sourced (not run) by the scripts that work on every target: the build presets in
# their order, and one configure-and-build of a preset, so that a new target or a change of how a preset
# is built is made in one place.

ORVIK_PRESETS=(native armhf arm64)

# build_preset PRESET [TARGET...]: configures PRESET (quietly) and builds the named targets, or everything
# when none is named. Returns non-zero when either step fails.
build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null || return 1
    if [ $# -gt 0 ]; then
        cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
    else
        cmake --build --preset "$preset" -j "$(nproc)"
    fi
}
