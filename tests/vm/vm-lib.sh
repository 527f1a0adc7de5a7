#!/bin/bash
# Host-side helpers of the test VM, sourced by build-image.sh and run.sh:
# installing the host tools, finding the Debian mirror this machine uses,
# making small ext4 disks from a folder, and booting the VM headless under
# QEMU's software emulation (this machine cannot run 32-bit code itself;
# the Debian kernel inside the VM can).

VM_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
VM_ROOT=$(cd "$VM_DIR/../.." && pwd)
# Where the built images are kept, one folder per image key.
VM_CACHE=${OSTREL_VM_CACHE:-/var/cache/ostrel-vm}

vm_log() { echo "vm: $*" >&2; }
vm_fail() {
  echo "vm: FATAL: $*" >&2
  exit 1
}

# vm_need_tools: installs with apt-get whatever of debootstrap, QEMU and
# e2fsprogs is missing (the machine is reached by apt only).
vm_need_tools() {
  local missing=() pair
  for pair in debootstrap:debootstrap qemu-system-x86_64:qemu-system-x86 \
    qemu-img:qemu-utils mkfs.ext4:e2fsprogs debugfs:e2fsprogs; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  vm_log "installing ${missing[*]}"
  [[ $(id -u) -eq 0 ]] || vm_fail "need root to install ${missing[*]}"
  apt-get update -qq >&2 || vm_fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2 || vm_fail "apt-get install ${missing[*]} failed"
}

# vm_mirror [security]: the Debian archive URI from this machine's apt
# configuration (the main suite's, or with "security" the security suite's).
# Nothing about the host's name is kept in the repository.
vm_mirror() {
  local want=${1:-main} uri
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u |
    awk -v want="$want" '
      want == "security" && $2 ~ /-security$/ { print $1; exit }
      want == "main" && $2 !~ /-/ { print $1; exit }')
  if [[ -z $uri && $want == main ]]; then
    # Before the first "apt-get update" there are no index targets: read
    # the source files themselves.
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }')
    [[ -n $uri ]] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($(i + 1) !~ /security/) { print $i; exit } break } }')
  fi
  printf '%s\n' "${uri%/}"
}

# vm_make_disk <folder> <image> [spare MiB]: an ext4 image holding the
# folder's contents, sized to fit them plus the spare room.
vm_make_disk() {
  local folder=$1 image=$2 spare=${3:-16} used
  used=$(du -sm --apparent-size "$folder" | cut -f1)
  # ext4 needs room of its own (inode tables, journal) on top of the files.
  local size=$((used + used / 10 + spare + 16))
  rm -f "$image"
  local output
  output=$(mkfs.ext4 -q -F -L "$(basename "$image" .img)" -E root_owner=0:0 -d "$folder" \
    "$image" "${size}M" 2>&1) || vm_fail "mkfs.ext4 of $folder failed: $output"
}

# vm_boot <image folder> <root drive option> <inputs image> <console log>
#         <timeout seconds>
# Boots the image's kernel headless with the given root disk (vda) and
# inputs disk (vdb). The console goes to the log file. Returns QEMU's
# status, or 124 when the time ran out (QEMU is then killed).
vm_boot() {
  local images=$1 root=$2 inputs=$3 log=$4 limit=$5
  local status=0
  timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -machine q35 -accel tcg,thread=multi -m 2048 -smp 2 \
    -nographic -no-reboot -nodefaults -serial stdio -monitor none \
    -kernel "$images/vmlinuz" -initrd "$images/initrd.img" \
    -append "console=ttyS0 root=/dev/vda rw init=/ostrel-init.sh panic=-1 quiet loglevel=3 rootwait" \
    -drive "$root" \
    -drive "file=$inputs,if=virtio,format=raw,cache=unsafe" \
    -nic none \
    </dev/null >"$log" 2>&1 || status=$?
  return $status
}
