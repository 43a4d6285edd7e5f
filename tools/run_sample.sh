#!/usr/bin/env bash
# The main job: sets up what is missing, builds only what it needs (Taviq32,
# KVT.DLL, bookc, bkidump, taviq-search; no test programs) in build-main/,
# compiles the sample books, builds the index of the sample bookshelf in a
# scratch folder (build-main/sample-run, made afresh each time; the bundled
# files stay as they are), and shows the console output, a summary of the new
# index and the hits of one search in it.
# Extra arguments go to Taviq32 (e.g. DEBUG, TIME, PART=1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh main
cmake -S . -B build-main -DCMAKE_BUILD_TYPE=Release -DTAVIQ_TESTS=OFF >/dev/null
cmake --build build-main -j"$(nproc 2>/dev/null || echo 2)" \
  --target Taviq32 kvt_message_library bookc bkidump taviq-search sample_bookshelf
run=build-main/sample-run
rm -rf "$run"
mkdir -p "$run"
cp build-main/examples/sample.BKS build-main/examples/*.boo "$run"/
cd "$run"
echo "== Taviq32 sample.BKS SAMPLE.BKI KVTWORK=. KVTLEXIS=ENGUS $*"
set +e
../bin/Taviq32 sample.BKS SAMPLE.BKI KVTWORK=. KVTLEXIS=ENGUS "$@"
rc=$?
set -e
echo "Taviq32 ended with return code $rc"
if [ "$rc" -eq 0 ]; then
  echo
  echo "== the updated bookshelf (sample.BKS; the previous one is sample.BK0)"
  head -n 4 sample.BKS
  echo
  echo "== bkidump SAMPLE.BKI"
  ../bin/bkidump SAMPLE.BKI
  echo
  echo "== bkidump --verify SAMPLE.BKI"
  ../bin/bkidump --verify SAMPLE.BKI && echo "no faults"
  echo
  echo "== taviq-search SAMPLE.BKI water (the sentences that hold the word, read back from the books)"
  ../bin/taviq-search SAMPLE.BKI water
fi
exit $rc
