#!/usr/bin/env bash
# Makes the seed corpus of fuzz_udf: empty file systems of mkudffs (every
# revision; sparable and virtual partitions), a genisoimage bridge disc,
# and discs with content of the tests' own writer (metadata, virtual and
# sparable partitions, descriptor lists that go on, indirect entries), in
# the target's sparse form.
# Usage: tests/fuzz/make_udf_seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/tests/fuzz/corpus/udf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/tree/Sub Dir/deeper"
echo hello > "$work/tree/readme.txt"
echo "a long name" > "$work/tree/Sub Dir/A long file name.text"
head -c 3000 /dev/zero | tr '\0' 'x' > "$work/tree/Sub Dir/deeper/leaf.bin"

for kind in "hd-1.02:hd:1.02" "hd-2.01-4k:hd:2.01:-b 4096" "dvdram-2.00:dvdram:2.00" "cdrw-1.50:cdrw:1.50" \
            "dvdrw-2.01:dvdrw:2.01" "cdr-2.01:cdr:2.01" "bdr-2.50:bdr:2.50" "hd-2.01-4096:hd:2.01:--strategy=4096"; do
  IFS=: read -r name media rev extra <<<"$kind"
  # shellcheck disable=SC2086
  mkudffs --media-type="$media" --udfrev="$rev" $extra --label=SEED --new-file "$work/$name.img" 4000 >/dev/null
done
genisoimage -quiet -udf -V SEED -o "$work/bridge.img" "$work/tree"

cat > "$work/write.cpp" <<'CPP'
#include "support/udf_writer.h"
namespace uw = udf_writer;
int main(int, char** argv) {
  uw::Node sparse = uw::Node::File("sparse.bin", "head");
  sparse.size = 3u << 20;
  sparse.unrecorded = {{1u << 20, 2u << 20}};
  uw::Node tree = uw::Node::Dir("", {uw::Node::File("readme.txt", "hello\n"), sparse,
      uw::Node::Dir("Sub Dir", {uw::Node::File("\xe6\x97\xa5\xe6\x9c\xac.doc", "nihon"),
                                uw::Node::Dir("deeper", {uw::Node::File("leaf.bin", std::string(3000, 'x'))})})});
  struct { const char* name; uw::Options o; } kinds[6];
  kinds[0].name = "own-2.01";
  kinds[1].name = "own-2.60-metadata", kinds[1].o.revision = 0x0260, kinds[1].o.map = uw::Map::Metadata;
  kinds[2].name = "own-1.50-virtual", kinds[2].o.revision = 0x0150, kinds[2].o.map = uw::Map::Virtual;
  kinds[3].name = "own-2.01-spared", kinds[3].o.map = uw::Map::Sparable, kinds[3].o.spareFirstPacket = true;
  kinds[4].name = "own-2.01-lists", kinds[4].o.adsPerEntry = 1, kinds[4].o.strategy4096 = true;
  kinds[5].name = "own-1.02-inicb", kinds[5].o.revision = 0x0102, kinds[5].o.inIcb = true, kinds[5].o.ad = uw::Ad::Long;
  for (auto& k : kinds)
    if (!uw::Write(std::string(argv[1]) + "/" + k.name + ".img", tree, k.o)) return 1;
  return 0;
}
CPP
c++ -std=c++20 -O1 -I "$root/tests" "$work/write.cpp" -o "$work/write"
"$work/write" "$work"

for img in "$work"/*.img; do
  name=$(basename "$img" .img)
  # Each 2048-byte sector up to its last nonzero byte, after its number and
  # length; the flags byte asks for no tags to be made whole.
  python3 - "$img" "$out/$name" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out = bytearray(b'\0')
for s in range(min(len(data) // 2048, 65536)):
    sec = data[s * 2048:(s + 1) * 2048].rstrip(b'\0')
    if sec:
        out += struct.pack('<HH', s, len(sec)) + sec
open(sys.argv[2], 'wb').write(out)
PY
done
ls -l "$out"
