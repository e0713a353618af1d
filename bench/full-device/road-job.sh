#!/usr/bin/env bash
# Writes the full-device job for one road into a folder, beside a link to the image:
#   bench/full-device/road-job.sh ROAD IMAGE FOLDER [whole]
# ROAD: standard (FPGA 0x0010, word by word), state-machine (0xF116, the page state
# machine) or streaming (0xF117, windows handed as mass-storage streams). "whole" dumps
# every block instead of the job's last ones.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ROAD=$1 IMAGE=$2 FOLDER=$3 WHOLE=${4:-}
mkdir -p "$FOLDER"
JOB=$FOLDER/full-device.toml
if [ "$WHOLE" = whole ]; then
    grep -v '^dump_blocks' "$ROOT/bench/full-device/full-device.toml" >"$JOB"
else
    cp "$ROOT/bench/full-device/full-device.toml" "$JOB"
fi
case "$ROAD" in
standard) ;;
state-machine) printf '\n[fpga]\nversion = 0xF116\n' >>"$JOB" ;;
streaming) printf '\n[fpga]\nversion = 0xF117\n\n[host]\nstream_windows = true\n' >>"$JOB" ;;
*) echo "road-job.sh: unknown road \"$ROAD\" (standard, state-machine, streaming)" >&2; exit 2 ;;
esac
ln -sf "$IMAGE" "$FOLDER/full-device-image.bin"
