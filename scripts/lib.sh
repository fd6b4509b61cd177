# Shared by the run and test scripts: packages, a throwaway X display and a
# throwaway PostgreSQL server, each stopped by cleanup().
# shellcheck shell=bash

KORVU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KORVU_PACKAGES="g++ cmake make pkg-config libx11-dev libxt-dev libmotif-dev libxpm-dev libpq-dev postgresql
  libgtest-dev libgmock-dev xvfb xfonts-base fonts-dejavu-core fonts-unifont xfonts-75dpi xfonts-100dpi xdotool xclip x11-utils imagemagick mwm e2fsprogs btrfs-progs xfsprogs bindfs acl strace"
KORVU_TMP=$(mktemp -d /tmp/korvu-run.XXXXXX)
chmod 755 "$KORVU_TMP"
XVFB_PID=
PG_DATA=

log() { printf '%s\n' "$*" >&2; }

# Users' text is UTF-8: keep a UTF-8 locale the user has, else use C.UTF-8.
use_utf8_locale() {
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] && return 0
  unset LC_ALL LC_CTYPE
  export LANG=C.UTF-8
}

ensure_packages() {
  local missing=() p
  for p in $KORVU_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Prints FILE on standard error, at most 40 lines of it, without make's
# progress lines, so the first error is in view.
show_output() {
  local lines
  grep -v -E '^\[ *[0-9]+%\]|^Consolidate compiler generated dependencies' "$1" >"$1.shown"
  lines=$(wc -l <"$1.shown")
  head -n 40 "$1.shown" >&2
  [ "$lines" -le 40 ] || log "... ($((lines - 40)) more lines)"
}

# Configures, then compiles; each step that fails says so with the tool's own
# output. make groups each target's output, so parallel errors do not mix.
build() {  # build DIR [cmake options...]
  local dir=$1 out=$KORVU_TMP/build.log; shift
  if ! cmake -S "$KORVU_ROOT" -B "$dir" "$@" >/dev/null 2>"$out"; then
    log "configuring $dir failed:"
    show_output "$out"
    return 1
  fi
  if ! cmake --build "$dir" -j "$(nproc)" -- --no-print-directory --output-sync=target >"$out" 2>&1; then
    log "compiling in $dir failed:"
    show_output "$out"
    return 1
  fi
}

start_xvfb() {  # sets DISPLAY
  local fdfile=$KORVU_TMP/displayfd i
  Xvfb -displayfd 3 -dpi 96 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$fdfile" </dev/null >/dev/null 2>"$KORVU_TMP/xvfb.log" &
  XVFB_PID=$!
  for i in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || { log "Xvfb did not start"; cat "$KORVU_TMP/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(tr -d '\n' <"$fdfile")"
}

as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_pg() {  # sets PG_SOCKET and PG_PORT; the server listens on its own socket directory only
  local bin
  bin=$(pg_config --bindir)
  PG_DATA=$KORVU_TMP/pg
  PG_SOCKET=$KORVU_TMP/socket
  PG_PORT=5432
  mkdir -p "$PG_DATA" "$PG_SOCKET"
  [ "$(id -u)" -eq 0 ] && chown postgres "$PG_DATA" "$PG_SOCKET"
  as_postgres "$bin/initdb" -D "$PG_DATA" -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >"$KORVU_TMP/initdb.log" 2>&1 \
    || { cat "$KORVU_TMP/initdb.log" >&2; return 1; }
  as_postgres "$bin/pg_ctl" -D "$PG_DATA" -l "$PG_DATA/server.log" -w -t 30 \
    -o "-p $PG_PORT -k $PG_SOCKET -c listen_addresses='' -c fsync=off" start >/dev/null \
    || { cat "$PG_DATA/server.log" >&2; return 1; }
  export PGUSER=postgres
}

cleanup() {
  if [ -n "$PG_DATA" ] && [ -f "$PG_DATA/postmaster.pid" ]; then
    as_postgres "$(pg_config --bindir)/pg_ctl" -D "$PG_DATA" -m fast -w -t 30 stop >/dev/null 2>&1
  fi
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$KORVU_TMP"
}
