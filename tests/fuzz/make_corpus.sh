#!/usr/bin/env bash
# Makes the seed corpora under tests/fuzz/corpus/: catalog, database
# catalog, defaults and kivol.conf seeds by the program's own writers (make_seeds), ARC archives
# by arc, FAT images by mkfs.fat and mtools, cut short after the last
# cluster in use so that each seed stays a few kilobytes.
# Usage: tests/fuzz/make_corpus.sh [BUILD_DIR]   (default build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-test}
corpus=$root/tests/fuzz/corpus
for tool in arc mkfs.fat mmd mcopy mlabel mdel; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done
cmake --build "$build" --target make_seeds -j8 >/dev/null
# Only these targets' seeds are made here (the other targets' corpora have
# scripts of their own); inputs the fuzzers once found faults with
# (regress-*) are kept.
for d in catalog db defaults conf arc fat; do
  if [ -d "$corpus/$d" ]; then find "$corpus/$d" -type f ! -name 'regress-*' -delete; fi
done
"$build/fuzz/make_seeds" "$corpus"

# The same catalog with bare LF and with bare CR line ends.
cat=$corpus/catalog/two-volumes.cat
tr -d '\r' <"$cat" >"$corpus/catalog/two-volumes-lf.cat"
tr -d '\r' <"$cat" | tr '\n' '\r' >"$corpus/catalog/two-volumes-cr.cat"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p "$corpus/arc"
printf 'first member\r\n' >A.TXT
printf 'second member, stored and packed alike %.0s' 1 2 3 4 5 6 7 8 >B.DOC
printf '\x90\x90\xc3' >C.COM
arc aq two.arc A.TXT B.DOC >/dev/null
arc aq three.arc A.TXT B.DOC C.COM >/dev/null
cp two.arc three.arc "$corpus/arc/"
chmod 644 "$corpus/arc/"*

mkdir -p "$corpus/fat"
# Fills an image: a label, a folder two deep, short and long names, one
# deleted entry.
fill() {
  mlabel -i "$1" ::SEED
  mmd -i "$1" ::/SUB ::/SUB/DEEP
  printf 'seed\r\n' >SEED.TXT
  printf 'a long name\r\n' >"Long file name.text"
  mcopy -i "$1" SEED.TXT ::/SUB/SEED.TXT
  mcopy -i "$1" "Long file name.text" ::/
  mcopy -i "$1" SEED.TXT ::/GONE.TXT
  mdel -i "$1" ::/GONE.TXT
}
# Image $1 as far as the sector after the last byte the fill wrote, into $2.
cut_after_fill() {
  local last
  last=$(grep -boa -e 'seed' -e 'a long name' -e 'DEEP' "$1" | cut -d: -f1 | sort -n | tail -1)
  head -c $(( (last / 512 + 2) * 512 )) "$1" >"$2"
}
mkfs.fat -s 1 -r 64 -C fat12.img 160 >/dev/null
fill fat12.img
cut_after_fill fat12.img "$corpus/fat/fat12.img"
mkfs.fat -F 16 -s 1 -f 1 -r 16 -C fat16.img 2100 >/dev/null
fill fat16.img
cut_after_fill fat16.img "$corpus/fat/fat16.img"
# mtools takes a FAT32 this small for another type: this one holds its
# label and an empty root only.
mkfs.fat -F 32 -s 8 -R 8 -b 6 -n SEED -C fat32.img 2048 >/dev/null 2>&1
head -c 12288 fat32.img >"$corpus/fat/fat32.img"
# The diskette image again behind a partition table that names it.
{
  head -c 446 /dev/zero
  printf '\x80\x00\x02\x00\x01\x00\x02\x00\x01\x00\x00\x00\x40\x01\x00\x00'
  head -c 48 /dev/zero
  printf '\x55\xaa'
  cat "$corpus/fat/fat12.img"
} >"$corpus/fat/partitioned.img"
ls -l "$corpus"/*
