#!/usr/bin/env bash
# Benchmark: korvu against psql on the same server in one run, in a UTF-8
# locale. Starts its own X display and PostgreSQL server.
#
#   bash bench/run.sh
#
# Blocks, each case in a process of its own:
# - table: Execute of "select * from t" (KORVU_BENCH_ROWS rows) to the result
#   pane and to a spool file, against psql's aligned and unaligned output;
# - copy:  COPY OUT and COPY IN of the same rows through korvu's standard
#   streams, against psql's;
# - script: one Execute of a script of KORVU_BENCH_STATEMENTS single-row
#   inserts, against psql -f;
# - files: opening and saving a generated SQL file of KORVU_BENCH_FILE_LINES
#   lines, against XmTextSetString, XmTextGetString and cp.
#
# Environment: KORVU_BENCH_ONLY=table, copy, script or files (only that
# block), KORVU_BENCH_ROWS (default 1000000), KORVU_BENCH_STATEMENTS
# (60000), KORVU_BENCH_FILE_LINES (1000000), KORVU_BENCH_RUNS (3),
# KORVU_BENCH_BUILD (build directory, default build-bench),
# KORVU_BENCH_TIMEOUT (seconds per case run, default 900).
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# shellcheck source=../scripts/lib.sh
source scripts/lib.sh
trap cleanup EXIT

ONLY=${KORVU_BENCH_ONLY:-}
ROWS=${KORVU_BENCH_ROWS:-1000000}
STATEMENTS=${KORVU_BENCH_STATEMENTS:-60000}
FILE_LINES=${KORVU_BENCH_FILE_LINES:-1000000}
RUNS=${KORVU_BENCH_RUNS:-3}
BUILD=${KORVU_BENCH_BUILD:-$KORVU_ROOT/build-bench}
CASE_TIMEOUT=${KORVU_BENCH_TIMEOUT:-900}
DB=korvu_bench

die() { log "bench: $*"; exit 1; }
wanted() { [ -z "$ONLY" ] || [ "$ONLY" = "$1" ]; }
best() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# ratio A B LIMIT: A / B, and whether it is within LIMIT.
ratio() { awk -v a="$1" -v b="$2" -v g="$3" 'BEGIN { r = b > 0 ? a / b : 0; printf "%.2f  (goal %.2f: %s)", r, g, (r <= g ? "met" : "missed") }'; }

# ---- Running cases ----

# launch NAME COMMAND...: runs one case under the time limit; prints its RESULT line.
launch() {
  local name=$1 out=$KORVU_TMP/$1.out err=$KORVU_TMP/$1.err rc; shift
  timeout -k 10 "$CASE_TIMEOUT" "$@" >"$out" 2>"$err"
  rc=$?
  if [ $rc -ne 0 ]; then
    [ $rc -eq 124 ] && log "bench: $name timed out after ${CASE_TIMEOUT}s"
    log "bench: $name failed (exit $rc):"; sed 's/^/  /' "$err" >&2; return 1
  fi
  grep '^RESULT ' "$out" || { log "bench: $name printed no RESULT line"; return 1; }
}

# field NAME LINE: the value of NAME=... in a RESULT line.
field() { sed -n "s/.* $1=\\([0-9.]*\\).*/\\1/p" <<<"$2"; }

# The time a user waits for: Execute plus drawing what it queued.
waited() { awk -v s="$(field seconds "$1")" -v p="$(field paint "$1")" 'BEGIN { printf "%.3f", s + p }'; }

declare -A TIMES PEAK EXTRA BEST

# run_cases CASE_FUNCTION NAME...: every case RUNS times. The function runs
# one case and prints "seconds peak_kb [extra]"; the last extra is kept.
run_cases() {
  local fn=$1 run name result secs rss extra; shift
  for run in $(seq "$RUNS"); do
    for name in "$@"; do
      result=$("$fn" "$name") || die "case $name failed; no table"
      read -r secs rss extra <<<"$result"
      log "run $run/$RUNS  $name  ${secs}s  $((rss / 1024)) MB"
      TIMES[$name]="${TIMES[$name]:-} $secs"
      [ "${PEAK[$name]:-0}" -ge "$rss" ] || PEAK[$name]=$rss
      EXTRA[$name]=${extra:-}
    done
  done
}

# print_cases NAME...: best and median wall time and peak RSS of each case.
print_cases() {
  local name
  echo "$RUNS runs per case, each its own process; best and median wall time; peak RSS = max over runs"
  echo
  printf '%-18s %10s %10s %14s\n' case "best s" "median s" "peak RSS MB"
  for name in "$@"; do
    BEST[$name]=$(best "${TIMES[$name]}")
    printf '%-18s %10.3f %10.3f %14s\n' "$name" "${BEST[$name]}" "$(median "${TIMES[$name]}")" "$(mb "${PEAK[$name]}")"
  done
  echo
}

