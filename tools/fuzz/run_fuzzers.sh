#!/bin/sh
# Builds the fuzzers (clang, TAVIQ_FUZZ=ON) in build-fuzz, writes their seed
# corpora and runs one of them for a given time, at low priority.  The
# corpus it grows is kept in build-fuzz/corpus/<fuzzer>-work between runs;
# inputs that break a rule land in build-fuzz/artifacts.
#
#   tools/fuzz/run_fuzzers.sh book|index SECONDS [libFuzzer options]
#
# (-fork=1 -ignore_crashes=1 goes on after a finding, keeping every one.)
set -eu
which=${1:?book or index}
seconds=${2:?seconds}
shift 2
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$src/build-fuzz

CXX=${CXX:-clang++} cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIQ_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target book_build_fuzzer index_reader_fuzzer make_fuzz_seeds >/dev/null
if [ ! -d "$build/corpus/books" ]; then
  "$build/bin/make_fuzz_seeds" "$build/corpus/books" "$build/corpus/indexes"
fi

case $which in
  book) fuzzer=book_build_fuzzer; seeds=books ;;
  index) fuzzer=index_reader_fuzzer; seeds=indexes ;;
  *) echo "book or index" >&2; exit 2 ;;
esac
mkdir -p "$build/corpus/$fuzzer-work" "$build/artifacts"
# An input that runs longer than 10 seconds counts as a hang; leaks are
# reported per input.
cd "$build"
exec nice -n 10 "bin/$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" \
  "corpus/$fuzzer-work" "corpus/$seeds"
