#!/usr/bin/env bash
# Makes the seeds of the archive fuzz target under tests/fuzz/corpus/archive/:
# one small archive of each format a Debian tool writes, of the same few
# members (a folder, a long name, equal names in two folders), and a stored
# RAR written here (python3), since no Debian tool writes RAR. Seeds of other
# names (twice.zip: one name twice in a folder) are inputs the fuzzer found
# and are kept.
# Usage: tests/fuzz/make_archive_corpus.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/tests/fuzz/corpus/archive
for tool in zip 7z lha gcab tar gzip xz zstd xorriso python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/docs" "$work/src/Long Folder Name" "$out"
cd "$work/src"
printf 'read me\r\n' >README.TXT
printf 'in docs\r\n' >docs/README.TXT
printf 'a long name\n' >"Long Folder Name/Long File Name.txt"
find . -exec touch -d '1995-06-15 12:00' {} +
members=(README.TXT docs "Long Folder Name")
rm -f "$out"/seed.*
zip -q -r "$out/seed.zip" "${members[@]}"
7z a -bd -bso0 "$out/seed.7z" "${members[@]}"
lha a "$out/seed.lzh" "${members[@]}" >/dev/null
gcab -c "$out/seed.cab" README.TXT docs/README.TXT "Long Folder Name/Long File Name.txt"
tar --format=gnu -cf "$out/seed.tar" "${members[@]}"
tar --format=pax -cf - "${members[@]}" | gzip -9 >"$out/seed.tgz"
tar --format=ustar -cf - "${members[@]}" | xz -9 >"$out/seed.txz"
tar -cf - "${members[@]}" | zstd -q -19 >"$out/seed.tzs"
# The smallest CD image is some 70 KB: 16 empty sectors, descriptors, path
# tables and directories of three name sets.
xorriso -as mkisofs -quiet -no-pad -R -J -o "$out/seed.iso" . 2>/dev/null
python3 - "$out/seed.rar" <<'EOF'
import sys, zlib, struct
def block(kind, flags, rest):
    b = bytes([kind]) + struct.pack('<HH', flags, 7 + len(rest)) + rest
    return struct.pack('<H', zlib.crc32(b) & 0xFFFF) + b
day = (((1995 - 1980) << 9) | (6 << 5) | 15) << 16 | (12 << 11)
r = b'Rar!\x1a\x07\x00' + block(0x73, 0, bytes(6))
for name, data, folder in [(b'README.TXT', b'read me\r\n', False), (b'docs', b'', True),
                           (b'docs\\README.TXT', b'in docs\r\n', False)]:
    h = struct.pack('<IIBIIBBHI', len(data), len(data), 2, zlib.crc32(data), day, 20, 0x30,
                    len(name), 0x10 if folder else 0x20) + name
    r += block(0x74, 0x8000 | (0xE0 if folder else 0), h) + data
r += block(0x7B, 0x4000, b'')
open(sys.argv[1], 'wb').write(r)
EOF
chmod 644 "$out"/seed.*
ls -l "$out"
