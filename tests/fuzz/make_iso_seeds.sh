#!/usr/bin/env bash
# Makes the seed corpus of fuzz_iso: small CD images of a nested tree, plain,
# with Rock Ridge, with Joliet and with both, in the target's sparse form.
# Usage: tests/fuzz/make_iso_seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/tests/fuzz/corpus/iso"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/tree/Sub Dir/deeper"
echo hello > "$work/tree/readme.txt"
echo "a long name" > "$work/tree/Sub Dir/A long file name.text"
head -c 3000 /dev/zero | tr '\0' 'x' > "$work/tree/Sub Dir/deeper/leaf.bin"
for kind in "plain:--norock" "rockridge:-R" "joliet:--norock -J" "both:-R -J -iso-level 3"; do
  name=${kind%%:*}
  # shellcheck disable=SC2086
  xorriso -as mkisofs -quiet ${kind#*:} -no-pad --no-emul-toc -V SEED -o "$work/$name.iso" "$work/tree" 2>/dev/null
  # Each sector from 16 on up to its last nonzero byte, after its number and length.
  python3 - "$work/$name.iso" "$out/$name" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray()
for s in range(16, min(len(data) // 2048, 16 + 256)):
    sec = data[s * 2048:(s + 1) * 2048].rstrip(b'\0')
    if sec:
        out += bytes([s - 16]) + struct.pack('<H', len(sec)) + sec
open(sys.argv[2], 'wb').write(out)
PY
done
ls -l "$out"
