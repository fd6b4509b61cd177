#!/usr/bin/env bash
# Benchmark: korvu's Execute of "select * from t" on a large table, to the
# result pane and to a spool file, against psql's aligned and unaligned
# output of the same query. Starts its own X display and PostgreSQL server.
#
#   bash bench/run.sh
#
# Then COPY OUT and COPY IN through korvu's standard streams against psql's
# (see the COPY block below).
#
# Environment: KORVU_BENCH_ROWS (default 1000000), KORVU_BENCH_RUNS (3),
# KORVU_BENCH_BUILD (build directory, default build-bench),
# KORVU_BENCH_TIMEOUT (seconds per case run, default 900),
# KORVU_BENCH_ONLY=copy, script or files (only the COPY cases, only the
# script case, or only the SQL file cases).
#
# A second block times opening and saving a generated SQL file of
# KORVU_BENCH_FILE_LINES lines (default 1000000) in C.UTF-8.
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# shellcheck source=../scripts/lib.sh
source scripts/lib.sh
trap cleanup EXIT

ROWS=${KORVU_BENCH_ROWS:-1000000}
RUNS=${KORVU_BENCH_RUNS:-3}
BUILD=${KORVU_BENCH_BUILD:-$KORVU_ROOT/build-bench}
CASE_TIMEOUT=${KORVU_BENCH_TIMEOUT:-900}
QUERY='select * from t'
DB=korvu_bench

die() { log "bench: $*"; exit 1; }
best() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ensure_packages || die "could not install the packages"
# Measured as users run it: in a UTF-8 locale, korvu and psql alike.
use_utf8_locale
start_xvfb || die "could not start Xvfb"
start_pg || die "could not start PostgreSQL"

log "building korvu_bench (Release) in $BUILD"
build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKORVU_TESTS=OFF || die "build failed"
BENCH=$BUILD/bench/korvu_bench
[ -x "$BENCH" ] || die "no $BENCH after the build"

# ==== SQL files: open and save (KORVU_BENCH_ONLY=files runs only this block) ====
if [ "${KORVU_BENCH_ONLY:-files}" = files ]; then
# Opening a file against one XmTextSetString of its text into the edit pane
# (both shown and drawn), saving it back against cp of the file and one
# XmTextGetString of the buffer, in a UTF-8 locale.
FILE_LINES=${KORVU_BENCH_FILE_LINES:-1000000}
SQL_FILE=$KORVU_TMP/bench.sql
SAVED_FILE=$KORVU_TMP/saved.sql
COPIED_FILE=$KORVU_TMP/copied.sql

# One run of one file case: prints "seconds maxrss_kb".
file_case() {
  local name=$1 line secs paint rss size
  local out=$KORVU_TMP/file-$name.out err=$KORVU_TMP/file-$name.err
  local utf8=(env LC_ALL=C.UTF-8 LANG=C.UTF-8)
  case $name in
    setstring|open|getstring)
      timeout -k 10 "$CASE_TIMEOUT" "${utf8[@]}" "$BENCH" "file-$name" "$SQL_FILE" >"$out" 2>"$err" ;;
    save) rm -f "$SAVED_FILE"
      timeout -k 10 "$CASE_TIMEOUT" "${utf8[@]}" "$BENCH" file-save "$SQL_FILE" "$SAVED_FILE" >"$out" 2>"$err" ;;
    cp) rm -f "$COPIED_FILE"
      timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run /dev/null cp "$SQL_FILE" "$COPIED_FILE" >"$out" 2>"$err" ;;
  esac
  local rc=$?
  if [ $rc -ne 0 ]; then
    log "bench: file case $name failed (exit $rc):"; sed 's/^/  /' "$err" >&2; return 1
  fi
  line=$(grep '^RESULT ' "$out") || { log "bench: file case $name printed no RESULT line"; return 1; }
  secs=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  paint=$(sed -n 's/.* paint=\([0-9.]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.* maxrss_kb=\([0-9]*\).*/\1/p' <<<"$line")
  size=$(sed -n 's/.* size=\([0-9]*\).*/\1/p' <<<"$line")
  # The whole text must have arrived: every character in the pane, every
  # byte in the saved file.
  case $name in
    setstring|open) [ "$size" = "$FILE_CHARS" ] ||
      { log "bench: $name: the edit pane holds $size characters, the file $FILE_CHARS"; return 1; } ;;
    getstring) [ "$size" = "$FILE_BYTES" ] ||
      { log "bench: XmTextGetString gave $size bytes, the file has $FILE_BYTES"; return 1; } ;;
    save) cmp -s "$SQL_FILE" "$SAVED_FILE" || { log "bench: the saved file differs from the original"; return 1; } ;;
    cp) cmp -s "$SQL_FILE" "$COPIED_FILE" || { log "bench: the copy differs from the original"; return 1; } ;;
  esac
  awk -v s="$secs" -v p="$paint" -v r="$rss" 'BEGIN { printf "%.3f %d\n", s + p, r }'
}

