#!/usr/bin/env python3
"""Index build benchmark: Taviq32 against the word-count floor.

  python3 bench/run_benchmark.py [--sizes 10 40 160] [--rounds 3] [--seed 1]

Builds a Release tree (-O2 -DNDEBUG) in build-bench/, makes a bookshelf of
every size with bench/corpus/make_bookshelf.py and compiles its books with
bookc (once, outside the timing; kept in build-bench/corpus/ for later runs),
then runs, round after round and size after size, the floor
(word_count_floor over the book sources) and Taviq32 (TESTBKI, the default
KVTVBUFF, work files in a local folder) one after the other.  Wall time,
CPU time (user + system) and peak RSS come from the operating system's
accounting of each finished process (wait4).  On a shared machine only the
ratios taken within one run mean much.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "bench", "corpus", "make_bookshelf.py")


def run(cmd, **kw):
    r = subprocess.run(cmd, **kw)
    if r.returncode != 0:
        sys.exit(f"run_benchmark: {' '.join(cmd)} ended with {r.returncode}")


def build(build_dir):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", "-DTAVIQ_TESTS=OFF", "-DTAVIQ_BENCH=ON"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "-j2", "--target", "Taviq32", "bookc",
         "kvt_message_library", "word_count_floor"], stdout=subprocess.DEVNULL)


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def corpus(data_dir, bin_dir, size, seed):
    """The folder of the bookshelf of `size` MB, made and compiled when missing."""
    d = os.path.join(data_dir, f"shelf-{size:g}mb-seed{seed}")
    stamp = os.path.join(d, "complete")
    want = file_hash(GENERATOR)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return d
    shutil.rmtree(d, ignore_errors=True)
    print(f"making the {size:g} MB bookshelf in {d} ...", flush=True)
    run([sys.executable, GENERATOR, "--size-mb", str(size), "--seed", str(seed), "--out", d])
    src = os.path.join(d, "src")
    books = sorted(f for f in os.listdir(src) if f.endswith(".txt"))
    bookc = os.path.join(bin_dir, "bookc")
    procs = []
    for name in books:  # two compilers at a time
        out = os.path.join(d, "shelf", name[:-4] + ".boo")
        procs.append(subprocess.Popen([bookc, os.path.join(src, name), out]))
        if len(procs) == 2:
            for p in procs:
                if p.wait() != 0:
                    sys.exit("run_benchmark: bookc failed")
            procs = []
    for p in procs:
        if p.wait() != 0:
            sys.exit("run_benchmark: bookc failed")
    with open(stamp, "w") as f:
        f.write(want)
    return d


TIME = "/usr/bin/time"


def measure(cmd, cwd, env=None):
    """(wall seconds, CPU seconds, peak RSS in KiB) of one finished process.

    The program runs under /usr/bin/time, which reports the operating
    system's accounting of it (a process forked straight from this
    interpreter would carry the interpreter's own peak RSS)."""
    if not os.path.exists(TIME):
        sys.exit("run_benchmark: /usr/bin/time is missing (apt-get install time)")
    with tempfile.NamedTemporaryFile("r") as out:
        r = subprocess.run([TIME, "-o", out.name, "-f", "%e %U %S %M"] + cmd, cwd=cwd, env=env,
                           stdout=subprocess.DEVNULL)
        if r.returncode != 0:
            sys.exit(f"run_benchmark: {' '.join(cmd)} ended with {r.returncode}")
        wall, user, system, rss = out.read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss)


def taviq_run(bin_dir, d):
    shelf = os.path.join(d, "shelf")
    work = os.path.join(shelf, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copyfile(os.path.join(shelf, "shelf.BKS"), os.path.join(shelf, "run.BKS"))
    index = os.path.join(shelf, "out.BKI")
    if os.path.exists(index):
        os.remove(index)
    env = {k: v for k, v in os.environ.items() if k not in ("KVTVBUFF", "KVTPATH", "QUIRDEN")}
    r = measure([os.path.join(bin_dir, "Taviq32"), "run.BKS", "out.BKI", "KVTWORK=work",
                 "TESTBKI", "KVTBKSBACKUP=NO"], shelf, env)
    return r, index


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sizes", type=float, nargs="+", default=[10, 40, 160])
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--data", default=None, help="corpus folder (default BUILD/corpus)")
    ap.add_argument("--no-build", action="store_true", help="use the build tree as it is")
    a = ap.parse_args()
    data = a.data or os.path.join(a.build, "corpus")
    bin_dir = os.path.join(a.build, "bin")
    if not a.no_build:
        build(a.build)
    dirs = {s: corpus(data, bin_dir, s, a.seed) for s in a.sizes}
    floor = os.path.join(bin_dir, "word_count_floor")
    res = {s: {"floor": [], "taviq": []} for s in a.sizes}
    info = {}
    for rnd in range(a.rounds):
        for s in a.sizes:
            d = dirs[s]
            src = os.path.join(d, "src")
            files = sorted(os.path.join(src, f) for f in os.listdir(src) if f.endswith(".txt"))
            mb = sum(os.path.getsize(f) for f in files) / 1e6
            res[s]["floor"].append(measure([floor] + files, d))
            t, index = taviq_run(bin_dir, d)
            res[s]["taviq"].append(t)
            info[s] = (mb, len(files), os.path.getsize(index), file_hash(index)[:16])
            print(f"round {rnd + 1} {s:g} MB: floor {res[s]['floor'][-1][0]:.2f} s, "
                  f"Taviq32 {t[0]:.2f} s", flush=True)

    print()
    print(f"machine: {os.cpu_count()} cores; load average at the end {os.getloadavg()[0]:.1f}")
    print(f"{'size':>6} {'books':>5} {'floor MB/s':>10} {'Taviq MB/s':>10} {'ratio':>6} "
          f"{'cpu ratio':>9} {'floor RSS':>9} {'Taviq RSS':>9} {'index':>10}  index sha256")
    per_mb = {}
    for s in a.sizes:
        mb, books, isize, ihash = info[s]
        fl, tq = res[s]["floor"], res[s]["taviq"]
        ratio = statistics.median(t[0] / f[0] for f, t in zip(fl, tq))
        cpu_ratio = statistics.median(t[1] / f[1] for f, t in zip(fl, tq))
        per_mb[s] = (statistics.median(t[0] for t in tq) / mb, statistics.median(t[1] for t in tq) / mb)
        print(f"{s:>4g}MB {books:>5} {mb / statistics.median(f[0] for f in fl):>10.1f} "
              f"{mb / statistics.median(t[0] for t in tq):>10.1f} {ratio:>6.2f} {cpu_ratio:>9.2f} "
              f"{max(f[2] for f in fl) / 1024:>6.1f}MiB {max(t[2] for t in tq) / 1024:>6.1f}MiB "
              f"{isize:>10}  {ihash}")
    if 40 in per_mb and 160 in per_mb:
        print(f"Taviq32 time per MB at 160 MB / at 40 MB: wall {per_mb[160][0] / per_mb[40][0]:.2f}, "
              f"cpu {per_mb[160][1] / per_mb[40][1]:.2f}")
    print("ratio: median over the rounds of Taviq32's wall time / the floor's, "
          "cpu ratio the same for user + system time; RSS: the largest peak of the rounds")


if __name__ == "__main__":
    main()