# ---- Set-up ----

ensure_packages || die "could not install the packages"
# Measured as users run it: in a UTF-8 locale, korvu and psql alike.
use_utf8_locale
start_xvfb || die "could not start Xvfb"
start_pg || die "could not start PostgreSQL"

log "building korvu_bench (Release) in $BUILD"
build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKORVU_TESTS=OFF || die "build failed"
BENCH=$BUILD/bench/korvu_bench
[ -x "$BENCH" ] || die "no $BENCH after the build"

pg() { psql -X -q -v ON_ERROR_STOP=1 -h "$PG_SOCKET" -p "$PG_PORT" "$@"; }
# psql's own binary, not Debian's wrapper script, whose start-up would count against psql.
PSQL=("$(pg_config --bindir)/psql" -X -h "$PG_SOCKET" -p "$PG_PORT" -d "$DB")

if wanted table || wanted copy; then
  log "loading $ROWS rows"
  pg -d postgres -c "create database $DB" || die "create database failed"
  pg -d "$DB" \
    -c "create table t(id int, md5 text, ts timestamptz, n numeric)" \
    -c "insert into t select i, md5(i::text), now() - i * interval '1 second',
          case when i % 10 = 0 then null else i * 1.5 end from generate_series(1, $ROWS) i" \
    -c "vacuum analyze t" || die "loading the table failed"
  [ "$(pg -d "$DB" -A -t -c "select count(*) from t")" = "$ROWS" ] || die "the table does not hold $ROWS rows"
elif wanted script; then
  pg -d postgres -c "create database $DB" || die "create database failed"
fi

# ==== table: a large row result to the pane and the spool file ====
QUERY='select * from t'
SPOOL=$KORVU_TMP/korvu.spool
PSQL_OUT=$KORVU_TMP/psql.out

table_case() {
  local name=$1 line lines
  case $name in
    korvu-pane) line=$(launch "$name" "$BENCH" pane "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY") ;;
    korvu-spool) rm -f "$SPOOL"; line=$(launch "$name" "$BENCH" spool "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY" "$SPOOL") ;;
    psql-aligned) line=$(launch "$name" "$BENCH" run /dev/null "${PSQL[@]}" -c "$QUERY") ;;
    psql-unaligned) rm -f "$PSQL_OUT"; line=$(launch "$name" "$BENCH" run /dev/null "${PSQL[@]}" -A -c "$QUERY" -o "$PSQL_OUT") ;;
  esac || return 1
  # The whole table must have come out: header lines plus one line a row.
  case $name in
    korvu-spool) lines=$(wc -l <"$SPOOL"); [ "$lines" -eq $((ROWS + 5)) ] ||
      { log "bench: spool file has $lines lines, expected $((ROWS + 5))"; return 1; } ;;
    psql-unaligned) lines=$(wc -l <"$PSQL_OUT"); [ "$lines" -eq $((ROWS + 2)) ] ||
      { log "bench: psql output has $lines lines, expected $((ROWS + 2))"; return 1; } ;;
  esac
  echo "$(waited "$line") $(field maxrss_kb "$line") $(field size "$line")"
}

table_bench() {
  local cases=(korvu-pane korvu-spool psql-aligned psql-unaligned) split
  log "warming the cache"
  "${PSQL[@]}" -A -c "$QUERY" >/dev/null || die "warm-up query failed"
  run_cases table_case "${cases[@]}"
  # The pane and the spool file get the same text.
  [ "${EXTRA[korvu-pane]}" = "${EXTRA[korvu-spool]}" ] ||
    die "the pane holds ${EXTRA[korvu-pane]} characters but the spool file ${EXTRA[korvu-spool]} bytes"

  echo
  echo "select * from t, $ROWS rows (id int, md5 text, ts timestamptz, n numeric; 10% null n), LANG=$LANG"
  echo "korvu: Execute until the table is in the pane / the spool file is closed, plus drawing afterwards;"
  echo "psql: the whole process (start-up and connect included)"
  print_cases "${cases[@]}"
  echo "korvu-pane / psql-aligned    (best times): $(ratio "${BEST[korvu-pane]}" "${BEST[psql-aligned]}" 1)"
  echo "korvu-spool / psql-unaligned (best times): $(ratio "${BEST[korvu-spool]}" "${BEST[psql-unaligned]}" 1)"

  # Where the pane case's time goes, from one more run: the query (server,
  # transfer and libpq, paid by psql too) against korvu's own printing.
  split=$(timeout -k 10 "$CASE_TIMEOUT" "$BENCH" split "$PG_SOCKET" "$PG_PORT" "$DB" "$QUERY" 2>"$KORVU_TMP/split.err" |
    grep '^SPLIT ') || { sed 's/^/  /' "$KORVU_TMP/split.err" >&2; die "the split run failed"; }
  echo "korvu-pane, one more run: query $(field query "$split") s (PQexec), printing to the pane" \
    "$(field print "$split") s, freeing the result $(field clear "$split") s"
}

