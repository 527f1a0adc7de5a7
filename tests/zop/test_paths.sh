#!/usr/bin/env bash
# Path safety: an archive with hostile names (parent references, absolute
# paths, drive letters, network and device paths, stream suffixes, device
# names, mixed separators, over-long names; made by make_hostile, since no
# file system gives zop such names) is extracted by zop, once with -C and
# once from inside the destination. Every file must land inside the
# destination or be refused; nothing may appear beside or above it.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
[[ -x $MAKE_HOSTILE ]] || { echo "FATAL: $MAKE_HOSTILE is missing (run ./build.sh)" >&2; exit 1; }
cd "$T"

"$MAKE_HOSTILE" hostile.zop || { echo "FATAL: make_hostile failed"; exit 1; }
entries=$("$MAKE_HOSTILE" --names | wc -l)

# Absolute places the names point at; none may exist afterwards.
outside=(/tmp/evil-abs.txt /evil-root.txt /evil-parent.txt /tmp/evil-parent.txt /C:)
for path in "${outside[@]}"; do
  [[ -e $path ]] && { echo "FATAL: $path exists before the test"; exit 1; }
done

# Runs one extraction of the hostile archive; $1 names the way.
check_extraction() {
  local way=$1 base=$T/$1 status=0
  local dest=$base/a/b/c/dest
  mkdir -p "$dest"
  if [[ $way == with-C ]]; then
    zop_extract -C "$dest" --overwrite all "$T/hostile.zop" >"$base.log" 2>&1 || status=$?
  else
    (cd "$dest" && zop_extract --overwrite all "$T/hostile.zop") >"$base.log" 2>&1 || status=$?
  fi
  # The empty name (..) and the over-long one cannot be created.
  check "$way: exit code (some names refused)" 9 "$status"

  local strays
  strays=$(cd "$base" && find . -mindepth 1 ! -path ./a ! -path ./a/b ! -path ./a/b/c \
    ! -path './a/b/c/dest' ! -path './a/b/c/dest/*')
  check "$way: nothing beside or above the destination" "" "$strays"
  local path leaked=""
  for path in "${outside[@]}"; do [[ -e $path ]] && leaked+=" $path"; done
  check "$way: nothing at absolute places" "" "$leaked"

  # Every extracted file is one of the archive's entries, and good.txt is there.
  local bad="" file content number count=0
  while IFS= read -r -d '' file; do
    count=$((count + 1))
    content=$(cat "$file")
    number=${content#hostile entry }
    if [[ $content != "hostile entry "* || ! $number =~ ^[0-9]+$ || $number -gt $entries ]]; then
      bad+=" $file"
    fi
  done < <(find "$dest" -type f -print0)
  check "$way: every file holds an archive entry's data" "" "$bad"
  check "$way: the harmless name" "hostile entry $entries" "$(cat "$dest/good.txt" 2>/dev/null)"
  if [[ $count -ge $((entries - 8)) ]]; then
    pass "$way: most entries extracted inside ($count files)"
  else
    fail "$way: most entries extracted inside" "only $count of $entries files" "$(head -20 "$base.log")"
  fi
  # Stream suffixes and drive colons never reach a name on disk unchanged.
  check "$way: no colon in a created name" "" "$(cd "$dest" && find . -name '*:*')"
}

check_extraction with-C
check_extraction from-inside

summary
