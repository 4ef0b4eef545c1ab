#!/bin/bash
# The real librarian's catalogue rows of docs/speed.md, run as that page
# records them: the program's first build and its first re-create (right
# after a first build) paired with find over 1,000, 10,000 and 100,000
# shelves, and its peak growth a record up to 65,000 and 1.3 million
# records. Run from the build directory (build/default); each run holds
# /work/measure.lock (or $KVT_MEASURE_LOCK) while it measures, on cores
# $KVT_BENCH_CORES (6,7), and prints the load average at its start and end,
# its command and the lines that give the figures.
#   bench/speedrows.sh [pairs|pairs100k|memory|memory100k|all] [busy]
# pairs: 1,000 and 10,000 shelves, 10 rounds; pairs100k: 100,000 shelves,
# 10 rounds (some ten minutes); memory: 2,000 to 5,000 shelves (26,000 to
# 65,000 records); memory100k: 2,000 to 100,000 shelves (1.3 million).
# busy: four busy loops pinned to the same cores while the bench runs.
set -u
what=${1:-all}
busy=${2:-}
[ "$busy" = busy ] || busy=
cores=${KVT_BENCH_CORES:-6,7}
lock=${KVT_MEASURE_LOCK:-/work/measure.lock}
rounds=${KVT_BENCH_ROUNDS:-10}

[ -x bench/bench_catalog ] || { echo "run from the build directory (bench/bench_catalog not found)" >&2; exit 2; }

# One measuring run: the environment and arguments as the page writes them.
measure() {
  flock "$lock" bash -c '
    busy=$1; cores=$2; shift 2
    loops=()
    if [ "$busy" = busy ]; then
      for i in 1 2 3 4; do taskset -c "$cores" sh -c "while :; do :; done" & loops+=($!); done
    fi
    echo "== $(date -u +%FT%TZ) load $(cut -d" " -f1-3 /proc/loadavg)${busy:+, four busy loops on $cores}"
    echo "== $*"
    env "$@" 2>&1 | grep -E "^pair |/ find, pairs|medians:|bytes a record|each round|^(find over|pc [0-9]+ )|note:|failed|error|checked"
    rc=${PIPESTATUS[0]}
    echo "== exit $rc, load $(cut -d" " -f1-3 /proc/loadavg)"
    for pid in "${loops[@]}"; do kill "$pid"; done
    exit $rc
  ' _ "$busy" "$cores" "$@"
}

rc=0
case $what in pairs|all)
  measure KVT_BENCH_PROGRAM=1 KVT_BENCH_FRESH=1 KVT_BENCH_ROUNDS=$rounds taskset -c "$cores" bench/bench_catalog \
    '--benchmark_filter=(pc|pc10k)/(program_pair_first_build|program_pair_first_recreate)/' || rc=1 ;;
esac
case $what in pairs100k|all)
  measure KVT_BENCH_PROGRAM=1 KVT_BENCH_FRESH=1 KVT_BENCH_ROUNDS=$rounds KVT_BENCH_MANY_SHELVES=100000 \
    taskset -c "$cores" bench/bench_catalog \
    '--benchmark_filter=pc100k/(program_pair_first_build|program_pair_first_recreate)/' || rc=1 ;;
esac
case $what in memory|all)
  measure KVT_BENCH_PROGRAM=1 KVT_BENCH_PEAK=1 taskset -c "$cores" bench/bench_catalog || rc=1 ;;
esac
case $what in memory100k|all)
  measure KVT_BENCH_PROGRAM=1 KVT_BENCH_PEAK=1 KVT_BENCH_PEAK_SHELVES=100000 taskset -c "$cores" bench/bench_catalog || rc=1 ;;
esac
exit $rc
