#!/usr/bin/env bash
# Builds the Debian package kivol_VERSION_ARCH.deb: a release build of the
# program alone, with Debian's build flags (hardening included), packed by
# cpack; the runtime dependencies come from dpkg-shlibdeps.
# Usage: scripts/deb.sh [BUILD_DIR]   (default: build-deb); prints the .deb's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-deb}"
cd "$root"  # dpkg-buildflags maps the build path from here
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIVOL_TESTS=OFF -DKIVOL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kivol >/dev/null
rm -f "$build"/kivol_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kivol_*.deb
