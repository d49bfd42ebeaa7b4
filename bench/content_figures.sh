#!/usr/bin/env bash
# The figures of reading whole files: `kivol read --hash` and `kivol audit
# --content` of a 2 GB tree of mixed files beside xxhsum -H2 and sha256sum
# over the same files (one process, and one per core given through xargs
# -P), warm, and cold beside `cat FILES > /dev/null`; `kivol audit` of the
# 202k-entry tree beside a plain `kivol read` of it. Every command is
# pinned with taskset to the cores given; each round runs them in an order
# rotated by one; medians, lowest, highest, peak memory and the ratios.
#
# Usage: bench/content_figures.sh [BUILD_DIR]
#   KIVOL_BENCH_CORES="0-1 0-3"  core sets (default: the cores this shell may use)
#   KIVOL_BENCH_RUNS=N           rounds (default 5 warm, 3 cold)
#   KIVOL_BENCH_COLD=0           warm only (cold runs need root)
#   KIVOL_BENCH_DIR              where the trees are kept (default /var/tmp/kivol-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-test}")"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_diskread kivol >/dev/null
kivol="$build/bin/kivol"
benchdir=${KIVOL_BENCH_DIR:-/var/tmp/kivol-bench}
for tool in taskset /usr/bin/time xxhsum sha256sum; do
  command -v "$tool" >/dev/null || { echo "content_figures: $tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"

allowed=$(taskset -pc $$ | sed 's/.*: //')
coreSets=${KIVOL_BENCH_CORES:-$allowed}
cold=${KIVOL_BENCH_COLD:-1}
if [ "$cold" = 1 ] && ! [ -w /proc/sys/vm/drop_caches ]; then
  echo "content_figures: not root, cold runs left out"
  cold=0
fi
dropCaches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# 2 GB of files a photo and document disk holds: many small, some of a few
# megabytes, a few large; content that compresses nowhere.
mixed="$benchdir/mixed2g"
if [ ! -e "$mixed.done" ]; then
  echo "content_figures: making $mixed"
  rm -rf "$mixed"
  mkdir -p "$mixed"
  for d in $(seq 1 30); do
    mkdir -p "$mixed/docs/d$d"
    for f in $(seq 1 100); do head -c $((4096 + (d * 7919 + f * 104729) % 61440)) /dev/urandom >"$mixed/docs/d$d/f$f.doc"; done
  done
  for d in $(seq 1 10); do
    mkdir -p "$mixed/photos/p$d"
    for f in $(seq 1 30); do head -c $((1048576 + (d * 31 + f * 17) % 8 * 1048576)) /dev/urandom >"$mixed/photos/p$d/IMG_$f.JPG"; done
  done
  mkdir -p "$mixed/video"
  for f in $(seq 1 6); do head -c $((100 * 1048576)) /dev/urandom >"$mixed/video/clip$f.mp4"; done
  touch "$mixed.done"
fi
read -r big202k _ < <("$build/bench/bench_diskread" --fixture host202k)

# One run: "ms peak_KiB", or nothing when it failed.
run_once() {  # NAME CORES MODE COMMAND...
  local name=$1 cores=$2 mode=$3
  shift 3
  [ "$mode" = cold ] && dropCaches
  local t0=$EPOCHREALTIME
  if ! (cd "$tmp" && /usr/bin/time -f %M -o "$tmp/rss" taskset -c "$cores" "$@" >"$tmp/out" 2>"$tmp/err"); then
    # audit's exit status 1 says the medium differs: not a failure here.
    if ! grep -q '^summary' "$tmp/out" 2>/dev/null; then
      echo "content_figures: $name failed: $(tail -n2 "$tmp/err" | tr '\n' ' ')" >&2
      return 0
    fi
  fi
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v r="$(tail -n1 "$tmp/rss")" 'BEGIN { printf "%.1f %d\n", (b - a) * 1000, r }'
}

summary() {  # FILE: median lowest highest runs peak_MiB
  [ -s "$1" ] || return 0
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > p) p = $2 }
    END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.1f %.1f %.1f %d %.1f\n", m, t[1], t[NR], NR, p / 1024 }'
}

# The catalogs audit compares with, made once: the mixed tree with hashes
# in a database catalog (where this build has one), and the 202k tree.
"$kivol" read "$mixed" --as MIXED --catalog "$tmp/H.KDB" --hash >/dev/null 2>"$tmp/kdb.err" && haveKdb=1 || haveKdb=0
[ "$haveKdb" = 1 ] || echo "content_figures: no database catalog here ($(head -n1 "$tmp/kdb.err")): read --hash left out"
"$kivol" read "$mixed" --as MIXED --catalog "$tmp/M.CAT" >/dev/null 2>&1
"$kivol" read "$big202k" --as BIG --catalog "$tmp/B.CAT" >/dev/null 2>&1

