#!/usr/bin/env bash
# Installs what the tests need, builds KIVOL with its tests and runs every test,
# then the drive tests built with ThreadSanitizer (scripts/tsan.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
build="${KIVOL_TEST_BUILD:-$root/build-test}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_TESTS=ON -DKIVOL_BENCH=ON \
  -DKIVOL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
# The drive layer's threads under ThreadSanitizer, in a build of their own
# (left out when ctest is given a choice of tests).
[ $# -gt 0 ] || "$root/scripts/tsan.sh"
