#!/usr/bin/env bash
# Qtractor's plug-in scan helper (qtractor_plugin_scan) on the CLAP plug-in, headless: it reads lines
# "CLAP:<file>" on standard input and answers one line per plug-in,
#   CLAP|<name>|<audio in>:<audio out>|<MIDI in>:<MIDI out>|<controls in>:<controls out>|<flags>|<file>|<index>|0x<id>
# where the MIDI inputs count the note ports that take notes.
set -u
source "$(dirname "$0")/common.sh"

helper=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n 1)
[ -n "$helper" ] && [ -x "$helper" ] || skip "Qtractor's plug-in scan helper is not installed (tools/setup-realhosts.sh installs qtractor)"

mkdir -p "$work/clap"
clap=$work/clap/orvik.clap
cp "$plugin" "$clap"
touch -d '1 minute ago' "$clap"

output=$(echo "CLAP:$clap" | timeout 60 "$helper" 2>&1)
status=$?
echo "$output"
expect "helper exit status" "$status" 0

line=$(grep '^CLAP|' <<<"$output")
expect "plug-ins found" "$(grep -c . <<<"$line")" 1
IFS='|' read -r type name audio midi controls flags file index id <<<"$line"
expect "name" "$name" "$kName"
expect "audio inputs:outputs" "$audio" 0:2
expect "note inputs:outputs" "$midi" 1:0
expect "parameters (controls in:out)" "$controls" "$kParameters:0"
# The CLAP plug-in has an editor (its gui extension); the scan only asks, it opens nothing.
expect "an editor (GUI)" "$(tr ',' '\n' <<<"$flags" | grep -cx GUI)" 1
expect "file" "$file" "$clap"
expect "index" "$index" 0
finish
