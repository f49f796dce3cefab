#!/bin/sh
# Usage: tests/linkage/check-neon-object.sh NM OBJECT...
# An armhf unit compiled with -mfpu=neon may define no symbol that another unit could bind to, except its
# entry points, which the dispatch calls only on CPUs with NEON: functions named ...OnNeon, and the NEON
# builds of the stages' loops, dsp::LaneLoop<Stage>::runOnNeon (an explicit instantiation, so weak; only
# the NEON compile of a stage's source sees its definition, dsp/LanePath.h). A shared
# definition (a weak or global one: an inline function or a template over ordinary types emitted out of
# line) could be the copy the linker keeps for the whole library, and the baseline would then run NEON
# instructions on a CPU without them. dsp/NeonLanes.h says how such a unit keeps everything local.
nm=$1
shift
status=0
for object in "$@"; do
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
[ $status -eq 0 ] && echo "NEON units define only their entry points: $*"
exit $status
