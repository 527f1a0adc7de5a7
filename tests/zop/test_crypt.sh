#!/usr/bin/env bash
# Encrypted archives through zop, end to end: the three password sources
# and their precedence (also for extract, test and list), the password file's
# first line, passwords that cannot be one, every method solid and not,
# wrong passwords (exit code 3, nothing left behind), encrypted headers
# (list without the password fails, names and comment are hidden), the
# question on a terminal without echo, volumes, installers, and fresh salts.
# Run from anywhere; ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"
unset ZOP_PASSWORD

# ============================================================================
# Sources
# ============================================================================

mkdir -p src/sub
seq 1 20000 >src/numbers.txt
head -c 70000 /dev/urandom >src/noise.bin
printf 'seventeen bytes!!' >src/sub/odd.txt
printf 'x' >src/sub/one.bin

# files_in <folder>: the regular files under it, one per line (none: empty).
files_in() { [[ -d $1 ]] && find "$1" -type f | sort; }

# A wrong password: a CRC message, no file kept, and exit code 3 (with
# encrypted headers 10: the archive stops at its first header, so nothing
# at all is extracted, which outranks the CRC error).
wrong_password_case() { # <name> <archive> <encrypted headers: yes|no> <extract args...>
  local name=$1 archive=$2 expected=3 status=0
  [[ $3 == yes ]] && expected=10
  shift 3
  rm -rf wrong
  "$ZOP" extract -C wrong "$@" "$archive" >wrong.out 2>&1 </dev/null || status=$?
  check "$name: exit code" "$expected" "$status"
  check_line "$name: the message" "The file is damaged or the password is wrong" "$(cat wrong.out)"
  # A stored one-byte file decrypts under any key to one byte: one key in
  # 256 gives its very byte, and then the file is rightly extracted (its CRC
  # holds because its content is right). Only that file may be there, and
  # only with its true content; anything else is a damaged file kept.
  local left
  left=$(files_in wrong)
  if [[ $left == wrong/src/sub/one.bin ]] && cmp -s src/sub/one.bin wrong/src/sub/one.bin; then left=; fi
  check "$name: no damaged file left behind" "" "$left"
}

printf 'from-file\r\nsecond line\n' >pw-crlf.txt
printf 'from-file' >pw-noeol.txt
check_status "create with --password-file" 0 zop_create --password-file pw-crlf.txt file.zop src
check_status "create with --password" 0 zop_create --password 'from option' option.zop src
check_status "create with ZOP_PASSWORD" 0 env ZOP_PASSWORD='from env 密码' "$ZOP" create --level 0 env.zop src

# Each archive with each source on the reading side.
for reading in file option env; do
  case $reading in
    file) read_args=(--password-file pw-noeol.txt) ;;
    option) read_args=(--password 'from option') ;;
    env) read_args=() ;;
  esac
  archive=$reading.zop
  rm -rf out
  check_status "extract $archive through its source" 0 \
    env ZOP_PASSWORD='from env 密码' "$ZOP" extract -C out "${read_args[@]}" "$archive"
  check_same_tree "$archive: tree equals the source" src out/src
done
check "the file's first line counts without its CRLF" "0" \
  "$("$ZOP" test --password from-file file.zop >/dev/null 2>&1 </dev/null; echo $?)"

# Precedence: --password-file over --password over ZOP_PASSWORD.
export ZOP_PASSWORD='from env 密码'
check_status "precedence: the file wins over --password and the variable" 0 \
  "$ZOP" test --password-file pw-crlf.txt --password wrong file.zop
check_status "precedence: --password wins over the variable" 0 "$ZOP" test --password 'from option' option.zop
check_status "precedence: --password wins over the variable (wrong one given)" 3 "$ZOP" test --password wrong env.zop
check_status "the variable alone" 0 "$ZOP" test env.zop
check_status "create: the file wins" 0 "$ZOP" create --level 0 --password-file pw-noeol.txt --password x prec.zop src
unset ZOP_PASSWORD
check_status "create: the file's password was used" 0 "$ZOP" test --password from-file prec.zop
ZOP_PASSWORD= check_status "an empty ZOP_PASSWORD counts as none" 0 zop_create plain.zop src
check "an archive without a password has no encrypted entry" "false" \
  "$(json_get "$("$ZOP" list --json plain.zop)" '["entries"][1]["encrypted"]')"

