#!/bin/bash
# Prepares, once per machine, the bootable Debian image the i686 module is
# tested in (this machine cannot execute 32-bit code; a Debian kernel under
# QEMU can, and 32-bit Wine runs on it).
#
#   tests/vm/build-image.sh          builds the image unless it is cached;
#                                    prints the image folder on stdout
#   tests/vm/build-image.sh --dir    only prints the folder it would use
#
# The image folder, $OSTREL_VM_CACHE/<key> (default /var/cache/ostrel-vm),
# holds base.img (raw ext4 root file system, never written after the build:
# each test boot works on a qcow2 overlay of it), vmlinuz, initrd.img and
# "ready" (written last). The key is a hash of the image version, the
# package lists and the guest files baked into the image or shaping it, so a
# change to any of them builds a new image; an unchanged one is reused at
# once. The system before the warm-up is kept beside it (system-<key>).
#
# The build: debootstrap (minbase, bookworm, from the Debian mirror this
# machine's apt uses) + the kernel, Xvfb, a CJK font and 32-bit Wine from
# Debian's packages; the ext4 image is made with mkfs.ext4 -d; then one
# warm-up boot creates the Wine prefix inside the image (32-bit code cannot
# run on the host, so the prefix can only be made in the VM).
set -euo pipefail
source "$(dirname "$0")/vm-lib.sh"

# Bump when the way the image is made changes.
IMAGE_VERSION=1
SUITE=bookworm
# Packages of the amd64 system (the kernel brings initramfs-tools, whose
# default MODULES=most puts virtio and ext4 into the initrd).
BASE_PACKAGES=(linux-image-amd64 e2fsprogs procps xvfb xauth x11-apps fonts-wqy-zenhei)
# 32-bit Wine (and the 64-bit half Debian's wrapper expects beside it).
WINE_PACKAGES=(wine wine32 wine64 libwine:i386)
# How long the warm-up boot may take under emulation.
WARMUP_TIMEOUT=${OSTREL_VM_WARMUP_TIMEOUT:-1200}
# Images not used for this many days are removed when a new one is built.
KEEP_DAYS=14

# The image is made in two stages, each cached under its own key: the
# system ("system-<key>": packages and the init, the slow part) and, on a
# copy of it, the warm-up ("<key>": the Wine prefix). A change to the
# warm-up alone therefore does not download and install everything again.
system_key() {
  {
    echo "version=$IMAGE_VERSION suite=$SUITE"
    echo "base=${BASE_PACKAGES[*]}"
    echo "wine=${WINE_PACKAGES[*]}"
    cat "$VM_DIR/guest-init.sh"
  } | sha256sum | cut -c1-16
}
image_key() {
  { system_key; cat "$VM_DIR/guest-wine.sh" "$VM_DIR/guest-warmup.sh"; } | sha256sum | cut -c1-16
}

SYSTEM=$VM_CACHE/system-$(system_key)
IMAGES=$VM_CACHE/$(image_key)
if [[ ${1:-} == --dir ]]; then
  echo "$IMAGES"
  exit 0
fi
if [[ -f $IMAGES/ready ]]; then
  touch "$IMAGES/ready"
  echo "$IMAGES"
  exit 0
fi

[[ $(id -u) -eq 0 ]] || vm_fail "building the image needs root (debootstrap, chroot)"
vm_need_tools
mkdir -p "$VM_CACHE"
# One build at a time; a second caller waits and then finds it ready.
exec 8>"$VM_CACHE/.lock"
flock 8
if [[ -f $IMAGES/ready ]]; then
  echo "$IMAGES"
  exit 0
fi

started=$SECONDS
WORK=$VM_CACHE/build.$$
ROOTFS=$WORK/rootfs
mkdir -p "$WORK"

# Whatever was mounted inside the root folder is unmounted before anything
# is removed (rm never crosses into a mounted file system). A stage that did
# not finish leaves nothing behind.
cleanup() {
  local status=$?
  local mnt
  for mnt in "$ROOTFS/proc" "$ROOTFS/sys"; do
    mountpoint -q "$mnt" 2>/dev/null && umount -l "$mnt"
  done
  rm -rf --one-file-system "$WORK"
  if [[ $status -ne 0 ]]; then
    [[ -f $SYSTEM/ready ]] || rm -rf "$SYSTEM"
    [[ -f $IMAGES/ready ]] || rm -rf "$IMAGES"
    vm_log "image build failed"
  fi
  return $status
}
trap cleanup EXIT

# ============================================================================
# Stage 1: the system
# ============================================================================

