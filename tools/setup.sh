#!/usr/bin/env bash
# Installs what building Taviq32 needs on Debian 12 (run as root, or with sudo
# available).  Packages already present are left alone.
#   setup.sh          everything: the program, its tools, the tests and benchmarks
#   setup.sh main     only what the program and its tools need (no test libraries)
#   setup.sh package  everything, and what making, checking and installing the
#                     Debian package needs (tools/debian_package.sh)
set -euo pipefail
# libcpp-httplib-dev: taviq-serve's HTTP server (and pkg-config to find it).
packages=(g++ cmake make pkg-config nlohmann-json3-dev libcli11-dev libcpp-httplib-dev)
if [ "${1:-}" != "main" ]; then
  # groff-base: the test of the manual pages renders them when it is there.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 groff-base)
  # The browser test of taviq-serve: headless Chromium driven by Selenium.
  packages+=(chromium chromium-driver python3-selenium)
fi
if [ "${1:-}" = "package" ]; then
  # dpkg-dev and file: cpack's dependency list (dpkg-shlibdeps); man-db: man.
  packages+=(dpkg-dev file lintian man-db)
fi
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
