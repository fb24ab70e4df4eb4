#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a bounded
# time, starting from its committed seed corpus.
#
#   FUZZ_BUILD    build directory, relative to the repository or absolute (default build-fuzz)
#   FUZZ_SECONDS  seconds per target (default 30)
#   FUZZ_TARGETS  names to run, e.g. "fuzz_iqdatagram fuzz_discoveryreply" (default: all)
#   FUZZ_TIMEOUT  seconds one input may take before it counts as a hang (default 120)
#   FUZZ_JOBS     build jobs (default: the number of cores)
#
# Per target, under $FUZZ_BUILD/fuzz/<target>/: corpus/ (the seeds plus what
# the fuzzer adds; kept between runs), fuzz.log, and any crash-*, leak-*,
# timeout-* or oom-* input found. The committed corpus is only read.
# Prints executed units and coverage per target; exits non-zero after all
# targets ran if any of them found something.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

BUILD="${FUZZ_BUILD:-build-fuzz}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SECONDS_EACH="${FUZZ_SECONDS:-30}"
TIMEOUT="${FUZZ_TIMEOUT:-120}"
JOBS="${FUZZ_JOBS:-$(nproc)}"

ALL=()
for src in tests/fuzz/fuzz_*.cpp; do
    ALL+=("$(basename "$src" .cpp)")
done
if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -r -a TARGETS <<<"$FUZZ_TARGETS"
    for t in "${TARGETS[@]}"; do
        if [ ! -f "tests/fuzz/$t.cpp" ]; then
            echo "unknown fuzz target: $t (have: ${ALL[*]})" >&2
            exit 2
        fi
    done
else
    TARGETS=("${ALL[@]}")
fi

echo "=== building ${TARGETS[*]} in $BUILD"
CXX=clang++ CC=clang cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVEX_FUZZ=ON -DHALVEX_SANITIZE=address -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target "${TARGETS[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

FAILED=()
for t in "${TARGETS[@]}"; do
    name="${t#fuzz_}"
    work="$BUILD/fuzz/$t"
    log="$work/fuzz.log"
    mkdir -p "$work/corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -f "tests/fuzz/corpus/$name"/* "$work/corpus/"
    fi
    args=(-max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -rss_limit_mb=4096 -print_final_stats=1
          -artifact_prefix="$work/")
    if [ -f "tests/fuzz/dict/$name.dict" ]; then
        args+=(-dict="tests/fuzz/dict/$name.dict")
    fi
    echo "=== $t for ${SECONDS_EACH} s (log $log)"
    rc=0
    "$BUILD/bin/$t" "${args[@]}" "$work/corpus" >"$log" 2>&1 || rc=$?
    units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    echo "$t: executed units ${units:-?}, cov ${cov:-?}, corpus $(find "$work/corpus" -type f | wc -l) files"
    if [ "$rc" -ne 0 ]; then
        tail -60 "$log"
        echo "$t FOUND A FAULT (exit $rc); inputs kept:"
        ls -1 "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
        echo "reproduce: $BUILD/bin/$t <input>"
        FAILED+=("$t")
    else
        echo "$t: nothing found"
    fi
done

if [ "${#FAILED[@]}" -ne 0 ]; then
    echo "=== fuzzing found faults in: ${FAILED[*]}"
    exit 1
fi
echo "=== fuzzing found nothing in ${TARGETS[*]}"
