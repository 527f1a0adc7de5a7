#!/usr/bin/env bash
# The x86_64 module (build/bin/ostrel64.sfx) under Wine, run silently
# ("-s" and "-d<folder>") through the test driver, which sees the full exit
# code and answers the end-of-run message box:
#   - the module alone (no archive): the log names the unknown format, the
#     summary box appears, nothing is extracted (exit code 10);
#   - a stored installer: the destination is made with its parents, every
#     entry is extracted byte for byte with its times and attributes, no
#     window appears (exit code 0);
#   - an installer without entries (10), with a damaged file (3: the file
#     is deleted, the others are extracted), with a marker of a newer
#     generation (nothing found, 10);
#   - a Setup program with SetupCode: it runs in the destination, sees
#     "sfxcmd" and "sfxname", and its exit code plus 1000 is the module's;
#   - hostile names (make_hostile) stay inside the destination;
#   - a two-volume installer extracts byte for byte.
# Needs build/bin/{ostrel64.sfx,sfxdriver64.exe,envchild64.exe,zop,make_hostile}.
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
source "$(dirname "$0")/bench.sh"

MODULE=$BENCH_BIN/ostrel64.sfx
ZOP=$BENCH_BIN/zop
MAKE_HOSTILE=$BENCH_BIN/make_hostile
for tool in "$MODULE" "$ZOP" "$MAKE_HOSTILE" "$BENCH_BIN/sfxdriver64.exe" "$BENCH_BIN/envchild64.exe"; do
  [[ -f $tool ]] || bench_fail "$tool is missing (run ./build.sh)"
done
bench_init

W=$BENCH_TMP/module
C=$WINEPREFIX/drive_c
rm -rf "$W"
mkdir -p "$W"
module_size=$(stat -c %s "$MODULE")
# (Wine gives files the host's local time; both sides use the same zone)
export TZ=UTC

zop_create() { (cd "$W" && "$ZOP" create --level 0 "$@" >/dev/null 2>&1 </dev/null); }
exists() { [[ -e $1 ]] && echo yes || echo no; }

# Runs the installer silently into a Windows destination; sets OUT and
# STATUS. A run that ends with errors shows the summary box and keeps the
# start window open with its log: the box is answered, the log read and
# the window closed, as a user would.
run_silent() { # <installer> <destination (Linux path)> [with-errors]
  local steps=(run "$(wine_path "$1")" -s "-d$(wine_path "$2")")
  if [[ ${3:-} == with-errors ]]; then
    steps+=(\; answer-box IDOK 120000 \; find-dialog '#STARTDLG' 30000 \; text 104 \; text 1 \; press IDOK)
  fi
  steps+=(\; wait 120000)
  STATUS=0
  OUT=$(wine_run_driver "${steps[@]}") || STATUS=$?
}

# The log of the start window, one line per message.
log_lines() { bench_value text.104 "$OUT" | sed 's/\\r\\n/\n/g'; }

# ============================================================================
# The module alone
# ============================================================================

run_silent "$MODULE" "$C/alone" with-errors
bench_check "no archive: driver status" 0 "$STATUS"
bench_check "no archive: exit code" 10 "$(bench_value exitcode "$OUT")"
bench_check_line "no archive: the log names the unknown format" "压缩文件格式未知或已经损坏" "$(log_lines)"
bench_check "no archive: summary box text" "执行指定操作时发生错误\n查看信息窗口获取更多细节信息" \
  "$(bench_value box-text "$OUT" | sed 's/\\r//g')"
bench_check "no archive: the button now closes" "关闭" "$(bench_value text.1 "$OUT")"

# ============================================================================
# A stored installer
# ============================================================================

src=$W/src
mkdir -p "$src/sub/深层" "$src/empty"
printf 'hello\n' >"$src/a.txt"
printf '中文内容\n' >"$src/sub/中文.txt"
printf 'emoji\n' >"$src/sub/😀.txt"
printf 'deep\n' >"$src/sub/深层/file.txt"
: >"$src/zero.bin"
head -c 100000 /dev/urandom >"$src/random.bin"
printf 'read only\n' >"$src/readonly.txt"
find "$src" -type f -exec touch -d '2024-02-03 04:05:06.7000001' {} +
touch -d '2021-07-15 14:45:30.1234567' "$src/a.txt"
touch -d '1999-12-31 23:59:59.9999999' "$src/sub/中文.txt"
touch -d '2010-01-02 03:04:05.5' "$src/sub/深层/file.txt" "$src/readonly.txt"
chmod a-w "$src/readonly.txt"
zop_create --sfx "$MODULE" inst.exe src || bench_fail "zop could not create inst.exe"

