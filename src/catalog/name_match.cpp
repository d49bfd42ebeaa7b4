#include "catalog/name_match.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "cp437/cp437.h"

namespace {

struct Freed {
  void operator()(void* p) const { std::free(p); }
};

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The code points of s; a byte that begins no UTF-8 character stands as
// itself (from U+DC80 up, as the file-system convention keeps such bytes).
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = NextUtf8(s, i, cp);
    if (n == 0) {
      out.push_back(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// A letter with accents of the Combining Diacritical Marks block as its
// base letter (accents false), and a character that is another one in
// canonical form (a singleton: the Angstrom and Ohm signs, compatibility
// ideographs) as that one; any other character as it is.
char32_t Canonical(char32_t c, bool accents) {
  for (int round = 0; round < 4; ++round) {
    ucs4_t d[UC_DECOMPOSITION_MAX_LENGTH];
    const int n = uc_canonical_decomposition(c, d);
    if (n == 1) {
      c = d[0];
      continue;
    }
    if (n < 2 || accents) return c;
    for (int i = 1; i < n; ++i)
      if (d[i] < 0x300 || d[i] > 0x36F) return c;
    c = d[0];
  }
  return c;
}

// Whether a character composes with the one before it in NFC: a combining
// mark, or a Hangul jamo that joins a syllable.
bool Composes(char32_t c) {
  return uc_combining_class(c) != 0 || (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xD7B0 && c <= 0xD7FF);
}

// One character case-folded into out: lower case, and the foldings that
// lower case does not give (sharp s and the ligatures as their letters,
// final sigma and the Greek letter variants as the letters, micro as mu).
void FoldChar(char32_t c, bool accents, std::u32string& out) {
  c = Canonical(c, accents);
  switch (c) {
    case 0xDF: case 0x1E9E: out += U"ss"; return;
    case 0xFB00: out += U"ff"; return;
    case 0xFB01: out += U"fi"; return;
    case 0xFB02: out += U"fl"; return;
    case 0xFB03: out += U"ffi"; return;
    case 0xFB04: out += U"ffl"; return;
    case 0xFB05: case 0xFB06: out += U"st"; return;
    default: break;
  }
  c = uc_tolower(c);
  switch (c) {
    case 0xB5: c = 0x3BC; break;
    case 0x17F: c = 's'; break;
    case 0x3C2: c = 0x3C3; break;
    case 0x3D0: c = 0x3B2; break;
    case 0x3D1: c = 0x3B8; break;
    case 0x3D5: c = 0x3C6; break;
    case 0x3D6: c = 0x3C0; break;
    case 0x3F0: c = 0x3BA; break;
    case 0x3F1: c = 0x3C1; break;
    case 0x3F5: c = 0x3B5; break;
    default: break;
  }
  out.push_back(c);
}

}  // namespace

namespace {

std::u32string Fold(std::string_view utf8, bool accents) {
  if (IsAscii(utf8)) {
    std::u32string out(utf8.size(), 0);
    for (size_t i = 0; i < utf8.size(); ++i) {
      char32_t c = static_cast<unsigned char>(utf8[i]);
      out[i] = c >= 'A' && c <= 'Z' ? c + 32 : c;
    }
    return out;
  }
  std::u32string cps = CodePoints(utf8);
  // Composed (NFC) first only where something composes: most names need not.
  bool compose = false;
  for (char32_t c : cps) compose = compose || (c >= 0x300 && Composes(c));
  if (compose) {
    size_t n = 0;
    std::unique_ptr<uint32_t, Freed> nfc(u32_normalize(UNINORM_NFC, reinterpret_cast<const uint32_t*>(cps.data()),
                                                       cps.size(), nullptr, &n));
    if (nfc) cps.assign(reinterpret_cast<const char32_t*>(nfc.get()), n);
  }
  std::u32string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c < 0x80) out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    else FoldChar(c, accents, out);
  }
  return out;
}

}  // namespace

std::u32string FoldName(std::string_view utf8) { return Fold(utf8, false); }
std::u32string CaseFoldedName(std::string_view utf8) { return Fold(utf8, true); }