build_system() {
  MIRROR=$(vm_mirror)
  [[ -n $MIRROR ]] || vm_fail "no Debian mirror in this machine's apt configuration"
  SECURITY=$(vm_mirror security)
  vm_log "building the system in $SYSTEM from $MIRROR"
  rm -rf "$SYSTEM"
  mkdir -p "$SYSTEM"

  vm_log "debootstrap $SUITE (minbase)"
  debootstrap --variant=minbase --arch=amd64 "$SUITE" "$ROOTFS" "$MIRROR" \
    >"$WORK/debootstrap.log" 2>&1 || {
    tail -20 "$WORK/debootstrap.log" >&2
    vm_fail "debootstrap failed"
  }

  {
    echo "deb $MIRROR $SUITE main"
    echo "deb $MIRROR $SUITE-updates main"
    [[ -n $SECURITY ]] && echo "deb $SECURITY $SUITE-security main"
  } >"$ROOTFS/etc/apt/sources.list"
  # The same leniency about old Release files as the host's apt.
  echo 'Acquire::Check-Valid-Until "false";' >"$ROOTFS/etc/apt/apt.conf.d/90ostrel"
  printf '#!/bin/sh\nexit 101\n' >"$ROOTFS/usr/sbin/policy-rc.d"
  chmod 755 "$ROOTFS/usr/sbin/policy-rc.d"

  mount -t proc proc "$ROOTFS/proc"
  mount -t sysfs sysfs "$ROOTFS/sys"
  in_root() {
    chroot "$ROOTFS" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
  }
  apt_install() {
    in_root apt-get install -y -q --no-install-recommends "$@" >>"$WORK/apt.log" 2>&1 || {
      tail -30 "$WORK/apt.log" >&2
      vm_fail "apt-get install $* failed"
    }
  }

  vm_log "installing ${BASE_PACKAGES[*]}"
  in_root dpkg --add-architecture i386
  in_root apt-get update -q >>"$WORK/apt.log" 2>&1 || vm_fail "apt-get update in the image failed"
  apt_install "${BASE_PACKAGES[@]}"
  vm_log "installing ${WINE_PACKAGES[*]}"
  apt_install "${WINE_PACKAGES[@]}"
  in_root apt-get clean

  umount "$ROOTFS/proc" "$ROOTFS/sys"
  rm -f "$ROOTFS/usr/sbin/policy-rc.d"
  rm -rf "$ROOTFS"/usr/share/doc/* "$ROOTFS"/usr/share/man/* "$ROOTFS"/var/lib/apt/lists/*
  install -m 755 "$VM_DIR/guest-init.sh" "$ROOTFS/ostrel-init.sh"
  echo "/dev/vda / ext4 rw 0 1" >"$ROOTFS/etc/fstab"

  local kernel initrd
  kernel=$(ls "$ROOTFS"/boot/vmlinuz-* | sort -V | tail -1)
  initrd=$ROOTFS/boot/initrd.img-${kernel##*/vmlinuz-}
  [[ -f $kernel && -f $initrd ]] || vm_fail "no kernel or initrd in $ROOTFS/boot"
  cp "$kernel" "$SYSTEM/vmlinuz"
  cp "$initrd" "$SYSTEM/initrd.img"

  vm_log "making the system disk"
  vm_make_disk "$ROOTFS" "$SYSTEM/base.img" 600
  rm -rf --one-file-system "$ROOTFS"
  chmod 444 "$SYSTEM/base.img"
  {
    echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ) seconds=$((SECONDS - started))"
    echo "mirror=$MIRROR suite=$SUITE kernel=${kernel##*/}"
  } >"$SYSTEM/ready"
  vm_log "system ready in $((SECONDS - started)) s"
}

[[ -f $SYSTEM/ready ]] || build_system
touch "$SYSTEM/ready"

# ============================================================================
# Stage 2: the warm-up boot
# ============================================================================

rm -rf "$IMAGES"
mkdir -p "$IMAGES"
cp "$SYSTEM/vmlinuz" "$SYSTEM/initrd.img" "$IMAGES/"
cp --sparse=always "$SYSTEM/base.img" "$IMAGES/base.img"
chmod 644 "$IMAGES/base.img"

mkdir -p "$WORK/inputs"
cp "$VM_DIR/guest-wine.sh" "$WORK/inputs/"
cp "$VM_DIR/guest-warmup.sh" "$WORK/inputs/session.sh"
vm_make_disk "$WORK/inputs" "$WORK/inputs.img" 8

vm_log "warm-up boot: creating the Wine prefix inside the image"
boot_started=$SECONDS
status=0
vm_boot "$IMAGES" "file=$IMAGES/base.img,if=virtio,format=raw" "$WORK/inputs.img" \
  "$WORK/warmup.log" "$WARMUP_TIMEOUT" || status=$?
tr -d '\r' <"$WORK/warmup.log" >"$IMAGES/warmup.log"
grep -q '^VMWARMUP ok' "$IMAGES/warmup.log" || {
  tail -40 "$IMAGES/warmup.log" >&2
  vm_fail "the warm-up boot did not create the prefix (QEMU status $status)"
}
vm_log "warm-up boot took $((SECONDS - boot_started)) s ($(grep -a '^VMWARMUP ok' "$IMAGES/warmup.log"))"
fsck_status=0
e2fsck -fy "$IMAGES/base.img" >"$WORK/fsck.log" 2>&1 || fsck_status=$?
# 1 means errors were corrected; anything more is a broken image.
[[ $fsck_status -le 1 ]] || { cat "$WORK/fsck.log" >&2; vm_fail "base.img is damaged"; }
chmod 444 "$IMAGES/base.img"

{
  cat "$SYSTEM/ready"
  echo "warm-up=$(date -u +%Y-%m-%dT%H:%M:%SZ) seconds=$((SECONDS - boot_started))"
} >"$IMAGES/ready"

# Images of older keys, unused for a while, make room.
find "$VM_CACHE" -mindepth 2 -maxdepth 2 -name ready -mtime +"$KEEP_DAYS" -printf '%h\n' |
  while read -r old; do
    [[ $old == "$IMAGES" || $old == "$SYSTEM" ]] || rm -rf "$old"
  done
vm_log "image ready in $((SECONDS - started)) s"
echo "$IMAGES"
