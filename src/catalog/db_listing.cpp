/*
 * Packs folder entries and their hashes into compact byte strings and reads them back. PackEntry
 * and the readers share one field order, and the flags written after the name and attribute byte
 * say which fields follow. Times and dates are stored as differences from the last entry that had
 * one, so entries must be read from the start and in order. Once a reader meets bytes that do not
 * decode it marks the listing damaged, and later calls return false. ChooseShortName picks the
 * form of the 8.3 name before packing, and ShortNameOf rebuilds the name from it.
 */
#include "catalog/db_listing.h"

#include <cstring>

#include "cp437/text.h"
#include "media/shortname.h"

namespace {

// The flags of an entry: the ones nearly every entry has in the first seven
// bits, so that they take one byte.
enum : uint64_t {
  kTail = 1,
  kTime = 2,
  kDate = 4,
  // A shift count, not a flag: the kind takes the bits worth 8, 16 and 32, between kDate and
  // kShort.
  kKindShift = 3,  // 3 bits
  kShort = 1 << 6,
  kNoSizeFlag = 1 << 7,
  kRealSize = 1 << 8,
  kComment = 1 << 9,
  kCommentBytes = 1 << 10,
  // Both readers refuse a set bit outside this mask, so a new flag must widen it.
  kKnownFlags = (1 << 11) - 1,
};

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02 in
// hex.
void PutVarint(std::string& b, uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<char>(v));
}

void PutText(std::string& b, std::string_view t) {
  PutVarint(b, t.size());
  b.append(t);
}

// Folds the sign into the lowest bit so that small differences of either sign stay short: -1
// becomes 1, 1 becomes 2, -3 becomes 5.
uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t Unzigzag(uint64_t z) { return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1); }

// Values below 128 take the short way. Otherwise at most ten bytes are read, and the tenth, at
// shift 63, has room for one bit only.
inline bool Varint(ListingReader& r, uint64_t& v) {
  if (r.at < r.data.size() && static_cast<unsigned char>(r.data[r.at]) < 0x80) {
    v = static_cast<unsigned char>(r.data[r.at++]);
    return true;
  }
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (r.at >= r.data.size()) return false;
    const uint64_t c = static_cast<unsigned char>(r.data[r.at++]);
    if (shift == 63 && c > 1) return false;  // past 64 bits
    v |= (c & 0x7F) << shift;
    if (c < 0x80) return true;
  }
  return false;
}

// A varint of more than one byte at p, p moved past it.
[[gnu::noinline]] bool LongVarint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p >= end) return false;
    const uint64_t c = *p++;
    if (shift == 63 && c > 1) return false;  // past 64 bits
    v |= (c & 0x7F) << shift;
    if (c < 0x80) return true;
  }
  return false;
}

// A cursor of its own over a listing's bytes: a listing of thousands of
// entries is read through it.
struct Cursor {
  const unsigned char* const base;
  const unsigned char* p;
  const unsigned char* const end;
  // Starts where the reader stands. The reader's own position moves only in Done, so a failed
  // entry leaves it at that entry's start.
  explicit Cursor(const ListingReader& r)
      : base(reinterpret_cast<const unsigned char*>(r.data.data())), p(base + r.at), end(base + r.data.size()) {}
  __attribute__((always_inline)) bool Varint(uint64_t& v) {
    if (p < end && *p < 0x80) {
      v = *p++;
      return true;
    }
    return LongVarint(p, end, v);
  }
  bool Fail(ListingReader& r) const {
    r.damaged = true;
    return false;
  }
  void Done(ListingReader& r) const { r.at = static_cast<size_t>(p - base); }
};

bool Text(ListingReader& r, size_t max, std::string_view& t) {
  uint64_t n = 0;
  // The length is compared with the bytes left rather than added to the position, so a huge length
  // cannot wrap around.
  if (!Varint(r, n) || n > max || n > r.data.size() - r.at) return false;
  t = r.data.substr(r.at, static_cast<size_t>(n));
  r.at += static_cast<size_t>(n);
  return true;
}

}  // namespace

