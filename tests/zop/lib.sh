# Shared helpers of the zop command-line tests (tests/zop/test_*.sh).
#
#   source "$(dirname "$0")/lib.sh"
#   zop_create out.zop dir          # stored entries (--level 0) unless told otherwise
#   check "name" expected actual
#   summary                         # "N passed, M failed"; non-zero on failures
#
# Sets ZOP (build/bin/zop), ROOT (the repository), T (a new temporary folder,
# removed at exit, read-only leftovers included) and TZ (Europe/Berlin unless
# set: local-time conversions are exercised on both sides of a DST change).
# These tests cover the stored format end to end: archives are made with
# --level 0.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ZOP=${ZOP:-$ROOT/build/bin/zop}
MODULE=${MODULE:-$ROOT/build/bin/ostrel64.sfx}
MAKE_HOSTILE=${MAKE_HOSTILE:-$ROOT/build/bin/make_hostile}
[[ -x $ZOP ]] || { echo "FATAL: $ZOP is missing (run ./build.sh)" >&2; exit 1; }
export TZ=${TZ:-Europe/Berlin}
export LC_ALL=C.UTF-8

T=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-zop.XXXXXX") || exit 1
trap 'chmod -R u+rwX "$T" 2>/dev/null; rm -rf "$T"' EXIT
# A private copy, so that a rebuild during the run cannot pull the program
# away under a test.
cp "$ZOP" "$T/.zop" && ZOP=$T/.zop

PASSED=0
FAILED=0

pass() {
  PASSED=$((PASSED + 1))
  echo "PASS: $1"
}

fail() {
  FAILED=$((FAILED + 1))
  echo "FAIL: $1"
  shift
  local line
  for line in "$@"; do echo "      $line"; done
}

# check <name> <expected> <actual>
check() {
  if [[ $2 == "$3" ]]; then pass "$1"; else fail "$1" "expected: $2" "actual:   $3"; fi
}

# check_true <name> <command...>: the command succeeds.
check_true() {
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then pass "$name"; else fail "$name" "failed: $*"; fi
}

# check_status <name> <expected exit status> <command...>
check_status() {
  local name=$1 expected=$2 status=0
  shift 2
  "$@" >"$T/.out" 2>&1 </dev/null || status=$?
  if [[ $status == "$expected" ]]; then
    pass "$name"
  else
    fail "$name" "expected status $expected, got $status" "command: $*" "$(head -5 "$T/.out")"
  fi
}

# check_line <name> <fixed text> <output>: the output has a line holding the text.
check_line() {
  if grep -qF -- "$2" <<<"$3"; then pass "$1"; else fail "$1" "missing: $2" "output: $(head -20 <<<"$3")"; fi
}

# check_same_tree <name> <expected folder> <actual folder>: same names and bytes.
check_same_tree() {
  local out
  if out=$(diff -r "$2" "$3" 2>&1); then pass "$1"; else fail "$1" "$(head -10 <<<"$out")"; fi
}

summary() {
  echo "$PASSED passed, $FAILED failed"
  [[ $FAILED -eq 0 && $PASSED -gt 0 ]]
}

zop_create() { "$ZOP" create --level 0 "$@" </dev/null; }
zop_extract() { "$ZOP" extract "$@" </dev/null; }

# The value of a JSON path in zop list --json output, e.g. json_get "$json" '["entries"][0]["name"]'.
json_get() {
  python3 -c 'import json,sys; d=json.loads(sys.stdin.read()); print(json.dumps(eval("d"+sys.argv[1]), ensure_ascii=False))' "$2" <<<"$1"
}
