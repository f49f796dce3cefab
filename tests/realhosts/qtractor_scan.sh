#!/usr/bin/env bash
# Qtractor's plug-in scan helper (qtractor_plugin_scan, which Qtractor runs out of process) reads lines
# "VST:<file>" on standard input and answers one line per plug-in:
#   <type>|<name>|<audio in>:<audio out>|<MIDI in>:<MIDI out>|<controls in>:<controls out>|<flags>|<file>|<index>|0x<id>
# with the flags GUI (has an editor), EXT (program chunks) and RT. It reads no vendor and no program count.
# The type is "VST" up to Qtractor 0.9 (Debian 12) and "VST2" from 1.0 on (Debian 13: 1.5), where the
# helper also scans VST3 and CLAP.
set -u
source "$(dirname "$0")/common.sh"

helper=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n 1)
[ -n "$helper" ] && [ -x "$helper" ] || skip "Qtractor's plug-in scan helper is not installed (tools/setup-realhosts.sh installs qtractor)"

output=$(echo "VST:$scanned" | timeout 60 "$helper" 2>&1)
status=$?
echo "$output"
expect "helper exit status" "$status" 0

line=$(grep -E '^VST2?\|' <<<"$output")
expect "plug-ins found" "$(grep -c . <<<"$line")" 1
IFS='|' read -r type name audio midi controls flags file index id <<<"$line"
expect "name" "$name" "$kName"
expect "audio inputs:outputs" "$audio" 0:2
expect "MIDI inputs:outputs" "$midi" 1:0
expect "parameters (controls in:out)" "$controls" "$kParameters:0"
expect "program chunks (EXT)" "$(tr ',' '\n' <<<"$flags" | grep -cx EXT)" 1
expect "no editor (GUI)" "$(tr ',' '\n' <<<"$flags" | grep -cx GUI)" 0
expect "file" "$file" "$scanned"
expect "index" "$index" 0
expect "unique id" "$id" "$kUniqueIdHex"
finish