# ==== copy: COPY through korvu's standard streams ====
# COPY OUT of t with korvu's standard output on a file, beside psql's
# `copy t to stdout` into a file; COPY IN of the same rows from that file on
# standard input into the empty table t2, beside psql's `copy t2 from stdin`.
COPY_OUT_SQL='copy t to stdout'
COPY_IN_SQL='copy t2 from stdin'
COPY_REF=$KORVU_TMP/copy-psql.out
COPY_KORVU=$KORVU_TMP/copy-korvu.out

copy_rows() { pg -d "$DB" -A -t -c "select count(*) from t2"; }

# Prints "seconds peak_kb growth_mb": for korvu, how far the peak rose during
# Execute over the peak before it.
copy_case() {
  local name=$1 line base growth=-
  case $name in
    *-copy-in) pg -d "$DB" -c "truncate t2" || return 1 ;;
  esac
  case $name in
    psql-copy-out) line=$(launch "$name" "$BENCH" run "$COPY_REF" "${PSQL[@]}" -c "$COPY_OUT_SQL") ;;
    korvu-copy-out) line=$(launch "$name" "$BENCH" copyout "$PG_SOCKET" "$PG_PORT" "$DB" "$COPY_OUT_SQL" "$COPY_KORVU") ;;
    psql-copy-in) line=$(launch "$name" "$BENCH" run /dev/null "${PSQL[@]}" -c "$COPY_IN_SQL" <"$COPY_REF") ;;
    korvu-copy-in) line=$(launch "$name" "$BENCH" copyin "$PG_SOCKET" "$PG_PORT" "$DB" "$COPY_IN_SQL" "$COPY_REF") ;;
  esac || return 1
  # Every row must have gone through, and korvu's output must be psql's.
  case $name in
    psql-copy-out) [ "$(wc -l <"$COPY_REF")" -eq "$ROWS" ] || { log "bench: psql wrote $(wc -l <"$COPY_REF") lines"; return 1; } ;;
    korvu-copy-out) cmp -s "$COPY_KORVU" "$COPY_REF" || { log "bench: korvu's COPY OUT differs from psql's"; return 1; } ;;
    *) [ "$(copy_rows)" = "$ROWS" ] || { log "bench: $name left $(copy_rows) rows in t2"; return 1; } ;;
  esac
  base=$(field base_kb "$line")
  [ -n "$base" ] && growth=$(mb $(($(field maxrss_kb "$line") - base)))
  echo "$(field seconds "$line") $(field maxrss_kb "$line") $growth"
}

copy_bench() {
  local cases=(psql-copy-out korvu-copy-out psql-copy-in korvu-copy-in) name
  pg -d "$DB" -c "drop table if exists t2" -c "create table t2 (like t)" || die "creating t2 failed"
  log "warming the cache for COPY"
  "${PSQL[@]}" -c "$COPY_OUT_SQL" >/dev/null || die "warm-up COPY failed"
  run_cases copy_case "${cases[@]}"

  echo
  echo "COPY of t, $ROWS rows, $(mb $(($(stat -c %s "$COPY_REF") / 1024))) MB of COPY text, LANG=$LANG"
  echo "korvu: Execute of the COPY statement until the pane shows \"COPY n\" (start-up and connect not counted);"
  echo "psql: the whole process (start-up and connect included)"
  print_cases "${cases[@]}"
  for name in korvu-copy-out korvu-copy-in; do
    echo "$name: peak RSS grew by ${EXTRA[$name]} MB during Execute"
  done
  echo "korvu-copy-out / psql-copy-out (best times): $(ratio "${BEST[korvu-copy-out]}" "${BEST[psql-copy-out]}" 1.1)"
  echo "korvu-copy-in  / psql-copy-in  (best times): $(ratio "${BEST[korvu-copy-in]}" "${BEST[psql-copy-in]}" 1.2)"
}

# ==== script: many statements in one Execute ====
SCRIPT_SQL=$KORVU_TMP/script.sql

script_case() {
  local name=$1 line
  pg -d "$DB" -c "truncate s" || return 1
  case $name in
    korvu-script) line=$(launch "$name" "$BENCH" script "$PG_SOCKET" "$PG_PORT" "$DB" "$SCRIPT_SQL") ;;
    psql-script) line=$(launch "$name" "$BENCH" run /dev/null "${PSQL[@]}" -q -f "$SCRIPT_SQL") ;;
  esac || return 1
  [ "$(pg -d "$DB" -A -t -c "select count(*) from s")" = "$STATEMENTS" ] ||
    { log "bench: $name did not insert every row"; return 1; }
  echo "$(waited "$line") $(field maxrss_kb "$line")"
}

