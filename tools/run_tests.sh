#!/usr/bin/env bash
# Sets up, builds and runs every test twice: a normal build (build/) and a
# build with -fsanitize=address,undefined (build-asan/); then the tests of
# the books read ahead on threads once more under -fsanitize=thread
# (build-tsan/, only the programs those tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVIQ_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIQ_TSAN=ON
cmake --build build-tsan -j"$jobs" --target Taviq32 kvt_message_library bookc e2e_book_pipeline_test \
  index_book_pipeline_test
TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^BookPipeline'
