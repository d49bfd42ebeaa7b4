#include "media/shortname.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The characters a stored 8.3 name may hold, by byte.
struct ShortChars {
  bool ok[256] = {};
  constexpr ShortChars() {
    for (int c = 'A'; c <= 'Z'; ++c) ok[c] = true;
    for (int c = '0'; c <= '9'; ++c) ok[c] = true;
    for (char c : std::string_view("!#$%&'()-@^_`{}~")) ok[static_cast<unsigned char>(c)] = true;
  }
};
constexpr ShortChars kShortChars;

bool ShortChar(unsigned char c) { return kShortChars.ok[c]; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The basis name a long name gets, as FAT builds it: upper case, leading
// dots, blanks and all dots but the last dropped, other characters DOS refuses turned into
// "_"; base and extension cut to 8 and 3 characters.
// What each ASCII byte becomes in a basis name: itself upper-cased, "_",
// or nothing (0: blanks and dots are dropped).
struct BasisChars {
  char to[128] = {};
  constexpr BasisChars() {
    for (int c = 0; c < 128; ++c) {
      const int u = c >= 'a' && c <= 'z' ? c - 32 : c;
      to[c] = c == ' ' || c == '.' ? 0 : kShortChars.ok[u] ? static_cast<char>(u) : '_';
    }
  }
};
constexpr BasisChars kBasisChars;

// Into buffers of 8 and 3 bytes, with their lengths: nothing allocated (a
// database catalog rebuilds the 8.3 names of most entries so).
void BasisName(std::string_view host, char* base, size_t& bl, char* ext, size_t& el) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  size_t lastDot = host.rfind('.');
  std::string_view b = host, e;
  if (lastDot != std::string_view::npos) {
    b = host.substr(0, lastDot);
    e = host.substr(lastDot + 1);
  }
  auto clean = [](std::string_view s, size_t max, char* out, size_t& n) {
    n = 0;
    const size_t len = s.size();
    for (size_t i = 0; i < len && n < max; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (const char to = kBasisChars.to[c]) out[n++] = to;
        continue;
      }
      // One replacement per UTF-8 character, not one per byte.
      while (i + 1 < len && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
      out[n++] = '_';
    }
  };
  clean(b, 8, base, bl);
  clean(e, 3, ext, el);
  if (bl == 0) base[bl++] = '_';
}

void BasisName(std::string_view host, std::string& base, std::string& ext) {
  char b[8], e[3];
  size_t bl = 0, el = 0;
  BasisName(host, b, bl, e, el);
  base.assign(b, bl);
  ext.assign(e, el);
}

}  // namespace

