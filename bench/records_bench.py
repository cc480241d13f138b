#!/usr/bin/env python3
"""What keeping job records costs:

  per job   a 16 MiB first write at full speed against quor-handset-sim, with the record kept
            (the default) and with --no-records: the tool's CPU and the wall time, best of
            --rounds;
  summary   'quordl history --summary' over a station history of a million jobs, made directly
            in SQLite from one real job's record (dates spread over two years, a tenth failed).

  bench/records_bench.py --build build [--rounds 3] [--jobs 1000000]
"""

import argparse
import random
import sqlite3
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import link_bench  # noqa: E402


def job_cost(bench, rounds):
    raw = link_bench.image_bytes(16 * link_bench.MiB)
    bench.pack(raw, "fw16.wpb", "100")
    database = bench.work / "cost.sqlite3"
    results = {}
    for label, extra in (("records", ["--records", str(database)]), ("--no-records", ["--no-records"])):
        runs = []
        for _ in range(rounds):
            folder = bench.state_folder("cost", 32, fill=0x00)
            runs.append(link_bench.run_tool(bench, folder, ["flash", "--bin", "fw16.wpb", *extra], "full-speed"))
        results[label] = (min(r[0] for r in runs), min(r[2] for r in runs))
    for label, (cpu, wall) in results.items():
        print(f"16 MiB first write, full speed, {label:>12}: CPU {cpu * 1000:7.1f} ms, wall {wall:6.2f} s")
    cpu_on, wall_on = results["records"]
    cpu_off, wall_off = results["--no-records"]
    print(f"record cost per job: CPU {(cpu_on - cpu_off) * 1000:+.1f} ms, wall {(wall_on - wall_off) * 1000:+.0f} ms")


def stamp(moment):
    """As the records keep times: 2026-12-13T21:05:00.123Z."""
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


def million_jobs(bench, jobs):
    database = bench.work / "million.sqlite3"
    folder = bench.state_folder("seed", 32, fill=0xFF)
    link_bench.run_tool(bench, folder, ["flash", "--bin", "firmware.wpb", "--records", str(database)])
    db = sqlite3.connect(database)
    columns = [row[1] for row in db.execute("PRAGMA table_info(jobs)")]
    seed = db.execute("SELECT * FROM jobs").fetchone()
    files = db.execute("SELECT * FROM job_files").fetchall()
    at = {name: i for i, name in enumerate(columns)}
    start = datetime(2025, 1, 1, tzinfo=timezone.utc)
    rng = random.Random(7)

    def rows():
        for n in range(jobs):
            row = list(seed)
            began = start + timedelta(seconds=n * 63)
            took = rng.randint(20_000, 90_000)
            row[at["id"]] = f"{n:08x}-0000-4000-8000-000000000000"
            row[at["started_at"]] = stamp(began)
            row[at["ended_at"]] = stamp(began + timedelta(milliseconds=took))
            row[at["duration_ms"]] = took
            row[at["device_name"]] = f"1-1.{n % 8}"
            failed = rng.random() < 0.1
            row[at["outcome"]] = "failed" if failed else "completed"
            row[at["last_status"]] = "Fails to download firmware.wpb" if failed else seed[at["last_status"]]
            yield row

    marks = ",".join("?" * len(columns))
    made = time.monotonic()
    with db:
        db.execute("DELETE FROM jobs")
        db.executemany(f"INSERT INTO jobs VALUES ({marks})", rows())
        file_marks = ",".join("?" * len(files[0]))
        db.executemany(f"INSERT INTO job_files VALUES ({file_marks})",
                       ((f"{n:08x}-0000-4000-8000-000000000000", *f[1:]) for n in range(jobs) for f in files))
    db.close()
    print(f"\n{jobs} jobs made in {time.monotonic() - made:.0f} s, "
          f"{database.stat().st_size / link_bench.MiB:.0f} MiB")
    for args in (["--summary"], ["--summary", "--since", "2026-06-01"], ["--limit", "50"]):
        began = time.monotonic()
        run = subprocess.run([bench.quordl, "history", "--records", str(database), *args], env=bench.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        took = time.monotonic() - began
        if run.returncode != 0:
            sys.exit(f"quordl history {' '.join(args)} failed: {run.stderr}")
        print(f"quordl history {' '.join(args):<32} {took:6.2f} s ({len(run.stdout.splitlines())} lines)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", type=Path)
    parser.add_argument("--rounds", default=3, type=int)
    parser.add_argument("--jobs", default=1_000_000, type=int)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quor-records-bench-") as tmp:
        bench = link_bench.Bench(options.build.resolve(), Path(tmp))
        bench.env["XDG_DATA_HOME"] = str(Path(tmp) / "data")
        job_cost(bench, options.rounds)
        million_jobs(bench, options.jobs)


if __name__ == "__main__":
    main()
