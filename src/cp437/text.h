// The texts of the system: code page 437 bytes in fixed capacities, padded
// to fields and upper-cased as DOS names are.
#pragma once
#include <string>
#include <string_view>

// a-z to capitals: a key typed as the answer to a question.
inline unsigned char UpKey(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

std::string UpperCase(std::string_view text);
// a-z to capitals, the rest as it is, however long the text.
std::string AsciiUpper(std::string_view text);
std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);
// A text cut to a capacity, as every fixed-capacity text of the system is.
inline std::string Cut(std::string_view text, size_t cap) {
  return std::string(text.substr(0, text.size() < cap ? text.size() : cap));
}
// A name read from a medium, each control byte (00h-1Fh, 7Fh) made "_", as
// DOS makes a character it refuses: a name that prints, and never acts on
// the terminal it is listed on.
inline void ControlBytesAsUnderscores(std::string& name) {
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
}
