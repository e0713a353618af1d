#!/usr/bin/env bash
# Runs the full-device job with /usr/bin/time -v and prints the report's step times,
# the wall time and peak memory of the run and the wall time per module bus access.
#   bench/full-device/run.sh [--road standard|state-machine|streaming] [NANDHOST [EMULATOR]]
# The road defaults to standard (see road-job.sh). NANDHOST defaults to the optimised
# build's (build/release), else the native build's; give the target build's with
# qemu-ppc to measure it under the emulator. Work files go to build/full-device.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ROAD=standard
if [ "${1:-}" = --road ]; then
    ROAD=${2:?run.sh: --road needs a road}
    shift 2
fi
DEFAULT=$ROOT/build/release/tools/nandhost/nandhost
[ -x "$DEFAULT" ] || DEFAULT=$ROOT/build/native/tools/nandhost/nandhost
NANDHOST=${1:-$DEFAULT}
EMULATOR=${2:-}
# The pattern is the same bytes from any build: the fastest one at hand writes it.
PATTERN=$DEFAULT
WORK=$ROOT/build/full-device/$(basename "$(dirname "$(dirname "$(dirname "$NANDHOST")")")")-$ROAD
mkdir -p "$WORK"
# Socket 3 has the most bad blocks (5) below 2048: the image leaves room for them.
"$PATTERN" pattern "$WORK/image.bin" --blocks 2043 --layout main
"$ROOT/bench/full-device/road-job.sh" "$ROAD" "$WORK/image.bin" "$WORK"
status=0
/usr/bin/time -v -o "$WORK/time.txt" $EMULATOR "$NANDHOST" run "$WORK/full-device.toml" --bus-stats \
    >"$WORK/report.txt" 2>"$WORK/stderr.txt" || status=$?
grep -A1 -E '^  [A-Za-z]+ +(done|aborted)' "$WORK/report.txt" || true
grep -E '^  socket [1-4]:' "$WORK/report.txt" || true
grep -E 'Elapsed|Maximum resident' "$WORK/time.txt"
accesses=$(sed -n 's/^nandhost: module accesses //p' "$WORK/stderr.txt")
wall=$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
kib=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
awk -v w="$wall" -v a="${accesses:-0}" -v k="$kib" -v road="$ROAD" 'BEGIN {
    n = split(w, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i];
    printf "road %s: wall %.2f s, peak %.0f MiB, %d module accesses, %.1f ns per access\n",
           road, s, k / 1024, a, a ? s * 1e9 / a : 0 }'
echo "nandhost exit status $status; report in $WORK" >&2