log "generating a SQL file of $FILE_LINES lines"
awk -v n="$FILE_LINES" 'BEGIN {
  hex = "0123456789abcdef0123456789abcdef"
  for (i = 1; i <= n; i++)
    printf "insert into t values (%7d, %c%s%c, %cé%c);\n", i, 39, substr(hex, 1 + i % 12, 20), 39, 39, 39
}' >"$SQL_FILE" || die "generating the SQL file failed"
FILE_BYTES=$(wc -c <"$SQL_FILE")
FILE_CHARS=$(LC_ALL=C.UTF-8 wc -m <"$SQL_FILE")
cat "$SQL_FILE" >/dev/null

FILE_CASES=(setstring open getstring cp save)
declare -A FTIMES FRSS
for run in $(seq "$RUNS"); do
  for name in "${FILE_CASES[@]}"; do
    result=$(file_case "$name") || die "file case $name failed"
    read -r secs rss <<<"$result"
    log "run $run/$RUNS  file-$name  ${secs}s  $((rss / 1024)) MB"
    FTIMES[$name]="${FTIMES[$name]:-} $secs"
    [ "${FRSS[$name]:-0}" -ge "$rss" ] || FRSS[$name]=$rss
  done
done

echo
echo "SQL file: $FILE_LINES lines, $FILE_BYTES bytes, $FILE_CHARS characters (UTF-8), LC_ALL=C.UTF-8"
echo "$RUNS runs per case, each run its own process; best and median wall time; peak RSS = max over runs"
echo "setstring: one XmTextSetString of the text into the edit pane, plus drawing; open: DB_OpenFile, plus drawing;"
echo "getstring: one XmTextGetString of the opened buffer; save: DB_SaveFile of it (new file, fsync, rename);"
echo "cp: the whole cp process"
echo
printf '%-16s %10s %10s %14s\n' case "best s" "median s" "peak RSS MB"
declare -A FBEST
for name in "${FILE_CASES[@]}"; do
  FBEST[$name]=$(best "${FTIMES[$name]}")
  printf '%-16s %10.3f %10.3f %14.1f\n' "file-$name" "${FBEST[$name]}" "$(median "${FTIMES[$name]}")" \
    "$(awk -v r="${FRSS[$name]}" 'BEGIN { print r / 1024 }')"
done
echo
awk -v o="${FBEST[open]}" -v s="${FBEST[setstring]}" -v om="$(median "${FTIMES[open]}")" \
  -v sm="$(median "${FTIMES[setstring]}")" 'BEGIN {
  r = s > 0 ? o / s : 0
  printf "open / setstring: %.2f (best times), %.2f (medians)  %s\n", r, (sm > 0 ? om / sm : 0),
    (r <= 1.5 ? "(meets 1.5x)" : "(misses 1.5x)") }'
awk -v v="${FBEST[save]}" -v c="${FBEST[cp]}" -v g="${FBEST[getstring]}" -v vm="$(median "${FTIMES[save]}")" \
  -v cm="$(median "${FTIMES[cp]}")" -v gm="$(median "${FTIMES[getstring]}")" 'BEGIN {
  limit = 2 * c + g
  printf "save against 2 x cp + XmTextGetString: %.3f s against %.3f s (best times), %.3f s against %.3f s (medians)  %s\n",
    v, limit, vm, 2 * cm + gm, (v <= limit ? "(meets)" : "(misses)") }'
