/*
 * Parses an ISO 9660 image with positioned reads on one descriptor. OpenIsoImage has to succeed
 * first: it records the file size, the block size, the primary and Joliet roots and the Rock Ridge
 * settings, and IsoReadDir relies on them to turn an extent into records. Apart from the signature
 * probe in IsIsoImage, image bytes come through IsoRead, which checks them against fileSize.
 * Failures return false with a MediumFault, while a date that cannot be used becomes INT64_MIN.
 */
#include "media/iso_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "media/host_listing.h"
#include "cp437/cp437.h"

namespace {

// The format records these numbers little-endian first, then big-endian; only the first half is
// read. Bytes 00 08 give 0x0800, 2048.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr int kMaxDescriptors = 64;   // descriptors looked at after sector 16
constexpr int kMaxContinuations = 8;  // Rock Ridge continuation areas per record
constexpr size_t kMaxLongName = 1024;

bool HasCd001(const uint8_t* d) { return std::memcmp(d + 1, "CD001", 5) == 0; }

// UTF-16 big-endian, as Joliet stores names, to UTF-8.
std::string Utf16BeToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i + 1 < n; i += 2) {
    // A surrogate pair is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An odd
    // last byte is dropped by the loop condition.
    uint32_t c = uint32_t(p[i] << 8 | p[i + 1]);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
      uint32_t lo = uint32_t(p[i + 2] << 8 | p[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The alternate name ("NM") among a record's system use entries, following
// continuation areas ("CE") a few times. A broken area only loses the name.
void RockRidgeName(const IsoImage& img, const uint8_t* p, size_t left, std::string& name) {
  std::vector<uint8_t> area;
  for (int hops = 0;; ++hops) {
    bool more = false;
    uint64_t at = 0;
    uint32_t len = 0;
    while (left >= 4) {
      size_t n = p[2];
      // The length counts the entry's own 4-byte header. A smaller one, zero above all, would keep
      // the loop from advancing, and one above left would run past the area.
      if (n < 4 || n > left) break;
      // Flags 02h and 04h stand for the current and parent directory and carry no name. A name
      // split over several entries is joined in the order found.
      if (p[0] == 'N' && p[1] == 'M' && n >= 5 && !(p[4] & 0x06)) {
        name.append(reinterpret_cast<const char*>(p + 5), n - 5);
      } else if (p[0] == 'C' && p[1] == 'E' && n >= 28) {
        // Block 20 with offset 100 is byte 20 * 2048 + 100 = 41060. The area is read only after
        // the rest of the current one has been scanned.
        at = uint64_t(Le32(p + 4)) * img.blockSize + Le32(p + 12);
        len = Le32(p + 20);
        more = true;
      } else if (p[0] == 'S' && p[1] == 'T') {
        break;
      }
      p += n;
      left -= n;
    }
    // The hop limit also ends a chain of areas that points back to itself: at most 8 are read.
    if (!more || hops >= kMaxContinuations || len == 0 || len > kIsoSector) break;
    // From the second hop on p points into this buffer, so at and len had to be taken out before
    // the resize; p is set again after the read.
    area.resize(len);
    MediumFault f;
    if (!IsoRead(img, at, area.data(), len, 2, f)) break;
    p = area.data();
    left = len;
  }
  if (name.size() > kMaxLongName) name.resize(kMaxLongName);
}

// The root directory record of a volume descriptor: extent and size.
bool RootRecord(const uint8_t* d, uint32_t& extent, uint64_t& size) {
  const uint8_t* r = d + 156;
  if (r[0] < 34) return false;
  // Byte 1 is the length in blocks of an extended attribute record, which lies before the data.
  extent = Le32(r + 2) + r[1];
  size = Le32(r + 10);
  return true;
}

}  // namespace

IsoImage::~IsoImage() {
  if (fd >= 0) close(fd);
}

bool IsIsoImage(int fd) {
  uint8_t b[6];
  return pread(fd, b, sizeof b, 16 * kIsoSector) == ssize_t(sizeof b) && HasCd001(b);
}

bool IsoRead(const IsoImage& img, uint64_t off, void* buf, size_t n, int area, MediumFault& f) {
  // Comparing off first keeps the subtraction from wrapping; off + n could overflow for an offset
  // taken from a damaged image.
  if (off > img.fileSize || n > img.fileSize - off) {
    f = {8, area, false, 0};
    return false;
  }
  auto* p = static_cast<uint8_t*>(buf);
  for (size_t got = 0; got < n;) {
    ssize_t r = pread(img.fd, p + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      f = {r < 0 ? 11 : 8, area, false, 0};  // an I/O error, or cut short under us
      return false;
    }
    got += size_t(r);
  }
  return true;
}

bool OpenIsoImage(const std::string& path, IsoImage& img, MediumFault& f) {
  img.path = path;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
  // below then refuses it.
  img.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (img.fd < 0) {
    f = {errno == EIO ? 11 : errno == ENOENT || errno == ENXIO || errno == ENOMEDIUM ? 2 : 12, 0, false, 0};
    return false;
  }
  struct stat st;
  if (fstat(img.fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
    f = {S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? 12 : 2, 0, false, 0};
    return false;
  }
  img.fileSize = uint64_t(st.st_size);
  // stat gives no size for a block device, so it is taken from the end position. Moving the file
  // offset does not matter, as pread ignores it.
  if (S_ISBLK(st.st_mode)) {
    off_t end = lseek(img.fd, 0, SEEK_END);
    img.fileSize = end > 0 ? uint64_t(end) : 0;
  }
  bool primary = false;
  uint8_t d[kIsoSector];
  for (int i = 0; i < kMaxDescriptors; ++i) {
    if (!IsoRead(img, (16 + uint64_t(i)) * kIsoSector, d, sizeof d, 0, f)) {
      if (i == 0) return false;
      break;  // the set ends without a terminator
    }
    if (!HasCd001(d) || d[0] == 255) break;
    if (d[0] == 1 && !primary) {
      img.blockSize = Le16(d + 128);
      // Leaving the loop here keeps primary false, so another block size or a bad root record ends
      // as unknown media.
      if (img.blockSize != kIsoSector || !RootRecord(d, img.rootExtent, img.rootSize)) break;
      auto field = [&](size_t at, size_t n) {
        std::string id(reinterpret_cast<const char*>(d + at), n);
        // The explicit length 2 makes the NUL part of the set; without it the string would end at
        // the blank. "FOTOS" and 27 blanks become "FOTOS".
        size_t end = id.find_last_not_of(std::string(" \0", 2));
        return end == std::string::npos ? std::string() : id.substr(0, end + 1);
      };
      img.volumeId = field(40, 32);
      img.volumeSet = field(190, 128);
      img.created = IsoDescriptorTime(d + 813);
      primary = true;
    } else if (d[0] == 2 && !img.jolietExtent && d[88] == '%' && d[89] == '/' &&
               (d[90] == '@' || d[90] == 'C' || d[90] == 'E')) {
      // The escape sequences %/@, %/C and %/E mark the three Joliet levels. After a bad root
      // record the extent stays 0, so a later descriptor can still supply the tree.
      if (!RootRecord(d, img.jolietExtent, img.jolietSize)) img.jolietExtent = 0;
    }
  }
  if (!primary) {
    f = {7, 0, false, 0};
    return false;
  }
  // Rock Ridge announces itself in the root's own record ("SP", then the
  // bytes to skip in every system use area).
  uint8_t r[kIsoSector];
  MediumFault quiet;
  uint64_t at = uint64_t(img.rootExtent) * img.blockSize;
  // A failed read here only leaves Rock Ridge off; its fault goes to quiet, not to the caller. The
  // self record has a 1-byte identifier, so its system use area starts at 33 + 1 = 34.
  if (img.rootSize >= 34 && IsoRead(img, at, r, sizeof r, 2, quiet) && r[0] >= 34 && r[32] == 1) {
    size_t su = 34;
    if (r[0] >= su + 7 && r[su] == 'S' && r[su + 1] == 'P' && r[su + 4] == 0xBE && r[su + 5] == 0xEF) {
      img.rockRidge = true;
      img.suspSkip = r[su + 6];
    }
  }
  return true;
}

bool IsoReadDir(const IsoImage& img, uint32_t extent, uint64_t size, bool joliet,
                std::vector<IsoRecord>& out, MediumFault& f) {
  out.clear();
  const uint64_t start = uint64_t(extent) * img.blockSize;
  const uint64_t limit = std::min(size, kIsoMaxDirBytes);
  // Whole sectors per chunk: a record does not cross a sector boundary, so none is split between
  // two reads.
  constexpr uint64_t kChunk = 32 * kIsoSector;
  std::vector<uint8_t> buf;
  size_t records = 0;
  for (uint64_t done = 0; done < limit; done += kChunk) {
    const size_t n = size_t(std::min(kChunk, limit - done));
    buf.resize(n);
    if (!IsoRead(img, start + done, buf.data(), n, 2, f)) return false;
    for (size_t sec = 0; sec < n; sec += kIsoSector) {
      const size_t secEnd = std::min(n, sec + size_t(kIsoSector));
      for (size_t pos = sec; pos < secEnd;) {
        const uint8_t* p = buf.data() + pos;
        const size_t len = p[0];
        if (len == 0) break;  // the rest of the sector is padding
        // The record's own fields only once it is known to fit.
        const size_t lenFi = len >= 34 && pos + len <= secEnd ? p[32] : 0;
        // 33 bytes of fixed fields come before the identifier. A zero lenFi stands both for an
        // empty identifier and for a record that does not fit its sector.
        if (lenFi == 0 || 33 + lenFi > len) {
          f = {8, 2, false, 0};  // a record that cannot be where it is
          return false;
        }
        pos += len;
        // Counts further extents too, and stops with success, keeping what was read so far.
        if (++records > kIsoMaxDirEntries) return true;
        IsoRecord rec;
        rec.extent = Le32(p + 2) + p[1];
        rec.size = Le32(p + 10);
        std::memcpy(rec.when, p + 18, 7);
        rec.flags = p[25];
        rec.offset = start + done + (pos - len);
        const uint8_t* id = p + 33;
        // The self and parent identifiers are a single byte even in Joliet; as UTF-16 they would
        // come out empty.
        if (joliet && !(lenFi == 1 && id[0] <= 1))
          rec.id = Utf16BeToUtf8(id, lenFi);
        else
          rec.id.assign(reinterpret_cast<const char*>(id), lenFi);
        if (!out.empty() && (out.back().flags & 0x80) && out.back().id == rec.id) {
          // One more extent of the file before.
          IsoRecord& prev = out.back();
          prev.more.emplace_back(rec.extent, uint32_t(rec.size));
          prev.size += rec.size;
          // The flag is taken from the newest extent, so a third record joins only if the second
          // announced it. Extents of 3000 and 500 bytes make one file of 3500 with one pair in
          // more.
          prev.flags = uint8_t((prev.flags & ~0x80) | (rec.flags & 0x80));
          continue;
        }
        if (!joliet && img.rockRidge) {
          // A pad byte follows an identifier of even length, so that the area starts at an even
          // offset: 33 + 12 + 1 = 46, but 33 + 11 = 44.
          size_t su = 33 + lenFi + (lenFi % 2 == 0) + img.suspSkip;
          if (su < len) RockRidgeName(img, p + su, len - su, rec.rrName);
        }
        out.push_back(std::move(rec));
      }
    }
  }
  return true;
}

int64_t IsoUtcTime(const uint8_t w[7]) {
  int mon = w[1], day = w[2], hour = w[3], min = w[4], sec = w[5];
  int offset = int8_t(w[6]);
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 59) return INT64_MIN;
  // The range is -12 to +13 hours; a zone outside it is ignored and the time taken as UTC. Offset
  // 8 is two hours, so 10:00 becomes 08:00 UTC.
  if (offset < -48 || offset > 52) offset = 0;
  struct tm t {};
  // Both count years from 1900: 124 is 2024.
  t.tm_year = w[0];
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  // The recorded time is local to its zone, offset in 15-minute steps from UTC.
  return int64_t(timegm(&t)) - int64_t(offset) * 15 * 60;
}

int64_t IsoDescriptorTime(const uint8_t w[17]) {
  int v[7];
  // Year, month, day, hour, minute, second and hundredths. The hundredths must be digits too but
  // are not used further.
  const int widths[7] = {4, 2, 2, 2, 2, 2, 2};
  for (int i = 0, at = 0; i < 7; at += widths[i++]) {
    v[i] = 0;
    for (int j = 0; j < widths[i]; ++j) {
      const uint8_t c = w[at + j];
      if (c < '0' || c > '9') return INT64_MIN;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  if (v[0] == 0) return INT64_MIN;  // "0000..." is a date not set
  const uint8_t rec[7] = {uint8_t(v[0] >= 1900 && v[0] < 2156 ? v[0] - 1900 : 0), uint8_t(v[1]), uint8_t(v[2]),
                          uint8_t(v[3]), uint8_t(v[4]), uint8_t(v[5]), w[16]};
  // One byte of years since 1900 reaches 2155; other years were stored as 0 above only to fit the
  // byte, and are refused here.
  if (v[0] < 1900 || v[0] >= 2156) return INT64_MIN;
  return IsoUtcTime(rec);
}

void IsoDosDateTime(const uint8_t w[7], uint16_t& date, uint16_t& time) {
  const int64_t utc = IsoUtcTime(w);
  if (utc == INT64_MIN) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    time = 0;
    return;
  }
  DosDateTime(time_t(utc), date, time);
}
