#!/usr/bin/env bash
# Runs the fuzzing harnesses of tests/fuzz under libFuzzer: built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, one fuzzer process per
# target and as many targets at once as there are cores.
#   bash tools/fuzz.sh [seconds] [target ...]
# seconds: how long each target runs (default 600); targets: names as in
# tests/fuzz/corpus/ (default: every harness of tests/fuzz). Each target starts from its saved corpus;
# new inputs go to build/fuzz/corpus/<target>/, crashes and time-outs to
# build/fuzz/findings/<target>/, the fuzzer's log to build/fuzz/<target>.log.
# A finding is mended, then copied into tests/fuzz/corpus/<target>/ so that
# test_fuzz replays it on every run.
set -euo pipefail
seconds="${1:-600}"
shift $(( $# > 0 ? 1 : 0 ))
cd "$(dirname "$0")/.."
root="$PWD"

packages=(clang libclang-rt-14-dev cmake ninja-build qt6-base-dev libcurl4-openssl-dev libgtest-dev libgmock-dev)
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

targets=("$@")
if ((${#targets[@]} == 0)); then
  # Every harness, by the target its KVT_FUZZ_TARGET line names; each
  # needs its saved corpus.
  for harness in tests/fuzz/*_fuzz.cpp; do
    t="$(sed -n 's/^KVT_FUZZ_TARGET(\([a-z0-9_]*\)).*/\1/p' "$harness")"
    if [ -z "$t" ] || [ ! -d "tests/fuzz/corpus/$t" ]; then
      echo "$harness: no KVT_FUZZ_TARGET line, or no corpus tests/fuzz/corpus/${t:-<target>}/" >&2
      exit 1
    fi
    targets+=("$t")
  done
fi

build="$root/build/fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKVT_FUZZ=ON -DKVT_BUILD_BENCH=OFF >/dev/null
programs=()
for t in "${targets[@]}"; do programs+=("fuzz_$t"); done
cores="$(nproc)"
cmake --build "$build" -j "$cores" --target "${programs[@]}"

# One fuzzer process a target, as many at once as there are cores, not
# niced: the per-input limit (25 s) is wall time, so a fuzzer must not wait
# for a core behind the other targets or behind other work at a higher
# priority (niced beside four busy loops, an input of 1.5 CPU-s took 45 s).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fuzz() {
  local t="$1"
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  cd "$build/findings/$t"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1
}
status=0
running=0
for t in "${targets[@]}"; do
  if ((running >= cores)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done

# Per target: inputs run, the last coverage line, the corpus size and the
# findings.
for t in "${targets[@]}"; do
  log="$build/$t.log"
  runs=$({ grep -h '^stat::number_of_executed_units' "$log" 2>/dev/null || true; } | awk '{s += $2} END {print s + 0}')
  findings=$(find "$build/findings/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
    -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  echo "$t: runs $runs, corpus $(ls "$build/corpus/$t" | wc -l), findings $findings"
  echo "  $(grep -E '^#[0-9]+' "$log" 2>/dev/null | tail -1)"
  ((findings == 0)) || status=1
  # A harness that ran no input (it did not start, or ended at once) fails too.
  ((runs > 0)) || { echo "  $t ran no input: see $log" >&2; status=1; }
done
exit "$status"
