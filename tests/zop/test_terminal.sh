#!/usr/bin/env bash
# What zop tells: the progress line on a terminal only, -v naming every file,
# -q errors only, one summary line otherwise, and --version. A terminal is
# a pseudo-terminal for zop's input and output (pty_run.py).
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# on_terminal <command line>: runs it with a pseudo-terminal as its terminal;
# prints everything it wrote there.
on_terminal() { "$ROOT/tests/zop/pty_run.py" bash -c "$1"; }
progress_lines() { grep -c 'MB/s' <<<"$1"; }

mkdir -p src
head -c 3000000 /dev/urandom >src/random.bin
yes 'a line of text' | head -c 3000000 >src/text.txt

# ---- create -----------------------------------------------------------------
out=$(on_terminal "cd '$T/src' && '$ZOP' create ../a.zop random.bin text.txt")
check "create on a terminal: a progress line" 1 "$(( $(progress_lines "$out") > 0 ))"
check_line "create on a terminal: percent" "%" "$out"
check_line "create on a terminal: the summary" "created ../a.zop (2 entries)" "$out"
check "create on a terminal: no file lines by default" 0 "$(grep -c 'adding' <<<"$out")"
out=$(cd src && "$ZOP" create ../b.zop random.bin text.txt 2>&1 </dev/null)
check "create without a terminal: no progress line" 0 "$(progress_lines "$out")"
check "create without a terminal: no carriage return" 0 "$(grep -c $'\r' <<<"$out")"
check "create without a terminal: the summary alone" "created ../b.zop (2 entries)" "$out"
out=$(on_terminal "cd '$T/src' && '$ZOP' create -q ../c.zop random.bin text.txt")
check "create -q on a terminal: silent" "" "$out"
out=$(cd src && "$ZOP" create -v ../d.zop random.bin text.txt 2>&1 </dev/null)
check "create -v: every file named" "adding random.bin adding text.txt" "$(grep '^adding' <<<"$out" | xargs)"
check_status "create -v -q: refused" 2 "$ZOP" create -v -q e.zop src

# ---- extract and test ---------------------------------------------------------
for cmd in extract test; do
  rm -rf out && mkdir out
  out=$(on_terminal "cd '$T/out' && '$ZOP' $cmd ../a.zop")
  check "$cmd on a terminal: a progress line" 1 "$(( $(progress_lines "$out") > 0 ))"
  check "$cmd on a terminal: no file lines by default" 0 "$(grep -cE '^(Extracting|Testing) ' <<<"$out")"
  rm -rf out && mkdir out
  out=$(cd out && "$ZOP" $cmd ../a.zop 2>&1 </dev/null)
  check "$cmd without a terminal: no progress line" 0 "$(progress_lines "$out")"
  check "$cmd without a terminal: one summary line" 1 "$(wc -l <<<"$out")"
  rm -rf out && mkdir out
  out=$(on_terminal "cd '$T/out' && '$ZOP' $cmd -q ../a.zop")
  check "$cmd -q on a terminal: silent" "" "$out"
  rm -rf out && mkdir out
  out=$(cd out && "$ZOP" $cmd -v ../a.zop 2>&1 </dev/null)
  check "$cmd -v: every file named" 2 "$(grep -cE '^(Extracting|Testing) ' <<<"$out")"
done
rm -rf out && mkdir out
check "extract: the summary" "extracted 2 entries" "$(cd out && "$ZOP" extract ../a.zop 2>&1 </dev/null)"
check "test: the summary" "All files are OK (2 files tested)" "$("$ZOP" test a.zop 2>&1 </dev/null)"
# Errors still show with -q.
printf 'not an archive' >junk.zop
status=0
out=$("$ZOP" test -q junk.zop 2>&1 </dev/null) || status=$?
check "test -q: an error still shows" 2 "$status"
check_line "test -q: the message" "unknown archive format" "$out"

# ---- --version ----------------------------------------------------------------
status=0
out=$("$ZOP" --version 2>&1) || status=$?
check "--version: exit code" 0 "$status"
check "--version: first line" 1 "$(head -1 <<<"$out" | grep -cE '^zop \(Ostrel SFX\) [0-9]+\.[0-9]+\.[0-9]+$')"

summary
