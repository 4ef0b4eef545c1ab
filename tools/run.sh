#!/usr/bin/env bash
# Builds the receiver and the sample-medium tools, makes a sample medium
# once in the per-user data directory, and starts the receiver on it with a
# profile store of the sample run's own (the user's own settings are not
# touched).
#   bash tools/run.sh            start the receiver on the sample medium
#   bash tools/run.sh --new      make the sample medium again first
#   bash tools/run.sh librarian  start the librarian in the same setting; its
#                                work directory gains the PC repository
#                                "Sample" (once)
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/packages.sh
kvt_install_missing_packages

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
program=receiver
if [ "${1:-}" = "librarian" ]; then program=librarian; shift; fi
targets=(kvtvask kvtmkmedium kvtsampleprofile)
if [ "$program" = librarian ]; then targets+=(kvtmgmtw kvtversw kvtdescw kvtsamplerepository); fi
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}"

build=build/default
data="${XDG_DATA_HOME:-$HOME/.local/share}/vask"
medium="$data/sample-medium"
export KVT_PROFILE_DIR="$data/sample-profile"

if [ "${1:-}" = "--new" ]; then rm -rf "$medium"; fi
# A sample medium of an earlier form (numbered names) is made again.
if [ ! -f "$medium/kvtvask.des" ] || [ ! -f "$medium/BOOKS/BOOK001A.BOO" ]; then
  rm -rf "$medium"
  "$build/tests/tools/kvtmkmedium" "$medium" --sample
fi
mkdir -p "$KVT_PROFILE_DIR"
QT_QPA_PLATFORM=offscreen "$build/tests/tools/kvtsampleprofile" "$medium"
if [ "$program" = librarian ]; then
  QT_QPA_PLATFORM=offscreen "$build/tests/tools/kvtsamplerepository" "$data/sample-repository"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the $program needs one (see README, Run)." >&2
  echo "The sample medium is in $medium." >&2
  exit 1
fi
if [ "$program" = librarian ]; then
  exec "$build/bin/kvtmgmtw"
fi
exec "$build/bin/kvtvask" "$medium"
