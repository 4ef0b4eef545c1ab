# The Debian packages the build and the tests need, installed by name when
# missing. Sourced by tools/test.sh and tools/run.sh.
kvt_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
              qt6-base-dev libcurl4-openssl-dev libssl-dev python3 python3-pyftpdlib ccache
              fonts-dejavu-core xdg-utils locales mold strace sshfs openssh-server openssh-client samba smbnetfs
              xvfb openbox x11-utils xdotool)

kvt_install_missing_packages() {
  local missing=() p sudo=""
  for p in "${kvt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
