/*
 * Walks the header chain of a RAR 5 archive from just behind the signature, taking each header
 * whole into one reused buffer and stepping over the data that follows it by its recorded size.
 * The walk stops with true at the first sign of encryption, and with false at the end header, the
 * end of the file or the first header that does not hold together.
 */
#include "archive/rar5.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/bytefile.h"

namespace {

// A RAR 5 variable-length number: seven bits a byte, low first.
bool Vint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  // 0x85 0x01 gives 5 + (1 << 7) = 133. Ten bytes without a last one, or running into end, fail.
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const uint8_t b = *p++;
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

constexpr uint64_t kFileHeader = 2, kEncryptionHeader = 4, kEndHeader = 5;
constexpr uint64_t kHasExtra = 1, kHasData = 2;
constexpr uint64_t kEncryptionRecord = 1;
// Caps what a damaged size can make the buffer grow to: 2 MiB.
constexpr uint64_t kLargestHeader = 2 << 20;

}  // namespace

bool Rar5FileEncrypted(ByteFile& file) {
  const int64_t size = file.Size();
  uint8_t sig[8];
  if (!file.Seek(0) || file.Read(sig, 8) != 8 || std::memcmp(sig, "Rar!\x1a\x07\x01\x00", 8) != 0) return false;
  std::vector<uint8_t> h;
  for (int64_t pos = 8; pos < size;) {
    // The header's CRC, then its size as a number of at most three bytes
    // (room for more, so that no reading of the number leaves the array).
    uint8_t lead[16] = {};
    const int64_t got = file.Seek(pos) ? file.Read(lead, std::min<int64_t>(7, size - pos)) : 0;
    if (got < 5) return false;
    const uint8_t* p = lead + 4;
    uint64_t headerSize = 0;
    if (!Vint(p, lead + got, headerSize) || headerSize == 0 || headerSize > kLargestHeader) return false;
    // The size counts from behind its own bytes, so a one-byte size puts the header's start at pos
    // + 5.
    const int64_t start = pos + (p - lead);
    if (int64_t(headerSize) > size - start) return false;
    h.resize(headerSize);
    if (!file.Seek(start) || file.Read(h.data(), int64_t(headerSize)) != int64_t(headerSize)) return false;
    const uint8_t* q = h.data();
    const uint8_t* end = q + headerSize;
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!Vint(q, end, type) || !Vint(q, end, flags)) return false;
    if ((flags & kHasExtra) && !Vint(q, end, extraSize)) return false;
    if ((flags & kHasData) && !Vint(q, end, dataSize)) return false;
    if (type == kEncryptionHeader) return true;
    if (type == kEndHeader) return false;
    if (type == kFileHeader && extraSize > 0) {
      if (extraSize > uint64_t(end - q)) return false;
      // The extra area is the tail of the header; a record's size counts from its type field.
      for (const uint8_t* r = end - extraSize; r < end;) {
        uint64_t recordSize = 0, recordType = 0;
        const uint8_t* body = r;
        if (!Vint(body, end, recordSize) || recordSize > uint64_t(end - body)) return false;
        const uint8_t* next = body + recordSize;
        if (!Vint(body, next, recordType)) return false;
        if (recordType == kEncryptionRecord) return true;
        r = next;
      }
    }
    // Bounding the data size first keeps the sum below from overflowing; a header has at least one
    // byte, so pos always moves on.
    if (dataSize > uint64_t(size)) return false;
    pos = start + int64_t(headerSize) + int64_t(dataSize);
  }
  return false;
}
