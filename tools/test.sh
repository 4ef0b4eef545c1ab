#!/usr/bin/env bash
# Installs what the build needs (Debian packages, by name, only when missing),
# configures, builds and runs the tests of one CMake preset.
#   bash tools/test.sh            the default build (RelWithDebInfo)
#   bash tools/test.sh asan       AddressSanitizer + UndefinedBehaviorSanitizer
#   bash tools/test.sh tsan       ThreadSanitizer
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libcurl4-openssl-dev python3 python3-pyftpdlib ccache
          fonts-dejavu-core xdg-utils locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
