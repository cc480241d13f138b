#!/usr/bin/env python3
"""Whole jobs of quordl against quor-handset-sim running as a separate program, so that only
the tool's own work is counted. Reports, each against its target:

  cpu    the tool's CPU (user + system of the quordl process) for a first write and a re-flash
         of a packed image, against C uncompress of the same zlib stream into a fresh buffer;
  memory the tool's peak resident memory for a flash image and a NAND image, over an empty job
         (quordl info: boot and flash information only);
  wall   the whole job's wall time (the program's start, the check of the files and the boot
         included) of a first write and a re-flash under the handset's timing presets, against
         the protocol's lower bound for the transfers the handset saw (bytes each way over the
         link's rate plus the latency of every control request and bulk transfer) plus the
         tool's two fixed boot pauses.

  bench/link_bench.py --build build [--sizes 16,128] [--presets high-speed,full-speed]
                      [--wall-sizes 16,128]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MiB = 1024 * 1024
PACKED_HEADER = 128
BOOT_PAUSES = 0.5 + 0.8  # the tool's pauses after the bootstrap and after the downloader
PRESETS = {  # control latency, bulk latency (seconds), bytes per second each way
    "full-speed": (1e-3, 1e-3, 1_000_000),
    "high-speed": (125e-6, 125e-6, 35_000_000),
}
TARGETS = {"first-cpu": 1.5, "reflash-cpu": 1.2, "memory-MiB": 8.0, "wall": 1.05}


def image_bytes(size):
    """Short runs of pseudo-random bytes (as bench_flash): no two sectors alike, deflate still
    shrinks it. Past 16 MiB the first 16 MiB repeat, each copy with its bytes changed."""
    block = bytearray()
    state = 12345
    first = min(size, 16 * MiB)
    while len(block) < first:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        run = 1 + ((state >> 8) & 7)
        block += bytes([state >> 24]) * min(run, first - len(block))
    out = bytearray(block)
    copy = 1
    while len(out) < size:
        table = bytes((b + 37 * copy) & 0xFF for b in range(256))
        out += block.translate(table)[: size - len(out)]
        copy += 1
    return bytes(out)


def uncompress_cpu(packed, size, rounds=5):
    """CPU seconds of zlib's C uncompress into a freshly allocated buffer, best of `rounds`."""
    zlib = ctypes.CDLL(ctypes.util.find_library("z"))
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.malloc.restype = ctypes.c_void_p
    libc.free.argtypes = [ctypes.c_void_p]
    zlib.uncompress.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.c_char_p, ctypes.c_ulong]
    stream = packed[PACKED_HEADER:]
    best = None
    for _ in range(rounds):
        start = time.process_time()
        buffer = libc.malloc(size)
        length = ctypes.c_ulong(size)
        result = zlib.uncompress(buffer, ctypes.byref(length), stream, len(stream))
        libc.free(ctypes.c_void_p(buffer))
        spent = time.process_time() - start
        if result != 0 or length.value != size:
            sys.exit("uncompress failed")
        best = spent if best is None else min(best, spent)
    return best


class Bench:
    def __init__(self, build, work):
        self.quordl = build / "src/cli/quordl"
        self.sim = build / "sim/quor-handset-sim"
        self.measure = build / "bench/run_measured"
        self.work = work
        # The jobs' records go to a database of the bench's own, not the user's.
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(work / "run"), XDG_DATA_HOME=str(work / "data"))
        (work / "run").mkdir(mode=0o700)
        self.workspace = work / "ws"
        subprocess.run([self.quordl, "sample-workspace", self.workspace], check=True, stdout=subprocess.DEVNULL)

    def pack(self, raw, name, target):
        (self.work / "raw.bin").write_bytes(raw)
        out = self.workspace / name
        subprocess.run([self.quordl, "pack", "--target", target, "--id", "1", self.work / "raw.bin", out],
                       check=True, stdout=subprocess.DEVNULL)
        return out.read_bytes()

    def state_folder(self, name, flash_mib, fill=None, settings=""):
        folder = self.work / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        regions = f"4x32K, {(flash_mib * MiB - 4 * 32 * 1024) // (128 * 1024)}x128K"
        (folder / "handset.ini").write_text(f"[flash]\nregions = {regions}\n[nand]\nsize = 256M\n{settings}")
        if fill is not None:
            with open(folder / "flash.bin", "wb") as out:
                for _ in range(flash_mib):
                    out.write(bytes([fill]) * MiB)
        return folder


