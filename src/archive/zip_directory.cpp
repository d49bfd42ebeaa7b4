#include "archive/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "files/bytefile.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

bool Is(const uint8_t* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

bool ReadAt(ByteFile& f, int64_t pos, uint8_t* buf, int64_t n) { return f.Seek(pos) && f.Read(buf, n) == n; }

// Where the central directory lies, from the end records.
struct Directory {
  int64_t start = 0;   // in the file
  int64_t size = 0;
  uint64_t entries = 0;
  int64_t correction = 0;  // what the local header offsets are off by (data put before the archive)
};

// NotWhole when there is no end record; Damaged when its records do not
// hold together; Whole with d filled.
ZipDirectory FindDirectory(ByteFile& f, int64_t fileSize, Directory& d) {
  constexpr ZipDirectory kNone = ZipDirectory::NotWhole, kBad = ZipDirectory::Damaged;
  if (fileSize < 22) return kNone;
  // The end record and its comment lie in the last 64 KiB and 22 bytes.
  const int64_t tail = std::min<int64_t>(fileSize, 65535 + 22);
  std::vector<uint8_t> t(static_cast<size_t>(tail));
  if (!ReadAt(f, fileSize - tail, t.data(), tail)) return kNone;
  int64_t at = -1;
  for (int64_t i = tail - 22; i >= 0; --i)
    if (t[i] == 'P' && Is(&t[i], "PK\x05\x06")) {
      at = i;
      break;
    }
  if (at < 0) return kNone;
  const uint8_t* e = &t[at];
  const int64_t eocd = fileSize - tail + at;
  // One volume: the directory whole on the first disk.
  if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != Le16(e + 10)) return kBad;
  const uint32_t cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
  if (at >= 20 && Is(&t[at - 20], "PK\x06\x07")) {
    // Zip64: the locator names the record that holds the directory's place.
    const uint8_t* l = &t[at - 20];
    if (Le32(l + 4) != 0 || Le32(l + 16) != 1) return kBad;
    const uint64_t recordAt = Le64(l + 8);
    uint8_t r[56];
    if (recordAt > uint64_t(eocd) - 20 || !ReadAt(f, int64_t(recordAt), r, 56)) return kBad;
    const uint64_t recordSize = Le64(r + 4) + 12;
    if (!Is(r, "PK\x06\x06") || recordSize < 56 || recordSize > 16384) return kBad;
    if (Le32(r + 16) != 0 || Le32(r + 20) != 0 || Le64(r + 24) != Le64(r + 32)) return kBad;
    d.entries = Le64(r + 32);
    const uint64_t size = Le64(r + 40), offset = Le64(r + 48);
    // The directory ends where the record begins.
    if (offset > recordAt || size != recordAt - offset) return kBad;
    d.start = int64_t(offset);
    d.size = int64_t(size);
    d.correction = 0;
    return ZipDirectory::Whole;
  }
  if (int64_t(cdOffset) + cdSize > eocd) return kBad;
  // Data put in front of the archive (a self-extractor) moves every offset
  // by the same amount: the directory ends where the end record begins.
  d.entries = Le16(e + 10);
  d.size = cdSize;
  d.start = eocd - cdSize;
  d.correction = d.start - int64_t(cdOffset);
  return ZipDirectory::Whole;
}

// DOS date and time as the local time they name, as libarchive takes them.
time_t DosTime(uint16_t date, uint16_t time) {
  struct tm ts {};
  ts.tm_year = ((date >> 9) & 0x7f) + 80;
  ts.tm_mon = ((date >> 5) & 0x0f) - 1;
  ts.tm_mday = date & 0x1f;
  ts.tm_hour = (time >> 11) & 0x1f;
  ts.tm_min = (time >> 5) & 0x3f;
  ts.tm_sec = (time << 1) & 0x3e;
  ts.tm_isdst = -1;
  return mktime(&ts);
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t j = 1; j < n; ++j)
      if ((static_cast<uint8_t>(s[i + j]) & 0xC0) != 0x80) return false;
    if (n > 1) {
      const uint8_t c = static_cast<uint8_t>(s[i + 1]);
      if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F))
        return false;
    }
    i += n;
  }
  return true;
}

struct Record {
  ArchiveMember member;
  uint64_t localHeader = 0;
  bool encrypted = false;
};

constexpr uint16_t kEncrypted = 1 << 0, kLengthAtEnd = 1 << 3, kStrongEncryption = 1 << 6, kUtf8 = 1 << 11,
                   kDirectoryEncrypted = 1 << 13;
constexpr uint32_t kTypeMask = 0170000, kTypeDir = 0040000, kTypeLink = 0120000;

