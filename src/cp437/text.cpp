/*
 * Capitals and padding work byte by byte and change a-z alone, so bytes above 7Fh pass as they
 * are.
 */
#include "cp437/text.h"

#include <algorithm>

std::string UpperCase(std::string_view text) {
  std::string r = Cut(text, 80);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string AsciiUpper(std::string_view text) {
  std::string r(text);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string PadRight(std::string_view text, int width) {
  if (width <= 0) return {};
  // At most 80 spaces are added, so a text of 3 bytes fills a width of up to 83.
  std::string t = Cut(text, 255) + std::string(80, ' ');
  if (t.size() > 255) t.resize(255);
  return t.substr(0, std::min<size_t>(static_cast<size_t>(width), t.size()));
}

std::string PadLeft(std::string_view text, int width) {
  std::string t(text);
  // A text already as wide as the field is returned whole, not cut.
  if (static_cast<int>(t.size()) < width) t.insert(0, static_cast<size_t>(width) - t.size(), ' ');
  return t;
}
