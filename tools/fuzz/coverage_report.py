#!/usr/bin/env python3
"""What the fuzz corpora reach: replays corpora through fuzz targets built
with source-based coverage and reports line coverage per folder of src/ and
the functions of src/ that no input reached.

    coverage_report.py [--build DIR] [--source DIR] [--save FILE.json]
                       [--before FILE.json] TARGET=CORPUS[,CORPUS...] ...

Each TARGET (a fuzz target of DIR/bin, DIR configured with -DTAVIQ_COVERAGE=ON)
runs every input of its corpus folders once (libFuzzer's -runs=0); the
profiles of all targets are merged and read with llvm-profdata and llvm-cov.
--save keeps the figures and the list of functions never reached as JSON;
--before compares with such a file: the functions reached now that were never
reached before, and the other way round.  Functions are named by their file
(relative to src/) and their demangled name, so trees at other paths compare.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from collections import defaultdict


def tool(name):
    """llvm-profdata and llvm-cov of the compiler's version when it has one."""
    for candidate in (name, name + "-14", name + "-15", name + "-16"):
        for d in os.environ.get("PATH", "").split(os.pathsep):
            if os.access(os.path.join(d, candidate), os.X_OK):
                return candidate
    sys.exit("coverage_report: %s not found" % name)


def replay(build, target, corpora, profiles):
    binary = os.path.abspath(os.path.join(build, "bin", target))
    if not os.access(binary, os.X_OK):
        sys.exit("coverage_report: no %s (build it with -DTAVIQ_COVERAGE=ON)" % binary)
    files = [os.path.join(c, f) for c in corpora for f in os.listdir(c)]
    inputs = len(files)
    # Every input whole: libFuzzer would cut inputs above 1 MB.
    max_len = max([os.path.getsize(f) for f in files] + [4096])
    # Inputs whose index differs from the book's reader are kept apart, as
    # run_fuzzers.sh keeps them, instead of stopping the replay.
    differences = os.path.join(profiles, "differences")
    os.makedirs(differences, exist_ok=True)
    env = dict(os.environ, LLVM_PROFILE_FILE=os.path.join(profiles, target + "-%p.profraw"),
               TAVIQ_FUZZ_DIFFERENCES=differences)
    # -runs=0: every input once, no fuzzing.  The corpora are only read.
    cmd = [binary, "-runs=0", "-max_len=%d" % max_len, "-close_fd_mask=1", "-rss_limit_mb=4096",
           "-timeout=60"] + corpora
    r = subprocess.run(cmd, env=env, cwd=profiles, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, errors="replace")
    if r.returncode != 0:
        sys.stderr.write(r.stderr[-3000:])
        sys.exit("coverage_report: %s stopped on an input (rc %d)" % (target, r.returncode))
    print("%s: %d inputs replayed" % (target, inputs))
    return binary


def relative_to_src(path, source):
    """'booklib/x.cpp' for SOURCE/src/booklib/x.cpp; None outside src/."""
    rel = os.path.relpath(os.path.normpath(path), os.path.join(source, "src"))
    if rel.startswith("..") or os.sep not in rel:
        return None
    return rel.replace(os.sep, "/")


def demangle(names):
    r = subprocess.run([tool("llvm-cxxfilt")], input="\n".join(names), capture_output=True,
                       text=True, check=True)
    return r.stdout.splitlines()


