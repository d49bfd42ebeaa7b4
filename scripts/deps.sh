#!/usr/bin/env bash
# Installs the Debian packages KIVOL needs that this machine lacks: the run
# group (build and run), and for "test" the test group as well. One line a
# group; apt's output only when it fails. "fuzz" adds clang's libFuzzer and
# sanitizer run time for scripts/fuzz.sh.
# Usage: scripts/deps.sh run|test|fuzz
set -euo pipefail
want=(g++ cmake make pkg-config libncurses-dev libarchive-dev libsimdjson-dev libsqlite3-dev libunistring-dev
      libxxhash-dev nettle-dev libblkid-dev zlib1g-dev)
nrun=${#want[@]}
if [ "${1:-run}" = test ]; then
  want+=(libgtest-dev libgmock-dev googletest libbenchmark-dev tmux mtools dosfstools arc
         cups cups-client cups-bsd locales ncdu time
         groff-base mandoc man-db dpkg-dev file lintian python3
         libarchive-tools zip unzip p7zip-full jlha-utils gcab xorriso genisoimage udftools zstd xz-utils bzip2
         rclone gdu b3sum xxhash hashdeep)
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
updated=false

install_group() {  # NAME PACKAGE...
  local name=$1 p
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "deps $name: all $# packages installed"
    return
  fi
  if ! $updated; then
    $SUDO apt-get update -qq >"$log" 2>&1 || { cat "$log" >&2; echo "deps $name: apt-get update failed" >&2; exit 1; }
    updated=true
  fi
  if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      >"$log" 2>&1; then
    cat "$log" >&2
    echo "deps $name: installing ${missing[*]} failed" >&2
    exit 1
  fi
  echo "deps $name: installed ${missing[*]} (all $# packages now installed)"
}

install_group run "${want[@]:0:nrun}"
[ "${1:-run}" = test ] && install_group test "${want[@]:nrun}"
[ "${1:-run}" = fuzz ] && install_group fuzz clang libclang-rt-14-dev
exit 0
