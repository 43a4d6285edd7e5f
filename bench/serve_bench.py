#!/usr/bin/env python3
"""taviq-serve over loopback: page latencies, and a load test.

  python3 bench/serve_bench.py latency [--size 160] [--rounds 30] [--build DIR] [--no-build]
  python3 bench/serve_bench.py load [--index FILE.BKI] [--clients 32] [--requests 200] ...

latency: over the benchmark bookshelf of --size MB (bench/run_benchmark.py's
corpus, made and compiled once in BUILD/corpus, indexed once with TESTBKI),
starts taviq-serve on a free loopback port and times each kind of page
(--rounds requests each, on one kept-alive connection after one warm-up
request): the search page for a common word, the same ordered by hits, a
later page, the JSON search, a context page, suggestions and the catalog.
Prints the time of the first request (the query new to the server, which
keeps the counts of recent queries) and the median, the 90th percentile and
the largest time of the next ones.

load: CLIENTS threads, each with its own connection, send REQUESTS requests
each, a mix of searches (words, phrases, OR, NOT, prefixes, pages, order by
hits), context pages and bad requests (malformed and over-long queries,
unknown addresses, wrong methods).  Every good request must get 200, every
bad one its 4xx; IDLE half-open clients (a request line begun, never
ended) are held open meanwhile and must have been closed by the server by
the end; the server must stay up; its resident memory is sampled
(from /proc) before, during and after, and must not grow between the second
half of the run and its end.  Without --index it runs over the sample
bookshelf (built in a scratch folder with BUILD's Taviq32), which takes a
few seconds.  Prints requests per second, latencies, answers by status and
memory; exit code 1 when a rule is broken.

A Release tree is built in BUILD (default build-bench/) unless --no-build.
On a shared machine only the figures of one run compared with each other
mean much.
"""

import argparse
import http.client
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import run_benchmark  # noqa: E402  (its corpus: the same books as the index build benchmark)


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", "-DTAVIQ_TESTS=OFF",
                    "-DTAVIQ_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", "Taviq32", "bookc",
                    "taviq-serve", "kvt_message_library", "sample_bookshelf"], check=True,
                   stdout=subprocess.DEVNULL)


def index_of_corpus(bin_dir, data_dir, size):
    d = run_benchmark.corpus(data_dir, bin_dir, size, 1)
    shelf = os.path.join(d, "shelf")
    index = os.path.join(shelf, "serve.BKI")
    if not os.path.exists(index):
        print("indexing the %g MB bookshelf ..." % size, flush=True)
        shutil.copyfile(os.path.join(shelf, "shelf.BKS"), os.path.join(shelf, "serve.BKS"))
        os.makedirs(os.path.join(shelf, "work"), exist_ok=True)
        subprocess.run([os.path.join(bin_dir, "Taviq32"), "serve.BKS", "serve.BKI",
                        "KVTWORK=work", "TESTBKI", "KVTBKSBACKUP=NO"], cwd=shelf, check=True,
                       stdout=subprocess.DEVNULL)
    return index