command_of() {  # NAME CORES -> cmd
  local n
  n=$(taskset -c "$2" nproc)
  cmd=()
  case $1 in
    read_hash) [ "$haveKdb" = 1 ] && cmd=(sh -c "rm -f R.KDB && exec '$kivol' read '$mixed' --as X --catalog R.KDB --hash") ;;
    read_hash_jobsN) [ "$haveKdb" = 1 ] && cmd=(sh -c "rm -f R.KDB && exec '$kivol' --jobs $n read '$mixed' --as X --catalog R.KDB --hash") ;;
    audit_content_kdb) [ "$haveKdb" = 1 ] && cmd=("$kivol" audit "$mixed" --content --catalog H.KDB) ;;
    audit_content_jobsN) [ "$haveKdb" = 1 ] && cmd=("$kivol" --jobs "$n" audit "$mixed" --content --catalog H.KDB) ;;
    audit_content_text) cmd=("$kivol" audit "$mixed" --content --catalog M.CAT) ;;
    xxhsum_1) cmd=(sh -c "find '$mixed' -type f -print0 | xargs -0 xxhsum -H2 >/dev/null") ;;
    xxhsum_N) cmd=(sh -c "find '$mixed' -type f -print0 | xargs -0 -P $n -n 64 xxhsum -H2 >/dev/null") ;;
    sha256sum_N) cmd=(sh -c "find '$mixed' -type f -print0 | xargs -0 -P $n -n 64 sha256sum >/dev/null") ;;
    cat) cmd=(sh -c "find '$mixed' -type f -print0 | xargs -0 cat >/dev/null") ;;
    audit_202k) cmd=("$kivol" audit "$big202k" --catalog B.CAT) ;;
    read_202k) cmd=(sh -c "rm -f R.CAT && exec '$kivol' read '$big202k' --as X --catalog R.CAT") ;;
  esac
  [ ${#cmd[@]} -gt 0 ]
}

echo "machine: $(nproc) cores online; allowed: $allowed; $(uname -r)"
echo "mixed tree: $(find "$mixed" -type f | wc -l) files, $(du -sb "$mixed" | cut -f1) bytes"
for cores in $coreSets; do
  echo
  echo "=== cores $cores ($(taskset -c "$cores" nproc))   load: $(cut -d' ' -f1-3 /proc/loadavg)"
  modes=warm
  [ "$cold" = 1 ] && modes="warm cold"
  for group in content walk; do
    for mode in $modes; do
      [ "$group" = walk ] && [ "$mode" = cold ] && continue
      case $group in
        content) names="read_hash read_hash_jobsN audit_content_kdb audit_content_jobsN audit_content_text xxhsum_1 xxhsum_N sha256sum_N cat" ;;
        walk) names="audit_202k read_202k" ;;
      esac
      [ "$mode" = cold ] && names="read_hash read_hash_jobsN audit_content_kdb audit_content_jobsN audit_content_text cat"
      list=()
      for r in $names; do command_of "$r" "$cores" && list+=("$r"); done
      rm -f "$tmp"/t.*
      for r in "${list[@]}"; do : >"$tmp/t.$r"; done
      if [ "$mode" = warm ]; then
        for r in "${list[@]}"; do command_of "$r" "$cores"; run_once "$r" "$cores" warm "${cmd[@]}" >/dev/null; done
      fi
      runs=${KIVOL_BENCH_RUNS:-$([ "$mode" = warm ] && echo 5 || echo 3)}
      for ((i = 0; i < runs; ++i)); do
        for ((j = 0; j < ${#list[@]}; ++j)); do
          r=${list[(i + j) % ${#list[@]}]}
          command_of "$r" "$cores"
          run_once "$r" "$cores" "$mode" "${cmd[@]}" >>"$tmp/t.$r"
        done
      done
      echo
      echo "$group $mode, cores $cores"
      printf '  %-20s %10s %10s %10s %5s %9s\n' command median_ms min max runs peak_MiB
      for r in "${list[@]}"; do
        read -r med lo hi n peak < <(summary "$tmp/t.$r") || continue
        printf '  %-20s %10s %10s %10s %5s %9s\n' "$r" "$med" "$lo" "$hi" "$n" "$peak"
        echo "$r $med" >>"$tmp/med.$group.$mode"
      done
      ratio() { awk -v a="$1" -v b="$2" '$1 == a { x = $2 } $1 == b { y = $2 } END { if (x && y) printf "%.2f", x / y; else print "-" }' "$tmp/med.$group.$mode"; }
      case $group.$mode in
        content.warm)
          echo "  read_hash/xxhsum_1 $(ratio read_hash xxhsum_1)   audit_content_kdb/xxhsum_1 $(ratio audit_content_kdb xxhsum_1)"
          echo "  read_hash_jobsN/xxhsum_N $(ratio read_hash_jobsN xxhsum_N)   audit_content_jobsN/xxhsum_N $(ratio audit_content_jobsN xxhsum_N)" ;;
        content.cold)
          echo "  read_hash/cat $(ratio read_hash cat)   audit_content_kdb/cat $(ratio audit_content_kdb cat)   audit_content_text/cat $(ratio audit_content_text cat)"
          echo "  read_hash_jobsN/cat $(ratio read_hash_jobsN cat)   audit_content_jobsN/cat $(ratio audit_content_jobsN cat)" ;;
        walk.warm) echo "  audit_202k/read_202k $(ratio audit_202k read_202k)" ;;
      esac
      rm -f "$tmp/med.$group.$mode"
    done
  done
done