void PackEntry(std::string& out, const ListedEntry& e, int64_t& prevTime, int64_t& prevDate) {
  uint64_t flags = static_cast<uint64_t>(e.kind) << kKindShift;
  // One form of the name is flagged even if both are set, since Next refuses Short and Tail
  // together. NoSize likewise wins over RealSize.
  if (e.shortKept) flags |= kShort;
  else if (e.tail) flags |= kTail;
  if (e.noSize) flags |= kNoSizeFlag;
  else if (e.realSize) flags |= kRealSize;
  if (e.hasTime) flags |= kTime;
  if (e.hasDate) flags |= kDate;
  if (e.hasComment) flags |= kComment;
  if (e.hasCommentBytes) flags |= kCommentBytes;
  PutText(out, e.name);
  out.push_back(static_cast<char>(e.attr));
  PutVarint(out, flags);
  if (flags & kShort) PutText(out, e.shortText);
  else if (flags & kTail) PutVarint(out, e.tail);
  if (flags & kRealSize) {
    char b[8];
    // The double's bytes are stored as they lie in memory, and Next copies them back the same way.
    std::memcpy(b, &e.treeSize, 8);
    out.append(b, 8);
  } else if (!(flags & kNoSizeFlag)) {
    PutVarint(out, static_cast<uint64_t>(e.size));
  }
  if (flags & kTime) {
    // Subtracted unsigned, so that times far apart wrap instead of overflowing; Next adds them
    // back the same way. After 1000, a time of 940 gives -60, stored as the single byte 119.
    PutVarint(out, Zigzag(static_cast<int64_t>(static_cast<uint64_t>(e.mtime) - static_cast<uint64_t>(prevTime))));
    // Moves only for an entry that has a time, so the next difference skips over entries without
    // one. Next must follow the same rule.
    prevTime = e.mtime;
  }
  if (flags & kDate) {
    PutVarint(out, Zigzag(static_cast<int64_t>(e.date) - prevDate));
    prevDate = e.date;
  }
  if (flags & kComment) PutText(out, e.comment);
  if (flags & kCommentBytes) PutText(out, e.commentBytes);
}

bool ListingReader::Next(ListedEntry& e) {
  // Reaching the end exactly between entries is the normal finish and does not set damaged.
  if (damaged || at >= data.size()) return false;
  Cursor c(*this);
  const unsigned char*& p = c.p;
  const unsigned char* const end = c.end;
  auto fail = [&]() { return c.Fail(*this); };
  auto varint = [&](uint64_t& v) __attribute__((always_inline)) { return c.Varint(v); };
  auto text = [&](size_t max, std::string_view& t) __attribute__((always_inline)) {
    uint64_t n = 0;
    if (!varint(n) || n > max || n > static_cast<uint64_t>(end - p)) return false;
    t = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    return true;
  };
  uint64_t flags = 0, v = 0;
  if (!text(kMaxNameBytes, e.name) || p >= end) return fail();
  e.attr = *p++;
  if (!varint(flags) || (flags & ~kKnownFlags)) return fail();
  const uint64_t kind = (flags >> kKindShift) & 7;
  // Three bits can hold values past the last kind, so they are refused before the cast.
  if (kind > static_cast<uint64_t>(EntryKind::Member)) return fail();
  e.kind = static_cast<EntryKind>(kind);
  e.shortKept = false;
  e.shortText = {};
  e.tail = 0;
  if (flags & kShort) {
    if ((flags & kTail) || !text(12, e.shortText)) return fail();
    e.shortKept = true;
  } else if (flags & kTail) {
    // Tail 0 would mean no tail to ShortNameOf, and ChooseShortName keeps no tail above 999999.
    if (!varint(e.tail) || e.tail == 0 || e.tail > 999999) return fail();
  } else if (e.name.size() > 12) {
    return fail();  // the upper-cased real name would not be an 8.3 name
  }
  e.noSize = flags & kNoSizeFlag;
  e.realSize = flags & kRealSize;
  e.size = 0;
  if (e.realSize) {
    if (e.noSize || end - p < 8) return fail();
    std::memcpy(&e.treeSize, p, 8);
    p += 8;
  } else if (!e.noSize) {
    // A larger value would turn negative in the signed size.
    if (!varint(v) || v > static_cast<uint64_t>(INT64_MAX)) return fail();
    e.size = static_cast<int64_t>(v);
  }
  e.hasTime = flags & kTime;
  if (e.hasTime) {
    if (!varint(v)) return fail();
    e.mtime = static_cast<int64_t>(static_cast<uint64_t>(prevTime) + static_cast<uint64_t>(Unzigzag(v)));
    prevTime = e.mtime;
  }
  e.hasDate = flags & kDate;
  if (e.hasDate) {
    if (!varint(v)) return fail();
    const int64_t d = prevDate + Unzigzag(v);
    if (d < -32768 || d > 32767) return fail();
    e.date = static_cast<int16_t>(d);
    prevDate = d;
  }
  e.hasComment = flags & kComment;
  if (e.hasComment && !text(kMaxCommentBytes, e.comment)) return fail();
  e.hasCommentBytes = flags & kCommentBytes;
  if (e.hasCommentBytes && !text(80, e.commentBytes)) return fail();
  c.Done(*this);
  return true;
}

