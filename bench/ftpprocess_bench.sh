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
vsftpd=$(command -v vsftpd || echo /usr/sbin/vsftpd)
[ -x "$client" ] || { echo "no $client: build the bench_ftpprocess target first" >&2; exit 1; }
[ -x "$vsftpd" ] || { echo "vsftpd is missing (apt-get install vsftpd)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
vsftpd_pid=
cleanup() {
  [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null && wait "$vsftpd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
root="$work/root"
mkdir -p "$root/up" "$root/curl" /var/run/vsftpd/empty
chmod 555 "$root"
chown ftp "$root/up" "$root/curl"

cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$root
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
port_enable=YES
connect_from_port_20=NO
pasv_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
secure_chroot_dir=/var/run/vsftpd/empty
CONF

"$vsftpd" "$work/vsftpd.conf" &
vsftpd_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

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
