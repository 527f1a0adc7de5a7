#!/bin/bash
# The first process of the test VM (installed into the image as
# /ostrel-init.sh and started by the kernel with init=/ostrel-init.sh).
#
# It sets up the bare minimum of a running system (proc, sys, dev, tmpfs
# folders), mounts the second disk (/dev/vdb, the "inputs" disk made by the
# host for this boot) on /inputs, runs /inputs/session.sh from it and powers
# the machine off. Everything a boot does lives in that session script, so
# the image itself stays the same when the tests change.
#
# Lines on the serial console that the host reads:
#   VMINIT session-start         the session script is about to run
#   VMINIT session-end status=N  it ended with that status
#   VMINIT no-session            the inputs disk or its session.sh is missing
# Whatever happens, the machine powers off (or, should that fail, the kernel
# panics and QEMU, started with -no-reboot, exits).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=dumb
exec </dev/console >/dev/console 2>&1

# (the initrd hands /proc, /sys and /dev over already mounted)
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp /dev/shm
echo 1 >/proc/sys/kernel/printk 2>/dev/null # kernel chatter off the console
hostname ostrel-vm 2>/dev/null

power_off() {
  sync
  umount /inputs 2>/dev/null
  mount -o remount,ro / 2>/dev/null
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
  exit 1 # init ending panics the kernel; with -no-reboot QEMU exits
}

# The inputs disk appears a moment after the root disk on some boots.
mkdir -p /inputs
for _ in $(seq 1 50); do
  [[ -b /dev/vdb ]] && break
  sleep 0.2
done
if ! mount -t ext4 /dev/vdb /inputs || [[ ! -f /inputs/session.sh ]]; then
  echo "VMINIT no-session"
  power_off
fi

echo "VMINIT session-start"
status=0
bash /inputs/session.sh || status=$?
echo "VMINIT session-end status=$status"
power_off
