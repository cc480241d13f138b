#!/usr/bin/env bash
# Sets up and builds QuorDownloader (scripts/setup.sh), then runs the main job from the command
# line on the sample workspace against a simulated handset: boot, flash information, EEPROM
# parameters, two flash binaries, a customization file, an FDI image and a NAND image. A second
# run of the same job then finds every flash sector as it should be and rewrites none; the
# simulator's counters of each run show it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build_dir=$(realpath "${QUOR_BUILD_DIR:-build}")
quordl=$build_dir/src/cli/quordl
workspace=$build_dir/examples/workspace
state=$build_dir/demo-handset

# A fresh handset, set up by the workspace's handset.ini, with a link slow enough to watch.
rm -rf "$state"
mkdir -p "$state"
cp "$workspace/handset.ini" "$state/handset.ini"
cat >>"$state/handset.ini" <<'INI'

[timing]
bytes_per_second_out = 1000000
bytes_per_second_in = 4000000
INI

# The boot files are read from the current folder, the listed files from --workdir.
cd "$workspace"
job=(flash --simulate "$state" --workdir .
     --e2p params.e2p
     --bin firmware.wpb --bin firmware.bin
     --cus custom.cus --cus cus.fdi
     --nand content.wpb)

counters() {
  echo "-- simulated handset, this session (from $state/session.json):"
  grep -E '"(sectorsRead|sectorsProgrammed|parametersStored|nandImages|bytesOut|bytesIn|violations)"' "$state/session.json" |
    sed -e 's/^ */   /' -e 's/,$//'
}

echo "== quordl ${job[*]}"
"$quordl" "${job[@]}"
counters

echo
echo "== the same job again: every sector is read back, found unchanged and skipped"
"$quordl" "${job[@]}"
counters
