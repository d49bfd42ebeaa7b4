#!/usr/bin/env bash
# The database catalog beside plocate and grep, on catalogs of 1,000,000 and
# 10,000,000 entries (bench/catalog_gen.h: a thousand volumes of photo and
# document trees), in one run; every command timed from its start to its
# exit, each paired with its yardstick:
#   find --real '*kopie*' on the database   beside plocate -i kopie (a plocate
#                                           database of the same real paths)
#   grep -ic kopie on the list of paths     beside plocate
#   find --name '*KOPIE*' on the text catalog, as today, beside grep
#   the database catalog read into the tree beside the text catalog read
#   W after one volume of the thousand is read again, beside the same for the
#   text catalog (the whole file written), with the write's own time printed
#   the commit of a write of one row (the floor of any W)
# and the files' sizes. The catalogs are made once under DIR (default
# $KIVOL_BENCH_DIR/db or /var/tmp/kivol-bench/db) and kept.
#
# Usage: bench/db_figures.sh [BUILD_DIR] [SIZES...]      SIZES: 1m 10m (default both)
# PAIR_TIMER names a program called as PAIR_TIMER "YARDSTICK" COMMAND...;
# without it each command runs five times under GNU time (wall s, peak KiB).
# KIVOL_BEFORE names another build's kivol: the text find is then paired
# with that one's in place of grep. A missing peer (plocate) is left out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1m 10m)
base="${KIVOL_BENCH_DIR:-/var/tmp/kivol-bench}/db"
tool="$build/bench/db_catalogs"
kivol="$build/bin/kivol"
cmake --build "$build" -j8 --target db_catalogs kivol >/dev/null

plain_pair() {
  local yard=$1; shift
  for cmd in "$*" "$yard"; do
    echo "  $cmd"
    for _ in 1 2 3 4 5; do /usr/bin/time -f '    %e s %M KiB' sh -c "exec $cmd >/dev/null 2>&1"; done
  done
}
pair() {
  local label=$1 yard=$2; shift 2
  echo "== $label"
  if [ -n "${PAIR_TIMER:-}" ]; then $PAIR_TIMER "$yard" "$@"; else plain_pair "$yard" "$@"; fi
}
have() { command -v "$1" >/dev/null 2>&1; }

echo "cores: $(nproc)   before: $(uptime)"
for size in "${sizes[@]}"; do
  case $size in
    1m) per=1000 ;;
    10m) per=10000 ;;
    *) echo "sizes are 1m and 10m, not $size" >&2; exit 2 ;;
  esac
  dir="$base/$size"
  if [ ! -f "$dir/done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$tool" gen "$dir" 1000 "$per"
    if have plocate-build; then plocate-build -p -l no "$dir/names.txt" "$dir/plocate.db"; fi
    touch "$dir/done"
  fi
  echo "### $size: $(wc -l <"$dir/names.txt") paths"
  kdb="$dir/CAT.KDB" cat="$dir/CAT.CAT"
  plocate="plocate -d $dir/plocate.db -i kopie"
  if have plocate && [ -f "$dir/plocate.db" ]; then
    pair "find --real '*kopie*' on the database, beside plocate -i kopie" "$plocate" \
      "$kivol" --catalog "$kdb" find --real '*kopie*'
    pair "grep -ic kopie on the list of real paths, beside plocate -i kopie" "$plocate" \
      grep -ic kopie "$dir/names.txt"
  else
    echo "== plocate is not installed: the pairs with it are left out"
  fi
  if [ -n "${KIVOL_BEFORE:-}" ]; then
    pair "find on the text catalog, beside the same with $KIVOL_BEFORE" \
      "$KIVOL_BEFORE --heap 4294967295 --catalog $cat find --name *KOPIE*" \
      "$kivol" --heap 4294967295 --catalog "$cat" find --name '*KOPIE*'
  else
    pair "find on the text catalog as today, beside grep -ic on the list" "grep -ic kopie $dir/names.txt" \
      "$kivol" --heap 4294967295 --catalog "$cat" find --name '*KOPIE*'
  fi
  pair "the database catalog read into the tree, beside the text catalog" "$tool load $cat" "$tool" load "$kdb"
  pair "W after volume 500 is read again, the database beside the text catalog" \
    "$tool update $cat 1000 $per 500 other" "$tool" update "$kdb" 1000 "$per" 500 other
  for f in "$kdb" "$cat"; do
    for _ in 1 2 3; do "$tool" update "$f" 1000 "$per" 500 other; done
  done
  "$tool" floor "$kdb"
  ls -l "$cat" "$kdb" "$dir/names.txt" "$dir"/plocate.db 2>/dev/null || true
  sqlite3 "$kdb" "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC LIMIT 6" 2>/dev/null || true
done
echo "after: $(uptime)"
