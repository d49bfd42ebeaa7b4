// Turns the bytes a terminal sends for keystrokes into PC key codes
// (ordinary keys as their byte, extended keys as 0 then the scan code).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct KeyDecoder {
  std::string pending;  // bytes of a key whose end has not arrived yet
  bool utf8 = true;     // the terminal sends UTF-8 (else one byte a character, Latin-1)
  // Between the terminal's paste start and end marks (bracketed paste):
  // characters only, control characters dropped, no key sequences.
  bool inPaste = false;
  // The modern screen: a character beyond ASCII comes as Key::Char with the
  // character (console.h), whether or not code page 437 has it.
  bool chars = false;
};

// The marks a terminal in bracketed paste mode puts around pasted text.
inline constexpr std::string_view kPasteStart = "\x1b[200~", kPasteEnd = "\x1b[201~";

// Appends the PC codes of every complete key in bytes to out. Bytes that may
// still grow into a longer key (an escape sequence, a UTF-8 character) stay
// pending until more bytes come or DecodeTimeout is called. With pasted,
// one flag goes there for each code appended: true for a code that came
// inside a paste.
void DecodeKeys(KeyDecoder& d, std::string_view bytes, std::deque<uint8_t>& out,
                std::deque<bool>* pasted = nullptr);

// No byte followed the pending ones within the escape delay: a lone ESC is
// the Esc key, ESC and a letter is Alt plus that letter, and the start of a
// sequence that never ended is discarded. Inside a paste nothing pending is
// a key: it is dropped.
void DecodeTimeout(KeyDecoder& d, std::deque<uint8_t>& out);

// A paste whose end mark never came: what follows is typed again.
void DecodePasteTimeout(KeyDecoder& d);

inline bool DecoderPending(const KeyDecoder& d) { return !d.pending.empty(); }

// The PC scan code of Alt plus a letter (either case), 0 for other characters.
uint8_t AltLetterScan(uint8_t ch);
