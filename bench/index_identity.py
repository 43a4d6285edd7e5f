#!/usr/bin/env python3
"""Guards the index bytes while the build is made faster.

  python3 bench/index_identity.py --check  [--large]   compare with the record
  python3 bench/index_identity.py --record [--large]   write the record anew

Builds the TESTBKI index of the benchmark bookshelves (bench/run_benchmark.py
makes them; the build tree is build-bench/) in several set-ups: the 10 and
40 MB shelves with the default work storage, the 10 MB shelf with a small
one that spills, and a shelf of its first four books with every part count
from 1 to 8 and work storage of a few hundred buffers.  Every set-up of one
shelf must give the same file, and that file the SHA-256 recorded in
bench/index_identity.sha256.  --large adds the 160 MB shelf, with the default
work storage and with small ones for one part and for eight, whose stores
hold several times the pool.  Every set-up runs with every thread count of
--threads (KVTTHREADS, default 1, 2 and 4): the books read ahead on other
threads must not change a byte.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_benchmark as rb  # noqa: E402

RECORD = os.path.join(rb.ROOT, "bench", "index_identity.sha256")


def small_shelf(data, big):
    """A shelf of the first four books of the 10 MB shelf."""
    d = os.path.join(data, "shelf-small-4books")
    shelf = os.path.join(d, "shelf")
    os.makedirs(shelf, exist_ok=True)
    src = os.path.join(big, "shelf")
    lines = open(os.path.join(src, "shelf.BKS")).read().splitlines(keepends=True)
    out, groups = [], 0
    for line in lines:
        if line.startswith("SH"):
            groups += 1
        if groups > 4:
            break
        out.append(line)
    with open(os.path.join(shelf, "shelf.BKS"), "w") as f:
        f.write("".join(out))
    for i in range(1, 5):
        shutil.copyfile(os.path.join(src, f"b{i:04d}.boo"), os.path.join(shelf, f"b{i:04d}.boo"))
    return d


def build_index(program, d, part=None, vbuff=None, threads=1):
    shelf = os.path.join(d, "shelf")
    work = os.path.join(shelf, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copyfile(os.path.join(shelf, "shelf.BKS"), os.path.join(shelf, "run.BKS"))
    index = os.path.join(shelf, "out.BKI")
    if os.path.exists(index):
        os.remove(index)
    env = {k: v for k, v in os.environ.items() if k not in ("KVTVBUFF", "KVTPATH")}
    env["KVTTHREADS"] = str(threads)
    cmd = [program, "run.BKS", "out.BKI", "KVTWORK=work", "TESTBKI",
           "KVTBKSBACKUP=NO"]
    if part:
        cmd.append(f"PART={part}")
    if vbuff:
        cmd.append(f"KVTVBUFF={vbuff}")
    r = subprocess.run(cmd, cwd=shelf, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"index_identity: {' '.join(cmd[1:])} in {shelf} ended with {r.returncode}:\n"
                 + r.stdout[-600:])
    if os.listdir(work):
        sys.exit(f"index_identity: work files left in {work}")
    return rb.file_hash(index)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--check", action="store_true")
    g.add_argument("--record", action="store_true")
    ap.add_argument("--large", action="store_true", help="also the 160 MB shelf")
    ap.add_argument("--build", default=os.path.join(rb.ROOT, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4], help="KVTTHREADS values")
    ap.add_argument("--program", help="the Taviq32 to run (default: the build tree's); "
                    "to record with the program as it was before a change")
    a = ap.parse_args()
    bin_dir = os.path.join(a.build, "bin")
    program = os.path.abspath(a.program) if a.program else os.path.join(bin_dir, "Taviq32")
    data = os.path.join(a.build, "corpus")
    if not a.no_build:
        rb.build(a.build)
    sizes = [10, 40] + ([160] if a.large else [])
    shelves = {f"{s}mb": rb.corpus(data, bin_dir, s, 1) for s in sizes}
    shelves["small"] = small_shelf(data, shelves["10mb"])
    setups = {
        "small": [(p, 800) for p in range(1, 9)] + [(8, 3000), (None, None)],
        "10mb": [(None, None), (3, 4000)],
        "40mb": [(None, None)],
        "160mb": [(None, None), (8, 7750), (1, 8000)],
    }
    got = {}
    for name, d in shelves.items():
        hashes = set()
        for part, vbuff in setups[name]:
            for threads in a.threads:
                h = build_index(program, d, part, vbuff, threads)
                print(f"{name:6} PART={part or 'default'} KVTVBUFF={vbuff or 'default'} "
                      f"KVTTHREADS={threads}: {h[:16]}", flush=True)
                hashes.add(h)
        if len(hashes) != 1:
            sys.exit(f"index_identity: the {name} shelf gives different indexes")
        got[name] = hashes.pop()
    if a.record:
        old = {}
        if os.path.exists(RECORD):
            for line in open(RECORD):
                h, name = line.split()
                old[name] = h
        old.update(got)
        with open(RECORD, "w") as f:
            for name in sorted(old):
                f.write(f"{old[name]}  {name}\n")
        print(f"recorded in {RECORD}")
        return
    want = {}
    for line in open(RECORD):
        h, name = line.split()
        want[name] = h
    bad = [n for n in got if want.get(n) != got[n]]
    if bad:
        sys.exit(f"index_identity: index bytes changed for {', '.join(bad)}")
    print("every index as recorded")


if __name__ == "__main__":
    main()
