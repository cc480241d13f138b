#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite, then the non-GUI tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded engine tests under
# ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

echo "== source layout (.clang-format)"
scripts/check-format.sh

echo "== test suite"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs")

echo "== AddressSanitizer and UndefinedBehaviorSanitizer (non-GUI tests)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=address,undefined \
  -DQUOR_BUILD_GUI=OFF -DQUOR_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$jobs" -L '^(core|engine)$')

echo "== ThreadSanitizer (threaded engine tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=thread \
  -DQUOR_BUILD_GUI=OFF -DQUOR_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --parallel "$jobs" -L '^engine$')

echo "== all tests passed"
