#!/usr/bin/env bash
# gangnand's two commands:
#   ./do demo   build nandhost optimised and run a job on the simulated programmer
#   ./do test   build both builds (native with sanitizers, PowerPC under qemu) and run every test;
#               the optimised nandhost is built too
# Either installs what is missing first (Debian packages, when run as root).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)
NATIVE=$ROOT/build/native
TARGET=$ROOT/build/ppc32be
RELEASE=$ROOT/build/release

PACKAGES=(cmake ninja-build g++ googletest libgmock-dev libgtest-dev libbenchmark-dev
          g++-powerpc-linux-gnu qemu-user libcli11-dev libtomlplusplus-dev libfec-dev
          zlib1g-dev)

need_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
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
    "$NANDHOST" pattern "$DEMO/demo-image.bin" --blocks 300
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
*)
    echo "usage: ./do demo | ./do test" >&2
    exit 2
    ;;
esac
