#!/usr/bin/env bash
# Screenshots of the desktop program for docs/screenshots/, and a check that what an operator
# sees stays readable and in place. Starts a simulated handset (quor-handset-sim) and the
# screenshot tour (quor-screenshot-tour: the desktop program with a tour driving its window, a
# test program that is never installed) on a virtual X display (xvfb-run), with a sample working
# folder deep in the folder tree and settings that tick a few of its files. The tour photographs
# the window on both pages, a full job with a NAND image, an abort, a job that fails on a
# parameter file the handset refuses, the problems the check finds in a broken parameter file,
# the tips, the flash description, the folder chooser and the close prompt; then it closes.
# A second tour adds two simulated handsets of other flash sizes and photographs the handsets
# view while the three are flashed at once and once they have ended.
#
# Two runs: a 1366 x 768 screen at 100 % fonts (every picture), and a 1600 x 900 screen at
# 150 % fonts (QT_FONT_DPI=144; the main pictures, named *-150.png). Each run fails when the
# window does not fit its screen with room for a title bar, or when a control moved between jobs.
#
# Needs: xvfb-run (xvfb, xauth), fonts-dejavu-core, python3 (for the packed sample image), and
# the two programs, built here if missing: BUILD_DIR (default "build") with QUOR_BUILD_GUI=ON.
# Writes nothing outside docs/screenshots/ and a scratch folder it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
out="$root/docs/screenshots"

tour_program="$build/tests/quor-screenshot-tour"
if [[ ! -x "$tour_program" || ! -x "$build/sim/quor-handset-sim" ]]; then
  cmake --build "$build" --target quor-screenshot-tour quor-handset-sim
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
mkdir "$work/bin" "$work/upload" "$work/handset-state"
cp "$tour_program" "$work/bin/"

# Deep enough that a path in a status text cannot fit the status line.
sample="$work/sample/a_rather_long_folder_name_for_the_release_images/candidate_build_0042"
mkdir -p "$sample"
head -c 4096 /dev/urandom >"$sample/bootrom_c.bin"
head -c 20000 /dev/urandom >"$sample/quor_downloader.bin"
head -c 1048576 /dev/urandom >"$sample/system.bin"
head -c 393216 /dev/urandom >"$sample/Resources.BIN"
head -c 1536 /dev/urandom >"$sample/boot_logo.bin"
# A name from an older system: Latin-1 bytes, not UTF-8.
head -c 2048 /dev/urandom >"$sample/logo_op$(printf '\xe9')rateur.bin"
printf 'WCUSCUST' >"$sample/operator.cus"
head -c 8192 /dev/urandom >"$sample/mmi.fdi"
printf '// sample parameters\n' >"$sample/factory.e2p"
printf '// factory parameters\n\n@ not a parameter\n' >"$sample/broken.e2p"
printf '// battery level\nWBattLev2\n7\n' >"$sample/refused.e2p"
python3 - "$sample/maps.wpb" "$sample/maps_europe_west_full_detail_release_candidate_2024_q3.wpb" <<'PY'
import os, struct, sys, zlib
for name in sys.argv[1:]:
    data = os.urandom(200000)
    header = bytearray(128)
    struct.pack_into("<HHI", header, 0, 0x5A57, 0x0103, len(data))
    struct.pack_into("<II", header, 28, 0x01000002, 0x00C0FFEE)
    open(name, "wb").write(bytes(header) + zlib.compress(data))
PY

write_settings() {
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
}

# Slow enough on the wire for a photograph in the middle of the job. It refuses every parameter
# (command 17): a job with a parameter file fails on the handset, past the check.
"$build/sim/quor-handset-sim" --name demo --state "$work/handset-state" \
  --set timing.bytes_per_second_out=600000 --set faults.command_status=17:1 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  [[ -S "$XDG_RUNTIME_DIR/quor-handsets/demo.sock" ]] && break
  sleep 0.1
