#!/usr/bin/env bash
# gangnand's two commands:
#   ./do demo   build nandhost optimised and run a job on the simulated programmer
#   ./do test   build both builds (native with sanitizers, PowerPC under qemu) and run every test;
#               the optimised nandhost is built too
# Either installs what is missing first (Debian packages, when run as root).
# And the fuzz targets (fuzz/README.md), built with clang in build/fuzz:
#   ./do fuzz                       build them
#   ./do fuzz --ci                  replay every corpus and its regressions, then a fixed
#                                   number of mutations per target (CI)
#   ./do fuzz TARGET [--time S] [--jobs J] [--merge]
#                                   fuzz one target S seconds (default 600) on J workers
#                                   (default 1); --merge adds what it found to its corpus
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)
NATIVE=$ROOT/build/native
TARGET=$ROOT/build/ppc32be
RELEASE=$ROOT/build/release
FUZZ=$ROOT/build/fuzz
FUZZ_TARGETS=(fuzz_nandhost fuzz_image fuzz_params fuzz_readback)
# Runs per target in CI (the corpus it loads first counts among them; the rest are
# mutations): fixed, from a fixed seed, so a CI run is repeatable and
# its time bounded (a harness input on the whole device takes a tenth to a half second, a
# job nandhost runs about a second).
declare -A FUZZ_CI_RUNS=([fuzz_nandhost]=150 [fuzz_image]=100 [fuzz_params]=550 [fuzz_readback]=80)
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

PACKAGES=(cmake ninja-build g++ googletest libgmock-dev libgtest-dev libbenchmark-dev
          g++-powerpc-linux-gnu qemu-user libcli11-dev libtomlplusplus-dev libfec-dev
          zlib1g-dev mtd-utils)

need_packages() { # packages... (default: the two builds')
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure() { # dir, extra cmake arguments...
    local dir=$1; shift
    # A developer machine with ccache rebuilds other work trees of the same sources from its cache;
    # a fresh machine (CI) has none and builds as it always did.
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

build_native() {
    configure "$NATIVE"
    cmake --build "$NATIVE" -j "$JOBS"
}

# Optimised, without sanitizers: the nandhost for real jobs (and the benchmarks).
build_release() {
    configure "$RELEASE" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$RELEASE" -j "$JOBS" --target nandhost
}

build_target() {
    configure "$TARGET" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/ppc32be.cmake"
    cmake --build "$TARGET" -j "$JOBS" --target gangnand_tests nandhost
}

build_fuzz() {
    need_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    configure "$FUZZ" -DCMAKE_CXX_COMPILER=clang++-14 -DGANGNAND_FUZZ=ON
    cmake --build "$FUZZ" -j "$JOBS" --target "${FUZZ_TARGETS[@]}"
}

fuzz_flags() { # target
    local flags="-dict=$ROOT/fuzz/dictionaries/$1.dict -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1"
    # A harness input's memory requests, host or kernel heap, stay within 16 MiB each (the
    # limit is one above: the simulated host's own work space is 16 MiB); a nandhost job's
    # work space is the job file's to choose.
    [ "$1" = fuzz_nandhost ] || flags+=" -malloc_limit_mb=17"
    echo "$flags"
}

# Every corpus input and regression once, then the fixed mutations; what the mutations
# find goes to a scratch folder, never into the corpus.
fuzz_ci() {
    local status=0 t
    for t in "${FUZZ_TARGETS[@]}"; do
        local bin=$FUZZ/fuzz/$t corpus=$ROOT/fuzz/corpus/$t regressions=$ROOT/fuzz/regressions/$t
        local scratch=$FUZZ/ci/$t
        rm -rf "$scratch" && mkdir -p "$scratch" "$regressions"
        echo "== $t: corpus and regressions ==" >&2
        # shellcheck disable=SC2046
        "$bin" $(fuzz_flags "$t") -runs=0 "$corpus" "$regressions" >"$scratch.replay.log" 2>&1 ||
            { tail -n 40 "$scratch.replay.log" >&2; status=1; continue; }
        grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)" "$scratch.replay.log" | tail -n 1 >&2 || true
        echo "== $t: ${FUZZ_CI_RUNS[$t]} mutations ==" >&2
        # shellcheck disable=SC2046
        "$bin" $(fuzz_flags "$t") -seed=1 -runs="${FUZZ_CI_RUNS[$t]}" -artifact_prefix="$scratch/" \
            "$scratch" "$corpus" "$regressions" >"$scratch.mutate.log" 2>&1 ||
            { tail -n 40 "$scratch.mutate.log" >&2; status=1; continue; }
        grep -E "^#[0-9]+[[:space:]]+DONE" "$scratch.mutate.log" | tail -n 1 >&2 || true
    done
    return $status
}

fuzz_long() { # target, options...
    local t=$1; shift
    local time=600 jobs=1 merge=0
    while [ $# -gt 0 ]; do
        case "$1" in
        --time) time=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --merge) merge=1; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
        esac
    done
    local bin=$FUZZ/fuzz/$t corpus=$ROOT/fuzz/corpus/$t regressions=$ROOT/fuzz/regressions/$t
    local work=$FUZZ/work/$t logs=$FUZZ/logs/$t
    [ -x "$bin" ] || { echo "no fuzz target $t" >&2; exit 2; }
    mkdir -p "$work" "$FUZZ/artifacts/$t" "$logs"
    rm -f "$logs"/fuzz-*.log
    # J whole processes sharing the work folder (each loads the corpus once and picks up
    # what the others find), not fork mode, whose short jobs would spend their time
    # loading inputs that take a tenth of a second each. Each worker's log is
    # build/fuzz/logs/TARGET/fuzz-N.log.
    # shellcheck disable=SC2046
    (cd "$logs" && "$bin" $(fuzz_flags "$t") -jobs="$jobs" -workers="$jobs" -max_total_time="$time" \
        -artifact_prefix="$FUZZ/artifacts/$t/" "$work" "$corpus" "$regressions") || true
    grep -h "stat::number_of_executed_units" "$logs"/fuzz-*.log |
        awk '{n += $2} END {print "executions, all workers:", n}' >&2 || true
    if [ "$merge" -eq 1 ]; then
        # shellcheck disable=SC2046
        "$bin" $(fuzz_flags "$t") -merge=1 "$corpus" "$work"
    fi
}

