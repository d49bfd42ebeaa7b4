#include "archive/arc.h"

#include "files/bytefile.h"

uint32_t ArcLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void ReadMemberHeader(ArcReader& r, int64_t pos) {
  if (pos >= r.size) {
    r.error = true;
    return;
  }
  if (!r.file.Seek(pos)) {
    r.error = true;
    return;
  }
  r.header[0] = 0x1A;
  r.header[1] = 0xFF;
  for (int i = 0; i < 29; ++i) {
    int b = r.file.ReadByte();
    // A header that the end of the file cuts short breaks the chain.
    if (b < 0) {
      r.error = true;
      return;
    }
    r.header[i] = static_cast<uint8_t>(b);
    if (i == 0 && r.header[0] != 0x1A) return;
    if (i == 1 && r.header[1] == 0) return;
  }
}
