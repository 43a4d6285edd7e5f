#!/bin/sh
# Builds at the limits of the format and of the work storage, over the
# 160 MB benchmark bookshelf (bench/corpus/make_bookshelf.py, its books
# compiled with bookc), with the programs of a build folder:
#
#   bench/load_limits.sh BUILD_DIR SHELF_DIR [SMALLEST_KVTVBUFF]
#
# SHELF_DIR holds shelf.BKS and the compiled books (make_bookshelf.py's
# shelf/ folder).  Shown for each build: wall and user time, peak memory,
# return code, index size and hash.
#  1. the default build, and one with 8 parts and the smallest KVTVBUFF=
#     that works (given, default 7750): both must give the same bytes;
#  2. the shelf listing every book 6 times (an index of about 60,000
#     blocks) with the largest KVTVBUFF=: builds, and bkidump --verify
#     passes;
#  3. every book 7 times: ends with KVT0061 (index too big), the bookshelf
#     and an earlier index untouched.
set -eu
bin=$(cd "$1" && pwd)/bin
shelf=$(cd "$2" && pwd)
smallest=${3:-7750}
cd "$shelf"

run() {  # run LABEL SHELF_FILE ARGS...
    label=$1; bks=$2; shift 2
    rm -rf work; mkdir work
    cp "$bks" run.BKS; cp "$bks" before.BKS
    printf 'earlier index\n' > out.BKI
    set +e
    /usr/bin/time -f "%e s wall, %U s user, %M KB peak" -o time.txt \
        "$bin/Taviq32" run.BKS out.BKI KVTWORK=work TESTBKI KVTBKSBACKUP=NO "$@" > run.out 2>&1
    rc=$?
    set -e
    echo "$label: rc $rc, $(grep -v "^Command" time.txt | head -1), $(tail -1 run.out)"
    echo "  index $(wc -c < out.BKI) bytes, sha256 $(sha256sum out.BKI | cut -c1-16)..."
    if [ $rc -ne 0 ]; then
        cmp -s run.BKS before.BKS && echo "  bookshelf untouched"
        [ "$(cat out.BKI)" = "earlier index" ] && echo "  earlier index untouched"
        ls | grep '^KVT' && echo "  temporary file left" || true
    fi
}

run default shelf.BKS
run "PART=8 KVTVBUFF=$smallest" shelf.BKS PART=8 KVTVBUFF=$smallest

head=$(grep -n '^SH ' shelf.BKS | head -1 | cut -d: -f1)
for k in 6 7; do
    { head -n $((head - 1)) shelf.BKS
      i=0; while [ $i -lt $k ]; do tail -n +$head shelf.BKS; i=$((i + 1)); done; } > times$k.BKS
done
run "every book 6 times" times6.BKS KVTVBUFF=262140
/usr/bin/time -f "  bkidump --verify: %e s, %M KB peak" "$bin/bkidump" --verify out.BKI | head -3
run "every book 7 times" times7.BKS KVTVBUFF=262140
