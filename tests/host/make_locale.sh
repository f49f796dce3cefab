#!/usr/bin/env bash
# Compiles the decimal-comma locale the locale test needs into the folder given (used through LOCPATH),
# when this machine has localedef and the locale sources. Never fails: without it the test skips.
dir="$1"
mkdir -p "$dir"
if [ -d "$dir/de_DE.UTF-8" ]; then exit 0; fi
if command -v localedef >/dev/null 2>&1; then
    localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >/dev/null 2>&1 || echo "make_locale: localedef failed; the locale test will skip"
else
    echo "make_locale: no localedef (Debian package locales); the locale test will skip"
fi
exit 0
