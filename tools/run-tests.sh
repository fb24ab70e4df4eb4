#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite three ways:
#   1. an optimised build (the one that ships),
#   2. AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. ThreadSanitizer over the project's own concurrent structures,
# then fuzzes the client message handler for a bounded time.
# Each ends with CTest's summary; the script fails if any of them fails.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
START=$(date +%s)

bash tools/setup.sh

# Sound tests play into a PulseAudio null sink of their own.
source tools/null-sink.sh
start_null_sink
trap stop_null_sink EXIT

export QT_QPA_PLATFORM=offscreen
CTEST=(ctest --output-on-failure --timeout 300 -j"$(nproc)")

echo "=== optimised build"
bash tools/build.sh build -DCMAKE_BUILD_TYPE=Release -DHALVEX_NATIVE="${HALVEX_NATIVE:-OFF}"
(cd build && "${CTEST[@]}")

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
bash tools/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZE=address
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "${CTEST[@]}")

echo "=== ThreadSanitizer (own concurrent structures)"
bash tools/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZE=thread -DHALVEX_BUILD_APP=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "${CTEST[@]}")

echo "=== fuzzing the client message handler (libFuzzer, ASan+UBSan, ${FUZZ_SECONDS:-60} s)"
CXX=clang++ CC=clang bash tools/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVEX_FUZZ=ON -DHALVEX_SANITIZE=address -DHALVEX_BUILD_TESTS=OFF
mkdir -p build-fuzz/corpus
if ! build-fuzz/bin/fuzz_clientmessage -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=4096 \
        -print_final_stats=1 build-fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
    tail -60 build-fuzz/fuzz.log
    echo "fuzzing found a fault (input saved as crash-* in $ROOT)"
    exit 1
fi
grep -E "stat::number_of_executed_units|Done" build-fuzz/fuzz.log || true

echo "=== all test runs passed in $(( $(date +%s) - START )) s"