// Walks the fields as Next does but keeps only the name, using the flags to step over the rest.
// Kinds, tails and number ranges are not checked here.
bool ListingReader::NextName(std::string_view& name) {
  if (damaged || at >= data.size()) return false;
  Cursor c(*this);
  const unsigned char*& p = c.p;
  const unsigned char* const end = c.end;
  auto fail = [&]() { return c.Fail(*this); };
  uint64_t v = 0;
  auto varint = [&]() __attribute__((always_inline)) { return c.Varint(v); };
  auto text = [&](size_t max) __attribute__((always_inline)) {
    if (!varint() || v > max || v > static_cast<uint64_t>(end - p)) return false;
    p += v;
    return true;
  };
  // A number passed over, its value not wanted.
  auto number = [&]() __attribute__((always_inline)) {
    // A varint has at most ten bytes, so the scan stops there or at the end of the data. Finding
    // no final byte by then is a failure.
    const unsigned char* const last = end - p > 10 ? p + 10 : end;
    while (p < last && *p >= 0x80) ++p;
    if (p == last) return false;
    ++p;
    return true;
  };
  if (!varint() || v > kMaxNameBytes || v > static_cast<uint64_t>(end - p - 1)) return fail();
  name = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(v));
  p += v + 1;  // and the attr byte
  if (!varint() || (v & ~kKnownFlags)) return fail();
  const uint64_t flags = v;
  // Each field that follows passed over, its bounds checked.
  if ((flags & kShort) ? !text(12) : (flags & kTail) && !number()) return fail();
  if (flags & kRealSize) {
    if (end - p < 8) return fail();
    p += 8;
  } else if (!(flags & kNoSizeFlag) && !number()) {
    return fail();
  }
  if (((flags & kTime) && !number()) || ((flags & kDate) && !number())) return fail();
  if (((flags & kComment) && !text(kMaxCommentBytes)) || ((flags & kCommentBytes) && !text(80))) return fail();
  c.Done(*this);
  return true;
}

size_t ShortNameOf(const ListedEntry& e, char* out) {
  if (e.shortKept) {
    const size_t n = e.shortText.size() < 12 ? e.shortText.size() : 12;
    std::memcpy(out, e.shortText.data(), n);
    return n;
  }
  if (e.tail) return TailedShortName(e.name, static_cast<unsigned long>(e.tail), out);
  const size_t n = e.name.size() < 12 ? e.name.size() : 12;
  // Only ASCII letters are raised; other bytes, those of UTF-8 sequences included, pass unchanged.
  for (size_t i = 0; i < n; ++i) {
    const char c = e.name[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return n;
}

// Needs e.name set. Tries the forms from shortest to longest: nothing stored, a tail number, then
// the whole name.
void ChooseShortName(ListedEntry& e, std::string_view shortName) {
  e.shortKept = false;
  e.shortText = {};
  e.tail = 0;
  // The limit of 12 matches Next, which refuses a longer real name that has neither a short name
  // nor a tail.
  if (e.name.size() <= 12 && AsciiUpper(e.name) == shortName) return;
  const size_t t = shortName.find('~');
  if (t != std::string_view::npos) {
    uint64_t n = 0;
    size_t i = t + 1;
    // Stops once n reaches 1000000, so a long run of digits cannot overflow. For LONGFI~2.TXT the
    // scan ends at the dot with n = 2.
    for (; i < shortName.size() && shortName[i] >= '0' && shortName[i] <= '9' && n < 1000000; ++i)
      n = n * 10 + static_cast<uint64_t>(shortName[i] - '0');
    char b[12];
    // The tail is kept only if it rebuilds the very same bytes; a name with a tail that follows
    // another scheme is stored whole.
    if (n > 0 && n <= 999999 && TailedShortName(e.name, static_cast<unsigned long>(n), b) == shortName.size() &&
        std::memcmp(b, shortName.data(), shortName.size()) == 0) {
      e.tail = n;
      return;
    }
  }
  e.shortKept = true;
  // Points into the caller's text, which must outlive e's use. Next accepts at most 12 bytes here.
  e.shortText = shortName;
}

void PackHashes(std::string& out, const std::vector<ContentHash>& hashes) {
  // Written even when there are no hashes, as a zero byte, so that the hashes stay in step with
  // the listing's entries.
  PutVarint(out, hashes.size());
  for (const ContentHash& h : hashes) {
    PutText(out, h.algorithm);
    PutText(out, h.digest);
  }
}

bool NextHashes(ListingReader& r, std::vector<ContentHash>& hashes) {
  hashes.clear();
  // An empty value ends here without damage, so a folder stored without hashes reads as having
  // none.
  if (r.damaged || r.at >= r.data.size()) return false;
  uint64_t n = 0;
  // The limits here, 16 hashes with 64 bytes of algorithm and 256 of digest each, also bind
  // whoever fills the vector for PackHashes.
  if (!Varint(r, n) || n > 16) {
    r.damaged = true;
    return false;
  }
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view algo, digest;
    if (!Text(r, 64, algo) || !Text(r, 256, digest)) {
      r.damaged = true;
      return false;
    }
    hashes.push_back({std::string(algo), std::string(digest)});
  }
  return true;
}