# Passwords that cannot be one.
: >pw-empty.txt
printf '\n' >pw-emptyline.txt
printf 'bad \xff byte\n' >pw-bad.txt
long=$(printf '%0128d' 0)
check_status "an empty password file" 2 zop_create --password-file pw-empty.txt bad.zop src
check_status "an empty first line" 2 zop_create --password-file pw-emptyline.txt bad.zop src
check_status "a password file that is not UTF-8" 2 zop_create --password-file pw-bad.txt bad.zop src
check_status "a missing password file" 6 zop_create --password-file missing.txt bad.zop src
check_status "an empty --password" 2 zop_create --password '' bad.zop src
check_status "128 characters are too many" 2 zop_create --password "$long" bad.zop src
check_status "127 characters are fine" 0 zop_create --password "${long:1}" long.zop src
check_status "127 characters: test" 0 "$ZOP" test --password "${long:1}" long.zop
check_status "--encrypt-headers without a password" 2 zop_create --encrypt-headers bad.zop src
check "nothing is left of refused archives" "" "$(ls bad.* 2>/dev/null)"
check_status "extract: a missing password file" 6 zop_extract --password-file missing.txt file.zop

help=$("$ZOP" create --help)
check_line "create --help: --password is discouraged" "discouraged" "$help"
check_line "create --help: the version written" "writes encryption version 36" "$help"
check_line "create --help: the variable" "ZOP_PASSWORD" "$help"
check_line "extract --help: the options" "--password-file FILE" "$("$ZOP" extract --help)"

# ============================================================================
# Entries: every method, solid and not; wrong passwords
# ============================================================================

for method in "--level 0" "--level 1" "--level 3" "--level 5" "--method ppm --ppm-memory 16" "--method auto --ppm-memory 16"; do
  for solid in "" "--solid"; do
    name="${method// /}$solid"
    # shellcheck disable=SC2086
    check_status "create $name" 0 "$ZOP" create $method $solid --password 'p w' m.zop src
    rm -rf out
    check_status "extract $name" 0 zop_extract --password 'p w' -C out m.zop
    check_same_tree "$name: tree equals the source" src out/src
    wrong_password_case "$name: wrong password" m.zop no --password 'p W'
  done
done

json=$("$ZOP" list --json --password 'p w' m.zop)
check "list: every file marked encrypted" "4" \
  "$(python3 -c 'import json,sys; print(sum(e["encrypted"] for e in json.load(sys.stdin)["entries"]))' <<<"$json")"
check "list: version 36" "36" "$(json_get "$json" '["entries"][1]["unpackVersion"]')"
check_line "list: the table marks encrypted names" "*src/noise.bin" "$("$ZOP" list m.zop)"
check_status "list without a password when only the data is encrypted" 0 "$ZOP" list m.zop
check_status "test: right password" 0 "$ZOP" test --password 'p w' m.zop
check_status "test: wrong password" 3 "$ZOP" test --password 'p' m.zop
check "stored data is not in the archive in plain" "0" \
  "$(zop_create --password k plainchk.zop src >/dev/null 2>&1; grep -c 'seventeen bytes' plainchk.zop)"

# ============================================================================
# Encrypted headers, comments
# ============================================================================

printf 'Title=安装 Demo\nText\n{\n秘密\n}\n' >comment.txt
check_status "create --encrypt-headers" 0 \
  zop_create --level 3 --solid --encrypt-headers --comment comment.txt --password hidden hdr.zop src
status=0
out=$("$ZOP" list hdr.zop 2>&1 </dev/null) || status=$?
check "list without a password: exit code" 255 "$status"
check_line "list without a password: the message" \
  "a password is needed for the archive headers of $T/hdr.zop, but there is no terminal to ask for it" "$out"
status=0
out=$("$ZOP" list --password nope hdr.zop 2>&1 </dev/null) || status=$?
check "list with a wrong password: exit code" 3 "$status"
check_line "list with a wrong password: the message" \
  "CRC failed in the encrypted file $T/hdr.zop. The file is damaged or the password is wrong." "$out"
check "list with a wrong password: no entry" "" "$(grep -F 'src/' <<<"$out")"
table=$("$ZOP" list --password hidden hdr.zop </dev/null)
check_line "list with the password: names" "*src/sub/odd.txt" "$table"
check_line "list with the password: the comment" "秘密" "$table"
printf 'hidden\n' >pw-hidden.txt
check_line "list with --password-file" "*src/sub/odd.txt" "$("$ZOP" list --password-file pw-hidden.txt hdr.zop </dev/null)"
check_line "list with ZOP_PASSWORD" "*src/sub/odd.txt" "$(ZOP_PASSWORD=hidden "$ZOP" list hdr.zop </dev/null)"
check "names are not in the archive" "0" "$(grep -c 'numbers' hdr.zop)"
check "the comment is not in the archive" "0" \
  "$(python3 -c 'import sys; print(int("秘密".encode("utf-16-le") in open(sys.argv[1],"rb").read()))' hdr.zop)"
