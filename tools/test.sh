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

source tools/packages.sh
kvt_install_missing_packages

jobs="$(nproc)"
# Most tests spend their time waiting (for windows, threads, the test
# servers), and none depends on timing: twice as many as there are cores.
test_jobs=$((jobs * 2))
cmake --preset "$preset" >/dev/null
if ((${#targets[@]})); then
  pattern="^($(IFS='|'; echo "${targets[*]}"))\\."
  cmake --build --preset "$preset" -j "$jobs" --target "${targets[@]}"
  ctest --preset "$preset" -j "$test_jobs" -R "$pattern"
else
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$test_jobs"
fi
