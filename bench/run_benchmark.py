#!/usr/bin/env python3
"""Index build benchmark: Taviq32 against the word-count floor.

  python3 bench/run_benchmark.py [--sizes 10 40 160] [--rounds 3] [--seed 1]
                                 [--threads 1 2 4] [--cpus 0-3]

Builds a Release tree (-O2 -DNDEBUG) in build-bench/, makes a bookshelf of
every size with bench/corpus/make_bookshelf.py and compiles its books with
bookc (once, outside the timing; kept in build-bench/corpus/ for later runs),
then runs, round after round and size after size, the floor
(word_count_floor over the book sources) and Taviq32 (TESTBKI, the default
KVTVBUFF, work files in a local folder) once for every thread count
(KVTTHREADS), one after the other; with --cpus every program runs pinned to
those cores (taskset), so that a shared machine's other work stays off them.
Every thread count must give the same index.  Each round also runs
extraction_floor on every shelf: the CPU time of the extraction of every
book (on one thread, as a reader thread does it) against decoding the
book and building its per-word sentence lists.  Wall time,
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
         "kvt_message_library", "word_count_floor", "extraction_floor"], stdout=subprocess.DEVNULL)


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


def taviq_run(bin_dir, d, threads, pin):
    shelf = os.path.join(d, "shelf")
    work = os.path.join(shelf, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copyfile(os.path.join(shelf, "shelf.BKS"), os.path.join(shelf, "run.BKS"))
    index = os.path.join(shelf, "out.BKI")
    if os.path.exists(index):
        os.remove(index)
    env = {k: v for k, v in os.environ.items() if k not in ("KVTVBUFF", "KVTPATH", "QUIRDEN")}
    env["KVTTHREADS"] = str(threads)
    r = measure(pin + [os.path.join(bin_dir, "Taviq32"), "run.BKS", "out.BKI", "KVTWORK=work",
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
    ap.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4], help="KVTTHREADS values")
    ap.add_argument("--cpus", default=None, help="run every program pinned to these cores (taskset -c)")
    a = ap.parse_args()
    pin = ["taskset", "-c", a.cpus] if a.cpus else []
    data = a.data or os.path.join(a.build, "corpus")
    bin_dir = os.path.join(a.build, "bin")
    if not a.no_build:
        build(a.build)
    dirs = {s: corpus(data, bin_dir, s, a.seed) for s in a.sizes}
    floor = os.path.join(bin_dir, "word_count_floor")
    res = {s: {"floor": [], **{t: [] for t in a.threads}} for s in a.sizes}
    info = {}
    hashes = {}
    extraction = {}
    for rnd in range(a.rounds):
        for s in a.sizes:
            d = dirs[s]
            src = os.path.join(d, "src")
            files = sorted(os.path.join(src, f) for f in os.listdir(src) if f.endswith(".txt"))
            mb = sum(os.path.getsize(f) for f in files) / 1e6
            res[s]["floor"].append(measure(pin + [floor] + files, d))
            line = f"round {rnd + 1} {s:g} MB: floor {res[s]['floor'][-1][0]:.2f} s"
            for t in a.threads:
                r, index = taviq_run(bin_dir, d, t, pin)
                res[s][t].append(r)
                h = file_hash(index)
                hashes.setdefault(s, set()).add(h)
                info[s] = (mb, len(files), os.path.getsize(index), h[:16])
                line += f", {t} thread{'s' if t > 1 else ''} {r[0]:.2f} s"
            r = subprocess.run(pin + [os.path.join(bin_dir, "extraction_floor"), "shelf.BKS"],
                               cwd=os.path.join(d, "shelf"), capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit(f"run_benchmark: extraction_floor ended with {r.returncode}: {r.stderr}")
            ratio = float(r.stdout.split("ratio ")[1].split()[0])
            extraction.setdefault(s, []).append(ratio)
            print(line + f"; extraction / its floor {ratio:.2f}", flush=True)

    print()
    print(f"machine: {os.cpu_count()} cores; pinned to {a.cpus or 'none'}; "
          f"load average at the end {os.getloadavg()[0]:.1f}")
    print(f"{'size':>6} {'books':>5} {'threads':>7} {'floor MB/s':>10} {'Taviq MB/s':>10} {'ratio':>6} "
          f"{'speed-up':>8} {'CPU s':>6} {'cpu ratio':>9} {'floor RSS':>9} {'Taviq RSS':>9} {'index':>10}"
          f"  index sha256")
    per_mb = {}
    for s in a.sizes:
        mb, books, isize, ihash = info[s]
        fl = res[s]["floor"]
        one = statistics.median(r[0] for r in res[s][a.threads[0]])
        for t in a.threads:
            tq = res[s][t]
            ratio = statistics.median(r[0] / f[0] for f, r in zip(fl, tq))
            cpu_ratio = statistics.median(r[1] / f[1] for f, r in zip(fl, tq))
            wall = statistics.median(r[0] for r in tq)
            per_mb[(s, t)] = (wall / mb, statistics.median(r[1] for r in tq) / mb)
            print(f"{s:>4g}MB {books:>5} {t:>7} {mb / statistics.median(f[0] for f in fl):>10.1f} "
                  f"{mb / wall:>10.1f} {ratio:>6.2f} {one / wall:>8.2f} "
                  f"{statistics.median(r[1] for r in tq):>6.2f} {cpu_ratio:>9.2f} "
                  f"{max(f[2] for f in fl) / 1024:>6.1f}MiB {max(r[2] for r in tq) / 1024:>6.1f}MiB "
                  f"{isize:>10}  {ihash}")
    for t in a.threads:
        if (40, t) in per_mb and (160, t) in per_mb:
            print(f"{t} thread{'s' if t > 1 else ''}: time per MB at 160 MB / at 40 MB: wall "
                  f"{per_mb[(160, t)][0] / per_mb[(40, t)][0]:.2f}, cpu {per_mb[(160, t)][1] / per_mb[(40, t)][1]:.2f}")
    print("ratio: median over the rounds of Taviq32's wall time / the floor's, cpu ratio the same "
          "for user + system time; speed-up: the first thread count's median wall time / this one's; "
          "RSS: the largest peak of the rounds")
    for s in a.sizes:
        print(f"{s:g} MB: extraction per book / decoding it and building its sentence lists "
              f"(CPU time, extraction_floor): {statistics.median(extraction[s]):.2f}")
    differ = [s for s in a.sizes if len(hashes[s]) != 1]
    if differ:
        sys.exit(f"run_benchmark: the thread counts gave different indexes for {differ} MB")


if __name__ == "__main__":
    main()
