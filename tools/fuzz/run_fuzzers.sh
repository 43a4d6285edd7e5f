#!/bin/sh
# Builds one fuzz target (clang, -DTAVIQ_FUZZ=ON, in build-fuzz/), seeds its
# corpus, fuzzes for SECONDS at low priority and reports what it ran:
#
#   tools/fuzz/run_fuzzers.sh TARGET SECONDS [JOBS] [libFuzzer options...]
#
# TARGET is one of book_build, book_source_build, book, book_source,
# bookshelf, message_library, index_reader, query_parser, serve_request (with
# or without "_fuzzer").
# JOBS > 1 runs that many fuzzing processes (-fork=JOBS); a finding then
# stops the run unless -ignore_crashes=1 is given.
#
# The corpus grows in build-fuzz/corpus/TARGET between runs; findings land
# in build-fuzz/artifacts/TARGET.  A whole-build input whose index lacks a
# word that the book's reader reads (or whose book that reader refuses) is
# kept there as difference-* and fuzzing goes on (fuzz_support.h).  Every temporary folder of the run (the
# targets' own, libFuzzer's fork folders) is made under one folder in
# $TMPDIR (or /tmp) that is removed at the end, whatever the outcome.  At the
# end it prints the exact number of inputs run and the findings; the exit
# code is 0 only when the fuzzer ended well with no finding.
#
# Environment: TAVIQ_FUZZ_BUILD (build folder, default build-fuzz of the
# source tree), TAVIQ_FUZZ_BUILD_JOBS (compile jobs, default 4).
set -eu
usage="usage: run_fuzzers.sh TARGET SECONDS [JOBS] [libFuzzer options...]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
target=${1%_fuzzer}_fuzzer
seconds=$2
shift 2
jobs=1
case ${1:-} in
  '' | -*) ;;
  *) jobs=$1; shift ;;
esac
case $seconds$jobs in
  *[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac
[ "$jobs" -ge 1 ] || { echo "$usage" >&2; exit 2; }

src=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVIQ_FUZZ_BUILD:-$src/build-fuzz}
seeds_in=$src/tools/fuzz/seeds

# Per target: its seed folders (made ones are under $build/seeds), its
# dictionary, the smallest -max_len, and how long one input may take.
dict=
min_len=8192
timeout=10
case $target in
  book_build_fuzzer) seeds="$build/seeds/books"; min_len=65536; timeout=30 ;;
  book_source_build_fuzzer)
    seeds="$seeds_in/text/book_source $build/seeds/sources"; dict=$seeds_in/text/book_source.dict
    timeout=30 ;;
  book_fuzzer) seeds="$seeds_in/book $build/seeds/books"; min_len=65536 ;;
  book_source_fuzzer) seeds=$seeds_in/text/book_source; dict=$seeds_in/text/book_source.dict ;;
  bookshelf_fuzzer) seeds=$seeds_in/text/bookshelf; dict=$seeds_in/text/bookshelf.dict ;;
  message_library_fuzzer) seeds=$seeds_in/text/message_library ;;
  index_reader_fuzzer) seeds="$build/seeds/indexes"; min_len=65536 ;;
  query_parser_fuzzer) seeds=$seeds_in/text/query; dict=$seeds_in/text/query.dict; timeout=2 ;;
  serve_request_fuzzer)
    seeds=$seeds_in/text/serve_request; dict=$seeds_in/text/serve_request.dict; min_len=4096 ;;
  *) echo "run_fuzzers.sh: no fuzz target $target" >&2; echo "$usage" >&2; exit 2 ;;
esac

# Build and seed under a lock, so that runs of several targets can start
# together on one build folder.
mkdir -p "$build"
exec 9>"$build/.run_fuzzers.lock"
flock 9
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIQ_FUZZ=ON -DTAVIQ_TESTS=OFF >/dev/null
fi
needs_seeds=no
case $seeds in *"$build/seeds"*) needs_seeds=yes ;; esac
targets="$target kvt_message_library"
[ $needs_seeds = no ] || targets="$targets make_fuzz_seeds"
echo "building $targets in $build" >&2
# shellcheck disable=SC2086
cmake --build "$build" -j"${TAVIQ_FUZZ_BUILD_JOBS:-4}" --target $targets >"$build/build.log" 2>&1 ||
  { tail -30 "$build/build.log" >&2; echo "run_fuzzers.sh: the build failed ($build/build.log)" >&2; exit 1; }
