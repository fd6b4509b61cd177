#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway PostgreSQL server with
# a small sample database and runs korvu on it, with a query ready in the
# edit pane. Without a reachable display it runs under Xvfb, runs the query,
# saves a screenshot and says where.
#
# It drives korvu as a user would, through the X server, and waits (polled,
# bounded) for each step to show before the next: no window manager is
# needed, as keys go to the window under the pointer.
set -u
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT

QUERY=$'SELECT e.name, d.name AS department, e.salary, e.hired\n  FROM employee e JOIN department d ON d.id = e.department\n  ORDER BY e.id;'
# The query's last row, as the result pane shows it.
LAST_ROW='^Renée Åberg +Research +6300\.00 +2016-04-21'
SCREENSHOT=$KORVU_ROOT/build/korvu-screenshot.png

# Runs COMMAND every 0.1 s until it succeeds, for at most SECONDS; fails at
# once when korvu has exited.
poll() {  # poll SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    kill -0 "$korvu" 2>/dev/null || { log "korvu exited"; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

find_window() {  # sets window
  window=$(xdotool search --onlyvisible --name '^KORVU - scratch$' 2>/dev/null | head -1)
  [ -n "$window" ]
}

# The two panes are the largest windows without children inside korvu's
# window; the edit pane is the upper one. xwininfo prints each window as
# "ID NAME: (CLASS)  WxH+X+Y  +ABSX+ABSY", then "N children:" if it has any.
find_panes() {  # sets edit_pane and result_pane
  local panes
  panes=$(xwininfo -tree -id "$window" 2>/dev/null | awk '
    function leaf() { if (id != "") print area, y, id }
    $1 ~ /^0x/ && $(NF-1) ~ /^[0-9]+x[0-9]+[+]/ {
      leaf()
      split($(NF-1), size, /[x+]/)
      split(substr($NF, 2), at, "+")
      id = $1; area = size[1] * size[2]; y = at[2]
      next
    }
    /child(ren)?:$/ { id = "" }
    END { leaf() }' | sort -k1,1nr | head -2 | sort -k2,2n | awk '{print $3}')
  edit_pane=$(sed -n 1p <<<"$panes")
  result_pane=$(sed -n 2p <<<"$panes")
  [ -n "$result_pane" ]
}

primary() { timeout 5 xclip -o -selection primary 2>/dev/null; }

# Puts the pointer near PANE's bottom right corner, past the end of its text.
point_at() {  # point_at PANE
  local w h
  read -r w h < <(xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  xdotool mousemove --window "$1" $((w - 5)) $((h - 5))
}

# A click gives PANE the keyboard focus, puts the insertion point at the end
# of its text and clears a selection it holds.
click_in() { point_at "$1" && xdotool click 1; }

# What Ctrl+/ (select all) puts into PRIMARY, the pointer kept on PANE so
# the keys reach korvu.
pane_text() { point_at "$1" && xdotool key ctrl+slash && primary; }

edit_pane_holds_query() { [ "$(pane_text "$edit_pane")" = "$QUERY" ]; }
result_pane_holds_table() { pane_text "$result_pane" | grep -q -E "$LAST_ROW"; }
no_selection() { ! primary >/dev/null; }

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

fail() {
  log "$*"
  kill "$korvu" 2>/dev/null
  exit 1
}

poll 30 find_window || fail "korvu's window did not appear"
poll 10 find_panes || fail "korvu's edit and result panes were not found"

# Type the query into the edit pane as a user would, and see that all of it
# arrived; on the user's display the pointer may have been moved meanwhile.
click_in "$edit_pane"
xdotool type --delay 2 "$QUERY"
if ! poll 10 edit_pane_holds_query; then
  [ "$interactive" -eq 1 ] || fail "the query did not arrive in the edit pane"
  log "the query did not arrive in the edit pane whole: type it there yourself"
fi
click_in "$edit_pane"

if [ "$interactive" -eq 1 ]; then
  log "korvu is running on $DISPLAY, connected to the sample database; press Execute. Close its window to stop."
  wait "$korvu"
else
  xdotool key ctrl+Return
  click_in "$result_pane"
  poll 30 result_pane_holds_table || {
    log "the result pane holds:"
    primary | head -n 20 >&2
    fail "the query's table did not appear in the result pane"
  }
  click_in "$result_pane"
  poll 10 no_selection || fail "the result pane kept its selection"
  { import -window root "$SCREENSHOT.tmp.png" && convert "$SCREENSHOT.tmp.png" -trim "$SCREENSHOT" &&
    rm -f "$SCREENSHOT.tmp.png"; } || fail "the screenshot could not be saved"
  kill "$korvu" 2>/dev/null
  wait "$korvu" 2>/dev/null
  echo "No display was reachable: korvu ran under Xvfb on the sample database; screenshot saved to $SCREENSHOT"
fi
