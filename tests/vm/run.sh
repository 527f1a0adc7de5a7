#!/bin/bash
# Runs the VM cases: boots the test image (build-image.sh) headless under
# QEMU with a throw-away overlay and a disk of the prepared inputs
# (prepare-inputs.sh), and turns what the VM printed on its serial console
# into a report with the real exit codes.
#
#   tests/vm/run.sh [inputs folder]          (default build/vm-inputs)
#
# Environment: OSTREL_VM_TIMEOUT (default 1200) bounds the whole boot in
# seconds; OSTREL_VM_KEEP=1 keeps the run folder (console log, disks).
# Results go to build/vm-results/: console.log, wine.log, and for each
# failed case the VM's screenshot (<name>.xwd, and <name>.png where
# ImageMagick is installed); pictures cases asked for are <name>-window.*.
#
# Ends with "N passed, M failed"; the exit status is non-zero when a case
# failed or was not reported, or the VM did not finish its session.
set -uo pipefail
source "$(dirname "$0")/vm-lib.sh"

INPUTS=$(realpath -m "${1:-$VM_ROOT/build/vm-inputs}")
RESULTS=$VM_ROOT/build/vm-results
LIMIT=${OSTREL_VM_TIMEOUT:-1200}

[[ -f $INPUTS/cases.txt ]] || vm_fail "no $INPUTS/cases.txt (run tests/vm/prepare-inputs.sh)"
vm_need_tools
IMAGES=$("$VM_DIR/build-image.sh") || vm_fail "no test image"

RUN=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-vm-run.XXXXXX")
cleanup() {
  if [[ -n ${OSTREL_VM_KEEP:-} ]]; then vm_log "kept $RUN"; else rm -rf "$RUN"; fi
}
trap cleanup EXIT

# ============================================================================
# The disks and the boot
# ============================================================================

mkdir -p "$RUN/inputs"
cp -r "$INPUTS/." "$RUN/inputs/"
cp "$VM_DIR/guest-session.sh" "$RUN/inputs/session.sh"
cp "$VM_DIR/guest-wine.sh" "$VM_DIR/guest-tests.sh" "$VM_DIR/manifest.sh" "$RUN/inputs/"
mkdir -p "$RUN/inputs/results"
# Room for the screenshots of failed cases (5 MiB each).
vm_make_disk "$RUN/inputs" "$RUN/inputs.img" 64
qemu-img create -q -f qcow2 -b "$IMAGES/base.img" -F raw "$RUN/overlay.qcow2" ||
  vm_fail "qemu-img could not make the overlay"

vm_log "booting $(basename "$IMAGES") with $(grep -c . "$INPUTS/cases.txt") case(s), at most $LIMIT s"
started=$SECONDS
status=0
vm_boot "$IMAGES" "file=$RUN/overlay.qcow2,if=virtio,format=qcow2,cache=unsafe" \
  "$RUN/inputs.img" "$RUN/console.log" "$LIMIT" || status=$?
seconds=$((SECONDS - started))

mkdir -p "$RESULTS"
rm -f "$RESULTS"/*.xwd "$RESULTS"/*.png "$RESULTS"/wine.log
# (without the firmware's terminal control sequences)
tr -d '\r' <"$RUN/console.log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' >"$RESULTS/console.log"
LOG=$RESULTS/console.log

# What the VM left on the inputs disk (Wine's log, the screenshots of
# failed cases), read after shutdown.
debugfs -R "rdump /results $RUN" "$RUN/inputs.img" >/dev/null 2>&1
[[ -f $RUN/results/wine.log ]] && cp "$RUN/results/wine.log" "$RESULTS/"
for shot in "$RUN"/results/*.xwd; do
  [[ -f $shot ]] || continue
  cp "$shot" "$RESULTS/"
  convert "xwd:$shot" "$RESULTS/$(basename "$shot" .xwd).png" 2>/dev/null || true
done

# ============================================================================
# The report
# ============================================================================

passed=0
failed=0
echo "VM run: ${seconds} s in QEMU (status $status), console log $LOG"
grep -a '^VMSESSION' "$LOG" | sed 's/^/  /'
while read -r _ name verdict details; do
  echo "$verdict: $name ($details)"
  if [[ $verdict == PASS ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -a "^VMLOG $name " "$LOG" | sed "s/^VMLOG $name /      /"
    [[ -f $RESULTS/$name.png ]] && echo "      screenshot: $RESULTS/$name.png"
  fi
done < <(grep -a '^VMTEST ' "$LOG")

# Cases the VM never reported count as failed.
expected=$(grep -cv '^[[:space:]]*\(#\|$\)' "$INPUTS/cases.txt")
reported=$((passed + failed))
if [[ $reported -lt $expected ]]; then
  echo "FAIL: $((expected - reported)) case(s) not reported by the VM"
  failed=$((failed + expected - reported))
fi
if ! grep -aq '^VMINIT session-end' "$LOG"; then
  if [[ $status -eq 124 ]]; then
    echo "FAIL: the VM did not finish within $LIMIT s"
  else
    echo "FAIL: the VM did not finish its session (QEMU status $status)"
  fi
  echo "  last console lines:"
  tail -15 "$LOG" | sed 's/^/    /'
  [[ $failed -gt 0 ]] || failed=1
fi

for shot in "$RESULTS"/*-window.png; do
  [[ -f $shot ]] && echo "window screenshot: $shot"
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