script_bench() {
  local cases=(korvu-script psql-script)
  pg -d "$DB" -c "drop table if exists s" -c "create table s (id int, v text)" || die "creating s failed"
  awk -v n="$STATEMENTS" 'BEGIN { for (i = 1; i <= n; i++) printf "insert into s values (%d, %crow %d%c);\n", i, 39, i, 39 }' \
    >"$SCRIPT_SQL"
  run_cases script_case "${cases[@]}"

  echo
  echo "a script of $STATEMENTS single-row inserts, LANG=$LANG"
  echo "korvu: Execute of the whole script until its last tag is in the pane; psql: the whole process"
  print_cases "${cases[@]}"
  echo "korvu-script / psql-script (best times): $(ratio "${BEST[korvu-script]}" "${BEST[psql-script]}" 1)"
}

# ==== files: opening and saving a SQL file ====
# Opening a file against one XmTextSetString of its text into the edit pane
# (both shown and drawn), saving it back against cp of the file and one
# XmTextGetString of the buffer.
SQL_FILE=$KORVU_TMP/bench.sql
SAVED_FILE=$KORVU_TMP/saved.sql
COPIED_FILE=$KORVU_TMP/copied.sql

file_case() {
  local name=$1 line size
  case $name in
    file-setstring|file-open|file-getstring) line=$(launch "$name" "$BENCH" "$name" "$SQL_FILE") ;;
    file-save) rm -f "$SAVED_FILE"; line=$(launch "$name" "$BENCH" file-save "$SQL_FILE" "$SAVED_FILE") ;;
    file-cp) rm -f "$COPIED_FILE"; line=$(launch "$name" "$BENCH" run /dev/null cp "$SQL_FILE" "$COPIED_FILE") ;;
  esac || return 1
  # The whole text must have arrived: every character in the pane, every
  # byte in the saved file.
  size=$(field size "$line")
  case $name in
    file-setstring|file-open) [ "$size" = "$FILE_CHARS" ] ||
      { log "bench: $name: the edit pane holds $size characters, the file $FILE_CHARS"; return 1; } ;;
    file-getstring) [ "$size" = "$FILE_BYTES" ] ||
      { log "bench: XmTextGetString gave $size bytes, the file has $FILE_BYTES"; return 1; } ;;
    file-save) cmp -s "$SQL_FILE" "$SAVED_FILE" || { log "bench: the saved file differs from the original"; return 1; } ;;
    file-cp) cmp -s "$SQL_FILE" "$COPIED_FILE" || { log "bench: the copy differs from the original"; return 1; } ;;
  esac
  echo "$(waited "$line") $(field maxrss_kb "$line")"
}

files_bench() {
  local cases=(file-setstring file-open file-getstring file-cp file-save) limit
  log "generating a SQL file of $FILE_LINES lines"
  awk -v n="$FILE_LINES" 'BEGIN {
    hex = "0123456789abcdef0123456789abcdef"
    for (i = 1; i <= n; i++)
      printf "insert into t values (%7d, %c%s%c, %cé%c);\n", i, 39, substr(hex, 1 + i % 12, 20), 39, 39, 39
  }' >"$SQL_FILE" || die "generating the SQL file failed"
  FILE_BYTES=$(wc -c <"$SQL_FILE")
  FILE_CHARS=$(wc -m <"$SQL_FILE")
  cat "$SQL_FILE" >/dev/null
  run_cases file_case "${cases[@]}"

  echo
  echo "SQL file: $FILE_LINES lines, $FILE_BYTES bytes, $FILE_CHARS characters (UTF-8), LANG=$LANG"
  echo "setstring: one XmTextSetString of the text into the edit pane, plus drawing; open: DB_OpenFile, plus drawing;"
  echo "getstring: one XmTextGetString of the opened buffer; save: DB_SaveFile of it (new file, fsync, rename);"
  echo "cp: the whole cp process"
  print_cases "${cases[@]}"
  echo "file-open / file-setstring (best times): $(ratio "${BEST[file-open]}" "${BEST[file-setstring]}" 1.5)"
  limit=$(awk -v c="${BEST[file-cp]}" -v g="${BEST[file-getstring]}" 'BEGIN { printf "%.3f", 2 * c + g }')
  echo "file-save / (2 x file-cp + file-getstring = $limit s) (best times): $(ratio "${BEST[file-save]}" "$limit" 1)"
}

wanted table && table_bench
wanted copy && copy_bench
wanted script && script_bench
wanted files && files_bench
exit 0
