#!/usr/bin/env bash
# Installs what is missing, builds KIVOL and starts it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKIVOL_TESTS=OFF -DKIVOL_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kivol
exec "$root/build/bin/kivol" "$@"
