#!/bin/bash
# Stores and retrieves one large file on loopback with the suite's FTP client
# (bench_ftp) and with curl, against the same vsftpd, both in active mode.
# The two take turns over several rounds (the first to go alternates); each
# copy is checked byte for byte, and any failure stops the bench with status
# 1 and no figures. Prints the medians and their ratio. Not run in CI;
# ctest runs bench_ftp's short form against the FTP test peer.
#
#   bench/ftp_bench.sh <build dir> [size in MiB, default 512] [rounds, default 5]
#
# Needs vsftpd and curl (apt-get install vsftpd curl) and root (vsftpd runs
# its anonymous sessions as the "ftp" user).
set -euo pipefail

build=${1:?usage: ftp_bench.sh <build dir> [MiB] [rounds]}
mib=${2:-512}
rounds=${3:-5}
client="$build/bench/bench_ftp"
[ -x "$client" ] || { echo "no $client: build the bench_ftp target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

source "$(dirname "$0")/loopback_vsftpd.sh"
start_vsftpd up

fail() { echo "ftp_bench: $*" >&2; exit 1; }
source="$work/source.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$source"
bytes=$(stat -c %s "$source")

run_suite() {
  local out
  rm -f "$work/suite.back"
  # Not inside "< <(...)": a failing client must stop the bench.
  out=$("$client" 127.0.0.1 "$port" "$source" up/suite.bin "$work/suite.back") || fail "bench_ftp failed"
  read -r put_ns get_ns <<<"$out"
  [ -n "${get_ns:-}" ] || fail "bench_ftp printed no figures"
  cmp -s "$source" "$root/up/suite.bin" || fail "bench_ftp: the host's copy differs"
  cmp -s "$source" "$work/suite.back" || fail "bench_ftp: the retrieved copy differs"
  suite_put+=("$put_ns") suite_get+=("$get_ns")
}

run_curl() {
  local t0 t1 t2
  rm -f "$work/curl.back"
  t0=$(date +%s%N)
  curl -s -S --ftp-port 127.0.0.1 -T "$source" "ftp://127.0.0.1:$port/up/curl.bin" || fail "curl's store failed"
  t1=$(date +%s%N)
  curl -s -S --ftp-port 127.0.0.1 -o "$work/curl.back" "ftp://127.0.0.1:$port/up/curl.bin" || fail "curl's retrieve failed"
  t2=$(date +%s%N)
  cmp -s "$source" "$root/up/curl.bin" || fail "curl: the host's copy differs"
  cmp -s "$source" "$work/curl.back" || fail "curl: the retrieved copy differs"
  curl_put+=("$((t1 - t0))") curl_get+=("$((t2 - t1))")
}

suite_put=() suite_get=() curl_put=() curl_get=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then run_curl; run_suite; else run_suite; run_curl; fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
put_ns=$(median "${suite_put[@]}") get_ns=$(median "${suite_get[@]}")
curl_put_ns=$(median "${curl_put[@]}") curl_get_ns=$(median "${curl_get[@]}")

rate() { python3 -c "import sys; print(f'{$bytes / (float(sys.argv[1]) / 1e9) / 1e6:.1f}')" "$1"; }
echo "medians of $rounds interleaved rounds"
printf '%-10s %10s %12s %12s\n' "" "MiB" "store MB/s" "retrieve MB/s"
printf '%-10s %10s %12s %12s\n' "suite" "$mib" "$(rate "$put_ns")" "$(rate "$get_ns")"
printf '%-10s %10s %12s %12s\n' "curl" "$mib" "$(rate "$curl_put_ns")" "$(rate "$curl_get_ns")"
python3 -c "import sys; p,g,cp,cg=map(float,sys.argv[1:]); print(f'ratio suite/curl: store {cp/p:.2f}, retrieve {cg/g:.2f}')" \
  "$put_ns" "$get_ns" "$curl_put_ns" "$curl_get_ns"
