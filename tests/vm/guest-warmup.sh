#!/bin/bash
# The session of the one warm-up boot that build-image.sh runs on the fresh
# image (copied to the inputs disk as session.sh): it creates the 32-bit
# Wine prefix with the test registry settings, so that later test boots
# start Wine at once. Reports "VMWARMUP ok seconds=N" or "VMWARMUP FAIL ...".
source /inputs/guest-wine.sh

started=$SECONDS
fail() {
  echo "VMWARMUP FAIL $*"
  [[ -f /tmp/wine.log ]] && tail -20 /tmp/wine.log
  exit 1
}

guest_start_display || fail "no display"
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p || fail "wineserver did not start"
"$WINELOADER" wineboot -i >>/tmp/wine.log 2>&1 || fail "wineboot"
guest_registry >>/tmp/wine.log 2>&1 || fail "regedit"
# The server writes the registry files when it ends.
"$WINESERVER" -k
"$WINESERVER" -w
[[ -f $WINEPREFIX/system.reg && -d $WINEPREFIX/drive_c/windows/system32 ]] ||
  fail "no prefix in $WINEPREFIX"
grep -q 'WenQuanYi Zen Hei' "$WINEPREFIX/system.reg" || fail "registry settings missing"
kill "$GUEST_XVFB_PID" 2>/dev/null
echo "VMWARMUP ok seconds=$((SECONDS - started))"
