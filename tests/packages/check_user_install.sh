#!/usr/bin/env bash
# The README's installs from a source build, without root: cmake --install of the components user-vst, user-clap
# and user-lv2 into a prefix of their own, each putting the built files there and nothing else.
# Usage: check_user_install.sh BUILD_DIR
set -u
build=$1
fail=0
say() { echo "user install: $*"; }
bad() { say "FAIL: $*"; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# component, then each file it installs: its path under the prefix and the built file it must be.
check() {
    local component=$1
    shift
    local prefix=$work/$component
    if ! cmake --install "$build" --component "$component" --prefix "$prefix" >"$work/$component.log" 2>&1; then
        bad "cmake --install --component $component failed:"; tail -5 "$work/$component.log"
        return
    fi
    local expected=()
    while [ $# -gt 0 ]; do
        expected+=("$1")
        cmp -s "$prefix/$1" "$build/$2" || bad "$component: $1 is not the built $2"
        shift 2
    done
    local installed
    installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
    [ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || bad "$component installed: $(echo $installed)"
    say "$component: ${expected[*]}"
}

# The editor's binaries come along where the build made them (editor/).
editor=() ui=()
[ -f "$build/orvik-editor.so" ] && editor=(orvik-editor.so orvik-editor.so)
[ -f "$build/orvik.lv2/orvik_ui.so" ] && ui=(orvik.lv2/orvik_ui.so orvik.lv2/orvik_ui.so)
check user-vst orvik.so orvik.so
check user-clap orvik.clap orvik.clap "${editor[@]}"
check user-lv2 orvik.lv2/orvik.so orvik.lv2/orvik.so orvik.lv2/manifest.ttl orvik.lv2/manifest.ttl \
    orvik.lv2/orvik.ttl orvik.lv2/orvik.ttl orvik.lv2/presets.ttl orvik.lv2/presets.ttl "${ui[@]}"

[ $fail -eq 0 ] && say "ok"
exit $fail
