#!/usr/bin/env bash
# Sets up, builds, and runs Taviq32 on the bundled sample bookshelf
# (build/examples/sample.BKS and its three books).  The bookshelf is copied
# afresh before every run, since a run rewrites it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
cd build/examples
cp ../../examples/sample.BKS sample.BKS
rm -f sample.BK[0-9] SAMPLE.BKI
set +e
../bin/Taviq32 sample.BKS SAMPLE.BKI KVTWORK=. KVTLEXIS=ENGUS "$@"
rc=$?
set -e
echo "Taviq32 ended with return code $rc"
exit $rc