fi  # SQL files
[ "${KORVU_BENCH_ONLY:-}" = files ] && exit 0

pg() { psql -X -q -v ON_ERROR_STOP=1 -h "$PG_SOCKET" -p "$PG_PORT" "$@"; }

log "loading $ROWS rows"
pg -d postgres -c "create database $DB" || die "create database failed"
pg -d "$DB" \
  -c "create table t(id int, md5 text, ts timestamptz, n numeric)" \
  -c "insert into t select i, md5(i::text), now() - i * interval '1 second',
        case when i % 10 = 0 then null else i * 1.5 end from generate_series(1, $ROWS) i" \
  -c "vacuum analyze t" || die "loading the table failed"
count=$(pg -d "$DB" -A -t -c "select count(*) from t") || die "count failed"
[ "$count" = "$ROWS" ] || die "table has $count rows, expected $ROWS"

SPOOL=$KORVU_TMP/korvu.spool
PSQL_OUT=$KORVU_TMP/psql.out
PSQL=(psql -X -h "$PG_SOCKET" -p "$PG_PORT" -d "$DB")

# One run of one case: prints "seconds maxrss_kb" on success.
run_case() {
  local name=$1 line secs paint rss size lines
  local out=$KORVU_TMP/$name.out err=$KORVU_TMP/$name.err
  case $name in
    korvu-pane) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" pane "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY" >"$out" 2>"$err" ;;
    korvu-spool) rm -f "$SPOOL"
      timeout -k 10 "$CASE_TIMEOUT" "$BENCH" spool "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY" "$SPOOL" >"$out" 2>"$err" ;;
    psql-aligned) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run /dev/null "${PSQL[@]}" -c "$QUERY" >"$out" 2>"$err" ;;
    psql-unaligned) rm -f "$PSQL_OUT"
      timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run /dev/null "${PSQL[@]}" -A -c "$QUERY" -o "$PSQL_OUT" >"$out" 2>"$err" ;;
  esac
  local rc=$?
  if [ $rc -ne 0 ]; then
    [ $rc -eq 124 ] && log "bench: $name timed out after ${CASE_TIMEOUT}s"
    log "bench: $name failed (exit $rc):"; sed 's/^/  /' "$err" >&2; return 1
  fi
  line=$(grep '^RESULT ' "$out") || { log "bench: $name printed no RESULT line"; return 1; }
  secs=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  paint=$(sed -n 's/.* paint=\([0-9.]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.* maxrss_kb=\([0-9]*\).*/\1/p' <<<"$line")
  size=$(sed -n 's/.* size=\([0-9]*\).*/\1/p' <<<"$line")
  [ -n "$secs" ] && [ -n "$paint" ] && [ -n "$rss" ] && [ -n "$size" ] || { log "bench: $name: bad line: $line"; return 1; }
  # The whole table must have come out: header lines plus one line a row.
  case $name in
    korvu-spool) lines=$(wc -l <"$SPOOL"); [ "$lines" -eq $((ROWS + 5)) ] ||
      { log "bench: spool file has $lines lines, expected $((ROWS + 5))"; return 1; } ;;
    psql-unaligned) lines=$(wc -l <"$PSQL_OUT"); [ "$lines" -eq $((ROWS + 2)) ] ||
      { log "bench: psql output has $lines lines, expected $((ROWS + 2))"; return 1; } ;;
  esac
  # For korvu: Execute plus drawing what it queued, to the finished table.
  awk -v s="$secs" -v p="$paint" -v r="$rss" -v n="$size" 'BEGIN { printf "%.3f %d %d\n", s + p, r, n }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { r = b > 0 ? a / b : 0; printf "%.2f  %s", r, (r <= 1.0 ? "(meets no-slower-than-psql)" : "(slower than psql)") }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# ==== COPY through korvu's standard streams ====
