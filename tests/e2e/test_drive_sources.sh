#!/usr/bin/env bash
# A FIFO as a drive source, given on the command line or matched by a
# kivol.conf pattern: the program says so and ends with exit code 2 at once,
# before any screen, instead of waiting in open() for a writer.
set -u
bin=${KIVOL_BIN:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkfifo "$tmp/fifo.img"
mkdir -p "$tmp/cfg/kivol"
fail() { echo "FAIL: $*"; exit 1; }

check() {  # check WHAT ARGS...: exit 2 with the FIFO named on standard error
  local what=$1
  shift
  timeout 10 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local rc=$?
  [ $rc -eq 2 ] || fail "$what: exit code $rc, not 2 ($(cat "$tmp/err"))"
  grep -q "drive A: $tmp/fifo.img is a FIFO" "$tmp/err" || fail "$what: message: $(cat "$tmp/err")"
  echo "ok: $what"
}

XDG_CONFIG_HOME="$tmp/cfg" check "on the command line" "$bin" --drive "A=$tmp/fifo.img"
printf 'drive A = %s/*.img\n' "$tmp" >"$tmp/cfg/kivol/kivol.conf"
XDG_CONFIG_HOME="$tmp/cfg" check "through a kivol.conf pattern" "$bin"
