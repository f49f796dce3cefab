#!/usr/bin/env bash
# MusE's plug-in scanner (muse_plugin_scan, which MusE runs for each plug-in file) is called as
#   muse_plugin_scan -t <type mask> -f <plug-in> -o <existing output file> -p
# and writes an XML <plugin> record into the output file: type (16 = Linux VST), class (bit 2 = instrument),
# uniqueID, name, maker, audio port counts (inports is left out when 0), ctlInports, vstPluginFlags (bit 16:
# receives MIDI events) and, with -p, one <port> per audio channel and parameter with its name.
# It reads no program count. The output file must exist beforehand.
set -u
source "$(dirname "$0")/common.sh"

scanner=$(command -v muse_plugin_scan)
[ -n "$scanner" ] || skip "MusE's plug-in scanner is not installed (tools/setup-realhosts.sh installs muse)"

readonly kLinuxVst=16                 # MusE's plug-in type bit for native Linux VST
readonly kClassInstrument=2
readonly kReceivesMidiEvents=16       # MusE's vstPluginFlags bit: the plug-in answers canDo "receiveVstMidiEvent"

xml=$work/muse.xml
: >"$xml"
output=$(timeout 60 "$scanner" -t "$kLinuxVst" -f "$scanned" -o "$xml" -p 2>&1)
status=$?
[ -n "$output" ] && echo "$output"
cat "$xml" | head -n 30
expect "scanner exit status" "$status" 0

tag() { sed -n "0,/<$1>/s/.*<$1>\([^<]*\)<\/$1>.*/\1/p" "$xml"; }
expect "plug-ins found" "$(grep -c '<plugin ' "$xml")" 1
expect "type" "$(tag type)" "$kLinuxVst"
expect "instrument class" "$(( $(tag class) & kClassInstrument ))" "$kClassInstrument"
expect "unique id" "$(tag uniqueID)" "$kUniqueId"
expect "name" "$(tag name)" "$kName"
expect "maker" "$(tag maker)" "$kVendor"
expect "audio inputs" "$(tag inports)" ""
expect "audio outputs" "$(tag outports)" 2
expect "parameters" "$(tag ctlInports)" "$kParameters"
expect "receives MIDI" "$(( $(tag vstPluginFlags) & kReceivesMidiEvents ))" "$kReceivesMidiEvents"
expect "ports listed" "$(grep -c '<port ' "$xml")" $((kParameters + 2))
# The first control port follows the two audio outputs and carries the first parameter's name.
expect "first parameter's name" "$(grep -o '<port name="[^"]*" [^>]*idx="2"' "$xml" | sed 's/<port name="\([^"]*\)".*/\1/')" Volume
finish
