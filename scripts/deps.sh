#!/usr/bin/env bash
# Installs the Debian packages KIVOL needs that this machine lacks.
# Usage: scripts/deps.sh run|test|fuzz
set -euo pipefail
want=(g++ cmake make pkg-config libncurses-dev libarchive-dev)
if [ "${1:-run}" = test ]; then
  want+=(libgtest-dev libgmock-dev googletest libbenchmark-dev tmux mtools dosfstools arc
         cups cups-client cups-bsd locales ncdu time
         groff-base mandoc man-db dpkg-dev file lintian
         libarchive-tools zip unzip p7zip-full jlha-utils gcab xorriso zstd xz-utils bzip2)
fi
if [ "${1:-run}" = fuzz ]; then
  want+=(clang libclang-rt-14-dev)  # libFuzzer and the sanitizers' run time
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
