#!/usr/bin/env bash
# Installs what building Taviq32 needs on Debian 12 (run as root, or with sudo
# available).  Packages already present are left alone.
#   setup.sh        everything: the program, its tools, the tests and benchmarks
#   setup.sh main   only what the program and its tools need (no test libraries)
set -euo pipefail
packages=(g++ cmake make nlohmann-json3-dev)
if [ "${1:-}" != "main" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3)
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
