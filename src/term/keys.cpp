#include "term/keys.h"

#include "term/console.h"
#include "cp437/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence that grows longer than this without ending is garbage.
constexpr size_t kMaxSequence = 32;

// Scan codes of the letter keys A..Z on the PC keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

enum class Parse { Incomplete, Done };

void Ext(std::deque<uint8_t>& out, uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

// The key of a "CSI n ~" sequence (vt220, xterm, rxvt, linux), 0 if unknown.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Ins;
    case 3: return Key::Del;
    case 4: case 8: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(Key::F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(Key::F1 + 5 + n - 17);
    default: return 0;
  }
}

// The key of a final letter shared by the CSI and SS3 forms, 0 if unknown.
uint8_t LetterKey(uint8_t f) {
  switch (f) {
    case 'A': case 'a': return Key::Up;
    case 'B': case 'b': return Key::Down;
    case 'C': case 'c': return Key::Right;
    case 'D': case 'd': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F1 + 1;
    case 'R': return Key::F1 + 2;
    case 'S': return Key::F1 + 3;
    default: return 0;
  }
}

bool IsParam(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
// rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// ESC [ ... at buf[i]. On Done, len is the number of bytes the key took.
Parse ParseCsi(std::string_view buf, size_t i, size_t& len, std::deque<uint8_t>& out) {
  const size_t n = buf.size();
  size_t j = i + 2;
  if (j < n && buf[j] == '[') {  // linux console F1-F5: ESC [ [ A..E
    if (j + 1 >= n) return Parse::Incomplete;
    uint8_t f = buf[j + 1];
    if (f >= 'A' && f <= 'E') Ext(out, static_cast<uint8_t>(Key::F1 + f - 'A'));
    len = j + 2 - i;
    return Parse::Done;
  }
  const size_t paramStart = j;
  while (j < n && IsParam(buf[j])) ++j;
  const size_t paramEnd = j;
  while (j < n && IsIntermediate(buf[j])) ++j;
  if (j >= n) return Parse::Incomplete;
  const uint8_t f = buf[j];
  if (!IsFinal(f)) {  // broken off: drop what came, the byte starts afresh
    len = j - i;
    return Parse::Done;
  }
  len = j + 1 - i;
  if (j != paramEnd) return Parse::Done;  // intermediates: nothing of ours
  std::string_view params = buf.substr(paramStart, paramEnd - paramStart);
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return Parse::Done;  // private
  int first = 0;
  bool digits = false;
  for (char c : params) {
    if (c == ';') break;
    if (c < '0' || c > '9') return Parse::Done;
    first = first * 10 + (c - '0');
    digits = true;
    if (first > 1000) return Parse::Done;
  }
  uint8_t key = 0;
  if (f == '~' || f == '$' || f == '^' || f == '@') key = digits ? TildeKey(first) : 0;
  else key = LetterKey(f);
  if (key) Ext(out, key);
  return Parse::Done;
}

// ESC O ... at buf[i] (application keypad and cursor keys).
Parse ParseSs3(std::string_view buf, size_t i, size_t& len, std::deque<uint8_t>& out) {
  const size_t n = buf.size();
  size_t j = i + 2;
  while (j < n && ((buf[j] >= '0' && buf[j] <= '9') || buf[j] == ';')) ++j;  // modifiers
  if (j >= n) return Parse::Incomplete;
  const uint8_t f = buf[j];
  if (f < 0x20 || f > 0x7E) {  // Alt-O followed by another key
    if (j == i + 2) Ext(out, AltLetterScan('O'));
    len = j - i;
    return Parse::Done;
  }
  len = j + 1 - i;
  if (uint8_t key = LetterKey(f)) Ext(out, key);
  else if (f == 'M') out.push_back(Key::Enter);
  else if (f >= 'p' && f <= 'y') out.push_back(static_cast<uint8_t>('0' + f - 'p'));
  else if (f >= 'j' && f <= 'o') out.push_back(static_cast<uint8_t>("*+,-./"[f - 'j']));
  else if (f == 'X') out.push_back('=');
  return Parse::Done;
}

Parse ParseEscape(std::string_view buf, size_t i, size_t& len, std::deque<uint8_t>& out) {
  if (i + 1 >= buf.size()) return Parse::Incomplete;
  const uint8_t c = buf[i + 1];
  if (c == '[') return ParseCsi(buf, i, len, out);
  if (c == 'O') return ParseSs3(buf, i, len, out);
  if (c == kEsc) {  // the first of two is a key of its own
    out.push_back(Key::Esc);
    len = 1;
    return Parse::Done;
  }
  len = 2;
  if (uint8_t scan = AltLetterScan(c)) Ext(out, scan);
  // Alt with any other key means nothing here.
  return Parse::Done;
}

// Length of the UTF-8 sequence that a lead byte starts, 0 for a stray byte.
size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

void PushChar(const KeyDecoder& d, std::deque<uint8_t>& out, char32_t cp) {
  if (d.chars) {
    if (cp < 0xA0) return;  // the C1 control codes act as nothing
    out.push_back(0);
    PushCharCodes(out, cp);
    return;
  }
  int b = UnicodeToCp437(cp);
  // The glyphs of the control codes stay out: typed, they would act as keys.
  if (b >= 0x20 && b != 0x7F) out.push_back(static_cast<uint8_t>(b));
}

// One character of 80h and above at buf[i]: UTF-8, or a Latin-1 byte.
// Done: len bytes taken (a character the code page lacks gives no code);
// Incomplete: its bytes have not all come yet.
Parse ParseChar(const KeyDecoder& d, std::string_view buf, size_t i, size_t& len,
                std::deque<uint8_t>& out) {
  const size_t n = buf.size();
  const uint8_t b = buf[i];
  len = 1;
  if (!d.utf8) {
    PushChar(d, out, b);
    return Parse::Done;
  }
  const size_t want = Utf8Length(b);
  if (want == 0) return Parse::Done;  // a stray byte
  if (i + want > n) {
    // Kept while what came so far is valid; otherwise the lead byte goes.
    for (size_t j = i + 1; j < n; ++j)
      if ((static_cast<uint8_t>(buf[j]) & 0xC0) != 0x80) return Parse::Done;
    return Parse::Incomplete;
  }
  char32_t cp = b & (0x7F >> want);
  for (size_t j = 1; j < want; ++j) {
    const uint8_t c = buf[i + j];
    if ((c & 0xC0) != 0x80) return Parse::Done;
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool overlong = (want == 3 && cp < 0x800) || (want == 4 && cp < 0x10000);
  if (!overlong && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) PushChar(d, out, cp);
  len = want;
  return Parse::Done;
}

}  // namespace

uint8_t AltLetterScan(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return kLetterScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetterScan[ch - 'A'];
  return 0;
}

void DecodeKeys(KeyDecoder& d, std::string_view bytes, std::deque<uint8_t>& out,
                std::deque<bool>* pasted) {
  d.pending.append(bytes);
  const std::string buf = std::move(d.pending);
  d.pending.clear();
  size_t marked = out.size();
  // Flags the codes appended since the last call with the mode they came in.
  auto mark = [&] {
    for (; marked < out.size(); ++marked)
      if (pasted) pasted->push_back(d.inPaste);
  };
  const size_t n = buf.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = buf[i];
    size_t len = 1;
    if (d.inPaste) {
      const std::string_view rest = std::string_view(buf).substr(i);
      if (b == kEsc && rest.substr(0, kPasteEnd.size()) == kPasteEnd) {
        mark();
        d.inPaste = false;
        len = kPasteEnd.size();
      } else if (b == kEsc && rest.size() < kPasteEnd.size() && kPasteEnd.substr(0, rest.size()) == rest) {
        d.pending.assign(rest);  // perhaps the end mark, cut in two
        break;
      } else if (b >= 0x80) {
        if (ParseChar(d, buf, i, len, out) == Parse::Incomplete) {
          d.pending.assign(rest);
          break;
        }
      } else if (b >= 0x20 && b != 0x7F) {
        out.push_back(b);
      }
      // Control characters (Enter, Tab, Esc ...) in pasted text are dropped.
    } else if (b == kEsc) {
      if (ParseEscape(buf, i, len, out) == Parse::Incomplete) {
        if (n - i <= kMaxSequence) d.pending.assign(buf, i, n - i);
        // Garbage that keeps growing: what follows up to its final byte is
        // swallowed as a private sequence, never delivered as characters.
        else if (buf[i + 1] == '[') d.pending = "\x1b[?";
        break;
      }
      if (std::string_view(buf).substr(i, len) == kPasteStart) {
        mark();
        d.inPaste = true;
      }
    } else if (b < 0x80) {
      if (b == 0x7F) out.push_back(Key::Backspace);
      else if (b == '\n') out.push_back(Key::Enter);
      else if (b == 0) Ext(out, 3);  // Ctrl-@ is an extended key on the PC
      else out.push_back(b);
    } else if (ParseChar(d, buf, i, len, out) == Parse::Incomplete) {
      d.pending.assign(buf, i, n - i);
      break;
    }
    i += len;
  }
  mark();
}

void DecodeTimeout(KeyDecoder& d, std::deque<uint8_t>& out) {
  const std::string_view p = d.pending;
  if (!d.inPaste && !p.empty() && static_cast<uint8_t>(p[0]) == kEsc) {
    if (p.size() == 1) out.push_back(Key::Esc);
    else if (p.size() == 2 && p[1] == 'O') Ext(out, AltLetterScan('O'));
    // Anything longer is a sequence that never ended: discarded.
  }
  // A character whose bytes never all came is dropped.
  d.pending.clear();
}

void DecodePasteTimeout(KeyDecoder& d) {
  d.inPaste = false;
  d.pending.clear();
}
