#!/usr/bin/env bash
# Ardour, headless, with the LV2 bundle: its Lua session tool creates a session on the dummy backend with the
# instrument on a MIDI track, plays a test note, lowers Volume by way of the control port, plays again and saves;
# a second run (its own process, as for the VST 2.x test) reloads it and plays. The saved session must hold the
# plug-in's state chunk, and the reload must sound as the saved session did (the same peak within 1 dB) and
# about 21 dB quieter than the default.
# Usage: ardour_lv2_session.sh BUNDLE_DIR
set -u
bundle=${1:?usage: ardour_lv2_session.sh BUNDLE_DIR}
source "$(dirname "$0")/common.sh" "$bundle/orvik.so"

find_ardour
lua_tool=$(command -v "ardour${ardour_major}-lua")
[ -n "$lua_tool" ] || skip "Ardour's Lua session tool is not installed (tools/setup-realhosts.sh installs ardour)"

scripts=$XDG_CONFIG_HOME/ardour$ardour_major/scripts
mkdir -p "$scripts" "$work/lv2"
cp "$(dirname "$0")/orvik_test_note.lua" "$scripts/"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/orvik.lv2"
export LV2_PATH=$work/lv2

session=$work/session
run_phase() {
    local log=$work/$1.log
    timeout 120 "$lua_tool" "$(dirname "$0")/ardour_lv2_session.lua" "$1" "$session" orvik-lv2 >"$log" 2>&1
    local status=$?
    grep -v '^$' "$log"
    [ $status -eq 124 ] && echo "FAIL: $1: Ardour did not finish within 120 s"
    expect "$1: exit status" "$status" 0
    expect "$1: checks passed" "$(grep -c ', 0 failed$' "$log")" 1
}

run_phase create
expect "session file written" "$([ -f "$session/orvik-lv2.ardour" ] && echo yes)" yes
expect "plug-in in the session" "$(grep -c 'type="lv2" unique-id="urn:quilmot:orvik"' "$session/orvik-lv2.ardour" 2>/dev/null)" 1
expect "state chunk saved by the host" "$(grep -rl 'urn:quilmot:orvik:state#chunk' "$session" 2>/dev/null | wc -l | tr -d ' ' | sed 's/^[1-9][0-9]*$/yes/')" yes

run_phase reload

peak() { sed -n "s/^orvik: $2 loudest peak \(-*[0-9.]*\) dBFS.*/\1/p" "$work/$1.log"; }
default=$(peak create default)
quieter=$(peak create quieter)
reloaded=$(peak reload reloaded)
expect "Volume lowers the sound by at least 10.5 dB ($default -> $quieter dBFS)" \
    "$(awk -v a="$default" -v b="$quieter" 'BEGIN { print (a != "" && b != "" && b < a - 10.5) ? "yes" : "no" }')" yes
expect "the reload sounds as saved ($quieter -> $reloaded dBFS)" \
    "$(awk -v a="$quieter" -v b="$reloaded" 'BEGIN { d = a - b; if (d < 0) d = -d; print (a != "" && b != "" && d < 1.0) ? "yes" : "no" }')" yes
finish