# The made seeds are written again whenever the seed maker changed; a seed
# maker that fails leaves no seeds at all.
if [ $needs_seeds = yes ] &&
   { [ ! -f "$build/seeds/made" ] || [ "$build/bin/make_fuzz_seeds" -nt "$build/seeds/made" ]; }; then
  echo "writing seeds to $build/seeds" >&2
  rm -rf "$build/seeds" "$build/seeds.new"
  (cd "$build/bin" && ./make_fuzz_seeds "$build/seeds.new") >&2 ||
    { rm -rf "$build/seeds.new"; echo "run_fuzzers.sh: the seeds could not be made" >&2; exit 1; }
  touch "$build/seeds.new/made"
  mv "$build/seeds.new" "$build/seeds"
fi
flock -u 9

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
inputs=$(find "$corpus" $seeds -type f ! -name made 2>/dev/null | wc -l)
if [ "$inputs" -eq 0 ]; then
  echo "run_fuzzers.sh: no seed and no corpus input for $target; not fuzzing from nothing" >&2
  exit 1
fi
# Inputs may grow beyond the largest seed: a quarter more than it, at least
# min_len, and with no gradual length limit (which every fork job would
# start again from the seeds).
largest=$(find "$corpus" $seeds -type f -printf '%s\n' | sort -n | tail -1)
max_len=$(( largest + largest / 4 ))
[ "$max_len" -ge "$min_len" ] || max_len=$min_len

work=$(mktemp -d "${TMPDIR:-/tmp}/run_fuzzers.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir "$work/tmp" "$work/count"
touch "$work/started"

set -- -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len="$max_len" \
  -len_control=0 -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$artifacts/" "$@"
[ -z "$dict" ] || set -- -dict="$dict" "$@"
[ "$jobs" -eq 1 ] || set -- -fork="$jobs" "$@"
echo "fuzzing $target for $seconds s with $jobs job(s): $inputs inputs to start from," \
  "-max_len=$max_len" >&2
status=0
# shellcheck disable=SC2086
(cd "$work" && TMPDIR=$work/tmp TAVIQ_FUZZ_COUNT_DIR=$work/count TAVIQ_FUZZ_DIFFERENCES=$artifacts \
  nice -n 10 "$build/bin/$target" "$@" "$corpus" $seeds) || status=$?

runs=0
for f in "$work"/count/*.count; do
  [ -f "$f" ] || continue
  runs=$(( runs + $(od -An -t u8 "$f" | tr -d ' ') ))
done
findings=$(find "$artifacts" -type f -newer "$work/started" ! -name 'difference-*' | sort)
differences=$(find "$artifacts" -type f -newer "$work/started" -name 'difference-*.txt' | sort)
echo "== $target: $runs inputs run in $seconds s ($jobs job(s)); corpus $(ls "$corpus" | wc -l) inputs"
if [ -n "$differences" ]; then
  # One line per kind of difference (the first hex part of the names): how
  # many inputs were kept, one of them and what it shows.
  echo "== differences between the book's reader and the index (inputs kept, fuzzing went on):"
  kinds=$(for f in $differences; do basename "$f" | cut -d- -f2; done | sort | uniq -c)
  echo "$kinds" | while read -r n kind; do
    f=$(ls "$artifacts"/difference-"$kind"-*.txt | head -1)
    echo "   $n x ${f%.txt}: $(cat "$f")"
  done
fi
if [ -n "$findings" ]; then
  echo "== findings:"
  echo "$findings" | sed 's/^/   /'
  exit 1
fi
[ -n "$differences" ] || echo "== findings: none"
[ "$status" -eq 0 ] || { echo "== $target ended with exit code $status" >&2; exit 1; }
[ -z "$differences" ] || exit 1
