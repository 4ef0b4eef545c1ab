#!/usr/bin/env bash
# Installs what the build needs (Debian packages, by name, only when missing),
# configures, builds and runs the tests of one CMake preset.
#   bash tools/test.sh            the default build (RelWithDebInfo)
#   bash tools/test.sh asan       AddressSanitizer + UndefinedBehaviorSanitizer
#   bash tools/test.sh tsan       ThreadSanitizer
# Test programs named after the preset (e.g. tsan test_os test_ui) limit the
# build and the run to them.
set -euo pipefail
preset="${1:-default}"
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libcurl4-openssl-dev libssl-dev python3 python3-pyftpdlib ccache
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

# ccache: paths relative to the source tree, so that another clone of the
# project on this machine (CI's) reuses what was compiled here.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
if ((${#targets[@]})); then
  pattern="^($(IFS='|'; echo "${targets[*]}"))\\."
  cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
  ctest --preset "$preset" -j "$jobs" -R "$pattern"
else
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
fi
