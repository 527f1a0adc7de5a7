#!/usr/bin/env bash
# zop installed and used as the README shows: `cmake --install` puts zop,
# both modules and the message tables where zop finds them, and the
# README's installer example works as written. Ends with "N passed,
# M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# ============================================================================
# cmake --install
# ============================================================================

status=0
cmake --install "$ROOT/build/native" --prefix "$T/prefix" >install.log 2>&1 || status=$?
check "cmake --install: exit code" 0 "$status"
for f in bin/zop share/ostrel/ostrel.sfx share/ostrel/ostrel64.sfx share/ostrel/lang/en.txt; do
  check_true "installed: $f" test -f "prefix/$f"
done
# Moved elsewhere, the installation still finds its files (relative to zop).
mv prefix moved
mkdir -p payload && printf 'hello\n' >payload/hello.txt
status=0
out=$(cd payload && env -u OSTREL_LANGUAGES -u OSTREL_MODULES "$T/moved/bin/zop" create --sfx ostrel64.sfx \
  --language en ../setup.exe hello.txt </dev/null 2>&1) || status=$?
check "installed zop: an installer with a bare module name and --language en" 0 "$status"
check_line "installed zop: the installer is made" "created ../setup.exe" "$out"
module_size=$(stat -c %s moved/share/ostrel/ostrel64.sfx)
check_true "installed zop: the installer starts with the installed module" \
  cmp -n "$module_size" setup.exe moved/share/ostrel/ostrel64.sfx
check_line "installed zop: the English table is in the installer" "*messages**" \
  "$(tail -c +$((module_size + 1)) setup.exe | head -c 4000 | iconv -f UTF-16LE -t UTF-8 2>/dev/null)"
check_status "installed zop: the installer tests good" 0 "$T/moved/bin/zop" test setup.exe
status=0
out=$("$T/moved/bin/zop" create --sfx nosuch.sfx x.exe payload </dev/null 2>&1) || status=$?
check "installed zop: a module that is nowhere" 6 "$status"

# ============================================================================
# The README's installer example, as written
# ============================================================================

# The first sh block after "## Making an installer", run from a folder that
# looks like the repository (build/ and examples/ linked) so that its
# output stays out of the source tree.
example=$(awk '/^## Making an installer/ {on = 1} on && /^```sh/ {block = 1; next} block && /^```/ {exit} block' "$ROOT/README.md")
check_line "README example: builds an installer from a script" "--script" "$example"
mkdir -p readme
ln -s "$ROOT/build" readme/build
ln -s "$ROOT/examples" readme/examples
status=0
out=$(cd readme && bash -ec "$example" 2>&1 </dev/null) || status=$?
check "README example: runs as written" 0 "$status"
check_true "README example: setup.exe exists" test -f readme/setup.exe
json=$("$ZOP" list --json readme/setup.exe)
names=$(python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))' <<<"$json")
# Every program and file the script names is in the payload, at its top level.
script=$(json_get "$json" '["comment"]')
targets=$(python3 -c 'import json,sys,re; print(" ".join(re.findall(r"(?m)^Setup=(\S+)", json.loads(sys.argv[1]))))' "$script")
check "README example: the script names a setup program" 1 "$(( $(wc -w <<<"$targets") > 0 ))"
for t in $targets; do
  check "README example: the setup program $t is in the payload" 1 "$(tr ' ' '\n' <<<"$names" | grep -cxF "$t")"
done
check "README example: an installer" "true" "$(json_get "$json" '["installer"]')"
check_status "README example: zop test on the installer" 0 "$ZOP" test readme/setup.exe
mkdir -p readme-out
check_status "README example: it extracts" 0 zop_extract -C readme-out readme/setup.exe
check_same_tree "README example: the payload comes back" "$ROOT/examples/demo" readme-out

summary
