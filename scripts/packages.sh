#!/usr/bin/env bash
# Installs the system packages the build and the tests need, when missing.
# As root: apt-get update once, then apt-get install of what is missing.
# Otherwise: says clearly what is missing and fails.
#
# A package counts as present only when every command (or file) that the
# build and the tests take from it is there AND the package itself is
# installed: a stand-in for one of its commands from elsewhere (a `convert`
# in /usr/local/bin, say) must not keep the package out.
set -euo pipefail

# Debian package : the commands and files of it that the build and tests call
NEEDS=(
  "cmake:cmake ctest"
  "ninja-build:ninja"
  "g++:g++"
  "clang:clang clang++"
  "g++-mingw-w64-i686:i686-w64-mingw32-g++ i686-w64-mingw32-windres"
  "g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres"
  "wine64:/usr/lib/wine/wine64"
  "wine:winepath wineboot wineserver"
  "xvfb:Xvfb"
  "xauth:xauth"
  "xdotool:xdotool"
  "debootstrap:debootstrap"
  "qemu-system-x86:qemu-system-x86_64"
  "qemu-utils:qemu-img"
  "e2fsprogs:mkfs.ext4"
  "openssl:openssl"
  "osslsigncode:osslsigncode"
  "imagemagick:convert import identify compare"
  "chromium:chromium"
  "python3:python3"
  "gzip:gzip"
  "bzip2:bzip2"
  "xz-utils:xz"
  "zstd:zstd"
  "tar:tar"
  "fonts-wqy-zenhei:/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
  "libgtest-dev:/usr/include/gtest/gtest.h"
  "zlib1g-dev:/usr/include/zlib.h"
  "libssl-dev:/usr/include/openssl/sha.h"
  "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
)

# package_installed NAME: dpkg holds NAME as installed (any architecture).
package_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

# commands_present WHAT...: every command is in the PATH, every path exists.
commands_present() {
  local what
  for what in "$@"; do
    if [[ $what == /* ]]; then
      [[ -e $what ]] || return 1
    else
      command -v "$what" >/dev/null 2>&1 || return 1
    fi
  done
}

missing=()
for item in "${NEEDS[@]}"; do
  pkg=${item%%:*}
  read -r -a what <<<"${item#*:}"
  if ! commands_present "${what[@]}" || ! package_installed "$pkg"; then
    missing+=("$pkg")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# What the tests call must now be there, whatever the package lists said.
for item in "${NEEDS[@]}"; do
  read -r -a what <<<"${item#*:}"
  commands_present "${what[@]}" || { echo "still missing after installing: ${item#*:}" >&2; exit 1; }
done