check_status "extract with the password" 0 zop_extract --password hidden -C hout hdr.zop
check_same_tree "encrypted headers: tree equals the source" src hout/src
status=0
rm -rf hwrong
"$ZOP" extract --password nope -C hwrong hdr.zop >hwrong.out 2>&1 </dev/null || status=$?
# The archive stops at its first header: nothing is extracted (exit code 10).
check "extract with a wrong password: exit code" 10 "$status"
check_line "extract with a wrong password: the message" "The file is damaged or the password is wrong" "$(cat hwrong.out)"
check "extract with a wrong password: nothing left behind" "" "$(find hwrong -mindepth 1 2>/dev/null)"

check_status "comment without --encrypt-headers" 0 zop_create --comment comment.txt --password hidden cmt.zop src
check_line "its comment is readable without the password" "秘密" "$("$ZOP" list cmt.zop </dev/null)"

# ============================================================================
# The question on a terminal, without echo
# ============================================================================

# script(1) gives zop a terminal; the answer is typed once the question is
# up (input typed earlier would be flushed when the echo is switched off).
ask_on_terminal() { # <answer> <zop arguments...>
  local answer=$1
  shift
  (sleep 2; printf '%s\n' "$answer") | timeout 60 script -qec "$ZOP $*" /dev/null 2>&1
}
if script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  rm -rf tout
  session=$(ask_on_terminal "hidden" extract -C tout hdr.zop)
  check_line "terminal: the question" "Password for the archive headers of $T/hdr.zop:" "$session"
  check "terminal: the password is not echoed" "0" "$(grep -c 'hidden' <<<"$session")"
  check_same_tree "terminal: extracted with the typed password" src tout/src
  rm -rf tout
  session=$(ask_on_terminal "p w" extract -C tout m.zop)
  check_line "terminal: the question for an encrypted file" "Password for " "$session"
  check_same_tree "terminal: files extracted with the typed password" src tout/src
else
  echo "SKIP: no pseudo-terminal (script -qec) for the question without echo"
fi

# ============================================================================
# Volumes and installers
# ============================================================================

for headers in "" "--encrypt-headers"; do
  for level in 0 3; do
    name="volumes level $level${headers:+ $headers}"
    rm -rf vol out
    mkdir vol
    check_status "$name: create" 0 "$ZOP" create --level $level $headers --comment comment.txt \
      --volume-size 30k --password 'vol pw' vol/set src
    check "$name: several volumes" yes "$([[ $(ls vol | wc -l) -ge 3 ]] && echo yes || echo no)"
    check "$name: no volume over 30k" "" "$(find vol -size +30720c)"
    check_status "$name: extract" 0 zop_extract --password 'vol pw' -C out vol/set.part1.zop
    check_same_tree "$name: tree equals the source" src out/src
    wrong_password_case "$name: wrong password" vol/set.part1.zop "${headers:+yes}" --password 'vol PW'
  done
done

if [[ -f $MODULE ]]; then
  for headers in "" "--encrypt-headers"; do
    name="installer${headers:+ $headers}"
    rm -rf out
    check_status "$name: create" 0 zop_create --level 3 --solid $headers --sfx "$MODULE" \
      --comment comment.txt --password 'inst pw' inst.exe src
    check_status "$name: extract" 0 zop_extract --password 'inst pw' -C out inst.exe
    check_same_tree "$name: tree equals the source" src out/src
    wrong_password_case "$name: wrong password" inst.exe "${headers:+yes}" --password 'inst'
  done
  rm -rf out vol
  mkdir vol
  check_status "installer volumes: create" 0 zop_create --encrypt-headers --sfx "$MODULE" \
    --volume-size "$(( $(stat -c %s "$MODULE") + 40000 ))" --password 'inst pw' vol/inst.exe src
  check_status "installer volumes: extract" 0 zop_extract --password 'inst pw' -C out vol/inst.part1.exe
  check_same_tree "installer volumes: tree equals the source" src out/src
else
  echo "SKIP: $MODULE is missing; no installer cases"
fi

# ============================================================================
# Fresh salts
# ============================================================================

export SOURCE_DATE_EPOCH=1700000000
zop_create --password same --encrypt-headers run1.zop src >/dev/null 2>&1
zop_create --password same --encrypt-headers run2.zop src >/dev/null 2>&1
zop_create run3.zop src >/dev/null 2>&1
zop_create run4.zop src >/dev/null 2>&1
unset SOURCE_DATE_EPOCH
check "without a password the same input gives the same archive" "same" \
  "$(cmp -s run3.zop run4.zop && echo same || echo different)"
check "with a password two runs differ" "different" "$(cmp -s run1.zop run2.zop && echo same || echo different)"
check "both runs are the same size" "$(stat -c %s run1.zop)" "$(stat -c %s run2.zop)"
# Every header's salt: the 8 bytes at the start of each sealed header. The
# first header follows the 7-byte marker and the 14-byte main header.
check "the first header's salt differs between runs" "different" \
  "$(cmp -s <(tail -c +22 run1.zop | head -c 8) <(tail -c +22 run2.zop | head -c 8) && echo same || echo different)"

summary
