#!/usr/bin/env bash
# Ardour's VST 2.x scanner (ardour-vst-scanner, the program Ardour runs to index a plug-in) loads the
# library and writes what it read as XML, to standard output with --verbose and into its cache file:
#   <VST2Info id=".." name=".." creator=".." category=".." n_inputs=".." n_outputs=".." n_midi_inputs=".."
#             n_midi_outputs=".." is_instrument=".." can_process_replace=".." has_editor=".."/>
# It reads neither parameter nor program counts; the session test (ardour_session.sh) checks those.
set -u
source "$(dirname "$0")/common.sh"

find_ardour
scanner=$ardour_lib/ardour-vst-scanner
[ -x "$scanner" ] || skip "Ardour's VST scanner is not installed (tools/setup-realhosts.sh installs ardour)"

output=$(LD_LIBRARY_PATH=$ardour_lib timeout 60 "$scanner" --force --verbose "$scanned" 2>&1)
status=$?
echo "$output"
expect "scanner exit status" "$status" 0

info=$(grep -o '<VST2Info [^>]*>' <<<"$output")
expect "plug-ins found" "$(grep -c . <<<"$info")" 1
attr() { sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/p" <<<"$info"; }
expect "id" "$(attr id)" "$kUniqueId"
expect "name" "$(attr name)" "$kName"
expect "creator" "$(attr creator)" "$kVendor"
expect "category" "$(attr category)" Instrument
expect "audio inputs" "$(attr n_inputs)" 0
expect "audio outputs" "$(attr n_outputs)" 2
expect "MIDI inputs" "$(attr n_midi_inputs)" 1
expect "MIDI outputs" "$(attr n_midi_outputs)" 0
expect "instrument" "$(attr is_instrument)" 1
expect "process replacing" "$(attr can_process_replace)" 1
expect "editor" "$(attr has_editor)" 0

# The cache file is what Ardour itself reads later: it must hold the same record.
cache=$(ls "$XDG_CACHE_HOME"/ardour*/vst/*.v2i 2>/dev/null | head -n 1)
expect "cache file written" "$([ -n "$cache" ] && echo yes)" yes
# (The cache closes the element itself, "/>", where the printed copy has a closing tag.)
[ -n "$cache" ] && expect "cache holds the record" "$(grep -o '<VST2Info [^>]*>' "$cache" | sed 's|/>$|>|')" "$info"
finish
