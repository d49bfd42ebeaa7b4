#include "platform/shortname.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace {

bool ShortChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The basis name a long name gets, as FAT builds it: upper case, leading
// dots, blanks and all dots but the last dropped, other characters DOS refuses turned into
// "_"; base and extension cut to 8 and 3 characters.
void BasisName(std::string_view host, std::string& base, std::string& ext) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  size_t lastDot = host.rfind('.');
  std::string_view b = host, e;
  if (lastDot != std::string_view::npos) {
    b = host.substr(0, lastDot);
    e = host.substr(lastDot + 1);
  }
  auto clean = [](std::string_view s, size_t max) {
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < max; ++i) {
      unsigned char c = static_cast<unsigned char>(Upper(s[i]));
      if (c == ' ' || c == '.') continue;
      if (c >= 0x80) {
        // One replacement per UTF-8 character, not one per byte.
        while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
        out += '_';
        continue;
      }
      out += ShortChar(c) ? static_cast<char>(c) : '_';
    }
    return out;
  };
  base = clean(b, 8);
  ext = clean(e, 3);
  if (base.empty()) base = "_";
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

std::vector<std::string> MakeShortNames(const std::vector<ShortNameInput>& in) {
  const size_t n = in.size();
  std::vector<std::string> cand(n);
  std::vector<char> valid(n, 0);
  bool allValid = true, anyLower = false, anyUpper = false, anyDot = false;
  for (size_t i = 0; i < n; ++i) {
    bool v = false;
    cand[i] = ShortNameCandidate(in[i].host, v);
    valid[i] = v;
    allValid = allValid && v;
    for (char c : in[i].host) {
      anyLower = anyLower || (c >= 'a' && c <= 'z');
      anyUpper = anyUpper || (c >= 'A' && c <= 'Z');
    }
    anyDot = anyDot || (!in[i].host.empty() && in[i].host.front() == '.');
  }
  // The usual directory: every name is a valid 8.3 name once upper-cased,
  // and no two can fold onto one (no hidden name loses its dot, and the
  // names do not use both cases), so each keeps itself: nothing to order,
  // nothing to look up.
  if (allValid && !anyDot && !(anyLower && anyUpper)) return cand;
  std::vector<std::string> out(n);

  // Names that are valid 8.3 keep themselves. When several host names fold
  // to the same one, the host name spelt that way wins, then one equal to it
  // but for case (not a hidden name that lost its dot), then the lowest in
  // byte order; the others get tails. A path component typed in any case
  // thus finds the entry whose short name it is.
  auto rank = [&](size_t i) {
    if (in[i].host == cand[i]) return 0;
    return in[i].host.size() == cand[i].size() ? 1 : 2;
  };
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (cand[a] != cand[b]) return cand[a] < cand[b];
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return in[a].host < in[b].host;
  });
  // The names given out; they point into cand and out, which stay put.
  std::unordered_set<std::string_view> taken;
  taken.reserve(n * 2);
  std::vector<size_t> tailed;
  for (size_t idx = 0; idx < n; ++idx) {
    size_t i = order[idx];
    if (valid[i] && !taken.count(cand[i])) {
      out[i] = cand[i];
      taken.insert(cand[i]);
    } else {
      tailed.push_back(i);
    }
  }
  if (tailed.empty()) return out;

  // Tails go out oldest entry first, so that a new file takes the next free
  // number and leaves the names of the entries already there alone.
  std::sort(tailed.begin(), tailed.end(), [&](size_t a, size_t b) {
    if (in[a].age != in[b].age) return in[a].age < in[b].age;
    return in[a].host < in[b].host;
  });
  // Per basis, the numbers below the next one are known to be taken.
  std::unordered_map<std::string, unsigned long> nextTail;
  for (size_t i : tailed) {
    std::string base, ext;
    BasisName(in[i].host, base, ext);
    unsigned long& next = nextTail[base + "." + ext];
    if (next == 0) next = 1;
    for (unsigned long t = next;; ++t) {
      std::string tail = "~" + std::to_string(t);
      if (tail.size() > 7) {  // beyond ~999999: cannot happen in practice
        out[i] = "_";
        break;
      }
      std::string name = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
      if (!ext.empty()) name += "." + ext;
      if (!taken.count(name)) {
        out[i] = std::move(name);
        taken.insert(out[i]);
        next = t + 1;
        break;
      }
    }
  }
  return out;
}
