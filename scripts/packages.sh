#!/usr/bin/env bash
# Installs the system packages the build and the tests need, when missing.
# As root: apt-get update once, then apt-get install of what is missing.
# Otherwise: says clearly what is missing and fails.
set -euo pipefail

# command-or-file to test : Debian package that provides it
NEEDS=(
  "cmake:cmake"
  "ninja:ninja-build"
  "g++:g++"
  "clang++:clang"
  "i686-w64-mingw32-g++:g++-mingw-w64-i686"
  "x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64"
  "/usr/lib/wine/wine64:wine64"
  "winepath:wine"
  "Xvfb:xvfb"
  "xauth:xauth"
  "xdotool:xdotool"
  "debootstrap:debootstrap"
  "qemu-system-x86_64:qemu-system-x86"
  "qemu-img:qemu-utils"
  "mkfs.ext4:e2fsprogs"
  "openssl:openssl"
  "osslsigncode:osslsigncode"
  "convert:imagemagick"
  "chromium:chromium"
  "python3:python3"
  "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc:fonts-wqy-zenhei"
  "/usr/include/gtest/gtest.h:libgtest-dev"
  "/usr/include/zlib.h:zlib1g-dev"
  "/usr/include/openssl/sha.h:libssl-dev"
  "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev"
)

missing=()
for item in "${NEEDS[@]}"; do
  what=${item%%:*}; pkg=${item##*:}
  if [[ $what == /* ]]; then
    [[ -e $what ]] || missing+=("$pkg")
  else
    command -v "$what" >/dev/null 2>&1 || missing+=("$pkg")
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
