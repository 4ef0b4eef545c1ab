#!/bin/bash
# Sends a generated 512 MiB medium (64 books of 8 MiB, their shelves and
# indexes) with the FTP process (bench_ftpprocess, unattended, progress
# window offscreen) and with curl over one connection, to the same vsftpd
# on loopback, both in active mode, and reports the throughputs and their
# ratio. Not run in CI.
#
#   bench/ftpprocess_bench.sh <build dir>
#
# Needs vsftpd and curl (apt-get install vsftpd curl) and root (vsftpd runs
# its anonymous sessions as the "ftp" user).
set -euo pipefail

build=${1:?usage: ftpprocess_bench.sh <build dir>}
client="$build/bench/bench_ftpprocess"
[ -x "$client" ] || { echo "no $client: build the bench_ftpprocess target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

source "$(dirname "$0")/loopback_vsftpd.sh"
start_vsftpd up curl

medium="$work/cd"
read -r process_ns sent_ns bytes files < <("$client" 127.0.0.1 "$port" "$medium" /up)

# curl: the same files, one connection, active mode like the process.
list=$(find "$medium" -type f \( -name '*.BOO' -o -name '*.BKS' -o -name '*.BKI' \) | sort | paste -sd, -)
t0=$(date +%s%N)
curl -s -S --ftp-port 127.0.0.1 -T "{$list}" "ftp://127.0.0.1:$port/curl/"
t1=$(date +%s%N)
curl_ns=$((t1 - t0))

for f in $(find "$medium" -type f -name '*.BOO' | sort); do
  cmp -s "$f" "$root/up/$(basename "$f")" || { echo "process: $(basename "$f") differs" >&2; exit 1; }
  cmp -s "$f" "$root/curl/$(basename "$f")" || { echo "curl: $(basename "$f") differs" >&2; exit 1; }
done

rate() { python3 -c "import sys; print(f'{$bytes / (float(sys.argv[1]) / 1e9) / 1e6:.1f}')" "$1"; }
printf '%-10s %8s %12s %10s\n' "" "files" "MiB" "MB/s"
printf '%-10s %8s %12s %10s\n' "process" "$files" "$((bytes / 1048576))" "$(rate "$process_ns")"
printf '%-10s %8s %12s %10s\n' "  to last" "$files" "$((bytes / 1048576))" "$(rate "$sent_ns")"
printf '%-10s %8s %12s %10s\n' "curl" "$files" "$((bytes / 1048576))" "$(rate "$curl_ns")"
python3 -c "import sys; p,s,c=map(float,sys.argv[1:]); print(f'ratio process/curl throughput: whole run {c/p:.2f}, to the last file {c/s:.2f}')" \
  "$process_ns" "$sent_ns" "$curl_ns"
