#!/usr/bin/env bash
# jalv, Debian's LV2 host for JACK, runs the built bundle headless on a private dummy JACK server without
# real-time privileges; orvik-jack-probe plays notes and a program change through JACK MIDI and records the
# outputs: sound while the notes are held, silence after their release, a changed sound after the program
# change (which a host's unchanged control ports must not undo). Skips (77) when jackd or jalv is missing.
# Usage: jalv_test.sh BUNDLE_DIR PROBE
set -u
bundle=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v jalv >/dev/null || { echo "SKIP: jalv is not installed (tools/setup-realhosts.sh installs it)"; exit 77; }
source "$here/dummy_jack.sh"
jack_dummy_start 48000 256 || exit $?

work=$(mktemp -d)
jalv_pid=""
cleanup() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
    exec 4>&- 2>/dev/null
    jack_dummy_stop
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/lv2"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/orvik.lv2"
# jalv reads commands from its standard input: a pipe that stays open until the end.
mkfifo "$work/stdin"
client=orvik-jalv-$$
# Age at 0: the instrument's hiss would otherwise keep the outputs from falling silent.
LV2_PATH=$work/lv2 jalv -x -n "$client" -c age=0 urn:quilmot:orvik <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 4>"$work/stdin"

# jalv's ports appear once it has loaded the plug-in.
for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q "^$client:out_right\$" && break
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.1
done
if ! jack_lsp 2>/dev/null | grep -q "^$client:out_right\$"; then
    echo "FAIL: jalv did not bring up the plug-in's ports; its output:"
    cat "$work/jalv.log"
    exit 1
fi
"$probe" "$client" --program 12
status=$?
[ $status -ne 0 ] && { echo "jalv's output:"; tail -20 "$work/jalv.log"; }
exit $status
