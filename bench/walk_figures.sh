#!/usr/bin/env bash
# Reads the benchmark volumes with KIVOL and with the peer tools in one run,
# warm and cold (cold runs need root to empty the caches), with each
# reader's peak memory, and notes the machine's load before and after.
# Usage: bench/walk_figures.sh [BUILD_DIR] [extra benchmark options...]
#   KIVOL_PEERS_FILTER=Peers/host202k bench/walk_figures.sh build-test
# KIVOL_BENCH_BEFORE=/path/to/other/bench_diskread adds another build's read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
shift || true
cmake --build "$build" -j8 --target bench_diskread bench_drives >/dev/null
echo "cores: $(nproc)   before: $(uptime)"
"$build/bench/bench_diskread" --benchmark_filter="${KIVOL_PEERS_FILTER:-Peers/}" "$@"
echo "after: $(uptime)"
