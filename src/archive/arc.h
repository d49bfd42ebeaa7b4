// The chain of member headers of an ARC or PAK archive.
#pragma once
#include <cstdint>

struct ByteFile;

// One pass over an archive's chain of headers.
struct ArcReader {
  ByteFile& file;
  int64_t size = 0;
  bool error = false;
  uint8_t header[29] = {};
};

// Fills r.header from the header at pos, or raises r.error.
void ReadMemberHeader(ArcReader& r, int64_t pos);
// The little-endian 32-bit number at p (header fields).
uint32_t ArcLe32(const uint8_t* p);
