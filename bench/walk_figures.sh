#!/usr/bin/env bash
# The walk's figures: KIVOL's volume read beside find, du, ncdu, gdu and the
# floor (bench/floor.c: the bare system calls any reader of these facts
# makes), on the benchmark volumes, in one run. Every reader is pinned with
# taskset to the cores given; each round runs the readers in an order
# rotated by one, so that none always follows the same one; warm (after a
# run of each that fills the caches) and cold (caches emptied before every
# run, root only). Reports the median, lowest and highest wall time, the
# peak resident memory (/usr/bin/time), and the ratios to the floor.
#
# Usage: bench/walk_figures.sh [BUILD_DIR]
#   KIVOL_BENCH_CORES="0-1 0-3 0-6"  core sets, one run of everything each
#                                    (default: the cores this shell may use)
#   KIVOL_BENCH_VOLUMES="host202k wide20kdirs"  (default: all of them)
#   KIVOL_BENCH_RUNS=N  warm rounds for every volume (cold: N/2, at least 1)
#   KIVOL_BENCH_COLD=0  warm only (cold runs need root)
#   KIVOL_BENCH_BEFORE=/path/to/other/bench_diskread  adds that build's read
#   KIVOL_BENCH_DIR     where the volumes are kept (default /var/tmp/kivol-bench)
# Needs taskset and /usr/bin/time; a peer that is not installed is left out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-test}")"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_diskread floor kivol >/dev/null
bd="$build/bench/bench_diskread"
floor="$build/bench/floor"
kivol="$build/bin/kivol"
for tool in taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "walk_figures: $tool is needed" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

allowed=$(taskset -pc $$ | sed 's/.*: //')
coreSets=${KIVOL_BENCH_CORES:-$allowed}
volumes=${KIVOL_BENCH_VOLUMES:-host20k host202k host1M wide20kdirs fat10kdirs same200k}
cold=${KIVOL_BENCH_COLD:-1}
if [ "$cold" = 1 ] && ! [ -w /proc/sys/vm/drop_caches ]; then
  echo "walk_figures: not root, cold runs left out"
  cold=0
fi

dropCaches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# Warm and cold rounds of a volume: small volumes more, against the noise.
rounds() {  # VOLUME warm|cold
  local w
  case $1 in host20k) w=11 ;; host202k|same200k) w=7 ;; host1M) w=5 ;; *) w=9 ;; esac
  [ -n "${KIVOL_BENCH_RUNS:-}" ] && w=$KIVOL_BENCH_RUNS
  if [ "$2" = warm ]; then echo "$w"; else echo $(( w / 2 > 0 ? w / 2 : 1 )); fi
}

# The command line of reader NAME on SOURCE into cmd; false when it does not
# read that kind of volume or is not installed.
command_of() {  # NAME SOURCE KIND(host|fat)
  local s=$2 k=$3
  cmd=()
  case $1 in
    kivol) cmd=("$bd" --read "$s") ;;
    kivol_jobs1) cmd=("$bd" --read "$s" 1) ;;
    kivol_before) [ -n "${KIVOL_BENCH_BEFORE:-}" ] && cmd=("$KIVOL_BENCH_BEFORE" --read "$s") ;;
    kivol_read) cmd=("$kivol" --drive "D=$s" read D: --as WALK --catalog R.CAT) ;;
    floor_1) [ "$k" = host ] && cmd=("$floor" "$s") ;;
    floor_N) [ "$k" = host ] && cmd=("$floor" -j 0 "$s") ;;
    find) [ "$k" = host ] && cmd=(find "$s" -printf '%s %T@ %m %p\n') ;;
    du) [ "$k" = host ] && cmd=(du -s "$s") ;;
    ncdu) [ "$k" = host ] && cmd=(ncdu -o /dev/null "$s") ;;
    gdu) [ "$k" = host ] && cmd=(gdu -n -p "$s") ;;
    mdir) [ "$k" = fat ] && cmd=(mdir -/ -a -i "$s" ::) ;;
  esac
  [ ${#cmd[@]} -gt 0 ] && command -v "${cmd[0]}" >/dev/null
}
readers="kivol kivol_jobs1 kivol_before kivol_read gdu find du ncdu mdir floor_N floor_1"

# What a reader's output says it read, for ours and the floor: the entries
# under the volume's root.
entries_of() {  # NAME OUT ERR
  case $1 in
    kivol|kivol_jobs1|kivol_before) head -n1 "$2" ;;
    kivol_read) awk '{ print $(NF-5) + $(NF-3) - 1; exit }' "$2" ;;
    floor_*) awk '/entries/ { print $1; exit }' "$3" ;;
    *) echo - ;;
  esac
}

