#include "catalog/db_listing.h"

#include <cstring>

#include "media/shortname.h"

namespace {

enum : uint64_t {
  kShort = 1,
  kTail = 2,
  kNoSizeFlag = 4,
  kRealSize = 8,
  kKindShift = 4,  // 3 bits
  kTime = 1 << 7,
  kDate = 1 << 8,
  kComment = 1 << 9,
  kCommentBytes = 1 << 10,
  kKnownFlags = (1 << 11) - 1,
};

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

uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t Unzigzag(uint64_t z) { return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1); }

bool Varint(ListingReader& r, uint64_t& v) {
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

bool Text(ListingReader& r, size_t max, std::string_view& t) {
  uint64_t n = 0;
  if (!Varint(r, n) || n > max || n > r.data.size() - r.at) return false;
  t = r.data.substr(r.at, static_cast<size_t>(n));
  r.at += static_cast<size_t>(n);
  return true;
}

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

}  // namespace

void PackEntry(std::string& out, const ListedEntry& e, int64_t& prevTime) {
  uint64_t flags = static_cast<uint64_t>(e.kind) << kKindShift;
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
    std::memcpy(b, &e.treeSize, 8);
    out.append(b, 8);
  } else if (!(flags & kNoSizeFlag)) {
    PutVarint(out, static_cast<uint64_t>(e.size));
  }
  if (flags & kTime) {
    PutVarint(out, Zigzag(static_cast<int64_t>(static_cast<uint64_t>(e.mtime) - static_cast<uint64_t>(prevTime))));
    prevTime = e.mtime;
  }
  if (flags & kDate) PutVarint(out, Zigzag(e.date));
  if (flags & kComment) PutText(out, e.comment);
  if (flags & kCommentBytes) PutText(out, e.commentBytes);
}

bool ListingReader::Next(ListedEntry& e) {
  if (damaged || at >= data.size()) return false;
  e = ListedEntry{};
  uint64_t flags = 0, v = 0;
  auto fail = [&]() {
    damaged = true;
    return false;
  };
  if (!Text(*this, kMaxNameBytes, e.name) || at >= data.size()) return fail();
  e.attr = static_cast<uint8_t>(data[at++]);
  if (!Varint(*this, flags) || (flags & ~kKnownFlags)) return fail();
  const uint64_t kind = (flags >> kKindShift) & 7;
  if (kind > static_cast<uint64_t>(EntryKind::Member)) return fail();
  e.kind = static_cast<EntryKind>(kind);
  if ((flags & kShort) && (flags & kTail)) return fail();
  if (flags & kShort) {
    if (!Text(*this, 12, e.shortText)) return fail();
    e.shortKept = true;
  } else if (flags & kTail) {
    if (!Varint(*this, e.tail) || e.tail == 0 || e.tail > 999999) return fail();
  } else if (e.name.size() > 12) {
    return fail();  // the upper-cased real name would not be an 8.3 name
  }
  if ((flags & kNoSizeFlag) && (flags & kRealSize)) return fail();
  e.noSize = flags & kNoSizeFlag;
  e.realSize = flags & kRealSize;
  if (e.realSize) {
    if (data.size() - at < 8) return fail();
    std::memcpy(&e.treeSize, data.data() + at, 8);
    at += 8;
  } else if (!e.noSize) {
    if (!Varint(*this, v) || v > static_cast<uint64_t>(INT64_MAX)) return fail();
    e.size = static_cast<int64_t>(v);
  }
  if (flags & kTime) {
    if (!Varint(*this, v)) return fail();
    e.hasTime = true;
    e.mtime = static_cast<int64_t>(static_cast<uint64_t>(prevTime) + static_cast<uint64_t>(Unzigzag(v)));
    prevTime = e.mtime;
  }
  if (flags & kDate) {
    if (!Varint(*this, v)) return fail();
    const int64_t d = Unzigzag(v);
    if (d < -32768 || d > 32767) return fail();
    e.hasDate = true;
    e.date = static_cast<int16_t>(d);
  }
  if (flags & kComment) {
    if (!Text(*this, kMaxCommentBytes, e.comment)) return fail();
    e.hasComment = true;
  }
  if (flags & kCommentBytes) {
    if (!Text(*this, 80, e.commentBytes)) return fail();
    e.hasCommentBytes = true;
  }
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
  for (size_t i = 0; i < n; ++i) {
    const char c = e.name[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return n;
}

void ChooseShortName(ListedEntry& e, std::string_view shortName) {
  e.shortKept = false;
  e.shortText = {};
  e.tail = 0;
  if (e.name.size() <= 12 && AsciiUpper(e.name) == shortName) return;
  const size_t t = shortName.find('~');
  if (t != std::string_view::npos) {
    uint64_t n = 0;
    size_t i = t + 1;
    for (; i < shortName.size() && shortName[i] >= '0' && shortName[i] <= '9' && n < 1000000; ++i)
      n = n * 10 + static_cast<uint64_t>(shortName[i] - '0');
    char b[12];
    if (n > 0 && n <= 999999 && TailedShortName(e.name, static_cast<unsigned long>(n), b) == shortName.size() &&
        std::memcmp(b, shortName.data(), shortName.size()) == 0) {
      e.tail = n;
      return;
    }
  }
  e.shortKept = true;
  e.shortText = shortName;
}

void PackHashes(std::string& out, const std::vector<ContentHash>& hashes) {
  PutVarint(out, hashes.size());
  for (const ContentHash& h : hashes) {
    PutText(out, h.algorithm);
    PutText(out, h.digest);
  }
}

bool NextHashes(ListingReader& r, std::vector<ContentHash>& hashes) {
  hashes.clear();
  if (r.damaged || r.at >= r.data.size()) return false;
  uint64_t n = 0;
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
