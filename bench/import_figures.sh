#!/usr/bin/env bash
# Times the import of a million-entry ncdu export beside ncdu loading the
# same file, each as a whole process, warm (the export in the page cache):
#   import       kivol import ncdu FILE --as BIG into a new text catalog (the
#                listing read and checked, the volume made, the catalog written)
#   kivol        bench_import --parse ncdu FILE (read, parse, every entry kept)
#   ncdu -o      ncdu -f FILE -o /dev/null (ncdu reads the export and writes it
#                out again, streaming: no tree kept)
#   ncdu browse  ncdu -f FILE in tmux until its browser is drawn (the tree
#                kept in memory, as ours is); its user+system time, which
#                leaves out the wait for the screen to be read
# Prints each one's median over RUNS runs: wall seconds, CPU seconds and
# peak memory, and ours over each of theirs.
# Usage: bench/import_figures.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
runs="${2:-7}"
cmake --build "$build" -j"$(nproc)" --target bench_import kivol >/dev/null
bench="$build/bench/bench_import"
kivol="$build/bin/kivol"
dir="${KIVOL_BENCH_DIR:-/var/tmp/kivol-bench}"
mkdir -p "$dir"
export_file="$dir/ncdu-export-1M.json"
[ -f "$export_file" ] || "$bench" --make-ncdu 1000000 "$export_file"
for t in ncdu tmux /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "needs $t (scripts/deps.sh test)" >&2; exit 1; }
done
tmp=$(mktemp -d)
export XDG_CONFIG_HOME="$tmp"  # no defaults file of the user's
trap 'tmux -L kivol-import-bench kill-server 2>/dev/null || true; rm -rf "$tmp" "$dir/IMPORT.CAT"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One process under /usr/bin/time: "wall cpu peakKiB" appended to $1.
timed() {
  local out=$1
  shift
  /usr/bin/time -o "$tmp/t" -f '%e %U %S %M' "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$tmp/t" >>"$out"
}

# ncdu's browser over the export, timed until it quits; quit once its
# status line ("Total disk usage") is on the screen.
browse() {
  local out=$1 sock=kivol-import-bench
  tmux -L $sock kill-server 2>/dev/null || true
  tmux -L $sock new-session -d -x 80 -y 25 \
    "/usr/bin/time -o '$tmp/t' -f '%e %U %S %M' ncdu -f '$export_file'; tmux -L $sock wait-for -S done"
  for _ in $(seq 1 3000); do
    tmux -L $sock capture-pane -p 2>/dev/null | grep -q "Total disk usage" && break
    sleep 0.01
  done
  tmux -L $sock send-keys q
  tmux -L $sock wait-for done
  tmux -L $sock kill-server 2>/dev/null || true
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$tmp/t" >>"$out"
}

entries=$("$bench" --parse ncdu "$export_file")
[ "$entries" = 1000000 ] || { echo "our import read $entries entries, not 1000000" >&2; exit 1; }
ncdu -f "$export_file" -o /dev/null >/dev/null 2>&1  # into the page cache
for _ in $(seq 1 "$runs"); do
  rm -f "$dir/IMPORT.CAT"
  timed "$tmp/import" "$kivol" import ncdu "$export_file" --as BIG --catalog "$dir/IMPORT.CAT"
  timed "$tmp/kivol" "$bench" --parse ncdu "$export_file"
  timed "$tmp/ncdu_o" ncdu -f "$export_file" -o /dev/null
  browse "$tmp/ncdu_browse"
done

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   export: $(du -h "$export_file" | cut -f1), 1000000 entries, $runs runs"
printf '%-12s %10s %10s %10s\n' reader wall_s cpu_s peak_MiB
for r in import kivol ncdu_o ncdu_browse; do
  w=$(cut -d' ' -f1 "$tmp/$r" | median)
  c=$(cut -d' ' -f2 "$tmp/$r" | median)
  m=$(cut -d' ' -f3 "$tmp/$r" | median)
  printf '%-12s %10s %10s %10d\n' "$r" "$w" "$c" $((m / 1024))
  eval "wall_$r=$w cpu_$r=$c"
done
awk -v a="$wall_kivol" -v b="$wall_ncdu_o" -v c="$cpu_kivol" -v d="$cpu_ncdu_browse" -v e="$wall_import" \
  -v f="$cpu_import" 'BEGIN {
  printf "kivol / ncdu -o (wall): %.2f   kivol / ncdu browse (cpu): %.2f\n", a / b, c / d
  printf "import / ncdu -o (wall): %.2f   import / ncdu browse (cpu): %.2f\n", e / b, f / d }'
