#!/usr/bin/env bash
# Runs the full-device job on each road with every block dumped and compares
# report.json, report.txt and the four dumps with the digests in same.sha256, taken
# from the simulator before its speed work: any change in a counter, a simulated time,
# an event-log line or a page byte shows here.
#   bench/full-device/check-same.sh [NANDHOST [ROAD...]]
# Writes about 1.2 GB per road into build/full-device-same (the dumps are removed after).
# Recording new digests (only where the results are meant to change):
#   RECORD=1 bench/full-device/check-same.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
NANDHOST=${1:-$ROOT/build/release/tools/nandhost/nandhost}
shift || true
ROADS=("$@")
[ ${#ROADS[@]} -gt 0 ] || ROADS=(standard state-machine streaming)
REFERENCE=$ROOT/bench/full-device/same.sha256
WORK=$ROOT/build/full-device-same
mkdir -p "$WORK"
"$NANDHOST" pattern "$WORK/image.bin" --blocks 2043 --layout main
status=0
for road in "${ROADS[@]}"; do
    "$ROOT/bench/full-device/road-job.sh" "$road" ../image.bin "$WORK/$road" whole
    # The reports name the job as given: always the same relative path.
    (cd "$WORK" && "$NANDHOST" run "$road/full-device.toml" >/dev/null) || true
    (cd "$WORK/$road/full-device.out" && sha256sum report.json report.txt socket-1.dump socket-2.dump \
        socket-3.dump socket-4.dump | sed "s|  |  $road/|") >"$WORK/$road.sha256"
    rm -f "$WORK/$road/full-device.out"/socket-*.dump
    if [ -n "${RECORD:-}" ]; then
        { grep -v "  $road/" "$REFERENCE" 2>/dev/null || true; cat "$WORK/$road.sha256"; } | sort -k2 >"$REFERENCE.new"
        mv "$REFERENCE.new" "$REFERENCE"
    elif diff <(grep "  $road/" "$REFERENCE") "$WORK/$road.sha256"; then
        echo "$road: report.json, report.txt and the four dumps as before"
    else
        echo "$road: DIFFERENT from the recorded results" >&2
        status=1
    fi
done
exit $status
