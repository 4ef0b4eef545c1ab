#!/bin/bash
# Sends a generated 512 MiB medium (64 books of 8 MiB, their shelves and
# indexes) with the FTP process (bench_ftpprocess: its three windows
# answered as a user answers them, offscreen) and with curl over one
# connection, to the same vsftpd on loopback, both in active mode. The two
# take turns over several rounds (the first to go alternates); every file
# is checked at the host after each run, and any failure stops the bench
# with status 1 and no figures. Prints the medians and their ratio.
#
#   bench/ftpprocess_bench.sh <build dir> [rounds, default 5]
#
# Needs vsftpd and curl (apt-get install vsftpd curl) and root (vsftpd runs
# its anonymous sessions as the "ftp" user). Not run in CI; ctest runs
# bench_ftpprocess's short form against the FTP test peer.
set -euo pipefail

build=${1:?usage: ftpprocess_bench.sh <build dir> [rounds]}
rounds=${2:-5}
client="$build/bench/bench_ftpprocess"
[ -x "$client" ] || { echo "no $client: build the bench_ftpprocess target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

source "$(dirname "$0")/loopback_vsftpd.sh"
start_vsftpd up curl

medium="$work/cd"
fail() { echo "ftpprocess_bench: $*" >&2; exit 1; }

# Every file of the medium at the host, byte for byte.
check_host() {
  local dir=$1 f name
  for f in $(find "$medium" -type f \( -name '*.BOO' -o -name '*.BKS' -o -name '*.BKI' \) | sort); do
    name=$(basename "$f")
    local there="$dir/$name"
    [ -f "$there" ] || there="$dir/${name,,}"
    [ -f "$there" ] || fail "$name did not arrive in $dir"
    cmp -s "$f" "$there" || fail "$name differs in $dir"
  done
}

run_process() {
  local out
  # Not inside "< <(...)": a failing client must stop the bench.
  out=$("$client" 127.0.0.1 "$port" anonymous bench@ "$medium" /up "$root/up") || fail "bench_ftpprocess failed"
  read -r process_ns sent_ns bytes files <<<"$out"
  [ -n "${files:-}" ] || fail "bench_ftpprocess printed no figures"
  check_host "$root/up"
  process_all+=("$process_ns")
  sent_all+=("$sent_ns")
}

run_curl() {
  local list t0 t1
  rm -f "$root/curl/"*
  list=$(find "$medium" -type f \( -name '*.BOO' -o -name '*.BKS' -o -name '*.BKI' \) | sort | paste -sd, -)
  t0=$(date +%s%N)
  curl -s -S --ftp-port 127.0.0.1 -T "{$list}" "ftp://127.0.0.1:$port/curl/" || fail "curl failed"
  t1=$(date +%s%N)
  check_host "$root/curl"
  curl_all+=("$((t1 - t0))")
}

process_all=() sent_all=() curl_all=()
# The medium is made by the first process run; curl goes second then.
run_process
process_all=() sent_all=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then run_curl; run_process; else run_process; run_curl; fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
process_ns=$(median "${process_all[@]}")
sent_ns=$(median "${sent_all[@]}")
curl_ns=$(median "${curl_all[@]}")

rate() { python3 -c "import sys; print(f'{$bytes / (float(sys.argv[1]) / 1e9) / 1e6:.1f}')" "$1"; }
echo "medians of $rounds interleaved rounds"
printf '%-10s %8s %12s %10s\n' "" "files" "MiB" "MB/s"
printf '%-10s %8s %12s %10s\n' "process" "$files" "$((bytes / 1048576))" "$(rate "$process_ns")"
printf '%-10s %8s %12s %10s\n' "  to last" "$files" "$((bytes / 1048576))" "$(rate "$sent_ns")"
printf '%-10s %8s %12s %10s\n' "curl" "$files" "$((bytes / 1048576))" "$(rate "$curl_ns")"
python3 -c "import sys; p,s,c=map(float,sys.argv[1:]); print(f'ratio process/curl throughput: whole run {c/p:.2f}, to the last file {c/s:.2f}')" \
  "$process_ns" "$sent_ns" "$curl_ns"
