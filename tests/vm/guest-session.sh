#!/bin/bash
# The session of a test boot (copied to the inputs disk as session.sh and
# started by the image's init): sets up the display, runs guest-tests.sh
# (which starts Wine), and stops Wine and the display again so that nothing
# writes to the disks while the VM powers off.
source /inputs/guest-wine.sh

started=$SECONDS
echo "VMSESSION start kernel=$(uname -r) cpus=$(nproc)"
[[ -d $WINEPREFIX/drive_c ]] || { echo "VMSESSION FAIL no Wine prefix in the image"; exit 1; }
guest_start_display || { echo "VMSESSION FAIL no display"; exit 1; }

status=0
bash /inputs/guest-tests.sh || status=$?

"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
kill "$GUEST_XVFB_PID" 2>/dev/null
# Wine's own messages, for the host's results folder.
cp /tmp/wine.log /inputs/results/wine.log 2>/dev/null
echo "VMSESSION end seconds=$((SECONDS - started))"
exit $status
