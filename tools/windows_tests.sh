#!/usr/bin/env bash
# Cross-builds the Windows programs (Taviq32.exe, KVT.DLL, bookc.exe,
# bookdump.exe, bkidump.exe and every test program) with the MinGW-w64 compilers into
# build-windows/, runs the tests under 64-bit Wine, and builds the index of
# the sample bookshelf with Taviq32.exe: its bytes must equal those of the
# index that the Linux program builds (TESTBKI), and the rewritten bookshelf
# and its backup must equal the Linux ones.  Run as root on Debian 12 (or
# with sudo available); packages already present are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# --- packages ---------------------------------------------------------------
packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine libgtest-dev nlohmann-json3-dev
          libcli11-dev cmake make g++)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- Wine -------------------------------------------------------------------
# A fresh prefix, and a server that stays up for the whole step: a server
# started by the first program would keep that program's output pipe open
# (ctest would wait on every test).  No display is needed; the .NET and
# HTML engines that a new prefix offers to install are left out.
WINEPREFIX=$(mktemp -d /tmp/taviq-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
work=$(mktemp -d /tmp/taviq-windows.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT
wineserver -p
wineboot --init >/dev/null 2>&1
wine cmd /c exit 0

# --- cross-build ------------------------------------------------------------
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows -j"$jobs"

# Every program imports only DLLs of Windows itself; KVT.DLL imports and
# exports nothing.
status=0
for f in build-windows/bin/*.exe; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print toupper($3)}'); do
    case "$dll" in
      KERNEL32.DLL|MSVCRT.DLL|USER32.DLL) ;;
      *) echo "$f imports $dll"; status=1 ;;
    esac
  done
done
kvt_imports=$(x86_64-w64-mingw32-objdump -p build-windows/bin/KVT.DLL | grep -c 'DLL Name:' || true)
kvt_exports=$(x86_64-w64-mingw32-objdump -p build-windows/bin/KVT.DLL | grep -c '^\s*\[ *[0-9]*\] ' || true)
if [ "$kvt_imports" -ne 0 ] || [ "$kvt_exports" -ne 0 ]; then
  echo "KVT.DLL imports $kvt_imports DLLs and exports $kvt_exports names"
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "Imports: only KERNEL32, msvcrt and USER32; KVT.DLL imports and exports nothing"

# --- tests under Wine -------------------------------------------------------
# Now and then Wine fails to start a test program at all (it ends at once,
# before the program prints a line); a test that fails is run up to twice
# more, so that such a start does not fail the run, while a test that
# really fails fails all three times.
ctest --test-dir build-windows --output-on-failure -j"$jobs" --timeout 300 --repeat until-pass:3

# --- the sample bookshelf, Linux and Windows --------------------------------
# The Linux programs come from build/ (made by tools/run_tests.sh in CI).
if [ ! -x build/bin/Taviq32 ] || [ ! -x build/bin/bkidump ] || [ ! -f build/examples/bees.boo ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$jobs" --target Taviq32 bkidump sample_bookshelf kvt_message_library
fi
# Books made by bookc.exe are byte for byte those made by bookc.
for book in build/examples/*.boo; do
  cmp "$book" "build-windows/examples/$(basename "$book")"
done

# One run in a folder of its own: the bookshelf, its books in books/ found
# along a search path of two directories written with "\".
run_sample() {  # folder, books folder, program...
  local folder=$1 books=$2
  shift 2
  mkdir -p "$folder/books"
  cp examples/sample.BKS "$folder/sample.BKS"
  cp "$books"/*.boo "$folder/books/"
  (cd "$folder" && "$@" sample.BKS SAMPLE.BKI KVTWORK=. 'KVTPATH=missing;.\books' KVTLEXIS=ENGUS \
     TESTBKI >out.txt)
}
run_sample "$work/linux" build/examples "$root/build/bin/Taviq32"
run_sample "$work/windows" build-windows/examples wine "$root/build-windows/bin/Taviq32.exe"
echo "Taviq32.exe on the sample bookshelf:"
cat "$work/windows/out.txt"
cmp "$work/linux/SAMPLE.BKI" "$work/windows/SAMPLE.BKI"
cmp "$work/linux/sample.BKS" "$work/windows/sample.BKS"
cmp examples/sample.BKS "$work/windows/sample.BK0"
# bkidump.exe finds the index sound and reads it as bkidump does.
wine build-windows/bin/bkidump.exe --verify "$work/windows/SAMPLE.BKI"
wine build-windows/bin/bkidump.exe --json "$work/windows/SAMPLE.BKI" | tr -d '\r' >"$work/windows/index.json"
build/bin/bkidump --json "$work/linux/SAMPLE.BKI" >"$work/linux/index.json"
cmp "$work/linux/index.json" "$work/windows/index.json"
# Windows output: the same lines, ended by CR LF, with the full names of the
# books as the system's search gave them.
tr -d '\r' <"$work/windows/out.txt" | grep -v '^Indexing the Book ' >"$work/windows/lines.txt"
grep -v '^Indexing the Book ' "$work/linux/out.txt" >"$work/linux/lines.txt"
cmp "$work/linux/lines.txt" "$work/windows/lines.txt"
if [ "$(grep -c $'\r$' "$work/windows/out.txt")" -ne "$(wc -l <"$work/windows/out.txt")" ]; then
  echo "Taviq32.exe output lines do not all end with CR LF"
  exit 1
fi
[ "$(grep -c '^Indexing the Book .*\\books\\[A-Z]*\.BOO.$' "$work/windows/out.txt")" -eq 4 ]
echo "Sample bookshelf: the same index ($(wc -c <"$work/windows/SAMPLE.BKI") bytes), bookshelf and backup as on Linux"
