#!/bin/sh
# Usage: tests/linkage/check-neon-object.sh NM [--library ARCHIVE] OBJECT...
# An armhf unit compiled with -mfpu=neon may define no symbol that another unit could bind to, except its
# entry points, which the dispatch calls only on CPUs with NEON: functions named ...OnNeon, and the NEON
# builds of the stages' loops, dsp::LaneLoop<Stage>::runOnNeon (an explicit instantiation, so weak; only
# the NEON compile of a stage's source sees its definition, dsp/LanePath.h). A shared
# definition (a weak or global one: an inline function or a template over ordinary types emitted out of
# line) could be the copy the linker keeps for the whole library, and the baseline would then run NEON
# instructions on a CPU without them. dsp/NeonLanes.h says how such a unit keeps everything local.
nm=$1
shift
library=
if [ "$1" = --library ]; then
    library=$2
    shift 2
fi
status=0
for object in "$@"; do
    if [ ! -f "$object" ]; then
        echo "no such object: $object"
        status=1
        continue
    fi
    shared=$("$nm" -C --defined-only "$object" |
        awk '{ type = $2; $1 = ""; $2 = ""; sub(/^  /, "") }
             (type ~ /^[A-Z]$/ || type == "u" || type == "v" || type == "w") &&
             !(type == "T" && $0 ~ /OnNeon\(/) &&
             !((type == "T" || type == "W") && $0 ~ /^dsp::LaneLoop<.*>::runOnNeon\(/) { print type " " $0 }')
    if [ -n "$shared" ]; then
        echo "$object defines symbols other units could bind to:"
        echo "$shared"
        status=1
    fi
done
# A weak entry is safe only while no other unit defines it: in the library every NEON build of a loop is
# defined once, by its NEON unit.
if [ -n "$library" ]; then
    twice=$("$nm" -C --defined-only "$library" 2>/dev/null | sed -n 's/^[0-9a-f]* [TW] \(dsp::LaneLoop<.*>::runOnNeon(.*\)$/\1/p' |
        sort | uniq -d)
    if [ -n "$twice" ]; then
        echo "$library defines these NEON builds more than once:"
        echo "$twice"
        status=1
    fi
fi
[ $status -eq 0 ] && echo "NEON units define only their entry points: $*"
exit $status