run_tests() { # dir, label
    echo "== $2 tests ==" >&2
    ctest --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 600 | tail -n 40
    return "${PIPESTATUS[0]}"
}

case "${1:-}" in
demo)
    need_packages
    build_release
    shift
    # The example job runs on a copy beside its generated image, so the source tree
    # stays as it is; the report goes to standard output, the files to build/demo.
    DEMO=$ROOT/build/demo
    NANDHOST=$RELEASE/tools/nandhost/nandhost
    mkdir -p "$DEMO"
    cp "$ROOT/examples/demo.toml" "$DEMO/demo.toml"
    "$NANDHOST" pattern "$DEMO/demo-image.bin" --blocks 300 --layout main
    status=0
    "$NANDHOST" run "$DEMO/demo.toml" "$@" || status=$?
    echo "report, dumps and read-back in $DEMO/demo.out (nandhost exit status $status)" >&2
    # 1 is the job's own verdict (a socket failed, as the example means it to).
    [ "$status" -le 1 ] || exit "$status"
    ;;
test)
    need_packages
    build_native
    build_target
    # The optimised nandhost is what real jobs use: it must keep building warning-free.
    build_release
    status=0
    run_tests "$NATIVE" "native (x86-64, ASan+UBSan)" || status=1
    run_tests "$TARGET" "target (ppc32 big-endian, qemu-ppc)" || status=1
    exit $status
    ;;
fuzz)
    build_fuzz
    shift
    case "${1:-}" in
    "") ;;
    --ci) fuzz_ci ;;
    *) fuzz_long "$@" ;;
    esac
    ;;
*)
    echo "usage: ./do demo | ./do test | ./do fuzz [--ci | TARGET [--time S] [--jobs J] [--merge]]" >&2
    exit 2
    ;;
esac