# COPY OUT of t with korvu's standard output on a file, beside psql's
# `copy t to stdout` into a file; COPY IN of the same rows from that file on
# standard input into the empty table t2, beside psql's `copy t2 from stdin`.
# In a UTF-8 locale. KORVU_BENCH_ONLY=copy runs only this block.
COPY_OUT_SQL='copy t to stdout'
COPY_IN_SQL='copy t2 from stdin'
COPY_REF=$KORVU_TMP/copy-psql.out
COPY_KORVU=$KORVU_TMP/copy-korvu.out
# psql's own binary, not Debian's wrapper script, whose start-up would count against psql.
COPY_PSQL=("$(pg_config --bindir)/psql" -X -h "$PG_SOCKET" -p "$PG_PORT" -d "$DB")

copy_rows() { pg -d "$DB" -A -t -c "select count(*) from t2"; }

# One run of one COPY case: prints "seconds peak_kb base_kb".
copy_case() {
  local name=$1 out=$KORVU_TMP/$1.out err=$KORVU_TMP/$1.err line secs rss base rc
  case $name in
    psql-copy-in|korvu-copy-in) pg -d "$DB" -c "truncate t2" || return 1 ;;
  esac
  case $name in
    psql-copy-out) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run "$COPY_REF" "${COPY_PSQL[@]}" -c "$COPY_OUT_SQL" >"$out" 2>"$err" ;;
    korvu-copy-out) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" copyout "$PG_SOCKET" "$PG_PORT" "$DB" "$COPY_OUT_SQL" "$COPY_KORVU" >"$out" 2>"$err" ;;
    psql-copy-in) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run /dev/null "${COPY_PSQL[@]}" -c "$COPY_IN_SQL" <"$COPY_REF" >"$out" 2>"$err" ;;
    korvu-copy-in) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" copyin "$PG_SOCKET" "$PG_PORT" "$DB" "$COPY_IN_SQL" "$COPY_REF" >"$out" 2>"$err" ;;
  esac
  rc=$?
  if [ $rc -ne 0 ]; then
    log "bench: $name failed (exit $rc):"; sed 's/^/  /' "$err" >&2; return 1
  fi
  line=$(grep '^RESULT ' "$out") || { log "bench: $name printed no RESULT line"; return 1; }
  secs=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  rss=$(sed -n 's/.* maxrss_kb=\([0-9]*\).*/\1/p' <<<"$line")
  base=$(sed -n 's/.* base_kb=\([0-9]*\).*/\1/p' <<<"$line")
  # Every row must have gone through, and korvu's output must be psql's.
  case $name in
    psql-copy-out) [ "$(wc -l <"$COPY_REF")" -eq "$ROWS" ] || { log "bench: psql wrote $(wc -l <"$COPY_REF") lines"; return 1; } ;;
    korvu-copy-out) cmp -s "$COPY_KORVU" "$COPY_REF" || { log "bench: korvu's COPY OUT differs from psql's"; return 1; } ;;
    *) [ "$(copy_rows)" = "$ROWS" ] || { log "bench: $name left $(copy_rows) rows in t2"; return 1; } ;;
  esac
  echo "$secs $rss ${base:-0}"
}

