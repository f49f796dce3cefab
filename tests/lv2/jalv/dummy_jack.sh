# A private JACK server for tests: jackd on the dummy backend, headless, without real-time privileges or any
# audio device, under a server name of its own so that parallel tests and a user's own server never meet.
#
# Use (bash):
#     source tests/lv2/jalv/dummy_jack.sh
#     jack_dummy_start 48000 256 || exit $?   # rate and period; 77 (CTest's skip code) when jackd is missing
#     trap 'jack_dummy_stop' EXIT              # or call jack_dummy_stop from the test's own exit trap
#     ... JACK clients started from here find the server through JACK_DEFAULT_SERVER ...
# jack_dummy_start exports JACK_DEFAULT_SERVER and JACK_NO_START_SERVER (no client ever starts a server of
# its own); jack_dummy_stop stops the server and may be called more than once. jackd's output goes to
# $jack_dummy_log. tools/setup-realhosts.sh installs jackd2 (and jack-example-tools where the release has it).

jack_dummy_pid=""
jack_dummy_log=""

jack_dummy_start() {
    local rate=${1:-48000} period=${2:-256}
    if ! command -v jackd >/dev/null || ! command -v jack_wait >/dev/null; then
        echo "SKIP: jackd or jack_wait is not installed (tools/setup-realhosts.sh installs jackd2, and" \
            "jack-example-tools where the release has it)"
        return 77
    fi
    # One name, the same in every run and build tree: JACK 2 keeps a dead server's slot among its eight
    # until a server of that name starts again. What such a server left in /dev/shm is removed before the
    # start and after the stop.
    export JACK_DEFAULT_SERVER="orvik-test-jalv"
    export JACK_NO_START_SERVER=1
    jack_dummy_clean
    export JACK_NO_AUDIO_RESERVATION=1  # no D-Bus device reservation: there is no device
    jack_dummy_log=$(mktemp "${TMPDIR:-/tmp}/orvik-jackd.XXXXXX")
    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$period" >"$jack_dummy_log" 2>&1 &
    jack_dummy_pid=$!
    if ! jack_wait --wait --timeout 10 >/dev/null 2>&1; then
        echo "FAIL: the dummy JACK server did not come up; its output:"
        cat "$jack_dummy_log"
        jack_dummy_stop
        return 1
    fi
}

jack_dummy_clean() {
    rm -f /dev/shm/"jack_sem.$(id -u)_${JACK_DEFAULT_SERVER}_"* /dev/shm/"jack_${JACK_DEFAULT_SERVER}_"*
}

jack_dummy_stop() {
    [ -n "$jack_dummy_pid" ] || return 0
    kill "$jack_dummy_pid" 2>/dev/null
    wait "$jack_dummy_pid" 2>/dev/null
    jack_dummy_pid=""
    jack_dummy_clean
    rm -f "$jack_dummy_log"
}
