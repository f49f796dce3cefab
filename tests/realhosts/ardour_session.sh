#!/usr/bin/env bash
# Ardour, headless: its Lua session tool creates a session on the dummy audio backend, puts the plug-in on
# a MIDI track, plays a note through it and saves; a second run loads the saved session and plays again
# (each phase in its own process: Ardour 7.3's tool hangs when one process closes a session and opens
# another). Between the two the session file must hold the plug-in's state chunk ("TEVP"), and the
# parameter set before saving must come back and change the sound.
# Ardour finds VST plug-ins through its cache, so the scanner indexes the copy first, as Ardour does.
set -u
source "$(dirname "$0")/common.sh"

find_ardour
scanner=$ardour_lib/ardour-vst-scanner
lua_tool=$(command -v "ardour${ardour_major}-lua")
[ -x "$scanner" ] && [ -n "$lua_tool" ] \
    || skip "Ardour's scanner or Lua session tool is not installed (tools/setup-realhosts.sh installs ardour)"

LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner" --force --quiet "$scanned"
expect "scanner exit status" "$?" 0

# The note source is a Lua DSP script found by its name in the user's script folder.
scripts=$XDG_CONFIG_HOME/ardour$ardour_major/scripts
mkdir -p "$scripts"
cp "$(dirname "$0")/orvik_test_note.lua" "$scripts/"
export LXVST_PATH=$work/vst

session=$work/session
# Ardour reads its MIDNAM patch files in a thread of their own from the start, and ends that thread by
# cancelling it; Ardour 8 (8.12, Debian 13) swallows the cancellation in a catch(...) of its own when the
# session tool ends before the files are read, which glibc answers with "FATAL: exception not rethrown"
# and an abort (seen on a busy machine; the backtrace is all libardour's). With no patch files to read
# the thread is done at once: the tool runs on a copy of Ardour's data folder whose patch file folder is
# empty, which no part of these checks uses.
data=$(sed -n 's/^export ARDOUR_DATA_PATH=//p' "$lua_tool")
if [ -d "$data" ]; then
    mkdir -p "$work/ardour-data/patchfiles"
    for entry in "$data"/*; do
        [ "${entry##*/}" = patchfiles ] || ln -s "$entry" "$work/ardour-data/"
    done
    sed "s|^export ARDOUR_DATA_PATH=.*|export ARDOUR_DATA_PATH=$work/ardour-data|" "$lua_tool" >"$work/lua-tool"
    chmod +x "$work/lua-tool"
    lua_tool=$work/lua-tool
fi
# The dummy backend of Ardour 8 now and then connects the click's audio output to a MIDI port, and says
# so as an error ("wrong port-type ... Click"): Ardour's own, left out of the error count.
readonly kClickRace='^\[ERROR\]: BackendPort::connect (): wrong port-type trying to connect .*:Click/'
run_phase() {
    local log=$work/$1.log
    timeout 120 "$lua_tool" "$(dirname "$0")/ardour_session.lua" "$1" "$session" orvik-test >"$log" 2>&1
    local status=$?
    grep -v '^$' "$log"
    [ $status -eq 124 ] && echo "FAIL: $1: Ardour did not finish within 120 s"
    expect "$1: exit status" "$status" 0
    expect "$1: Ardour's errors" "$(grep '^\[ERROR\]' "$log" | grep -cv "$kClickRace")" 0
    expect "$1: checks passed" "$(grep -c '^0 failed\|, 0 failed$' "$log")" 1
}

run_phase create
file=$session/orvik-test.ardour
expect "session file written" "$([ -f "$file" ] && echo yes)" yes
expect "plug-in in the session" "$(grep -c '<Processor [^>]*type="lxvst" unique-id="1364161142"' "$file" 2>/dev/null)" 1
chunk=$(sed -n 's/.*<chunk[^>]*>\([^<]*\)<\/chunk>.*/\1/p' "$file" 2>/dev/null | head -n 1)
expect "state chunk saved by the host" "$(base64 -d <<<"$chunk" 2>/dev/null | head -c 4)" TEVP

run_phase reload

# The restored Volume acts on the sound: the session stores 0.25 (-24 dB on its -40..24 dB range) where a
# new instance starts at -3 dB, so the reloaded track plays about 21 dB quieter. Half that is required;
# peak meters of a sustained note differ from read to read by far less.
peak() { sed -n 's/^orvik: loudest peak \(-*[0-9.]*\) dBFS.*/\1/p' "$work/$1.log"; }
created=$(peak create)
reloaded=$(peak reload)
expect "reloaded track plays quieter by at least 10.5 dB ($created -> $reloaded dBFS)" \
    "$(awk -v a="$created" -v b="$reloaded" 'BEGIN { print (a != "" && b != "" && b < a - 10.5) ? "yes" : "no" }')" yes
finish
