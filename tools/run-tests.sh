#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite three ways:
#   1. an optimised build (the one that ships),
#   2. AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. ThreadSanitizer over the project's own concurrent structures,
# then a short load run and a short soak run against the optimised build, and
# a bounded time of fuzzing for every fuzz target.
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

echo "=== load: the widest I/Q rate for ${LOAD_SECONDS:-10} s, no datagram lost"
BUILD_DIR=build LOAD_SECONDS="${LOAD_SECONDS:-10}" bash tools/load-test.sh

echo "=== soak: clients, link drops and format changes for ${SOAK_SECONDS:-120} s"
BUILD_DIR=build SOAK_SECONDS="${SOAK_SECONDS:-120}" bash tools/soak.sh

echo "=== fuzzing (libFuzzer, ASan+UBSan, ${FUZZ_SECONDS:-30} s per target)"
FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash tools/fuzz.sh

echo "=== all test runs passed in $(( $(date +%s) - START )) s"
