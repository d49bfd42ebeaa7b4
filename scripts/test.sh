#!/usr/bin/env bash
# Installs what the tests need, builds KIVOL with its tests and runs every
# test; then the unit tests and the fuzz corpora again, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, so that a memory error or
# undefined behaviour fails the run; then the drive tests built with
# ThreadSanitizer (scripts/tsan.sh).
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
(cd "$sanitize" && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" -LE "e2e|package" "$@")
# The drive layer's threads under ThreadSanitizer, in a build of their own
# (left out when ctest is given a choice of tests).
[ $# -gt 0 ] || "$root/scripts/tsan.sh"
