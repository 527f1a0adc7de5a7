#!/usr/bin/env bash
# The fuzzing smoke pass: builds the fuzzers (tests/fuzz/build.sh: clang,
# libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), then for each
# tests/fuzz/NAME_fuzz.cpp (with the libFuzzer options of
# tests/fuzz/NAME_fuzz.options, one a line, when that file exists):
#   1. replays its committed corpus tests/fuzz/corpus/NAME (every input once);
#   2. fuzzes for FUZZ_SECONDS (default 20) from that corpus; new inputs go
#      to a scratch folder, the committed corpus is left as it is.
# A crash, a sanitizer report, a time-out (10 s per input) or a memory blow-up
# fails the step; the reproducer is kept in build/fuzz/artifacts/.
# Ends with "N passed, M failed"; non-zero on failures.
set -u
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-20}
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  [[ -n ${2:-} ]] && tail -25 "$2" | sed 's/^/      /'
}

log=build/fuzz-smoke.log
mkdir -p build
if tests/fuzz/build.sh >"$log" 2>&1; then
  pass "fuzzers build"
else
  fail "fuzzers build" "$log"
  echo "$passed passed, $failed failed"
  exit 1
fi

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzz-smoke.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$PWD/$artifacts/" -print_final_stats=0)

for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  bin=build/bin/$name
  corpus=tests/fuzz/corpus/${name%_fuzz}
  if [[ ! -x $bin ]]; then
    fail "$name: built" ""
    continue
  fi
  if [[ ! -d $corpus ]] || [[ -z $(ls -A "$corpus") ]]; then
    fail "$name: has a committed corpus in $corpus" ""
    continue
  fi
  out=$scratch/$name.log
  count=$(find "$corpus" -type f | wc -l)
  own=()
  [[ -f tests/fuzz/$name.options ]] && mapfile -t own < <(grep -v '^\s*\(#\|$\)' "tests/fuzz/$name.options")
  if timeout 300 "$bin" "${options[@]}" "${own[@]}" -runs=0 "$corpus" >"$out" 2>&1; then
    pass "$name: replays its corpus ($count inputs)"
  else
    fail "$name: replays its corpus ($count inputs)" "$out"
  fi
  mkdir -p "$scratch/$name.new"
  if timeout $((seconds + 120)) "$bin" "${options[@]}" "${own[@]}" -max_total_time="$seconds" \
    "$scratch/$name.new" "$corpus" >"$out" 2>&1; then
    runs=$(grep -oE '^#[0-9]+' "$out" | tail -1)
    pass "$name: ${seconds} s of fuzzing (${runs#\#} runs)"
  else
    fail "$name: ${seconds} s of fuzzing" "$out"
  fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
