/*
 * Converts between code page 437 and Unicode, with kGlyph as the one source for both directions.
 * The way back searches a sorted copy of its non-ASCII part, and the way out to UTF-8 uses
 * sequences prepared in kUtf8. Text coming in is taken apart by NextUtf8, which refuses malformed
 * bytes; Utf8ToCp437 and Cp437Rendering build on it and differ in what they do with characters
 * that have no byte.
 */
#include "cp437/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by the byte, 16 rows of this table's two-line groups covering 00h to FFh. Bytes 20h to
// 7Eh must stay equal to their ASCII codes, since UnicodeToCp437 and AppendCp437AsUtf8 pass that
// range through without looking here.
constexpr char32_t kGlyph[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t b) { return kGlyph[b]; }

// U+00E9 is found beside byte 82h and gives 82h. A control character such as U+0009 gives -1,
// because its byte shows another glyph.
int UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  // Sorted pairs (glyph, byte) for every byte outside 20h-7Eh.
  static const auto table = [] {
    // 32 bytes below 20h and 129 from 7Fh to FFh make 161; the size must follow the condition in
    // the loop.
    std::array<std::pair<char32_t, uint8_t>, 161> t{};
    size_t n = 0;
    for (int b = 0; b < 256; ++b)
      if (b < 0x20 || b >= 0x7F) t[n++] = {kGlyph[b], static_cast<uint8_t>(b)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  // Pairs compare by glyph and then by byte, so a zero byte makes the search stop at the first
  // entry for cp, if there is one.
  auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(cp, uint8_t{0}));
  if (it != table.end() && it->first == cp) return it->second;
  // None of these three is in kGlyph, so the search above has missed them.
  switch (cp) {  // look-alikes that keyboards send for the same letters
    case 0x03B2: return 0xE1;  // beta for sharp s
    case 0x03BC: return 0xE6;  // mu for micro
    case 0x2126: return 0xEA;  // ohm for omega
    default: return -1;
  }
}

namespace {
// Each byte's glyph as UTF-8: its length, then up to three bytes.
struct Utf8Glyphs {
  // Three bytes are enough because every glyph in the table lies below U+10000.
  char bytes[256][4];
  Utf8Glyphs() {
    for (int b = 0; b < 256; ++b) {
      char32_t cp = kGlyph[b];
      char* p = bytes[b] + 1;
      // U+00E9 takes the two-byte form: C0h | 3 is C3h, and 80h | 29h is A9h.
      if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
      } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
      }
      // p began one past the length byte, which is therefore taken off the distance.
      bytes[b][0] = static_cast<char>(p - bytes[b] - 1);
    }
  }
};
// Built from kGlyph, which is constexpr and so has its values before this constructor runs.
const Utf8Glyphs kUtf8;
}  // namespace

void AppendCp437AsUtf8(std::string& out, std::string_view cp437) {
  const size_t n = cp437.size();
  for (size_t i = 0; i < n;) {
    size_t j = i;  // a run of printable ASCII goes over as it is
    while (j < n && static_cast<uint8_t>(cp437[j]) >= 0x20 && static_cast<uint8_t>(cp437[j]) < 0x7F) ++j;
    out.append(cp437.data() + i, j - i);
    // The run reached the end of the text, so there is no byte left to look up.
    if (j == n) break;
    const uint8_t b = static_cast<uint8_t>(cp437[j]);
    out.append(kUtf8.bytes[b] + 1, static_cast<size_t>(kUtf8.bytes[b][0]));
    i = j + 1;
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The caller must keep i below s.size(). When 0 is returned, cp is left as it was.
size_t NextUtf8(std::string_view s, size_t i, char32_t& cp) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // RFC 3629: C0h, C1h and F5h-FFh lead nothing; the second byte's range
  // shuts out overlong forms (E0h, F0h), surrogates (EDh) and what lies
  // beyond U+10FFFF (F4h).
  const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  // A sequence cut short by the end of the text is refused here, before its later bytes are read.
  if (n == 0 || i + n > s.size()) return 0;
  const uint8_t second = static_cast<uint8_t>(s[i + 1]);
  // E0h 80h 80h would be a long form of U+0000; with E0h in front the second byte must be at least
  // A0h, so it is refused.
  const uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  const uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (second < lo || second > hi) return 0;
  // The lead byte gives its low bits and each later byte six more: E2h 82h ACh goes from 2 to 82h
  // to 20ACh.
  char32_t v = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t j = 1; j < n; ++j) {
    const uint8_t c = static_cast<uint8_t>(s[i + j]);
    // A continuation byte has 10 as its top two bits.
    if ((c >> 6) != 2) return 0;
    v = v << 6 | (c & 0x3F);
  }
  cp = v;
  return n;
}

// A character without a byte is left out and the rest is still converted, so out is filled even
// when the result is false.
bool Utf8ToCp437(std::string_view s, std::string& out) {
  out.clear();
  bool ok = true;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = NextUtf8(s, i, cp);
    if (n == 0) {  // not UTF-8: the byte itself
      out.push_back(s[i]);
      ++i;
      continue;
    }
    // A one-byte character keeps its value, control codes included; UnicodeToCp437 would answer -1
    // for those.
    int byte = n == 1 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    if (byte < 0) ok = false;
    else out.push_back(static_cast<char>(byte));
    i += n;
  }
  return ok;
}

// Gives one byte for each character, or for each byte that begins none, so the result is never
// longer than s.
std::string Cp437Rendering(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = NextUtf8(s, i, cp);
    int byte = n == 0 ? -1 : n == 1 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    // This catches -1 as well as glyphs whose byte is a control code: U+263A maps to 01h and
    // becomes "?".
    if (byte < 0x20 || byte == 0x7F) byte = '?';
    out.push_back(static_cast<char>(byte));
    // After a malformed byte the reading goes on at the very next one.
    i += n ? n : 1;
  }
  return out;
}
