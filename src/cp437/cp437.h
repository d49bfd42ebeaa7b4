// The code page room: code page 437, the character set of every text the
// system keeps (names, comments, the cell screen), its glyphs in Unicode and
// the one UTF-8 decoder and encoder of the program; text.h holds the helpers
// every fixed-capacity text uses. The terminal, the media and the commands
// use it; it uses nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode glyph of every byte, the glyphs of 00h-1Fh and 7Fh included,
// so that no cell ever reaches the terminal as a control character.
char32_t Cp437ToUnicode(uint8_t b);
// The byte whose glyph is cp, -1 when code page 437 has none.
int UnicodeToCp437(char32_t cp);

// Text of code page 437 bytes appended to out as UTF-8, every byte as its
// glyph (so no control character ever comes out).
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);
// The character cp appended to out as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// The character that begins at s[i], into cp, and its length in bytes; 0
// when the bytes there begin no UTF-8 character as RFC 3629 has them (an
// overlong form, a surrogate, beyond U+10FFFF, or cut short).
size_t NextUtf8(std::string_view s, size_t i, char32_t& cp);
// UTF-8 text (typed on a command line) as code page 437 bytes; false when a
// character has no byte. Bytes that do not form UTF-8 pass unchanged.
bool Utf8ToCp437(std::string_view utf8, std::string& out);
// UTF-8 text as the system shows it in code page 437: "?" for a character
// the code page lacks, for a byte that is not UTF-8 and for anything that
// would act as a control code.
std::string Cp437Rendering(std::string_view utf8);
