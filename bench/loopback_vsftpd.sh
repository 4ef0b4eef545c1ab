# Sourced by the FTP bench scripts: starts vsftpd on a free loopback port,
# anonymous and writable, in active mode only, in a fresh temporary
# directory that is removed with the server on exit.
#
#   start_vsftpd <writable folder>...
#
# Sets work (the temporary directory), root (the FTP root, read-only, with
# the named folders in it, writable by the anonymous user) and port.
# Everything the server needs is made in work: its empty chroot directory
# and its configuration. Anonymous sessions run as the system's "ftp" user
# where there is one, else as "nobody" or "daemon" (the first whose home
# directory exists).

start_vsftpd() {
  local vsftpd
  vsftpd=$(command -v vsftpd || echo /usr/sbin/vsftpd)
  [ -x "$vsftpd" ] || { echo "vsftpd is missing (apt-get install vsftpd)" >&2; exit 1; }

  work=$(mktemp -d)
  chmod 755 "$work"
  vsftpd_pid=
  trap cleanup_vsftpd EXIT

  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  root="$work/root"
  local dirs=()
  local d
  for d in "$@"; do dirs+=("$root/$d"); done
  # vsftpd enters the anonymous user's home before its chroot: the user
  # must have one that exists ("nobody" has none on Debian; "daemon" has).
  local anonymous= candidate home
  for candidate in ftp nobody daemon; do
    home=$(getent passwd "$candidate" | cut -d: -f6) || continue
    [ -n "$home" ] && [ -d "$home" ] && { anonymous=$candidate; break; }
  done
  [ -n "$anonymous" ] || { echo "no user for anonymous sessions (ftp, nobody or daemon with a home)" >&2; exit 1; }
  mkdir -p "${dirs[@]}" "$work/empty"
  chmod 555 "$root" "$work/empty"
  chown "$anonymous" "${dirs[@]}"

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
secure_chroot_dir=$work/empty
ftp_username=$anonymous
nopriv_user=$anonymous
CONF

  "$vsftpd" "$work/vsftpd.conf" &
  vsftpd_pid=$!
  local _
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}

cleanup_vsftpd() {
  [ -n "${vsftpd_pid:-}" ] && kill "$vsftpd_pid" 2>/dev/null && wait "$vsftpd_pid" 2>/dev/null || true
  [ -n "${work:-}" ] && rm -rf "$work"
}
