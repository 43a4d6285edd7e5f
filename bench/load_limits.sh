#!/bin/sh
# Builds at the limits of one index, over the 160 MB benchmark bookshelf
# and a bookshelf of one large book (bench/corpus/make_bookshelf.py, the
# second with --one-book; their books compiled with bookc), with the
# programs of a build folder:
#
#   bench/load_limits.sh BUILD_DIR SHELF_DIR [ONE_BOOK_DIR]
#
# SHELF_DIR and ONE_BOOK_DIR hold shelf.BKS and the compiled books
# (make_bookshelf.py's shelf/ folder; for the one book
# "make_bookshelf.py --size-mb 64 --one-book --out DIR", then
# "bookc DIR/src/b0001.txt DIR/shelf/b0001.boo"); without ONE_BOOK_DIR
# step 4 is left out.  Shown for each build: return code, wall and user time, peak memory,
# the most the spill files (EXJTMPnn.SCM) held at one time, the last line
# of the console, index size and hash.
#  1. the shelf at the default KVTVBUFF= and at the largest, 262140: the
#     same bytes;
#  2. the shelf listing every book 5 and 6 times (indexes of about 50,000
#     and 60,000 of the 65,535 blocks) at the default and at the largest:
#     the same bytes, and bkidump --verify passes;
#  3. every book 7 times: ends with KVT0061 while the books are read,
#     leaving the bookshelf and an earlier index as they were, no temporary
#     index and no work file (it names any that are left);
#  4. the one book at the default and at the largest: the same bytes.
set -eu
bin=$(cd "$1" && pwd)/bin
shelf=$(cd "$2" && pwd)
one_book=${3:+$(cd "$3" && pwd)}
for program in Taviq32 bkidump; do
  if [ ! -x "$bin/$program" ]; then
    echo "load_limits.sh: $bin/$program is missing (cmake --build $1 --target $program)" >&2
    exit 2
  fi
done

# The most bytes the spill files in folder $1 held until file $2 appears.
spill_peak() {
    peak=0
    while [ ! -e "$2" ]; do
        now=$(find "$1" -name 'EXJTMP*.SCM' -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
        [ "$now" -gt "$peak" ] && peak=$now
        sleep 0.1
    done
    echo $((peak / 1048576))
}

# run LABEL SHELF_FILE ARGS...: builds out/OUT.BKI in the current folder.
run() {
    label=$1; bks=$2; shift 2
    rm -rf work out; mkdir work out
    cp "$bks" run.BKS; cp "$bks" before.BKS
    printf 'earlier index\n' > out/OUT.BKI
    rm -f rc.txt
    { /usr/bin/time -f "%e s wall, %U s user, %M KB peak" -o time.txt \
        "$bin/Taviq32" run.BKS out/OUT.BKI KVTWORK=work TESTBKI KVTBKSBACKUP=NO "$@" > run.out 2>&1 \
        && echo 0 > rc.txt || echo $? > rc.txt; } &
    spill=$(spill_peak work rc.txt)
    wait
    rc=$(cat rc.txt)
    echo "$label: rc $rc, $(grep -v '^Command' time.txt | head -1), spill files up to $spill MB, $(tail -1 run.out)"
    echo "  index $(wc -c < out/OUT.BKI) bytes, sha256 $(sha256sum out/OUT.BKI | cut -c1-16)"
    hash=$(sha256sum out/OUT.BKI | cut -c1-64)
    if [ $rc -ne 0 ]; then
        cmp -s run.BKS before.BKS && echo "  bookshelf untouched"
        [ "$(cat out/OUT.BKI)" = "earlier index" ] && echo "  earlier index untouched"
        [ "$(ls out)" = "OUT.BKI" ] && echo "  no temporary index"
        # A failed run removes the work files it made.
        left=$(ls work)
        [ -z "$left" ] && echo "  no work file left" || echo "  work files left:" $left
    fi
}

# same LABEL HASH: the last build's index has the bytes of an earlier one.
same() {
    [ "$hash" = "$2" ] && echo "  the same bytes as $1" || echo "  DIFFERENT bytes from $1"
}

cd "$shelf"
run "shelf, default KVTVBUFF" shelf.BKS
want=$hash
run "shelf, KVTVBUFF=262140" shelf.BKS KVTVBUFF=262140
same "the default build" "$want"

head=$(grep -n '^SH ' shelf.BKS | head -1 | cut -d: -f1)
for k in 5 6 7; do
    { head -n $((head - 1)) shelf.BKS
      i=0; while [ $i -lt $k ]; do tail -n +$head shelf.BKS; i=$((i + 1)); done; } > times$k.BKS
done
for k in 5 6; do
    run "every book $k times, KVTVBUFF=262140" times$k.BKS KVTVBUFF=262140
    want=$hash
    run "every book $k times, default KVTVBUFF" times$k.BKS
    same "the KVTVBUFF=262140 build" "$want"
    if /usr/bin/time -f "%e s, %M KB peak" -o verify-time.txt "$bin/bkidump" --verify out/OUT.BKI \
        > verify.txt 2>&1; then verdict=passes; else verdict="FAILS (rc $?)"; fi
    echo "  bkidump --verify $verdict: $(cat verify-time.txt)"
    head -3 verify.txt
done
run "every book 7 times, default KVTVBUFF" times7.BKS

if [ -n "$one_book" ]; then
    cd "$one_book"
    echo "one book: $(ls -l *.boo | awk '{ s += $5 } END { print s }') bytes"
    run "one book, KVTVBUFF=262140" shelf.BKS KVTVBUFF=262140
    want=$hash
    run "one book, default KVTVBUFF" shelf.BKS
    same "the KVTVBUFF=262140 build" "$want"
fi
