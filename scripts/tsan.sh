#!/usr/bin/env bash
# Builds the drive and disk-reading tests with ThreadSanitizer in a build
# directory of its own and runs those that read volumes and listings, the
# work the read-ahead threads share with the walk. Any data race fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVOL_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOL_TESTS=ON -DKIVOL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j"$(nproc)" --target test_media test_dos test_shell test_diskread
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
"$build/test_media" --gtest_brief=1 --gtest_filter='ReadAhead*:MediumContract*:ContentRead*'
"$build/test_dos" --gtest_brief=1 --gtest_filter='HostDrive*'
"$build/test_shell" --gtest_brief=1 --gtest_filter='Config*'
"$build/test_diskread" --gtest_brief=1 --gtest_filter='ReadAheadCatalog*:HostVolume*:WalkFaults*'
echo "tsan: clean"
