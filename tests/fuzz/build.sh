#!/usr/bin/env bash
# Builds the image-parser fuzzer with clang's libFuzzer and, given a time in
# seconds, runs it on seed images made with mkfs.fat.
# Usage: tests/fuzz/build.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out/corpus"
command -v clang++ >/dev/null || { echo "clang++ is not installed"; exit 77; }
srcs=$(find "$root/src" -name '*.cpp' ! -path '*/shell/main.cpp')
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/src" \
  "$root/tests/fuzz/fuzz_fat.cc" $srcs -lncursesw -larchive -o "$out/fuzz_fat"
if [ ! -e "$out/corpus/fat12.img" ] && command -v mkfs.fat >/dev/null; then
  mkfs.fat -n SEED -C "$out/corpus/fat12.img" 160 >/dev/null
  if command -v mmd >/dev/null; then
    mmd -i "$out/corpus/fat12.img" ::/SUB ::/SUB/DEEP
    echo seed > "$out/seed.txt"
    mcopy -i "$out/corpus/fat12.img" "$out/seed.txt" ::/SUB/SEED.TXT
  fi
fi
if [ -n "${1:-}" ]; then
  "$out/fuzz_fat" -max_total_time="$1" -max_len=200000 -rss_limit_mb=2048 "$out/corpus"
fi
