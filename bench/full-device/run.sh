#!/usr/bin/env bash
# Runs the full-device job with /usr/bin/time -v and prints the report's step times,
# the wall time and peak memory of the run and the wall time per module bus access.
# Beside the job it times md5sum over the bytes the job writes (the image once a
# socket), the two interleaved and each run twice (job, hash, job, hash): the minimum
# of each, their ratio, and the peak memory's share of those bytes, so runs on a
# loaded or another machine still compare.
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
SOCKETS=4
IMAGES=()
for ((s = 0; s < SOCKETS; ++s)); do IMAGES+=("$WORK/image.bin"); done
status=0
job_walls=()
hash_walls=()
kib=0
for round in 1 2; do
    /usr/bin/time -v -o "$WORK/time.txt" $EMULATOR "$NANDHOST" run "$WORK/full-device.toml" --bus-stats \
        >"$WORK/report.txt" 2>"$WORK/stderr.txt" || status=$?
    job_walls+=("$(sed -n 's/^.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")")
    run_kib=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    [ "$run_kib" -gt "$kib" ] && kib=$run_kib
    /usr/bin/time -f %e -o "$WORK/hash-time.txt" md5sum "${IMAGES[@]}" >/dev/null
    hash_walls+=("$(cat "$WORK/hash-time.txt")")
done
grep -A1 -E '^  [A-Za-z]+ +(done|aborted)' "$WORK/report.txt" || true
grep -E '^  socket [1-4]:' "$WORK/report.txt" || true
accesses=$(sed -n 's/^nandhost: module accesses //p' "$WORK/stderr.txt")
written=$(($(stat -c %s "$WORK/image.bin") * SOCKETS))
awk -v jw="${job_walls[*]}" -v hw="${hash_walls[*]}" -v a="${accesses:-0}" -v k="$kib" -v b="$written" \
    -v road="$ROAD" 'function secs(w,   p, n, i, s) {
        n = split(w, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; return s }
    function least(list,   v, n, i, m) {
        n = split(list, v, " "); m = secs(v[1])
        for (i = 2; i <= n; ++i) if (secs(v[i]) < m) m = secs(v[i])
        return m }
    BEGIN {
        s = least(jw); h = least(hw)
        printf "road %s: wall %.2f s, peak %.0f MiB, %d module accesses, %.1f ns per access\n",
               road, s, k / 1024, a, a ? s * 1e9 / a : 0
        printf "md5sum over the %.0f MiB written: %.2f s; job / hash %.2f x; peak %.3f x the bytes written\n",
               b / 1048576, h, h ? s / h : 0, k * 1024 / b }'
echo "nandhost exit status $status; report in $WORK" >&2
