#include "diskread/longnames.h"

#include "cp437/cp437.h"
#include "run/kivol.h"
#include "cp437/text.h"

namespace {

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Code page 437 bytes of UTF-8 text; "?" for a byte that is not UTF-8, a
// character without a byte, and anything that would act as a control code.
std::string ToCp437(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = NextUtf8(s, i, cp);
    int byte = n == 0 ? -1 : n == 1 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    if (byte < 0x20 || byte == 0x7F) byte = '?';
    out.push_back(static_cast<char>(byte));
    i += n ? n : 1;
  }
  return out;
}

}  // namespace

std::string RealNameComment(std::string_view shortName, std::string_view realName) {
  if (realName.empty()) return {};
  std::string text = ToCp437(realName);
  if (AsciiUpper(text) == AsciiUpper(shortName)) return {};
  return Cut(text, 80);
}

void NoteRealName(Kivol& k, CatEntryPtr e, std::string_view realName) {
  if (!k.rd.LongNames || e->Comment) return;
  std::string c = RealNameComment(e->Name.sv(), realName);
  if (c.empty()) return;
  e->Comment = NewComment(k.heap, c);
  k.rd.RealNameComments.insert(e.Index());
}