bool IsValidShortName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view b = name.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (b.empty() || b.size() > 8) return false;
  if (dot != std::string_view::npos && (e.empty() || e.size() > 3)) return false;
  for (char c : b) if (!ShortChar(static_cast<unsigned char>(c))) return false;
  for (char c : e) if (!ShortChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ShortNameCandidate(std::string_view hostName, bool& valid) {
  std::string_view s = hostName;
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  std::string up(s);
  for (char& c : up) c = Upper(c);
  valid = IsValidShortName(up);
  return up;
}

namespace {

// A name of up to 12 characters (every 8.3 name, every basis) as a value
// of two words, so that the names of a directory are looked up in a table
// of their own without an allocation per name.
struct Key {
  uint64_t w[2] = {0, 0};
  bool empty() const { return w[0] == 0 && w[1] == 0; }
  bool operator==(const Key& o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
};

// Up to eight bytes as the low bytes of a word, in memory order.
uint64_t Bytes(const char* s, size_t n) {
  uint64_t w = 0;
  for (size_t i = n; i-- > 0;) w = w << 8 | static_cast<unsigned char>(s[i]);
  return w;
}

// The key of the n (at most 12) bytes at s: the bytes, then the length in
// the last byte. Built in registers, so that the table reads it at once.
Key KeyOf(const char* s, size_t n) {
  Key k;
  if (n >= 8) {
    std::memcpy(&k.w[0], s, 8);
    k.w[1] = Bytes(s + 8, n - 8);
  } else {
    k.w[0] = Bytes(s, n);
  }
  k.w[1] |= uint64_t(n) << 56;
  return k;
}

// Open addressing over Keys, sized once for at most n of them.
template <class V>
class KeyTable {
 public:
  explicit KeyTable(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n + 2) cap *= 2;
    slots_.resize(cap);
    mask_ = cap - 1;
  }
  // The value of k, and whether it was there; a new one starts as V().
  V& At(const Key& k, bool& had) {
    size_t i = Slot(k);
    while (!slots_[i].key.empty()) {
      if (slots_[i].key == k) {
        had = true;
        return slots_[i].val;
      }
      i = (i + 1) & mask_;
    }
    slots_[i].key = k;
    had = false;
    return slots_[i].val;
  }

 private:
  // Every byte of the name reaches the low bits that pick the slot: names
  // of one directory differ mostly in a few bytes of a tail.
  size_t Slot(const Key& k) const {
    uint64_t h = k.w[0] ^ (k.w[1] * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return size_t(h) & mask_;
  }
  struct Entry {
    Key key;
    V val{};
  };
  std::vector<Entry> slots_;
  size_t mask_ = 0;
};

// The upper-cased host name without its leading dot into buf, when that
// is a valid 8.3 name (at most 12 characters); false otherwise.
bool ValidCandidate(std::string_view host, char* buf, size_t& len) {
  if (!host.empty() && host.front() == '.') host.remove_prefix(1);
  if (host.empty() || host.size() > 12) return false;
  // One pass: a base of 1-8 short-name characters, then at most one dot and
  // an extension of 1-3 (as IsValidShortName, on the upper-cased name).
  size_t dot = SIZE_MAX;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = Upper(host[i]);
    buf[i] = c;
    if (c == '.' && dot == SIZE_MAX) {
      if (i == 0 || i > 8) return false;
      dot = i;
    } else if (!ShortChar(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  len = host.size();
  if (dot == SIZE_MAX) return len <= 8;
  return len - dot - 1 >= 1 && len - dot - 1 <= 3;
}

// "~" and the number t into out: its length.
size_t Tail(unsigned long t, char* out) {
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = char('0' + t % 10);
    t /= 10;
  } while (t);
  out[0] = '~';
  for (size_t i = 0; i < d; ++i) out[1 + i] = digits[d - 1 - i];
  return d + 1;
}

// The basis cut to leave room for "~t", the tail, the extension: into
// name, its length; 0 when the tail would not fit (beyond ~999999).
size_t Compose(std::string_view base, std::string_view ext, unsigned long t, char* name) {
  char tail[24];
  size_t tl;
  if (t < 10) {  // most tails
    tail[0] = '~';
    tail[1] = static_cast<char>('0' + t);
    tl = 2;
  } else {
    tl = Tail(t, tail);
  }
  if (tl > 7) return 0;
  size_t nl = std::min(base.size(), 8 - tl);
  std::memcpy(name, base.data(), nl);
  std::memcpy(name + nl, tail, tl);
  nl += tl;
  if (!ext.empty()) {
    name[nl++] = '.';
    std::memcpy(name + nl, ext.data(), ext.size());
    nl += ext.size();
  }
  return nl;
}

}  // namespace

// Straight into out, in one pass over the name: a database catalog makes
// the 8.3 names of most of its entries so when it is read.
size_t TailedShortName(std::string_view host, unsigned long tail, char* out) {
  char digits[8];
  size_t dl = 0;
  for (unsigned long t = tail; t && dl < 7; t /= 10) digits[dl++] = static_cast<char>('0' + t % 10);
  if (tail == 0 || tail > 999999) return 0;
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  const size_t lastDot = host.rfind('.');
  const std::string_view b = lastDot == std::string_view::npos ? host : host.substr(0, lastDot);
  const size_t room = 8 - (dl + 1);
  size_t n = 0;
  auto put = [&](std::string_view s, size_t max) {
    const size_t from = n;
    for (size_t i = 0; i < s.size() && n - from < max; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (const char to = kBasisChars.to[c]) out[n++] = to;
        continue;
      }
      while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
      out[n++] = '_';
    }
    return n - from;
  };
  if (put(b, room) == 0) out[n++] = '_';
  out[n++] = '~';
  while (dl) out[n++] = digits[--dl];
  if (lastDot != std::string_view::npos) {
    out[n++] = '.';
    if (put(host.substr(lastDot + 1), 3) == 0) --n;  // no extension after all
  }
  return n;
}

std::vector<std::string> MakeShortNames(const std::vector<ShortNameInput>& in) {
  const size_t n = in.size();
  std::vector<std::string> out(n);
  std::vector<char> valid(n, 0);
  bool allValid = true, anyDot = false;
  char buf[12];
  for (size_t i = 0; i < n; ++i) {
    size_t len = 0;
    const bool v = ValidCandidate(in[i].host, buf, len);
    if (v) out[i].assign(buf, len);
    valid[i] = v;
    allValid = allValid && v;
    anyDot = anyDot || (!in[i].host.empty() && in[i].host.front() == '.');
  }
  // The usual directory: every name is a valid 8.3 name once upper-cased,
  // and no two can fold onto one (no hidden name loses its dot, and the
  // names do not use both cases), so each keeps itself: nothing to order,
  // nothing to look up.
  if (allValid && !anyDot) {
    bool lower = false, upper = false;
    for (const ShortNameInput& s : in)
      for (char c : s.host) {
        lower |= unsigned(c - 'a') < 26u;
        upper |= unsigned(c - 'A') < 26u;
      }
    if (!(lower && upper)) return out;
  }

  // Names that are valid 8.3 keep themselves. When several host names fold
  // to the same one, the host name spelt that way wins, then one equal to it
  // but for case (not a hidden name that lost its dot), then the lowest in
  // byte order; the others get tails. A path component typed in any case
  // thus finds the entry whose short name it is.
  auto better = [&](size_t a, size_t b) {  // whether a keeps the name before b
    auto rank = [&](size_t i) {
      if (in[i].host == out[i]) return 0;
      return in[i].host.size() == out[i].size() ? 1 : 2;
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return in[a].host < in[b].host;
  };
  // The names given out, and for each one who holds it while they are
  // handed out among the names that fold onto it; then, once tails are
  // handed out, how far the run of names given out goes from it (below).
  struct Held {
    uint32_t holder = 0;
    uint32_t past = 0;  // 0: not known
  };
  KeyTable<Held> taken(n);
  std::vector<size_t> tailed;
  tailed.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!valid[i]) {
      tailed.push_back(i);
      continue;
    }
    bool had = false;
    uint32_t& holder = taken.At(KeyOf(out[i].data(), out[i].size()), had).holder;
    if (!had) {
      holder = static_cast<uint32_t>(i);
    } else if (better(i, holder)) {
      tailed.push_back(holder);
      holder = static_cast<uint32_t>(i);
    } else {
      tailed.push_back(i);
    }
  }
  for (size_t i : tailed) out[i].clear();
  if (tailed.empty()) return out;

  // Tails go out oldest entry first, so that a new file takes the next free
  // number and leaves the names of the entries already there alone.
  std::sort(tailed.begin(), tailed.end(), [&](size_t a, size_t b) {
    if (in[a].age != in[b].age) return in[a].age < in[b].age;
    return in[a].host < in[b].host;
  });
  // Per basis, the numbers below the next one are known to be taken.
  KeyTable<unsigned long> nextTail(tailed.size());
  // Bases share their tailed names: FILE0000 and FILE0001 both give
  // FILE00~1, and as the tail grows into the base (~10, ~100 ...) more and
  // more bases give the same names. Trying one number after another would
  // pass every name the other bases took, for each name (tens of thousands
  // per file in a folder of file000000 ... file199999). So a name
  // given out keeps in `past` a number below which the names from it on are
  // known to be taken; a search jumps along these and then points every
  // name it passed beyond the one it found (the table never moves its
  // slots). That holds for any basis giving the name: its tail's length
  // fixes how much of the base it keeps, and so what every longer tail keeps.
  std::vector<uint32_t*> passed;
  std::string base, ext;
  for (size_t i : tailed) {
    BasisName(in[i].host, base, ext);
    char basis[12];
    size_t bl = 0;
    for (char c : base) basis[bl++] = c;
    basis[bl++] = '.';
    for (char c : ext) basis[bl++] = c;
    bool had = false;
    unsigned long& next = nextTail.At(KeyOf(basis, bl), had);
    if (next == 0) next = 1;
    passed.clear();
    for (unsigned long t = next;;) {
      char name[12];
      const size_t nl = Compose(base, ext, t, name);
      if (nl == 0) {  // beyond ~999999: cannot happen in practice
        out[i] = "_";
        break;
      }
      bool there = false;
      Held& h = taken.At(KeyOf(name, nl), there);
      if (there) {
        passed.push_back(&h.past);
        t = h.past > t ? h.past : t + 1;
        continue;
      }
      out[i].assign(name, nl);
      next = t + 1;
      h.past = static_cast<uint32_t>(t + 1);
      for (uint32_t* p : passed) *p = static_cast<uint32_t>(t + 1);
      break;
    }
  }
  return out;
}

NameOrderKey NameOrderKeyOf(std::string_view name) {
  unsigned char b[16] = {};
  if (!name.empty()) std::memcpy(b, name.data(), std::min<size_t>(name.size(), 12));
  NameOrderKey k;
  std::memcpy(&k.hi, b, 8);
  std::memcpy(&k.lo, b + 8, 8);
  if constexpr (std::endian::native == std::endian::little) {  // the first byte the most significant
    k.hi = __builtin_bswap64(k.hi);
    k.lo = __builtin_bswap64(k.lo);
  }
  k.lo |= std::min<size_t>(name.size(), 0xFFFFFFFF);
  return k;
}