done
[[ -S "$XDG_RUNTIME_DIR/quor-handsets/demo.sock" ]] || { cat "$work/sim.log"; echo "simulator did not start" >&2; exit 1; }

# One run of the tour: screen size, font DPI, picture set and suffix. Checks its report.
tour() {
  local screen=$1 dpi=$2 set=$3 suffix=$4
  local report="$work/report$suffix.txt"
  write_settings
  local options=(--out "$out" --suffix "$suffix" --failing-file refused.e2p --broken-file broken.e2p --report "$report")
  [[ $set == brief ]] && options+=(--brief)
  (cd "$sample" && QT_FONT_DPI="$dpi" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${screen}x24" "$work/bin/quor-screenshot-tour" "${options[@]}")
  [[ -s "$report" ]] || { echo "the tour at $screen wrote no report" >&2; return 1; }
  echo "at $screen, $dpi dpi:"
  sed 's/^/  /' "$report"
  # A title bar and a panel need about 64 pixels of the screen's height.
  awk -v title=64 '
    $1 == "window" { w = $2; h = $3 }
    $1 == "minimum" { mw = $2; mh = $3 }
    $1 == "screen" { sw = $2; sh = $3 }
    $1 == "moved" { print "control moved: " substr($0, 7) > "/dev/stderr"; bad = 1 }
    END {
      if (w > sw || h + title > sh) { print "window " w "x" h " does not fit " sw "x" sh > "/dev/stderr"; bad = 1 }
      if (mh + title > sh) { print "minimum height " mh " does not fit " sh > "/dev/stderr"; bad = 1 }
      exit bad
    }' "$report"
}

# The station: two more handsets of other flash sizes beside the first, flashed at once.
station_tour() {
  local screen=$1 dpi=$2 suffix=$3
  local report="$work/station-report$suffix.txt"
  write_settings
  # Several handsets would read back into one upload file, and the smaller flashes have no
  # objects area where the first has it.
  sed -i -e 's/^Upload=1$/Upload=0/' -e 's/^Erase Objects=1$/Erase Objects=0/' "$work/bin/QuorDownloader.ini"
  (cd "$sample" && QT_FONT_DPI="$dpi" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${screen}x24" "$work/bin/quor-screenshot-tour" --station \
    --out "$out" --suffix "$suffix" --report "$report")
  [[ -s "$report" ]] || { echo "the station tour at $screen wrote no report" >&2; return 1; }
  echo "station at $screen, $dpi dpi:"
  sed 's/^/  /' "$report"
  awk -v title=64 '
    $1 == "window" { w = $2; h = $3 }
    $1 == "screen" { sw = $2; sh = $3 }
    END { if (w > sw || h + title > sh) { print "station window " w "x" h " does not fit " sw "x" sh > "/dev/stderr"; exit 1 } }
  ' "$report"
}

start_sim() {
  local name=$1
  shift
  mkdir -p "$work/state-$name"
  "$build/sim/quor-handset-sim" --name "$name" --state "$work/state-$name" "$@" >"$work/sim-$name.log" 2>&1 &
  extra_pids+=($!)
  for _ in $(seq 50); do
    [[ -S "$XDG_RUNTIME_DIR/quor-handsets/$name.sock" ]] && return 0
    sleep 0.1
  done
  cat "$work/sim-$name.log"
  echo "simulator $name did not start" >&2
  return 1
}

mkdir -p "$out"
rm -f "$out"/*.png
tour 1366x768 96 full ""
tour 1600x900 144 brief "-150"

extra_pids=()
start_sim bravo --set timing.bytes_per_second_out=500000 --set flash.regions=256x64K
start_sim charlie --set timing.bytes_per_second_out=400000 --set flash.regions=63x128K,8x16K
station_tour 1366x768 96 ""
station_tour 1600x900 144 "-150"
for pid in "${extra_pids[@]}"; do
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

ls -1 "$out"
