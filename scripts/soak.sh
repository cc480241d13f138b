#!/usr/bin/env bash
# The random-abort soak under ThreadSanitizer: N full jobs (200 unless given) against the
# in-process simulated handset, each ended at a random moment by requestAbort, stop,
# destruction of the job or a restart, each followed by a clean job. The test suite runs a
# few dozen of them; this runs as many as asked. QUOR_SOAK_SEED=<seed> replays a failed run
# (the seed is in its output).
#
#   scripts/soak.sh 1000
set -euo pipefail
cd "$(dirname "$0")/.."
iterations=${1:-200}
build_dir=${QUOR_SOAK_BUILD_DIR:-build-tsan}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=thread \
  -DQUOR_BUILD_GUI=OFF -DQUOR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${QUOR_SOAK_BUILD_JOBS:-$(nproc)}" --target test_engine

echo "== random-abort soak, $iterations jobs"
QUOR_SOAK_ITERATIONS="$iterations" TSAN_OPTIONS=halt_on_error=1 \
  "$build_dir/tests/test_engine" --gtest_filter='AbortSoak.*'
