#!/usr/bin/env bash
# Runs every fuzz harness under libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# for SECONDS each, 60 unless given. New inputs that find new paths are kept in
# build-fuzz/fuzz-corpus/<harness>; a finding (crash, hang over 10 s, allocation over 2 GiB,
# or a harness's complaint) is saved in build-fuzz/fuzz-findings/<harness>/ and makes the
# script end with status 1. Once fixed, a finding belongs in tests/fuzz/crashers/<harness>/,
# where every build replays it.
#
#   scripts/fuzz.sh            # a minute each
#   scripts/fuzz.sh 600        # ten minutes each
#   QUOR_FUZZ_HARNESSES="handset_job" scripts/fuzz.sh 120
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build_dir=${QUOR_FUZZ_BUILD_DIR:-build-fuzz}
read -r -a harnesses <<<"${QUOR_FUZZ_HARNESSES:-param_compiler packed_image customization_file settings_ini flash_info handset_job}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is missing; install the Debian packages clang and libclang-rt-dev" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DQUOR_FUZZ=ON -DQUOR_SANITIZE=address,undefined -DQUOR_BUILD_GUI=OFF -DQUOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "${QUOR_FUZZ_BUILD_JOBS:-$(nproc)}" --target "${harnesses[@]/#/fuzz_}"

# Absolute paths: a harness may change the process's folder (the boot files are read from it).
work="$root/$build_dir"
found=()
for harness in "${harnesses[@]}"; do
  corpus="$work/fuzz-corpus/$harness"
  findings="$work/fuzz-findings/$harness"
  mkdir -p "$corpus" "$findings"
  echo "== fuzz_$harness for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$work/tests/fuzz_$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/tests/fuzz/corpus/$harness"; then
    found+=("$harness")
  fi
done

if ((${#found[@]})); then
  echo "fuzz: findings for ${found[*]} (see $work/fuzz-findings)" >&2
  exit 1
fi
echo "fuzz: no findings"
