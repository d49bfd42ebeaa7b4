#!/usr/bin/env bash
# Installs what the tests need, builds KIVOL with its tests and runs every
# test; then builds the unit tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them and the fuzz corpora once more,
# so that a memory error or undefined behaviour fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
build="${KIVOL_TEST_BUILD:-$root/build-test}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_TESTS=ON -DKIVOL_BENCH=ON \
  -DKIVOL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
sanitize="${KIVOL_SANITIZE_BUILD:-$root/build-sanitize}"
cmake -S "$root" -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DKIVOL_SANITIZE=ON -DKIVOL_TESTS=ON \
  -DKIVOL_BENCH=OFF >/dev/null
cmake --build "$sanitize" -j"$(nproc)"
cd "$sanitize"
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" -LE "e2e|package" "$@"