// One central directory record at p (n bytes it may take): Whole, Damaged
// where it does not hold together, NotWhole where libarchive would take it
// otherwise than here (or warn).
ZipDirectory ParseRecord(const uint8_t* p, size_t n, Record& r, size_t& used) {
  constexpr ZipDirectory kTheirs = ZipDirectory::NotWhole, kBad = ZipDirectory::Damaged;
  if (n < 46 || !Is(p, "PK\x01\x02")) return kBad;
  const uint8_t system = p[5];
  const uint16_t flags = Le16(p + 8);
  const size_t nameLen = Le16(p + 28), extraLen = Le16(p + 30), commentLen = Le16(p + 32);
  used = 46 + nameLen + extraLen + commentLen;
  if (used > n) return kBad;
  if (flags & kDirectoryEncrypted) return kTheirs;
  uint64_t size = Le32(p + 24), packed = Le32(p + 20), offset = Le32(p + 42);
  time_t mtime = DosTime(Le16(p + 14), Le16(p + 12));
  std::string_view name(reinterpret_cast<const char*>(p + 46), nameLen);
  const uint8_t* x = p + 46 + nameLen;
  for (size_t left = extraLen; left >= 4;) {
    const uint16_t id = Le16(x), len = Le16(x + 2);
    if (len > left - 4) return kBad;
    const uint8_t* v = x + 4;
    size_t vl = len;
    if (id == 0x0001) {  // zip64: the 64-bit fields in the order of those that overflowed
      for (uint64_t* field : {&size, &packed, &offset}) {
        if (*field != 0xFFFFFFFFu) continue;
        if (vl < 8 || Le64(v) > uint64_t(INT64_MAX)) return kBad;
        *field = Le64(v);
        v += 8;
        vl -= 8;
      }
    } else if (id == 0x5455) {  // extended time: the modification time first
      if (vl == 0) return kBad;
      if ((v[0] & 1) && vl >= 5) mtime = Le32(v + 1);
    } else if (id == 0x5855) {  // the old Unix extra: access, then modification time
      if (vl >= 8) mtime = Le32(v + 4);
    } else if (id == 0x7075) {  // a Unicode name beside the recorded one
      return kTheirs;
    }
    x += 4 + len;
    left -= 4 + len;
  }
  if ((flags & kUtf8) && !ValidUtf8(name)) return kTheirs;
  uint32_t mode = 0;
  const uint32_t external = Le32(p + 38);
  if (system == 3) mode = external >> 16;
  else if (system == 0) mode = (external & 0x10) ? kTypeDir : 0100000;
  r.member.path.assign(name);
  // DOS tools separate folders with "\".
  if (system == 0 && !(flags & kUtf8)) std::replace(r.member.path.begin(), r.member.path.end(), '\\', '/');
  const bool slash = !name.empty() && name.back() == '/';
  r.member.isDir = (mode & kTypeMask) == kTypeDir || slash;
  if (r.member.isDir && !slash) r.member.path += '/';
  const bool link = !r.member.isDir && (mode & kTypeMask) == kTypeLink;
  // A length-at-end member with no size recorded has none that is known.
  const bool sizeKnown = !(flags & kLengthAtEnd) || (size > 0 && size != 0xFFFFFFFFu);
  r.member.size = link || !sizeKnown || size > uint64_t(INT64_MAX) ? 0 : int64_t(size);
  r.member.mtime = mtime;
  r.member.hasTime = true;
  r.localHeader = offset;
  r.encrypted = (flags & (kEncrypted | kStrongEncryption)) != 0;
  return ZipDirectory::Whole;
}

}  // namespace

ZipDirectory ReadZipDirectory(ByteFile& file, size_t maxMembers, ListWatch& watch,
                              std::vector<ArchiveMember>& out) {
  constexpr ZipDirectory kBad = ZipDirectory::Damaged;
  const int64_t fileSize = file.Size();
  Directory d;
  if (ZipDirectory found = FindDirectory(file, fileSize, d); found != ZipDirectory::Whole) return found;
  if (d.start < 0 || d.start > fileSize || d.size > fileSize - d.start) return kBad;
  // Records are at least 46 bytes: a count the directory cannot hold is damage.
  if (d.entries > uint64_t(d.size) / 46) return kBad;

  std::vector<Record> records;
  records.reserve(static_cast<size_t>(d.entries));
  constexpr int64_t kBlock = 1 << 20;  // more than the largest record
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(kBlock, d.size) + 4));
  int64_t next = d.start;              // the file's next byte to read into buf
  const int64_t end = d.start + d.size;
  size_t have = 0, at = 0;
  if (!file.Seek(d.start)) return kBad;
  while (records.size() < d.entries) {
    if (have - at < 46 + 3 * 65535 && next < end) {
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
      at = 0;
      const int64_t want = std::min<int64_t>(end - next, int64_t(buf.size()) - int64_t(have));
      if (want > 0 && file.Read(buf.data() + have, want) != want) return kBad;
      have += size_t(want);
      next += want;
      if (watch.GiveUp()) return ZipDirectory::Marked;
      // A directory of one block is read before anyone could see how far.
      if (d.size > kBlock) watch.Progress(int(100 * (next - d.start) / d.size));
    }
    Record r;
    size_t used = 0;
    if (ZipDirectory one = ParseRecord(buf.data() + at, have - at, r, used); one != ZipDirectory::Whole) return one;
    at += used;
    records.push_back(std::move(r));
  }
  // The records fill the directory, and its end records follow.
  uint8_t sig[4];
  if (next - int64_t(have - at) != end || !ReadAt(file, end, sig, 4) ||
      !(Is(sig, "PK\x05\x06") || Is(sig, "PK\x06\x06")))
    return kBad;

  // In the order of the local headers; two records of one header are one
  // member, the first.
  for (Record& r : records) {
    if (int64_t(r.localHeader) > d.start - d.correction) return kBad;
    r.localHeader += uint64_t(d.correction);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.localHeader < b.localHeader; });
  records.erase(std::unique(records.begin(), records.end(),
                            [](const Record& a, const Record& b) { return a.localHeader == b.localHeader; }),
                records.end());
  // The first local header is where the archive begins.
  if (!records.empty()) {
    uint8_t local[4];
    if (!ReadAt(file, int64_t(records.front().localHeader), local, 4) || !Is(local, "PK\x03\x04")) return kBad;
  }
  bool encrypted = false;
  const size_t n = std::min(records.size(), maxMembers);
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    encrypted = encrypted || records[i].encrypted;
    out.push_back(std::move(records[i].member));
  }
  return encrypted || n < records.size() ? ZipDirectory::Marked : ZipDirectory::Whole;
}
