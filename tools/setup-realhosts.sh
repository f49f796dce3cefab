#!/usr/bin/env bash
# Installs, with apt-get, the Linux hosts whose own VST 2.x loaders the "realhosts" tests run (Debian 12
# and 13, whose packages have the same names; the tests find the tools of the installed version):
# Ardour 7 or 8 (plug-in scanner and Lua session tool), Qtractor and MusE (plug-in scan helpers); the JACK
# servers orvik-jack's tests start: JACK 2 (jackd2) and PipeWire with its JACK library; and for the LV2
# plug-in's test jalv, with JACK's headers for its test client and JACK's example clients. Only what is missing is installed, without
# recommended packages. Prints how long the install took.
# Usage: tools/setup-realhosts.sh
set -euo pipefail

packages=(ardour qtractor muse jackd2 pipewire pipewire-jack jalv libjack-jackd2-dev)
# JACK's example clients (jack_lsp, jack_wait), which the tests on a dummy server use, come with jackd2 in
# Debian 12 and are a package of their own from Debian 13 on.
if apt-cache show --no-all-versions jack-example-tools >/dev/null 2>&1; then
    packages+=(jack-example-tools)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup-realhosts: installing ${missing[*]}"
start=$(date +%s)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
# A failed index update is not fatal: the package lists may already be current.
$sudo_cmd apt-get update -qq || true
# Another apt-get (an unattended upgrade, a second set-up) may hold the lock for a while.
$sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
echo "setup-realhosts: installed in $(( $(date +%s) - start )) s"