def sample_index(bin_dir, folder):
    examples = os.path.join(os.path.dirname(bin_dir), "examples")
    for name in os.listdir(examples):
        if name.endswith(".boo") or name.endswith(".BKS"):
            shutil.copy(os.path.join(examples, name), folder)
    subprocess.run([os.path.join(bin_dir, "Taviq32"), "sample.BKS", "SAMPLE.BKI", "KVTWORK=.",
                    "TESTBKI"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "SAMPLE.BKI")


class Server:
    def __init__(self, bin_dir, index):
        self.proc = subprocess.Popen(
            [os.path.join(bin_dir, "taviq-serve"), "--listen", "127.0.0.1:0", index],
            cwd=os.path.dirname(index), stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "http://" not in line:
            raise SystemExit("serve_bench: taviq-serve did not start: " + line)
        url = urllib.parse.urlparse(line[line.index("http://"):].split()[0])
        self.host, self.port = url.hostname, url.port

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(timeout=10)


def fetch(conn, method, path):
    conn.request(method, path)
    r = conn.getresponse()
    body = r.read()
    return r.status, body


def q(path, **params):
    return path + "?" + urllib.parse.urlencode(params)


def first_hit(server, query):
    import json
    c = http.client.HTTPConnection(server.host, server.port, timeout=60)
    status, body = fetch(c, "GET", q("/api/search", q=query))
    c.close()
    hits = json.loads(body)["hits"] if status == 200 else []
    return hits[0] if hits else None


def latency(a):
    bin_dir = os.path.join(a.build, "bin")
    if not a.no_build:
        build(a.build)
    index = a.index or index_of_corpus(bin_dir, os.path.join(a.build, "corpus"), a.size)
    server = Server(bin_dir, index)
    try:
        word = a.word
        hit = first_hit(server, a.context_word)
        pages = [
            ("search page, one common word", q("/", q=word)),
            ("the same, most hits first", q("/", q=word, sort="hits")),
            ("page 20 of it", q("/", q=word, page=20)),
            ("JSON search", q("/api/search", q=word)),
            ("two words", q("/", q=word + " " + a.second)),
            ("phrase", q("/", q='"%s %s"' % (word, a.second))),
            ("suggestions", q("/api/suggest", q=word[:2])),
            ("catalog", "/catalog"),
        ]
        if hit:
            pages.insert(4, ("context page", q("/context", book=hit["book"], first=hit["sentence"],
                                               last=hit.get("last", hit["sentence"]),
                                               q=a.context_word)))
        print("taviq-serve over %s, %d requests each (ms):" % (index, a.rounds))
        print("%-32s %8s %8s %8s %8s %10s" % ("page", "first", "median", "p90", "max", "bytes"))
        for name, path in pages:
            c = http.client.HTTPConnection(server.host, server.port, timeout=60)
            t = time.perf_counter()
            status, body = fetch(c, "GET", path)  # the first: the query is new to the server
            first = (time.perf_counter() - t) * 1000
            times = []
            for _ in range(a.rounds):
                t = time.perf_counter()
                status, body = fetch(c, "GET", path)
                times.append((time.perf_counter() - t) * 1000)
                if status != 200:
                    raise SystemExit("serve_bench: %s answered %d" % (path, status))
            c.close()
            times.sort()
            print("%-32s %8.1f %8.1f %8.1f %8.1f %10d" % (name, first, statistics.median(times),
                                                    times[int(len(times) * 0.9) - 1], times[-1],
                                                    len(body)))
        print("resident memory of the server: %.1f MiB" % (server.rss_kib() / 1024))
    finally:
        server.stop()


GOOD_QUERIES = ["water", "tea", "bread flour", '"boiling water"', "tea OR bread", "water -tea",
                "tea NOT green", "bee*", "(tea OR bread) water", "the"]
BAD = [("GET", "/?q=%28water", 400), ("GET", "/?q=", 400), ("GET", "/nowhere", 404),
       ("POST", "/", 405), ("GET", "/?q=" + "a" * 5000, 400), ("GET", "/?q=" + "a" * 20000, 400),
       ("GET", "/context?book=1&first=999999999&q=a", 404), ("GET", "/?q=water&page=0", 400)]


def load(a):
    bin_dir = os.path.join(a.build, "bin")
    if not a.no_build:
        build(a.build)
    scratch = tempfile.mkdtemp(prefix="taviq-serve-load-")
    try:
        index = a.index or sample_index(bin_dir, scratch)
        server = Server(bin_dir, index)
        hit = first_hit(server, a.word)
        context = (q("/context", book=hit["book"], first=hit["sentence"],
                     last=hit.get("last", hit["sentence"]), q=a.word) if hit else None)
        queries = GOOD_QUERIES if not a.index else [a.word, a.word + " " + a.second,
                                                     '"%s %s"' % (a.word, a.second),
                                                     a.word + " OR " + a.second, a.word[:2] + "*"]
        statuses, wrong, times = {}, [], []
        lock = threading.Lock()
        rss = [server.rss_kib()]
        done = threading.Event()

        def sampler():
            while not done.wait(0.2):
                if server.alive():
                    rss.append(server.rss_kib())

        def client(n):
            rnd = random.Random(n)
            conn = http.client.HTTPConnection(server.host, server.port, timeout=60)
            for i in range(a.requests):
                pick = rnd.random()
                if pick < 0.6:
                    params = {"q": rnd.choice(queries)}
                    if rnd.random() < 0.3:
                        params["sort"] = "hits"
                    if rnd.random() < 0.2:
                        params["page"] = rnd.randint(1, 3)
                    if rnd.random() < 0.2:
                        params["lemma"] = "1"
                    method, path, want = "GET", q(rnd.choice(["/", "/api/search"]), **params), 200
                elif pick < 0.8 and context:
                    method, path, want = "GET", context, 200
                elif pick < 0.85:
                    method, path, want = "GET", q("/api/suggest", q=rnd.choice(["wa", "t", "br"])), 200
                else:
                    method, path, want = rnd.choice(BAD)
                t = time.perf_counter()
                try:
                    status, _ = fetch(conn, method, path)
                except (http.client.HTTPException, OSError) as e:
                    status = "failed: " + type(e).__name__
                    conn.close()
                    conn = http.client.HTTPConnection(server.host, server.port, timeout=60)
                took = (time.perf_counter() - t) * 1000
                with lock:
                    statuses[status] = statuses.get(status, 0) + 1
                    times.append(took)
                    if status != want:
                        wrong.append((method, path[:60], status, want))
            conn.close()

        # Half-open clients: a request line begun and never ended.  They hold
        # a worker each until the server's read timeout closes them.
        import socket
        idle = []
        for _ in range(a.idle):
            sock = socket.create_connection((server.host, server.port))
            sock.sendall(b"GET /?q=wat")
            idle.append(sock)
        watch = threading.Thread(target=sampler)
        watch.start()
        started = time.perf_counter()
        threads = [threading.Thread(target=client, args=(n,)) for n in range(a.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - started
        closed = 0
        for sock in idle:
            sock.settimeout(10)
            try:
                closed += sock.recv(1) == b""  # the server closed it
            except OSError:
                closed += 1
            sock.close()
        done.set()
        watch.join()
        alive = server.alive()
        rss.append(server.rss_kib() if alive else 0)
        rc = server.stop()
        times.sort()
        total = len(times)
        half = rss[len(rss) // 2:]
        print("load: %d clients x %d requests over %s" % (a.clients, a.requests, index))
        print("  %d requests in %.1f s: %.0f requests/s" % (total, elapsed, total / elapsed))
        print("  latency ms: median %.1f, p90 %.1f, p99 %.1f, max %.1f" % (
            statistics.median(times), times[int(total * 0.9) - 1], times[int(total * 0.99) - 1],
            times[-1]))
        if idle:
            print("  %d half-open clients, %d of them closed by the server" % (len(idle), closed))
        print("  answers: " + ", ".join("%s: %d" % (k, v) for k, v in sorted(statuses.items(),
                                                                           key=str)))
        print("  resident memory MiB: at start %.1f, midway %.1f, peak %.1f, at the end %.1f" % (
            rss[0] / 1024, half[0] / 1024, max(rss) / 1024, rss[-1] / 1024))
        broken = []
        if wrong:
            broken.append("%d answers not as expected, e.g. %s" % (len(wrong), wrong[:3]))
        if not alive:
            broken.append("the server ended during the run")
        if closed != len(idle):
            broken.append("%d half-open clients still open" % (len(idle) - closed))
        if rc != 0:
            broken.append("the server ended with %s on SIGTERM" % rc)
        # Flat: the end of the run holds no more than its middle, give or
        # take the allocator's slack.
        if rss[-1] > half[0] * 1.10 + 2048:
            broken.append("memory grew from %d to %d KiB in the second half" % (half[0], rss[-1]))
        for b in broken:
            print("FAILED: " + b)
        return 1 if broken else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="what", required=True)
    for name in ("latency", "load"):
        p = sub.add_parser(name)
        p.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
        p.add_argument("--no-build", action="store_true", help="use the build tree as it is")
        p.add_argument("--index", help="an index to serve instead (its books in its folder)")
        p.add_argument("--word", default="the", help="a common word of the index")
        p.add_argument("--second", default="and", help="another common word")
    lat = sub.choices["latency"]
    lat.add_argument("--size", type=float, default=160, help="MB of the benchmark bookshelf")
    lat.add_argument("--rounds", type=int, default=30)
    lat.add_argument("--context-word", default="and",
                     help="the word whose first hit the context page shows (not --word, whose "
                          "first search would be timed warm)")
    ld = sub.choices["load"]
    ld.add_argument("--clients", type=int, default=32)
    ld.add_argument("--requests", type=int, default=200, help="requests of each client")
    ld.add_argument("--idle", type=int, default=8,
                    help="half-open clients held open during the run (each holds a worker until "
                         "the server's 5 s read timeout)")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    if a.index:
        a.index = os.path.abspath(a.index)
    if a.what == "load" and not a.index:
        a.word, a.second = "water", "flour"
    return latency(a) if a.what == "latency" else load(a)


if __name__ == "__main__":
    sys.exit(main())
