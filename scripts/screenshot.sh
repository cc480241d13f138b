#!/usr/bin/env bash
# Screenshots of the desktop program for docs/screenshots/. Starts a simulated handset
# (quor-handset-sim) and quordownloader on a virtual X display (xvfb-run), with a sample
# working folder and settings that tick a few of its files. The program's hidden tour
# (QUOR_SCREENSHOT_DIR) photographs its own window on both pages, while the job runs and when
# it has ended, and the MCP information dialog; then it closes.
#
# Needs: xvfb-run (xvfb, xauth), fonts-dejavu-core, python3 (for the packed sample image), and
# the two programs, built here if missing: BUILD_DIR (default "build") with QUOR_BUILD_GUI=ON.
# Writes nothing outside docs/screenshots/ and a scratch folder it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
out="$root/docs/screenshots"

if [[ ! -x "$build/src/app/quordownloader" || ! -x "$build/sim/quor-handset-sim" ]]; then
  cmake --build "$build" --target quordownloader quor-handset-sim
fi

work=$(mktemp -d /tmp/quor-screenshots-XXXXXX)
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A runtime folder of our own: the simulator's socket lands there, and the program finds it
# there and nowhere else (no other handset, simulated or real, is picked up by accident).
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The program keeps its settings beside itself, so it runs from a copy in the scratch folder.
mkdir "$work/bin" "$work/sample" "$work/upload" "$work/handset-state"
cp "$build/src/app/quordownloader" "$work/bin/"

sample="$work/sample"
head -c 4096 /dev/urandom >"$sample/bootrom_c.bin"
head -c 20000 /dev/urandom >"$sample/quor_downloader.bin"
head -c 1048576 /dev/urandom >"$sample/system.bin"
head -c 393216 /dev/urandom >"$sample/Resources.BIN"
head -c 1536 /dev/urandom >"$sample/boot_logo.bin"
printf 'WCUSCUST' >"$sample/operator.cus"
head -c 8192 /dev/urandom >"$sample/mmi.fdi"
printf '// sample parameters\n' >"$sample/factory.e2p"
python3 - "$sample/maps.wpb" <<'PY'
import os, struct, sys, zlib
data = os.urandom(200000)
header = bytearray(128)
struct.pack_into("<HHI", header, 0, 0x5A57, 0x0103, len(data))
struct.pack_into("<II", header, 28, 0x01000002, 0x00C0FFEE)
open(sys.argv[1], "wb").write(bytes(header) + zlib.compress(data))
PY

cat >"$work/bin/QuorDownloader.ini" <<INI
[Download]
Working Dir=$sample
Working Dirs Number=1
Working Dir #0=$sample
Bin Files Number=2
Bin File #0=Resources.BIN
Bin File #1=system.bin
Nand Files Number=1
Nand File #0=maps.wpb
Erase Objects=1

[Advanced]
Upload=1
Upload Whole=0
Upload File Directory=$work/upload
Upload File Name=Upload.bin
Upload Start Address=0x00000000
Upload Size=0x00020000
INI

# Slow enough on the wire for a photograph in the middle of the job.
"$build/sim/quor-handset-sim" --name demo --state "$work/handset-state" \
  --set timing.bytes_per_second_out=600000 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  [[ -S "$XDG_RUNTIME_DIR/quor-handsets/demo.sock" ]] && break
  sleep 0.1
done
[[ -S "$XDG_RUNTIME_DIR/quor-handsets/demo.sock" ]] || { cat "$work/sim.log"; echo "simulator did not start" >&2; exit 1; }

mkdir -p "$out"
rm -f "$out"/*.png
(cd "$sample" && QUOR_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/bin/quordownloader")

ls -1 "$out"
