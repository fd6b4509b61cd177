#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server with
# a small sample database and runs korvu on it, with a query ready in the
# edit pane. Without a reachable display it runs under Xvfb, runs the query,
# saves a screenshot and says where.
set -u
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT

QUERY=$'SELECT e.name, d.name AS department, e.salary, e.hired\n  FROM employee e JOIN department d ON d.id = e.department\n  ORDER BY e.id;'
SCREENSHOT=$KORVU_ROOT/build/korvu-screenshot.png

ensure_packages || exit 1
build "$KORVU_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
start_pg || exit 1
psql -X -q -h "$PG_SOCKET" -p "$PG_PORT" -d postgres -c "CREATE DATABASE sample" &&
  psql -X -q -h "$PG_SOCKET" -p "$PG_PORT" -d sample -f "$KORVU_ROOT/scripts/sample.sql" >/dev/null || exit 1

interactive=1
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  interactive=0
  start_xvfb || exit 1
fi

use_utf8_locale
export XAPPLRESDIR=$KORVU_ROOT/resources
"$KORVU_ROOT/build/korvu" -name korvu -D sample -H "$PG_SOCKET" -P "$PG_PORT" &
korvu=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^KORVU - scratch$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  log "korvu's window did not appear"
  kill "$korvu" 2>/dev/null
  exit 1
fi
sleep 0.5
# Put the query into the edit pane, as a user would type it.
xdotool mousemove --window "$window" 300 140 click 1 type --delay 2 "$QUERY" 2>/dev/null

if [ "$interactive" -eq 1 ]; then
  log "korvu is running on $DISPLAY, connected to the sample database; press Execute. Close its window to stop."
  wait "$korvu"
else
  xdotool key --window "$window" ctrl+Return 2>/dev/null
  sleep 1
  import -window root "$SCREENSHOT.tmp.png" && convert "$SCREENSHOT.tmp.png" -trim "$SCREENSHOT" && rm -f "$SCREENSHOT.tmp.png"
  kill "$korvu" 2>/dev/null
  wait "$korvu" 2>/dev/null
  echo "No display was reachable: korvu ran under Xvfb on the sample database; screenshot saved to $SCREENSHOT"
fi
