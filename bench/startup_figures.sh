#!/usr/bin/env bash
# A command's start-up in folders of 0, 20,000 and 200,000 files: kivol find
# on an empty catalog there, with no defaults file (looked for, not found)
# and with one: the median of the runs' wall times (GNU time included) and
# the peak memory GNU time gives. The folders are kept in /var/tmp/kivol-bench.
# Usage: bench/startup_figures.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
runs="${2:-9}"
cmake --build "$build" -j8 --target kivol >/dev/null
kivol="$build/bin/kivol"
base=/var/tmp/kivol-bench/startup
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
echo "cores: $(nproc)   before: $(uptime)"
printf '%-9s %-12s %10s %10s\n' files defaults "wall ms" "peak MB"
for n in 0 20000 200000; do
  dir="$base-$n"
  if [ ! -f "$dir/.made" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "$n" -gt 0 ]; then (cd "$dir" && seq -f "file%06g.txt" 1 "$n" | xargs touch); fi
    : >"$dir/CATALOG.CAT"
    touch "$dir/.made"
  fi
  for defaults in missing there; do
    rm -f "$dir/KIVOL.DEF"
    if [ "$defaults" = there ]; then printf 'CATALOG.CAT\r\n' >"$dir/KIVOL.DEF"; fi
    walls=() peak=0
    for _ in $(seq "$runs"); do
      t0=$EPOCHREALTIME
      peak="$(cd "$dir" && XDG_CONFIG_HOME="$config" /usr/bin/time -f '%M' "$kivol" find 2>&1 >/dev/null | tail -1 || true)"
      t1=$EPOCHREALTIME
      walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
    done
    median="$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
    printf '%-9s %-12s %10s %10s\n' "$n" "$defaults" "$median" "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
  done
  rm -f "$dir/KIVOL.DEF"
done
echo "after: $(uptime)"