# One run: "ms peak_KiB entries", or nothing when it failed.
run_once() {  # NAME CORES MODE COMMAND...
  local name=$1 cores=$2 mode=$3
  shift 3
  rm -f "$tmp/R.CAT"
  [ "$mode" = cold ] && dropCaches
  local t0=$EPOCHREALTIME
  if ! (cd "$tmp" && /usr/bin/time -f %M -o "$tmp/rss" taskset -c "$cores" "$@" >"$tmp/out" 2>"$tmp/err"); then
    echo "walk_figures: $name failed: $(tail -n2 "$tmp/err" | tr '\n' ' ')" >&2
    return 0
  fi
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -n1 "$tmp/rss")" -v e="$(entries_of "$name" "$tmp/out" "$tmp/err")" \
    'BEGIN { printf "%.2f %d %s\n", (b - a) * 1000, r, e }'
}

# Median, lowest, highest of the first column; the highest peak; entries.
summary() {  # FILE
  [ -s "$1" ] || return 0
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > p) p = $2; e = $3 }
    END { if (!NR) exit; m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.1f %.1f %.1f %d %.1f %s\n", m, t[1], t[NR], NR, p / 1024, e }'
}

figures="$tmp/figures"  # cores volume mode reader median
: >"$figures"
echo "machine: $(nproc) cores online; allowed: $allowed; $(uname -r)"
for cores in $coreSets; do
  ncores=$(taskset -c "$cores" nproc)
  echo
  echo "=== cores $cores ($ncores)   load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for vol in $volumes; do
    read -r source expect < <("$bd" --fixture "$vol")
    kind=host
    [ "${source%.img}" != "$source" ] && kind=fat
    modes=warm
    [ "$cold" = 1 ] && modes="warm cold"
    for mode in $modes; do
      names=()
      for r in $readers; do command_of "$r" "$source" "$kind" && names+=("$r"); done
      rm -f "$tmp"/t.*
      for r in "${names[@]}"; do : >"$tmp/t.$r"; done
      if [ "$mode" = warm ]; then  # the caches hold the volume before anything is timed
        for r in "${names[@]}"; do
          command_of "$r" "$source" "$kind"
          run_once "$r" "$cores" warm "${cmd[@]}" >/dev/null
        done
      fi
      n=$(rounds "$vol" "$mode")
      for ((i = 0; i < n; ++i)); do
        for ((j = 0; j < ${#names[@]}; ++j)); do
          r=${names[(i + j) % ${#names[@]}]}
          command_of "$r" "$source" "$kind"
          run_once "$r" "$cores" "$mode" "${cmd[@]}" >>"$tmp/t.$r"
        done
      done
      fN=$(summary "$tmp/t.floor_N" | cut -d' ' -f1)
      f1=$(summary "$tmp/t.floor_1" | cut -d' ' -f1)
      echo
      echo "$vol $mode, $expect entries, cores $cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
      printf '  %-13s %9s %9s %9s %5s %9s %9s %9s  %s\n' reader median_ms min max runs peak_MiB x_floorN x_floor1 entries
      for r in "${names[@]}"; do
        read -r med lo hi runs peak ent < <(summary "$tmp/t.$r") || continue
        xN=$(awk -v a="$med" -v b="${fN:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        x1=$(awk -v a="$med" -v b="${f1:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        check=$ent
        [ "$ent" != - ] && [ "$ent" != "$expect" ] && check="$ent WRONG"
        printf '  %-13s %9s %9s %9s %5s %9s %9s %9s  %s\n' "$r" "$med" "$lo" "$hi" "$runs" "$peak" "$xN" "$x1" "$check"
        echo "$cores $vol $mode $r $med" >>"$figures"
      done
    done
  done
  echo
  echo "=== cores $cores   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done

# The figures the walk is held to: KIVOL beside the floor and gdu.
echo
echo "summary, median ms (kivol: default readers; floor_N: one thread per core given)"
printf '%-8s %-12s %-5s %8s %8s %8s %8s %8s %10s %12s %9s\n' \
  cores volume mode kivol jobs1 gdu floor_N floor_1 kivol/flN jobs1/flr1 kivol/gdu
awk '{ k = $1 " " $2 " " $3; if (!(k in seen)) { seen[k] = 1; order[++n] = k } v[k, $4] = $5 }
  function r(a, b) { return (a != "" && b != "" && b > 0) ? sprintf("%.2f", a / b) : "-" }
  function f(a) { return a == "" ? "-" : a }
  END { for (i = 1; i <= n; ++i) { k = order[i]; split(k, p, " ")
          printf "%-8s %-12s %-5s %8s %8s %8s %8s %8s %10s %12s %9s\n", p[1], p[2], p[3],
            f(v[k, "kivol"]), f(v[k, "kivol_jobs1"]), f(v[k, "gdu"]), f(v[k, "floor_N"]), f(v[k, "floor_1"]),
            r(v[k, "kivol"], v[k, "floor_N"]), r(v[k, "kivol_jobs1"], v[k, "floor_1"]), r(v[k, "kivol"], v[k, "gdu"]) } }' \
  "$figures"
