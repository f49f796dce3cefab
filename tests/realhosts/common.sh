# Shared set-up of the real-host tests; sourced by each test script with the plug-in's path as $1.
#
# Every test runs the host with a fresh HOME and XDG directories, so no cache, preference or plug-in path
# of the machine's user takes part, and scans a copy of the plug-in whose modification time lies a minute
# in the past: Ardour's scanner keys its cache on file times and may pass over a library whose time equals
# the second of the scan.
# Exit codes: 0 passed, 1 failed, 77 skipped (the host is not installed; tools/setup-realhosts.sh installs it).

plugin=${1:?usage: $0 PATH_TO_ORVIK_SO}
[ -f "$plugin" ] || { echo "realhosts: no plug-in at $plugin"; exit 1; }

# The identity every host must read from the library.
readonly kName=Orvik
readonly kVendor=Quilmot
readonly kUniqueId=1364161142          # 'QOrv'
readonly kUniqueIdHex=0x514f7276
readonly kParameters=66
readonly kPrograms=77

passes=0
failures=0
expect() {  # expect WHAT GOT WANT
    if [ "$2" = "$3" ]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $1: got '$2', want '$3'"
    fi
}
skip() { echo "SKIP: $*"; exit 77; }
finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
    exit
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvik-realhosts.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
unset VST_PATH LXVST_PATH
mkdir -p "$work/vst"
scanned=$work/vst/orvik.so
cp "$plugin" "$scanned"
touch -d '1 minute ago' "$scanned"

# The newest installed Ardour: its library folder (/usr/lib/ardour7) and major version (7).
find_ardour() {
    ardour_lib=$(ls -d /usr/lib/ardour[0-9]* 2>/dev/null | sort -V | tail -n 1)
    ardour_major=${ardour_lib##*/ardour}
}
