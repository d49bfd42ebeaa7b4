#!/usr/bin/env bash
# The duplicates command beside its peer on the same names: kivol
# duplicates on catalogs of a million and ten million files (100 volumes,
# one name in ten repeated, bench_duplicates --make), against
# LC_ALL=C sort | uniq -d over the same names one a line, and the catalog
# loaded alone (find of a name none has) for the memory it takes. Each is a
# whole process, warm (the files in the page cache), pinned to the same
# cores; the runs alternate. Prints each one's median wall time, CPU time
# and peak memory, ours over the peer's time and over the load's memory.
# Usage: bench/duplicates_figures.sh [BUILD_DIR] [RUNS]
#   KIVOL_BENCH_CORES=8-14   cores for every run (default: those allowed)
#   KIVOL_BENCH_DIR          where the catalogs are kept (default /var/tmp/kivol-bench)
#   KIVOL_BENCH_BEFORE=/path/to/other/bin/kivol  adds that build's duplicates
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-test}")"
runs="${2:-5}"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_duplicates kivol >/dev/null
kivol="$build/bin/kivol"
dir="${KIVOL_BENCH_DIR:-/var/tmp/kivol-bench}"
cores=${KIVOL_BENCH_CORES:-$(taskset -pc $$ | sed 's/.*: //')}
for t in taskset /usr/bin/time sort uniq; do
  command -v "$t" >/dev/null || { echo "duplicates_figures: $t is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"  # no defaults file of the user's

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run under /usr/bin/time: "wall cpu peakKiB" appended to $1.
timed() {
  local out=$1
  shift
  /usr/bin/time -o "$tmp/t" -f '%e %U %S %M' taskset -c "$cores" "$@" >/dev/null 2>&1 || true
  tail -n1 "$tmp/t" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' >>"$out"
}

echo "cores $cores; $runs runs each; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-10s %9s %9s %9s %8s %8s\n' files reader wall_s cpu_s peak_MiB x_peer x_load
for n in 1000000 10000000; do
  d="$dir/dups$((n / 1000000))M"
  mkdir -p "$d"
  [ -f "$d/DUPS.CAT" ] && [ -f "$d/names.txt" ] || "$build/bench/bench_duplicates" --make "$n" "$d" >/dev/null
  rm -f "$tmp"/r.*
  cd "$d"
  for ((i = 0; i < runs; ++i)); do
    timed "$tmp/r.duplicates" "$kivol" duplicates --catalog DUPS.CAT
    timed "$tmp/r.peer" sh -c 'LC_ALL=C sort names.txt | uniq -d'
    timed "$tmp/r.load" "$kivol" find --name '*.XYZ' --catalog DUPS.CAT
    [ -z "${KIVOL_BENCH_BEFORE:-}" ] || timed "$tmp/r.before" "$KIVOL_BENCH_BEFORE" duplicates --catalog DUPS.CAT
  done
  cd - >/dev/null
  declare -A wall cpu peak
  readers="duplicates peer load"
  [ -z "${KIVOL_BENCH_BEFORE:-}" ] || readers="$readers before"
  for r in $readers; do
    wall[$r]=$(cut -d' ' -f1 "$tmp/r.$r" | median)
    cpu[$r]=$(cut -d' ' -f2 "$tmp/r.$r" | median)
    peak[$r]=$(cut -d' ' -f3 "$tmp/r.$r" | median)
  done
  for r in $readers; do
    awk -v n="$((n / 1000000))M" -v r="$r" -v w="${wall[$r]}" -v c="${cpu[$r]}" -v p="${peak[$r]}" \
        -v wp="${wall[peer]}" -v pl="${peak[load]}" \
      'BEGIN { printf "%-6s %-10s %9.2f %9.2f %9.1f %8.2f %8.2f\n", n, r, w, c, p / 1024, w / wp, p / pl }'
  done
done
