#!/usr/bin/env bash
# Makes the Debian package and uses it as a user would: cpack -G DEB in the
# build folder, lintian (no error), dpkg -i, then, in a scratch folder and a
# clean environment with no build folder on the way, Taviq32 found on PATH
# indexes a copy of the sample bookshelf that the package installs,
# taviq-search finds a word, taviq-serve serves a page of hits, the manual
# pages render, every program shows the project's version; at the end dpkg -r must take every installed file
# away.  Run as root on Debian 12 (CI does, after tools/run_tests.sh).
#
#   debian_package.sh [BUILD]   BUILD: a configured build folder to reuse
#                               (default build/, made when it is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$(id -u)" -ne 0 ]; then
  echo "debian_package.sh installs a package: run it as root" >&2
  exit 1
fi
bash tools/setup.sh package
if dpkg -s taviq32 >/dev/null 2>&1; then
  echo "taviq32 is installed already; remove it first (dpkg -r taviq32)" >&2
  exit 1
fi

# --- build and package --------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIQ_TESTS=OFF
fi
cmake --build "$build" -j"$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/packages/taviq32_"$version"_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
lintian --fail-on error "$deb"

# --- install; from here on every check runs, and the package goes again -----
status=0
fail() { echo "FAILED: $*"; status=1; }
scratch=$(mktemp -d /tmp/taviq-package.XXXXXX)
installed=0
finish() {
  if [ "$installed" -eq 1 ]; then dpkg -r taviq32 >/dev/null || true; fi
  rm -rf "$scratch"
}
trap finish EXIT
# A system that leaves manual pages or documents out of every package
# (dpkg path-exclude, as slim images do) gets this package's in full.
dpkg -i --path-include='*' "$deb"
installed=1
dpkg-query -L taviq32 | sort >"$scratch/files"
[ "$(dpkg-query -W -f='${Version}' taviq32)" = "$version" ] || fail "the package's version is not $version"

# A user's shell: the system's PATH, a home and a folder of their own.
as_user() {
  (cd "$scratch/home/sample" &&
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8 "$@")
}
mkdir -p "$scratch/home"
cp -r /usr/share/doc/taviq32/examples "$scratch/home/sample"
[ "$(as_user sh -c 'command -v Taviq32')" = /usr/bin/Taviq32 ] || fail "Taviq32 is not /usr/bin/Taviq32 on PATH"

echo "== bookc books/beekeeping.txt again.boo: the packaged book, byte for byte"
as_user bookc books/beekeeping.txt again.boo && cmp "$scratch/home/sample/again.boo" \
  "$scratch/home/sample/bees.boo" || fail "bookc"

echo "== Taviq32 sample.BKS SAMPLE.BKI KVTWORK=. KVTLEXIS=ENGUS"
if as_user Taviq32 sample.BKS SAMPLE.BKI KVTWORK=. KVTLEXIS=ENGUS >"$scratch/run.txt"; then
  cat "$scratch/run.txt"
  grep -qx 'Bookshelf updated' "$scratch/run.txt" || fail "Taviq32 did not update the bookshelf"
  as_user bkidump --verify SAMPLE.BKI || fail "bkidump --verify SAMPLE.BKI"
else
  cat "$scratch/run.txt"
  fail "Taviq32 on the sample bookshelf"
fi

echo "== taviq-search SAMPLE.BKI water"
if as_user taviq-search SAMPLE.BKI water >"$scratch/hits.txt"; then
  cat "$scratch/hits.txt"
  grep -q '\[water\]' "$scratch/hits.txt" || fail "taviq-search shows no [water]"
else
  fail "taviq-search SAMPLE.BKI water"
fi

echo "== taviq-serve SAMPLE.BKI: started briefly, a page fetched"
# exec: $! is the server itself, which the kill below ends.
(cd "$scratch/home/sample" && exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" \
  LANG=C.UTF-8 taviq-serve --listen 127.0.0.1:0 SAMPLE.BKI >"$scratch/serve.txt" 2>&1) &
serve_pid=$!
url=""
for _ in $(seq 50); do
  url=$(grep -o 'http://[^ ]*' "$scratch/serve.txt" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
if [ -n "$url" ] && python3 -c 'import sys, urllib.request
page = urllib.request.urlopen(sys.argv[1] + "?q=water", timeout=10).read().decode()
sys.exit(0 if "<mark>water</mark>" in page.lower() else 1)' "$url"; then
  echo "$url?q=water shows the hits"
else
  cat "$scratch/serve.txt"
  fail "taviq-serve SAMPLE.BKI serves no page with the hits of water"
fi
kill "$serve_pid" 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true

echo "== manual pages"
for page in Taviq32 taviq-search taviq-serve bkidump bookc bookdump "5 taviq32-bookshelf" "5 bookc-source"; do
  name=${page#5 }
  # shellcheck disable=SC2086  # "5 NAME": the section and the name
  text=$(as_user env MANWIDTH=80 MAN_KEEP_FORMATTING= man -P cat $page 2>"$scratch/man.err") ||
    fail "man $page"
  if ! grep -q "^NAME" <<<"$text" || ! grep -Eq "^ *$name +- " <<<"$text"; then
    fail "man $page renders no NAME section for $name"
  fi
  [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; fail "man $page warns"; }
done
echo "man Taviq32 (its first lines):"
as_user env MANWIDTH=80 man -P cat Taviq32 | head -n 8

echo "== --version"
for program in Taviq32 taviq-search taviq-serve bkidump bookc bookdump; do
  if line=$(as_user "$program" --version); then
    echo "$line"
    # The program's name first, the version as a word of its own.
    [[ $line == "$program "* && " $line " == *" $version "* ]] ||
      fail "$program --version prints \"$line\", not its name and $version"
  else
    fail "$program --version ends with return code $?"
  fi
done

echo "== bash completion"
for program in Taviq32 taviq-search taviq-serve bkidump bookc bookdump; do
  as_user bash -c ". /usr/share/bash-completion/completions/$program && complete -p $program" >/dev/null ||
    fail "no bash completion for $program"
done

# --- remove: nothing of the package may stay ----------------------------------
echo "== dpkg -r taviq32"
dpkg -r taviq32
installed=0
left=0
while read -r path; do
  # Folders that other packages share (/usr/bin, /usr/share/man/man1 ...)
  # stay; every file and every folder of the package's own goes.
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    if [ -d "$path" ] && [ ! -L "$path" ] && [ -n "$(ls -A "$path")" ]; then continue; fi
    echo "left behind: $path"
    left=1
  fi
done <"$scratch/files"
[ "$left" -eq 0 ] || fail "dpkg -r left files behind"
for path in /usr/share/taviq32 /usr/share/doc/taviq32 /usr/bin/Taviq32; do
  [ ! -e "$path" ] || fail "left behind: $path"
done

cd "$root"
if [ "$status" -ne 0 ]; then
  echo "The Debian package: checks FAILED"
  exit 1
fi
echo "The Debian package $deb: lintian without errors; installed, it indexes the sample, finds a word, serves a page of hits, shows its manual pages and version; removed, it leaves nothing"