def measure(binaries, profdata, source):
    cmd = [tool("llvm-cov"), "export", binaries[0], "-instr-profile=" + profdata,
           "-skip-expansions"]
    for b in binaries[1:]:
        cmd += ["-object", b]
    data = json.loads(subprocess.run(cmd, capture_output=True, text=True, check=True).stdout)
    folders = defaultdict(lambda: [0, 0])  # folder -> [covered lines, lines]
    for f in data["data"][0]["files"]:
        rel = relative_to_src(f["filename"], source)
        if rel is None:
            continue
        lines = f["summary"]["lines"]
        folder = rel.split("/")[0]
        folders[folder][0] += lines["covered"]
        folders[folder][1] += lines["count"]
    # A function may appear once per binary that holds it: reached when any
    # copy ran.
    reached = {}
    where = {}
    for fn in data["data"][0]["functions"]:
        files = [relative_to_src(p, source) for p in fn["filenames"]]
        if not files or files[0] is None:
            continue
        key = (files[0], fn["name"])
        reached[key] = reached.get(key, False) or fn["count"] > 0
        where[key] = fn["regions"][0][0] if fn["regions"] else 0
    keys = sorted(reached)
    names = demangle([k[1] for k in keys])
    unreached = sorted("%s:%d %s" % (k[0], where[k], n) for k, n in zip(keys, names)
                       if not reached[k])
    functions = defaultdict(lambda: [0, 0])
    for k in keys:
        functions[k[0].split("/")[0]][0] += reached[k]
        functions[k[0].split("/")[0]][1] += 1
    return {"folders": dict(folders), "functions": dict(functions), "unreached": unreached}


def function_key(line):
    """'booklib/x.cpp foo(int)' from 'booklib/x.cpp:12 foo(int)'."""
    place, _, name = line.partition(" ")
    return place.rsplit(":", 1)[0] + " " + name


def report(result, before):
    print("\nline coverage per folder of src/ (functions reached):")
    for folder in sorted(result["folders"]):
        covered, total = result["folders"][folder]
        fr, ft = result["functions"].get(folder, [0, 0])
        print("  %-10s %6d of %6d lines  %5.1f%%   %4d of %4d functions" %
              (folder, covered, total, 100.0 * covered / max(total, 1), fr, ft))
    covered = sum(c for c, _ in result["folders"].values())
    total = sum(t for _, t in result["folders"].values())
    print("  %-10s %6d of %6d lines  %5.1f%%" % ("all", covered, total,
                                                  100.0 * covered / max(total, 1)))
    print("\nfunctions never reached (%d):" % len(result["unreached"]))
    for line in result["unreached"]:
        print("  " + line)
    if before is None:
        return
    then = {function_key(l) for l in before["unreached"]}
    now = {function_key(l) for l in result["unreached"]}
    print("\nreached now, never reached before (%d):" % len(then - now))
    for k in sorted(then - now):
        print("  " + k)
    print("\nnever reached now, reached before (%d):" % len(now - then))
    for k in sorted(now - then):
        print("  " + k)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build-coverage",
                    help="build folder configured with -DTAVIQ_COVERAGE=ON")
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                    help="source tree the build was made from (default: this one)")
    ap.add_argument("--save", help="write the figures and unreached functions as JSON")
    ap.add_argument("--before", help="JSON of an earlier --save to compare with")
    ap.add_argument("runs", nargs="+", metavar="TARGET=CORPUS[,CORPUS...]")
    args = ap.parse_args()
    before = None
    if args.before:
        with open(args.before) as f:
            before = json.load(f)
    with tempfile.TemporaryDirectory(prefix="coverage_report.") as profiles:
        binaries = []
        for run in args.runs:
            target, _, dirs = run.partition("=")
            corpora = [os.path.abspath(d) for d in dirs.split(",") if d]
            if not corpora:
                sys.exit("coverage_report: %s names no corpus" % run)
            binaries.append(replay(args.build, target, corpora, profiles))
        raws = [os.path.join(profiles, p) for p in os.listdir(profiles) if p.endswith(".profraw")]
        profdata = os.path.join(profiles, "merged.profdata")
        subprocess.run([tool("llvm-profdata"), "merge", "-sparse", "-o", profdata] + raws,
                       check=True)
        result = measure(binaries, profdata, os.path.abspath(args.source))
    if args.save:
        with open(args.save, "w") as f:
            json.dump(result, f, indent=1)
    report(result, before)


if __name__ == "__main__":
    main()