std::string FoldNameUtf8(std::string_view utf8) {
  std::string out;
  if (IsAscii(utf8)) {
    out.assign(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  for (char32_t c : FoldName(utf8)) AppendUtf8(out, c);
  return out;
}

namespace {

// The class that begins at p (just after "["): whether c is in it; p ends
// after its "]". ok is false for a class without its "]" (no match).
bool InClass(std::u32string_view pat, size_t& p, char32_t c, bool& ok) {
  const bool negated = p < pat.size() && (pat[p] == '!' || pat[p] == '^');
  if (negated) ++p;
  bool in = false, first = true;
  while (p < pat.size() && (pat[p] != ']' || first)) {
    first = false;
    char32_t lo = pat[p++];
    if (lo == '\\' && p < pat.size()) lo = pat[p++];
    char32_t hi = lo;
    if (p + 1 < pat.size() && pat[p] == '-' && pat[p + 1] != ']') {
      hi = pat[p + 1];
      p += 2;
    }
    if (c >= lo && c <= hi) in = true;
  }
  ok = p < pat.size();
  if (ok) ++p;
  return in != negated;
}

// The literal runs of a folded pattern: what lies between "*", "?" and
// classes, escapes taken.
std::vector<std::u32string> LiteralRuns(std::u32string_view p) {
  std::vector<std::u32string> runs(1);
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == '*' || c == '?') {
      runs.emplace_back();
      continue;
    }
    if (c == '[') {
      ++i;
      if (i < p.size() && (p[i] == '!' || p[i] == '^')) ++i;
      if (i < p.size()) ++i;  // a "]" first is a member
      while (i < p.size() && p[i] != ']') ++i;
      runs.emplace_back();
      continue;
    }
    if (c == '\\' && i + 1 < p.size()) c = p[++i];
    runs.back().push_back(c);
  }
  return runs;
}

bool HasAsciiNoCase(std::string_view name, std::string_view lit) {
  if (lit.size() > name.size()) return false;
  for (size_t i = 0; i + lit.size() <= name.size(); ++i) {
    size_t j = 0;
    for (; j < lit.size(); ++j) {
      char c = name[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != lit[j]) break;
    }
    if (j == lit.size()) return true;
  }
  return false;
}

}  // namespace

NameGlob::NameGlob(std::string_view glob) : pattern(FoldName(glob)) {
  for (const std::u32string& run : LiteralRuns(pattern)) {
    std::string ascii;
    for (char32_t c : run) {
      // Letters that other scripts fold to (k from the Kelvin sign, s from
      // the long s) end the ASCII run, so such names are never passed over.
      if (c >= 0x80 || c == 'k' || c == 's') {
        if (ascii.size() > mustHave.size()) mustHave = ascii;
        ascii.clear();
        continue;
      }
      ascii.push_back(static_cast<char>(c));
    }
    if (ascii.size() > mustHave.size()) mustHave = ascii;
  }
}

bool NameGlob::MatchesFolded(std::u32string_view s) const {
  const std::u32string_view p = pattern;
  size_t pi = 0, si = 0, starP = std::u32string::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      char32_t pc = p[pi];
      if (pc == '*') {
        starP = ++pi;
        starS = si;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (pc == '[') {
        size_t q = pi + 1;
        bool ok = false;
        if (InClass(p, q, s[si], ok) && ok) {
          pi = q;
          ++si;
          continue;
        }
      } else {
        if (pc == '\\' && pi + 1 < p.size()) pc = p[++pi];
        if (pc == s[si]) {
          ++pi;
          ++si;
          continue;
        }
      }
    }
    if (starP == std::u32string::npos) return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool NameGlob::Matches(std::string_view name) const {
  if (!mustHave.empty() && IsAscii(name) && !HasAsciiNoCase(name, mustHave)) return false;
  return MatchesFolded(FoldName(name));
}

std::vector<std::string> NameGlob::Trigrams() const {
  std::vector<std::string> grams;
  for (const std::u32string& run : LiteralRuns(pattern))
    for (size_t i = 0; i + 3 <= run.size(); ++i) {
      std::string g;
      for (size_t j = i; j < i + 3; ++j) AppendUtf8(g, run[j]);
      grams.push_back(std::move(g));
    }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}