dest=$C/Program\ Files/Ostrel\ 测试/deep/er
started=$SECONDS
run_silent "$W/inst.exe" "$dest"
bench_check "stored: driver status" 0 "$STATUS"
bench_check "stored: exit code" 0 "$(bench_value exitcode "$OUT")"
bench_check "stored: no message box" "" "$(bench_value box-text "$OUT")"
bench_check "stored: destination made with its parents" yes "$(exists "$dest/src")"
diff_out=$(diff -r "$src" "$dest/src" 2>&1) && bench_pass "stored: every entry byte for byte" ||
  bench_failed "stored: every entry byte for byte" "$(head -5 <<<"$diff_out")"
bench_check "stored: empty folder" yes "$([[ -d $dest/src/empty ]] && echo yes || echo no)"
for f in a.txt sub/中文.txt sub/深层/file.txt readonly.txt random.bin; do
  bench_check "stored: modification time of $f" "$(stat -c %y "$src/$f")" "$(stat -c %y "$dest/src/$f" 2>/dev/null)"
done
# (the tests may run as root, for whom every file is writable: the mode bits tell)
bench_check "stored: read-only file stays read-only" "r--r--r--" "$(stat -c %A "$dest/src/readonly.txt" | cut -c2-10)"
bench_check "stored: other files stay writable" "rw-" "$(stat -c %A "$dest/src/a.txt" | cut -c2-4)"
echo "(the stored installer ran in $((SECONDS - started)) s)"

# ============================================================================
# No entries, a damaged file, a newer marker
# ============================================================================

mkdir -p "$W/nothing"
(cd "$W/nothing" && "$ZOP" create --level 0 --sfx "$MODULE" ../empty.exe . >/dev/null 2>&1)
run_silent "$W/empty.exe" "$C/empty-dest"
bench_check "no entries: exit code" 10 "$(bench_value exitcode "$OUT")"

cp "$W/inst.exe" "$W/damaged.exe"
offset=$(grep -obaF 'deep' "$W/damaged.exe" | tail -1 | cut -d: -f1)
printf 'D' | dd of="$W/damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
run_silent "$W/damaged.exe" "$C/damaged" with-errors
bench_check "damaged: exit code" 3 "$(bench_value exitcode "$OUT")"
bench_check "damaged: summary box text" "某些安装文件被破坏。\n请下载一个最新版本或重试安装程序" \
  "$(bench_value box-text "$OUT" | sed 's/\\r//g')"
# (the driver doubles backslashes)
bench_check_line "damaged: the log names the file" 'src\\sub\\深层\\file.txt CRC 失败。' "$(log_lines)"
bench_check "damaged: the damaged file is deleted" no "$(exists "$C/damaged/src/sub/深层/file.txt")"
same=yes
for f in a.txt sub/中文.txt sub/😀.txt random.bin readonly.txt zero.bin; do
  cmp -s "$src/$f" "$C/damaged/src/$f" || same="no ($f)"
done
bench_check "damaged: the other files are extracted" yes "$same"

cp "$W/inst.exe" "$W/newer.exe"
printf '\x01' | dd of="$W/newer.exe" bs=1 seek=$((module_size + 6)) conv=notrunc status=none
run_silent "$W/newer.exe" "$C/newer" with-errors
bench_check "newer marker: exit code" 10 "$(bench_value exitcode "$OUT")"
bench_check "newer marker: nothing extracted" no "$(exists "$C/newer/src")"

# ============================================================================
# A Setup program: "sfxcmd", "sfxname" and SetupCode
# ============================================================================

