#!/usr/bin/env bash
# Runs the full-device job with /usr/bin/time -v and prints the report's step times and
# the wall time and peak memory of the run.
#   bench/full-device/run.sh [NANDHOST [EMULATOR]]
# NANDHOST defaults to the native build's; give the target build's with qemu-ppc to
# measure it under the emulator. Work files go to build/full-device (about 300 MB).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
NANDHOST=${1:-$ROOT/build/native/tools/nandhost/nandhost}
EMULATOR=${2:-}
WORK=$ROOT/build/full-device/$(basename "$(dirname "$(dirname "$(dirname "$NANDHOST")")")")
mkdir -p "$WORK"
cp "$ROOT/bench/full-device/full-device.toml" "$WORK/"
# Socket 3 has the most bad blocks (5) below 2048: the image leaves room for them.
"$ROOT/build/native/tools/nandhost/nandhost" pattern "$WORK/full-device-image.bin" --blocks 2043 --layout main
status=0
/usr/bin/time -v -o "$WORK/time.txt" $EMULATOR "$NANDHOST" run "$WORK/full-device.toml" >"$WORK/report.txt" || status=$?
grep -A1 -E '^  [A-Za-z]+ +(done|aborted)' "$WORK/report.txt" || true
grep -E '^  socket [1-4]:' "$WORK/report.txt" || true
grep -E 'Elapsed|Maximum resident' "$WORK/time.txt"
echo "nandhost exit status $status; report in $WORK" >&2
