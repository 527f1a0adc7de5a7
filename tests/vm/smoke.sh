#!/bin/bash
# The smoke test of the i686 module in the test VM, in one command:
# builds the image when this machine has none for the current package lists
# (the first time takes a while; later runs reuse it), prepares the inputs
# from build/bin, and runs the cases. Expects ./build.sh to have run.
#
#   tests/vm/smoke.sh
#
# Same environment knobs as prepare-inputs.sh and run.sh (OSTREL_VM_CASES,
# OSTREL_VM_TIMEOUT, OSTREL_VM_KEEP, OSTREL_VM_CACHE). Ends with run.sh's
# "N passed, M failed"; non-zero when anything failed.
set -uo pipefail
VM_DIR=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$VM_DIR/../.." && pwd)

"$VM_DIR/build-image.sh" >/dev/null || { echo "smoke: the test image could not be built"; exit 1; }
"$VM_DIR/prepare-inputs.sh" "$ROOT/build/vm-inputs" || { echo "smoke: preparing the inputs failed"; exit 1; }
exec "$VM_DIR/run.sh" "$ROOT/build/vm-inputs"