mkdir -p "$W/setup"
cp "$BENCH_BIN/envchild64.exe" "$W/setup/"
printf 'Title=Setup test\nSetupCode\nSetup=envchild64.exe report.txt 42 sfxcmd sfxname\n' >"$W/setup.txt"
(cd "$W/setup" && "$ZOP" create --level 0 --sfx "$MODULE" --script ../setup.txt ../setup.exe envchild64.exe >/dev/null 2>&1)
run_silent "$W/setup.exe" "$C/setup-dest"
bench_check "setup: exit code is the program's plus 1000" 1042 "$(bench_value exitcode "$OUT")"
report=$C/setup-dest/report.txt
if [[ -f $report ]]; then
  got=$(cat "$report")
  win() { wine_path "$1" | sed 's/\\/\\\\/g'; }
  bench_check "setup: runs in the destination" "$(win "$C/setup-dest")" "$(bench_value @cwd "$got")"
  bench_check "setup: sfxname is the installer" "$(win "$W/setup.exe")" "$(bench_value sfxname "$got")"
  cmd=$(bench_value sfxcmd "$got")
  [[ $cmd == *setup.exe* && $cmd == *" -s "* && $cmd == *"-d$(win "$C/setup-dest")"* ]] &&
    bench_pass "setup: sfxcmd is the module's command line" ||
    bench_failed "setup: sfxcmd is the module's command line" "sfxcmd=$cmd"
else
  bench_failed "setup: the program wrote its report" "$OUT"
fi

# ============================================================================
# Hostile names
# ============================================================================

# Device names (CON, NUL.txt, COM1.txt, LPT1) always exist on Windows: the
# script has the module skip existing files instead of asking.
"$MAKE_HOSTILE" "$W/hostile.zop" $'Overwrite=2\n' || bench_fail "make_hostile failed"
cat "$MODULE" "$W/hostile.zop" >"$W/hostile.exe"
entries=$("$MAKE_HOSTILE" --names | wc -l)
before=$(cd "$C" && ls -A)
hdest=$C/hostile/a/b/dest
mkdir -p "$hdest"
run_silent "$W/hostile.exe" "$hdest" with-errors
# The empty name left of ".." and the over-long name cannot be created.
bench_check "hostile: exit code" 9 "$(bench_value exitcode "$OUT")"
bench_check "hostile: nothing new beside the destination's top folders" \
  "$(printf '%s\nhostile\n' "$before" | sort | tr '\n' '|')" "$(cd "$C" && ls -A | sort | tr '\n' '|')"
bench_check "hostile: nothing beside or above the destination" "" \
  "$(cd "$C/hostile" && find . -mindepth 1 ! -path ./a ! -path ./a/b ! -path ./a/b/dest ! -path './a/b/dest/*')"
bench_check "hostile: no file named evil outside the destination" "" \
  "$(find "$C" /tmp/evil* -name '*evil*' ! -path "$hdest/*" 2>/dev/null | head -5)"
bad=""
while IFS= read -r -d '' file; do
  content=$(cat "$file")
  [[ $content =~ ^hostile\ entry\ ([0-9]+)$ && ${BASH_REMATCH[1]} -le $entries ]] || bad+=" $file"
done < <(find "$hdest" -type f -print0)
bench_check "hostile: every file holds an archive entry's data" "" "$bad"
bench_check "hostile: the harmless name" "hostile entry $entries" "$(cat "$hdest/good.txt" 2>/dev/null)"
bench_check "hostile: no stream or drive colon in a created name" "" "$(cd "$hdest" && find . -name '*:*')"

# ============================================================================
# Two volumes
# ============================================================================

mkdir -p "$W/vol"
head -c 150000 /dev/urandom >"$W/vol/big.bin"
printf 'small\n' >"$W/vol/small.txt"
zop_create --sfx "$MODULE" --volume-size $((module_size + 80000)) twovol.exe vol
bench_check "volumes: two files" "twovol.part1.exe twovol.part2.zop" "$(cd "$W" && ls twovol.* | sort | xargs)"
run_silent "$W/twovol.part1.exe" "$C/volumes"
bench_check "volumes: exit code" 0 "$(bench_value exitcode "$OUT")"
diff_out=$(diff -r "$W/vol" "$C/volumes/vol" 2>&1) && bench_pass "volumes: byte for byte" ||
  bench_failed "volumes: byte for byte" "$(head -5 <<<"$diff_out")"

bench_summary
