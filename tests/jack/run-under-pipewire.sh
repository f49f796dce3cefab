#!/usr/bin/env bash
# Runs the JACK program tests against PipeWire's JACK: a PipeWire daemon of its own (runtime directory in a
# temporary folder, no session of the user touched), the test program under pw-jack. Exits 77 (skipped)
# with a message where PipeWire or its JACK library is not installed.
set -u
tests=$1
shift
for tool in pipewire pw-jack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "jack_program_pipewire: skipped: $tool is not installed (apt-get install pipewire pipewire-jack)"
        exit 77
    fi
done
runtime=$(mktemp -d /tmp/orvik-pipewire.XXXXXX)
cleanup() {
    [ -n "${daemon:-}" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime
export PIPEWIRE_RUNTIME_DIR=$runtime
unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER DBUS_SESSION_BUS_ADDRESS
pipewire >"$runtime/pipewire.log" 2>&1 &
daemon=$!
for _ in $(seq 1 100); do
    [ -S "$runtime/pipewire-0" ] && break
    sleep 0.05
done
if [ ! -S "$runtime/pipewire-0" ]; then
    echo "jack_program_pipewire: PipeWire did not start:"; cat "$runtime/pipewire.log"
    exit 1
fi
# Sanitizer builds: PipeWire's own leaks at client close are not the program's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/pipewire-jack.supp"
ORVIK_JACK_BACKEND=pipewire pw-jack "$tests" "$@"
