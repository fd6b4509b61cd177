#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: as built, and
# built with AddressSanitizer and UndefinedBehaviorSanitizer. Ends with a
# line "N passed, N failed", after naming any build that failed (its tests
# did not run).
set -u
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT

ensure_packages || exit 1
start_xvfb || exit 1
start_pg || exit 1
export KORVU_TEST_PGHOST=$PG_SOCKET KORVU_TEST_PGPORT=$PG_PORT

passed=0
failed=0
unrun=()  # why a suite's tests were not counted, one sentence each
run_suite() {  # run_suite NAME BUILD_DIR [cmake options...]
  local name=$1 dir=$2; shift 2
  log "== $name: building in $dir"
  if ! build "$dir" "$@"; then
    unrun+=("The $name build failed: its tests did not run.")
    return
  fi
  log "== $name: running tests"
  local out=$KORVU_TMP/$name.log
  ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 >"$out" 2>&1
  # The summary, then the output of every test that did not pass.
  sed -n '/tests passed/,$p' "$out" >&2
  awk '/\*\*\*(Failed|Timeout|Exception)|\*\*\*Not Run/ {show = 1; print; next}
       /^ *Start +[0-9]+:|^ *[0-9]+\/[0-9]+ Test +#/ {show = 0}
       show' "$out" >&2
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$out")
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$out")
  if [ -z "$total" ]; then
    tail -20 "$out" >&2
    unrun+=("ctest gave no summary for the $name build: its tests are not counted.")
    return
  fi
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

run_suite plain "$KORVU_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The toolkit's own allocations that live until exit make leak reports noise.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite sanitized "$KORVU_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKORVU_SANITIZE=ON

for reason in "${unrun[@]}"; do
  echo "$reason"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#unrun[@]} -eq 0 ]
