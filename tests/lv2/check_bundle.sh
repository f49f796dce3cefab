#!/usr/bin/env bash
# The LV2 bundle of one build: Debian's lv2_validate and sord_validate accept its description files (and reject a
# copy with a fault put in, so a silent validator cannot pass it); its description files are the same bytes as
# those of every other target's build tree beside it (build/native, build/armhf, build/arm64); on the build
# machine's own target, lilv's lv2info reads the plug-in with its ports and presets.
# Usage: check_bundle.sh BUNDLE_DIR BUILD_ROOT OWN_BUILD_DIR CROSSCOMPILING(0|1)
set -u
bundle=$1
build_root=$2
own=$3
cross=$4
fail=0
say() { echo "lv2 bundle: $*"; }
bad() { say "FAIL: $*"; fail=1; }
files=(manifest.ttl orvik.ttl presets.ttl)

for f in "${files[@]}" orvik.so; do
    [ -f "$bundle/$f" ] || { say "FAIL: no $f in $bundle"; exit 1; }
done

if ! command -v lv2_validate >/dev/null || ! command -v sord_validate >/dev/null; then
    say "FAIL: lv2_validate or sord_validate missing (tools/setup-debian.sh installs lv2-dev and sordi)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lv2_validate is sord_validate over the installed LV2 vocabularies plus the given files.
if ! (cd "$bundle" && lv2_validate "${files[@]}") >"$work/validate" 2>&1 || ! grep -q 'Found 0 errors' "$work/validate"; then
    bad "lv2_validate:"; grep -iv '^Skipping' "$work/validate" | tail -20
else
    say "lv2_validate: $(grep 'errors among' "$work/validate")"
fi
# sord_validate itself, over lv2-dev's vocabularies (their documentation files left out, as lv2_validate does)
# and ours: the same check without the wrapper, so that neither tool's packaging hides a fault.
# Qualified by the architecture: ARM builds may have lv2-dev installed for their targets beside it.
vocabularies=$(dpkg -L "lv2-dev:$(dpkg --print-architecture)" 2>/dev/null | grep '^/usr/lib/lv2/.*\.ttl$' | grep -v '\.doap\.ttl$')
if [ -z "$vocabularies" ]; then
    bad "no LV2 vocabularies from lv2-dev in /usr/lib/lv2"
elif ! sord_validate $vocabularies "${files[@]/#/$bundle/}" >"$work/sord" 2>&1 || ! grep -q 'Found 0 errors' "$work/sord"; then
    bad "sord_validate:"; grep -v '^Skipping' "$work/sord" | tail -20
else
    say "sord_validate: $(grep 'errors among' "$work/sord")"
fi
# The project description, and every control port in a port group that the description defines with a symbol
# and a name (the validators check only the types of what is there).
if command -v sordi >/dev/null; then
    sordi "file://$(cd "$bundle" && pwd)/orvik.ttl" >"$work/triples" 2>/dev/null
    lv2=http://lv2plug.in/ns/lv2core
    pg=http://lv2plug.in/ns/ext/port-groups
    for property in http://usefulinc.com/ns/doap#maintainer http://usefulinc.com/ns/doap#license $lv2#minorVersion $lv2#microVersion; do
        grep -q "^<urn:quilmot:orvik> <$property> " "$work/triples" || bad "the description has no <$property>"
    done
    # The control inputs: the parameters (the level output beside them belongs to no group).
    type="<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
    controls=$(sort <(grep " $type <$lv2#ControlPort> \.$" "$work/triples" | cut -d' ' -f1) \
        <(grep " $type <$lv2#InputPort> \.$" "$work/triples" | cut -d' ' -f1) | uniq -d | wc -l)
    grouped=$(grep -c " <$pg#group> <" "$work/triples")
    [ "$controls" -eq 66 ] && [ "$grouped" -eq "$controls" ] || bad "$grouped of $controls control ports in a port group"
    groups=0
    for group in $(sed -n "s|.* <$pg#group> <\([^>]*\)> \.$|\1|p" "$work/triples" | sort -u); do
        groups=$((groups + 1))
        for fact in "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <$pg#Group>" "<$lv2#symbol> \"" "<$lv2#name> \""; do
            grep -qF "<$group> $fact" "$work/triples" || bad "group $group: no $fact"
        done
    done
    say "port groups: $grouped control ports in $groups groups"
else
    bad "sordi missing (tools/setup-debian.sh installs it)"
fi

# A port whose index is a text must be reported: the validators do look at our files.
mkdir "$work/faulty"
cp "$bundle"/*.ttl "$work/faulty/"
sed -i '0,/lv2:index 3 ;/s//lv2:index "three" ;/' "$work/faulty/orvik.ttl"
if (cd "$work/faulty" && lv2_validate "${files[@]}") >"$work/faulty.out" 2>&1 && ! grep -q 'Found [1-9][0-9]* error' "$work/faulty.out"; then
    bad "lv2_validate accepted a port index that is a text"
fi

# The same description bytes in every target's tree that exists beside this one.
compared=()
for target in native armhf arm64; do
    other=$build_root/$target/orvik.lv2
    [ "$(cd "$build_root/$target" 2>/dev/null && pwd)" = "$(cd "$own" && pwd)" ] && continue
    [ -f "$other/orvik.ttl" ] || continue
    for f in "${files[@]}"; do
        cmp -s "$bundle/$f" "$other/$f" || bad "$f differs from $other/$f"
    done
    compared+=("$target")
done
say "description files compared with: ${compared[*]:-no other target built yet}"

if [ "$cross" = 0 ]; then
    if command -v lv2info >/dev/null; then
        mkdir "$work/path"
        ln -s "$(cd "$bundle" && pwd)" "$work/path/orvik.lv2"
        info=$(LV2_PATH=$work/path lv2info urn:quilmot:orvik 2>&1)
        ports=$(grep -c '^	Port ' <<<"$info")
        # One line per preset name after "Presets:", the first may share its line.
        presets=$(awk '/Presets:/{p=1; if ($2 != "") n++; next} p && /^\t +[^ ]/{n++; next} p{exit} END{print n+0}' <<<"$info")
        # MIDI in, two outputs, the 66 controls and the level output for the editor's meter.
        [ "$ports" -eq 70 ] || bad "lv2info shows $ports ports, not 70"
        [ "$presets" -eq 77 ] || bad "lv2info shows $presets presets, not 77"
        grep -q 'Name: *Orvik' <<<"$info" || bad "lv2info does not show the name Orvik"
        say "lv2info: $ports ports, $presets presets"
    else
        say "lv2info (lilv-utils) not installed: the lilv check is left out"
    fi
fi

[ $fail -eq 0 ] && say "ok"
exit $fail