copy_bench() {
  local run name result secs rss base failed=0
  local cases=(psql-copy-out korvu-copy-out psql-copy-in korvu-copy-in)
  local -A times peak growth best_of
  export LANG=C.UTF-8
  unset LC_ALL
  pg -d "$DB" -c "drop table if exists t2" -c "create table t2 (like t)" || die "creating t2 failed"
  log "warming the cache for COPY"
  "${COPY_PSQL[@]}" -c "$COPY_OUT_SQL" >/dev/null || die "warm-up COPY failed"
  for run in $(seq "$RUNS"); do
    for name in "${cases[@]}"; do
      if result=$(copy_case "$name"); then
        read -r secs rss base <<<"$result"
        log "run $run/$RUNS  $name  ${secs}s  $((rss / 1024)) MB"
        times[$name]="${times[$name]:-} $secs"
        [ "${peak[$name]:-0}" -ge "$rss" ] || peak[$name]=$rss
        # korvu: how far the peak rose during Execute, over the peak before it.
        [ "$base" -gt 0 ] && growth[$name]=$(mb $((rss - base)))
      else
        failed=1
      fi
    done
  done
  [ $failed -eq 0 ] || die "a COPY case failed; no table"

  echo
  echo "COPY of t, $ROWS rows, $(mb $(( $(stat -c %s "$COPY_REF") / 1024 ))) MB of COPY text, LANG=$LANG"
  echo "$RUNS runs per case, each its own process; best and median wall time; peak RSS = max over runs"
  echo "korvu: Execute of the COPY statement until the pane shows \"COPY n\" (start-up and connect not counted);"
  echo "psql: the whole process (start-up and connect included)"
  echo
  printf '%-16s %10s %10s %14s %18s\n' case "best s" "median s" "peak RSS MB" "RSS growth MB"
  for name in "${cases[@]}"; do
    best_of[$name]=$(best "${times[$name]}")
    printf '%-16s %10.3f %10.3f %14s %18s\n' "$name" "${best_of[$name]}" "$(median "${times[$name]}")" \
      "$(mb "${peak[$name]}")" "${growth[$name]:--}"
  done
  echo
  goal() { awk -v a="$1" -v b="$2" -v g="$3" 'BEGIN { r = b > 0 ? a / b : 0; printf "%.2f  (goal %.1f: %s)", r, g, (r <= g ? "met" : "missed") }'; }
  echo "ratio korvu-copy-out / psql-copy-out (best times): $(goal "${best_of[korvu-copy-out]}" "${best_of[psql-copy-out]}" 1.1)"
  echo "ratio korvu-copy-in  / psql-copy-in  (best times): $(goal "${best_of[korvu-copy-in]}" "${best_of[psql-copy-in]}" 1.2)"
}
# ==== end of the COPY block ====

# ==== A script of many statements ====
# One Execute of a script of single-row inserts, beside `psql -f` of the same
# script. KORVU_BENCH_ONLY=script runs only this block;
# KORVU_BENCH_STATEMENTS sets the script's length (default 60000).
SCRIPT_STATEMENTS=${KORVU_BENCH_STATEMENTS:-60000}
SCRIPT_SQL=$KORVU_TMP/script.sql

# One run of one script case: prints "seconds peak_kb".
script_case() {
  local name=$1 out=$KORVU_TMP/$1.out err=$KORVU_TMP/$1.err line rc
  pg -d "$DB" -c "truncate s" || return 1
  case $name in
    korvu-script) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" script "$PG_SOCKET" "$PG_PORT" "$DB" "$SCRIPT_SQL" >"$out" 2>"$err" ;;
    psql-script) timeout -k 10 "$CASE_TIMEOUT" "$BENCH" run /dev/null "${COPY_PSQL[@]}" -q -f "$SCRIPT_SQL" >"$out" 2>"$err" ;;
  esac
  rc=$?
  [ $rc -eq 0 ] || { log "bench: $name failed (exit $rc):"; sed 's/^/  /' "$err" >&2; return 1; }
  line=$(grep '^RESULT ' "$out") || { log "bench: $name printed no RESULT line"; return 1; }
  [ "$(pg -d "$DB" -A -t -c "select count(*) from s")" = "$SCRIPT_STATEMENTS" ] ||
    { log "bench: $name did not insert every row"; return 1; }
  sed -n 's/.* seconds=\([0-9.]*\).* maxrss_kb=\([0-9]*\).*/\1 \2/p' <<<"$line"
}

script_bench() {
  local run name result secs rss failed=0
  local cases=(korvu-script psql-script)
  local -A times peak best_of
  pg -d "$DB" -c "drop table if exists s" -c "create table s (id int, v text)" || die "creating s failed"
  awk -v n="$SCRIPT_STATEMENTS" 'BEGIN { for (i = 1; i <= n; i++) printf "insert into s values (%d, '\''row %d'\'');\n", i, i }' \
    >"$SCRIPT_SQL"
  for run in $(seq "$RUNS"); do
    for name in "${cases[@]}"; do
      if result=$(script_case "$name"); then
        read -r secs rss <<<"$result"
        log "run $run/$RUNS  $name  ${secs}s  $((rss / 1024)) MB"
        times[$name]="${times[$name]:-} $secs"
        [ "${peak[$name]:-0}" -ge "$rss" ] || peak[$name]=$rss
      else
        failed=1
      fi
    done
  done
  [ $failed -eq 0 ] || die "a script case failed; no table"

  echo
  echo "a script of $SCRIPT_STATEMENTS single-row inserts, LANG=$LANG"
  echo "$RUNS runs per case, each its own process; best and median wall time; peak RSS = max over runs"
  echo "korvu: Execute of the whole script until its last tag is in the pane; psql: the whole process"
  echo
  printf '%-16s %10s %10s %14s\n' case "best s" "median s" "peak RSS MB"
  for name in "${cases[@]}"; do
    best_of[$name]=$(best "${times[$name]}")
    printf '%-16s %10.3f %10.3f %14s\n' "$name" "${best_of[$name]}" "$(median "${times[$name]}")" "$(mb "${peak[$name]}")"
  done
  echo
  echo "ratio korvu-script / psql-script (best times): $(ratio "${best_of[korvu-script]}" "${best_of[psql-script]}")"
}
# ==== end of the script block ====

