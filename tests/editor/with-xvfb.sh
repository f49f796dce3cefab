#!/usr/bin/env bash
# with-xvfb.sh COMMAND ...: runs COMMAND with DISPLAY on a private virtual X server of its own, which it
# stops afterwards. Exits 77 (the tests' "skipped") with a message where Xvfb is not installed.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "skipped: Xvfb is not installed (Debian: xvfb), so the editor cannot be shown"
    exit 77
fi
number_file=$(mktemp)
# -displayfd: the server takes a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$number_file" 2>/dev/null &
server=$!
for _ in $(seq 1 100); do
    [ -s "$number_file" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
number=$(tr -d '\n' <"$number_file")
rm -f "$number_file"
if [ -z "$number" ]; then
    echo "with-xvfb: Xvfb did not start"
    kill "$server" 2>/dev/null
    exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
