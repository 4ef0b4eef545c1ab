#!/bin/bash
# Sends generated media with the FTP process (bench_ftpprocess: its three
# windows answered as a user answers them, offscreen) and with curl over one
# connection, to the same vsftpd on loopback, both in active mode. Two
# shapes: "big", 512 MiB (64 books of 8 MiB, their shelves and indexes), and
# "many", 200 files of 48 MiB in all (192 books of 256 KiB in 4 shelves,
# their shelves and indexes), where the cost per file shows. For each shape
# the two take turns over several rounds (the first to go alternates);
# every file is checked at the host after each run, and any failure stops
# the bench with status 1 and no figures. Prints the medians and the ratio
# of the process's time to curl's per shape (below 1: the process is faster).
#
#   bench/ftpprocess_bench.sh <build dir> [rounds, default 5] [big|many|both, default both]
#
# Needs vsftpd and curl (apt-get install vsftpd curl), root (vsftpd runs
# its anonymous sessions as another user: "ftp", else "nobody" or "daemon"; the server's
# chroot directory and configuration are made in the bench's own temporary
# directory) and GNU time. Scratch files go
# under $TMPDIR. CPU ms: processor time of all threads (the process: its
# whole program during the run; curl: the curl process). "to first": the
# process's windows and logon, until its first file starts.
# Not run in CI; ctest runs bench_ftpprocess's short form against the FTP
# test peer.
set -euo pipefail

build=${1:?usage: ftpprocess_bench.sh <build dir> [rounds] [big|many|both]}
rounds=${2:-5}
shapes=${3:-both}
case $shapes in
  both) shapes="many big" ;;
  big | many) ;;
  *) echo "the shape is big, many or both, not $shapes" >&2; exit 2 ;;
esac
client="$build/bench/bench_ftpprocess"
[ -x "$client" ] || { echo "no $client: build the bench_ftpprocess target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }
# GNU time, for curl's processor time (apt-get install time).
time_program=/usr/bin/time
[ -x "$time_program" ] || { echo "$time_program is missing (apt-get install time)" >&2; exit 1; }

source "$(dirname "$0")/loopback_vsftpd.sh"
start_vsftpd up curl

fail() { echo "ftpprocess_bench: $*" >&2; exit 1; }

medium_files() {
  find "$medium" -type f \( -name '*.BOO' -o -name '*.BKS' -o -name '*.BKI' \) | sort
}

# Every file of the medium at the host, byte for byte, and nothing else.
check_host() {
  local dir=$1 f name count=0
  for f in $(medium_files); do
    name=$(basename "$f")
    local there="$dir/$name"
    [ -f "$there" ] || there="$dir/${name,,}"
    [ -f "$there" ] || fail "$name did not arrive in $dir"
    cmp -s "$f" "$there" || fail "$name differs in $dir"
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || fail "the medium $medium holds no files"
  local held
  held=$(find "$dir" -mindepth 1 | wc -l)
  [ "$held" -eq "$count" ] || fail "$dir holds $held entries for $count files (a temporary left?)"
}

run_process() {
  local out
  # Not inside "< <(...)": a failing client must stop the bench.
  out=$("$client" 127.0.0.1 "$port" anonymous bench@ "$medium" /up "$root/up" "$shape") ||
    fail "bench_ftpprocess failed ($shape)"
  read -r process_ns sent_ns bytes files cpu_ns first_ns <<<"$out"
  [ -n "${first_ns:-}" ] || fail "bench_ftpprocess printed no figures"
  check_host "$root/up"
  process_all+=("$process_ns")
  sent_all+=("$sent_ns")
  first_all+=("$first_ns")
  process_cpu_all+=("$cpu_ns")
}

run_curl() {
  local list t0 t1
  rm -f "$root/curl/"*
  list=$(medium_files | paste -sd, -)
  t0=$(date +%s%N)
  "$time_program" -f '%U %S' -o "$work/curl.cpu" \
    curl -s -S --ftp-port 127.0.0.1 -T "{$list}" "ftp://127.0.0.1:$port/curl/" || fail "curl failed"
  t1=$(date +%s%N)
  check_host "$root/curl"
  curl_all+=("$((t1 - t0))")
  curl_cpu_all+=("$(awk '{printf "%.0f", ($1 + $2) * 1e9}' "$work/curl.cpu")")
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
rate() { python3 -c "import sys; print(f'{$bytes / (float(sys.argv[1]) / 1e9) / 1e6:.1f}')" "$1"; }

summary=()
for shape in $shapes; do
  medium="$work/cd-$shape"
  process_all=() sent_all=() first_all=() curl_all=() process_cpu_all=() curl_cpu_all=()
  # The medium is made by the first process run; curl goes second then.
  run_process
  process_all=() sent_all=() first_all=() process_cpu_all=()
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2)); then run_curl; run_process; else run_process; run_curl; fi
  done
  process_ns=$(median "${process_all[@]}")
  sent_ns=$(median "${sent_all[@]}")
  first_ns=$(median "${first_all[@]}")
  curl_ns=$(median "${curl_all[@]}")
  process_cpu=$(median "${process_cpu_all[@]}")
  curl_cpu=$(median "${curl_cpu_all[@]}")

  echo "$shape: medians of $rounds interleaved rounds"
  printf '%-10s %8s %10s %10s %10s %10s\n' "" "files" "MiB" "ms" "MB/s" "CPU ms"
  ms() { python3 -c "import sys; print(f'{float(sys.argv[1]) / 1e6:.1f}')" "$1"; }
  printf '%-10s %8s %10s %10s %10s %10s\n' "process" "$files" "$((bytes / 1048576))" "$(ms "$process_ns")" \
    "$(rate "$process_ns")" "$(ms "$process_cpu")"
  printf '%-10s %8s %10s %10s\n' "  to first" "" "" "$(ms "$first_ns")"
  printf '%-10s %8s %10s %10s %10s\n' "  to last" "$files" "$((bytes / 1048576))" "$(ms "$sent_ns")" "$(rate "$sent_ns")"
  printf '%-10s %8s %10s %10s %10s %10s\n' "curl" "$files" "$((bytes / 1048576))" "$(ms "$curl_ns")" \
    "$(rate "$curl_ns")" "$(ms "$curl_cpu")"
  summary+=("$(python3 -c "import sys; n,p,s,c=sys.argv[1],*map(float,sys.argv[2:]); print(f'{n}: time process/curl {p/c:.2f} (whole run), {s/c:.2f} (to the last file)')" \
    "$shape" "$process_ns" "$sent_ns" "$curl_ns")")
done
printf '%s\n' "${summary[@]}"
