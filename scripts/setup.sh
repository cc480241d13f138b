#!/usr/bin/env bash
# Sets up a Debian 12 machine for QuorDownloader and builds it. Idempotent: packages already
# present are not installed again, and the build folder is reused.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev libusb-1.0-0-dev libpcap-dev zlib1g-dev libisal-dev libdeflate-dev flex bison libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jsonschema
  libsqlite3-dev libpq-dev postgresql libssl-dev
  umockdev libumockdev-dev tcpdump
  xvfb xauth imagemagick fonts-dejavu-core
  dpkg-dev desktop-file-utils appstream appstream-util groff-base lintian
  bash-completion zsh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    apt_get=(apt-get)
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    apt_get=(sudo apt-get)
  else
    echo "setup: these Debian packages are missing and this user cannot install them:" >&2
    echo "  ${missing[*]}" >&2
    echo "setup: run 'sudo apt-get install ${missing[*]}' or run this script as root." >&2
    exit 1
  fi
  "${apt_get[@]}" update
  DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
fi

build_dir=${QUOR_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"
