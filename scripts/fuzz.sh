#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a while: builds the targets with
# clang++ in build-fuzz/, starts from the target's seed corpus and keeps
# what it finds in build-fuzz/corpus/TARGET (the seeds are never changed);
# a failing input is saved in build-fuzz/crashes/.
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]
#   TARGET: a name NAME of tests/fuzz/fuzz_NAME.cc (catalog, defaults, conf, arc, fat, ...)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]" >&2
  echo "targets: $(cd "$root/tests/fuzz" && ls fuzz_*.cc | sed 's/^fuzz_//; s/\.cc$//' | tr '\n' ' ')" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
[ -f "$root/tests/fuzz/fuzz_$target.cc" ] || { echo "no fuzz target $target" >&2; exit 2; }
"$root/scripts/deps.sh" fuzz
build="${KIVOL_FUZZ_BUILD:-$root/build-fuzz}"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVOL_FUZZ=ON -DKIVOL_TESTS=OFF -DKIVOL_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target" -j"$(nproc)"
mkdir -p "$build/corpus/$target" "$build/crashes"
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/crashes/$target-" "$@" "$build/corpus/$target" "$root/tests/fuzz/corpus/$target"
