#include "archive/gzip_peek.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "files/bytefile.h"

namespace {

// A tar header's checksum: the octal number in bytes 148-155 against the
// sum of the block with those bytes taken as blanks, the bytes unsigned or
// (as old tars wrote it) signed.
bool MaybeTarHeader(const unsigned char* h) {
  for (int i = 148; i < 156; ++i) {
    const unsigned char c = h[i];
    if (c != ' ' && c != '\0' && (c < '0' || c > '7')) return false;
  }
  bool zero = true;
  for (int i = 0; i < 512 && zero; ++i) zero = h[i] == 0;
  if (zero) return true;  // an end block: left to the helper as before
  int i = 148;
  while (i < 156 && (h[i] == ' ' || h[i] == '\0')) ++i;
  long declared = 0;
  for (; i < 156 && h[i] >= '0' && h[i] <= '7'; ++i) declared = declared * 8 + (h[i] - '0');
  long sumUnsigned = 0, sumSigned = 0;
  for (int j = 0; j < 512; ++j) {
    const bool blank = j >= 148 && j < 156;
    sumUnsigned += blank ? ' ' : h[j];
    sumSigned += blank ? ' ' : static_cast<signed char>(h[j]);
  }
  return declared == sumUnsigned || declared == sumSigned;
}

struct Inflater {
  z_stream zs{};
  bool ok = false;
  Inflater() { ok = inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&zs);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

bool GzipHoldsNoTar(ByteFile& file) {
  // At most this much of the file is taken: a block that has not come out
  // of it by then is left to the helper.
  constexpr int64_t kMostInput = 64 * 1024;
  unsigned char in[16 * 1024];
  unsigned char block[512];
  if (!file.Seek(0)) return false;
  Inflater z;
  if (!z.ok) return false;
  z.zs.next_out = block;
  z.zs.avail_out = sizeof block;
  int64_t taken = 0;
  bool first = true, ended = false;
  while (!ended && z.zs.avail_out > 0 && taken < kMostInput) {
    const int64_t got = file.Read(in, sizeof in);
    if (got <= 0) break;
    if (first && (got < 2 || in[0] != 0x1F || in[1] != 0x8B)) break;
    first = false;
    taken += got;
    z.zs.next_in = in;
    z.zs.avail_in = static_cast<uInt>(got);
    while (z.zs.avail_in > 0 && z.zs.avail_out > 0) {
      const int r = inflate(&z.zs, Z_NO_FLUSH);
      if (r != Z_OK) {
        ended = true;  // the stream's end, or damage, short of a block
        break;
      }
    }
  }
  const bool whole = z.zs.avail_out == 0;
  file.Seek(0);
  return whole && !MaybeTarHeader(block);
}