def lower_bound(counters, preset):
    control, bulk, rate = PRESETS[preset]
    transfers = counters["transfers"] + counters["responsesQueued"]  # one bulk transfer each
    return (counters["controlRequests"] * control + transfers * bulk +
            (counters["bytesOut"] + counters["bytesIn"]) / rate)


def run_tool(bench, folder, args, preset=None):
    """Tool CPU (s), tool peak RSS (MiB), wall (s), counters of one job, the handset in its
    own process; the job must finish without a protocol violation."""
    sim_args = [bench.sim, "--name", "bench", "--state", folder]
    if preset:
        sim_args += ["--set", f"timing.preset={preset}"]
    sim = subprocess.Popen(sim_args, env=bench.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        if "listening" not in sim.stdout.readline():
            sys.exit("quor-handset-sim did not start: " + sim.stderr.read())
        start = time.monotonic()
        tool = subprocess.run([bench.measure, bench.quordl, *args], cwd=bench.workspace, env=bench.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait()
    lines = tool.stderr.splitlines()
    if tool.returncode != 0 or not lines or not lines[-1].startswith("run_measured: "):
        sys.exit(f"quordl {' '.join(map(str, args))} failed ({tool.returncode}): {tool.stderr}")
    user, system, maxrss = (float(word) for word in lines[-1].split()[1:])
    handset_err = sim.stderr.read()
    if "violation" in handset_err:
        sys.exit("the handset saw violations:\n" + handset_err)
    counters = json.loads((Path(folder) / "session.json").read_text())
    return user + system, maxrss / 1024, wall, counters


def verdict(value, target):
    return "ok" if value <= target else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", type=Path)
    parser.add_argument("--sizes", default="16,128", help="image sizes in MiB for CPU and memory")
    parser.add_argument("--presets", default="high-speed,full-speed", help="presets for the wall times")
    parser.add_argument("--wall-sizes", default="16,128", help="image sizes in MiB for the wall times")
    parser.add_argument("--rounds", default=3, type=int, help="runs of each job; the best is reported")
    options = parser.parse_args()
    sizes = [int(s) for s in options.sizes.split(",") if s]
    presets = [p for p in options.presets.split(",") if p]
    wall_sizes = [int(s) for s in options.wall_sizes.split(",") if s]
    build = options.build.resolve()

    with tempfile.TemporaryDirectory(prefix="quor-link-bench-") as tmp:
        bench = Bench(build, Path(tmp))
        best = lambda runs, key: min(runs, key=key)

        empty_folder = bench.state_folder("empty", 32, fill=0xFF)
        empty = best([run_tool(bench, empty_folder, ["info"]) for _ in range(options.rounds)], lambda r: r[0])
        print(f"empty job (quordl info): CPU {empty[0] * 1000:.1f} ms, peak RSS {empty[1]:.1f} MiB")

        instant = {}  # wall times of the 16 MiB jobs with no timing: the carrier's and handset's own
        for size in sizes:
            raw = image_bytes(size * MiB)
            packed = bench.pack(raw, f"fw{size}.wpb", "100")
            bench.pack(raw, f"nand{size}.wpb", "1000002")
            del raw
            yard = uncompress_cpu(packed, size * MiB)
            print(f"\n{size} MiB image, {len(packed) / MiB:.2f} MiB packed; "
                  f"C uncompress into a fresh buffer: {yard * 1000:.1f} ms CPU")
            flash_mib = size * 2
            folder = bench.state_folder(f"flash{size}", flash_mib, fill=0x00)
            first_runs, re_runs, unchecked_first, unchecked_re = [], [], [], []
            job = ["flash", "--bin", f"fw{size}.wpb"]
            for _ in range(options.rounds):
                bench.state_folder(f"flash{size}", flash_mib, fill=0x00)
                first_runs.append(run_tool(bench, folder, job))
                re_runs.append(run_tool(bench, folder, job))
                bench.state_folder(f"flash{size}", flash_mib, fill=0x00)
                unchecked_first.append(run_tool(bench, folder, job + ["--no-check"]))
                unchecked_re.append(run_tool(bench, folder, job + ["--no-check"]))
            first = best(first_runs, lambda r: r[0])
            again = best(re_runs, lambda r: r[0])
            if size == 16:
                instant = {"first write": min(r[2] for r in first_runs),
                           "re-flash": min(r[2] for r in re_runs)}
            # The check, made while the handset boots, inflates every packed image once more;
            # --no-check shows the job without it.
            for label, run, target in (("first write", first, TARGETS["first-cpu"]),
                                       ("re-flash", again, TARGETS["reflash-cpu"]),
                                       ("first write, --no-check", best(unchecked_first, lambda r: r[0]),
                                        TARGETS["first-cpu"]),
                                       ("re-flash, --no-check", best(unchecked_re, lambda r: r[0]),
                                        TARGETS["reflash-cpu"])):
                ratio = run[0] / yard
                print(f"  {label:23} tool CPU {run[0] * 1000:7.1f} ms = {ratio:.2f} x uncompress "
                      f"(target <= {target}) {verdict(ratio, target)}; "
                      f"over an empty job {(run[0] - empty[0]) * 1000:.1f} ms = {(run[0] - empty[0]) / yard:.2f} x; "
                      f"sectors programmed {run[3]['sectorsProgrammed']}")
            peak = max(r[1] for r in first_runs + re_runs) - empty[1]
            print(f"  flash image peak RSS over an empty job: {peak:+.1f} MiB "
                  f"(target <= {TARGETS['memory-MiB']}) {verdict(peak, TARGETS['memory-MiB'])}")
            nand_folder = bench.state_folder(f"nand{size}", 32, fill=0xFF)
            nand_run = run_tool(bench, nand_folder, ["flash", "--nand", f"nand{size}.wpb"])
            peak = nand_run[1] - empty[1]
            print(f"  NAND image peak RSS over an empty job: {peak:+.1f} MiB "
                  f"(target <= {TARGETS['memory-MiB']}) {verdict(peak, TARGETS['memory-MiB'])}; "
                  f"tool CPU {nand_run[0] * 1000:.1f} ms")

        for size in wall_sizes if presets else []:
            raw = image_bytes(size * MiB)
            bench.pack(raw, f"fw{size}.wpb", "100")
            del raw
            for preset in presets:
                print(f"\n{size} MiB image, timing.preset = {preset}: the whole job against the bound plus the "
                      f"boot pauses of {BOOT_PAUSES} s")
                runs = {"first write": [], "re-flash": []}
                folder = bench.state_folder("timed", size * 2, fill=0x00)
                for _ in range(options.rounds):
                    bench.state_folder("timed", size * 2, fill=0x00)
                    for label in runs:
                        runs[label].append(run_tool(bench, folder, ["flash", "--bin", f"fw{size}.wpb"], preset))
                for label, timed in runs.items():
                    _, _, wall, counters = best(timed, lambda r: r[2])
                    bound = lower_bound(counters, preset)
                    ratio = wall / (bound + BOOT_PAUSES)
                    print(f"  {label:12} {wall:7.3f} s, bound {bound:7.3f} s + {BOOT_PAUSES} s "
                          f"({counters['controlRequests']} control requests, "
                          f"{counters['transfers'] + counters['responsesQueued']} bulk transfers, "
                          f"{counters['bytesOut'] / MiB:.1f} MiB out, {counters['bytesIn'] / MiB:.1f} MiB in): "
                          f"{ratio:.3f} x (target <= {TARGETS['wall']}) {verdict(ratio, TARGETS['wall'])}"
                          + (f"; the same job over an instant link: {instant[label]:.3f} s"
                             if size == 16 and label in instant else ""))


if __name__ == "__main__":
    main()