if [ "${KORVU_BENCH_ONLY:-}" = script ]; then
  script_bench
  exit 0
fi
if [ "${KORVU_BENCH_ONLY:-}" = copy ]; then
  copy_bench
  exit 0
fi

CASES=(korvu-pane korvu-spool psql-aligned psql-unaligned)
declare -A TIMES RSS SIZE
log "warming the cache"
"${PSQL[@]}" -A -c "$QUERY" >/dev/null || die "warm-up query failed"

failed=0
for run in $(seq "$RUNS"); do
  for name in "${CASES[@]}"; do
    if result=$(run_case "$name"); then
      read -r secs rss size <<<"$result"
      SIZE[$name]=$size
      log "run $run/$RUNS  $name  ${secs}s  $((rss / 1024)) MB"
      TIMES[$name]="${TIMES[$name]:-} $secs"
      # Peak memory: the largest of the runs.
      [ "${RSS[$name]:-0}" -ge "$rss" ] || RSS[$name]=$rss
    else
      failed=1
    fi
  done
done
[ $failed -eq 0 ] || die "a case failed; no table"
# The pane and the spool file get the same text.
[ "${SIZE[korvu-pane]}" = "${SIZE[korvu-spool]}" ] ||
  die "the pane holds ${SIZE[korvu-pane]} characters but the spool file ${SIZE[korvu-spool]} bytes"

echo
echo "select * from t, $ROWS rows (id int, md5 text, ts timestamptz, n numeric; 10% null n)"
echo "$RUNS runs per case, each run its own process; best and median wall time; peak RSS = max over runs"
echo "korvu: Execute until the table is in the pane / the spool file is closed, plus drawing afterwards;"
echo "psql: the whole process (start-up and connect included)"
echo
printf '%-16s %10s %10s %14s\n' case "best s" "median s" "peak RSS MB"
declare -A BEST
for name in "${CASES[@]}"; do
  BEST[$name]=$(best "${TIMES[$name]}")
  printf '%-16s %10.3f %10.3f %14.1f\n' "$name" "${BEST[$name]}" "$(median "${TIMES[$name]}")" \
    "$(awk -v r="${RSS[$name]}" 'BEGIN { print r / 1024 }')"
done
echo
echo "ratio korvu-pane / psql-aligned    (best times): $(ratio "${BEST[korvu-pane]}" "${BEST[psql-aligned]}")"
echo "ratio korvu-spool / psql-unaligned (best times): $(ratio "${BEST[korvu-spool]}" "${BEST[psql-unaligned]}")"

# Where the pane case's time goes, from one more run: the query (server,
# transfer and libpq, paid by psql too) against korvu's own printing.
if split=$(timeout -k 10 "$CASE_TIMEOUT" "$BENCH" split "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY" 2>"$KORVU_TMP/split.err" |
  grep '^SPLIT '); then
  echo
  sed 's/^SPLIT query=\([0-9.]*\) print=\([0-9.]*\) clear=\([0-9.]*\).*/korvu-pane split (one run): query \1 s (PQexec), printing to the pane \2 s, freeing the result \3 s/' <<<"$split"
else
  sed 's/^/  /' "$KORVU_TMP/split.err" >&2
  die "the split run failed"
fi

copy_bench
script_bench
