#!/bin/bash
# Stores and retrieves one large file on loopback with the suite's FTP client
# (bench_ftp) and with curl, against the same vsftpd, both in active mode,
# and reports the throughputs and their ratio. Not run in CI.
#
#   bench/ftp_bench.sh <build dir> [size in MiB, default 512]
#
# Needs vsftpd and curl (apt-get install vsftpd curl) and root (vsftpd runs
# its anonymous sessions as the "ftp" user).
set -euo pipefail

build=${1:?usage: ftp_bench.sh <build dir> [MiB]}
mib=${2:-512}
client="$build/bench/bench_ftp"
[ -x "$client" ] || { echo "no $client: build the bench_ftp target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

source "$(dirname "$0")/loopback_vsftpd.sh"
start_vsftpd up

source="$work/source.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$source"
bytes=$(stat -c %s "$source")

rate() { python3 -c "import sys; print(f'{$bytes / float(sys.argv[1]) / 1e6:.1f}')" "$1"; }
seconds() { python3 -c "import sys; print(f'{float(sys.argv[1]) / 1e9:.3f}')" "$1"; }

# This client: STOR through the temporary name and rename, then RETR.
read -r put_ns get_ns < <("$client" 127.0.0.1 "$port" "$source" up/suite.bin "$work/suite.back")
cmp -s "$source" "$work/suite.back" || { echo "bench_ftp: retrieved file differs" >&2; exit 1; }

# curl, active mode (PORT) like the client.
t0=$(date +%s%N)
curl -s -S --ftp-port 127.0.0.1 -T "$source" "ftp://127.0.0.1:$port/up/curl.bin"
t1=$(date +%s%N)
curl -s -S --ftp-port 127.0.0.1 -o "$work/curl.back" "ftp://127.0.0.1:$port/up/curl.bin"
t2=$(date +%s%N)
cmp -s "$source" "$work/curl.back" || { echo "curl: retrieved file differs" >&2; exit 1; }
curl_put_ns=$((t1 - t0))
curl_get_ns=$((t2 - t1))

printf '%-10s %10s %12s %12s\n' "" "MiB" "store MB/s" "retrieve MB/s"
printf '%-10s %10s %12s %12s\n' "suite" "$mib" "$(rate "$(seconds $put_ns)")" "$(rate "$(seconds $get_ns)")"
printf '%-10s %10s %12s %12s\n' "curl" "$mib" "$(rate "$(seconds $curl_put_ns)")" "$(rate "$(seconds $curl_get_ns)")"
python3 -c "import sys; p,g,cp,cg=map(float,sys.argv[1:]); print(f'ratio suite/curl: store {cp/p:.2f}, retrieve {cg/g:.2f}')" \
  "$put_ns" "$get_ns" "$curl_put_ns" "$curl_get_ns"
