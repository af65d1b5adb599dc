#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# As root it runs apt-get; otherwise it prints the command and stops.
set -eu
packages=(
  g++ cmake make pkg-config git
  libgtest-dev googletest
  libncurses-dev tmux
  libutf8proc-dev
  libcups2-dev cups cups-client cups-bsd cups-filters cups-ipp-utils dbus avahi-daemon
  libpaper-dev
  libcairo2-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev
  fonts-texgyre fonts-cmu fonts-gnutypewriter
  fonts-dejavu-core fonts-symbola fonts-wqy-microhei fonts-hanazono
  poppler-utils ghostscript
  paps
  clang libclang-rt-dev
  time
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
