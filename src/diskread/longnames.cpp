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

// The stem of a long name as an 8.3 name would begin: in upper case, the
// characters 8.3 names cannot hold as "_", and blanks and dots left out
// (as FAT long names are shortened) or made "_" (as CD names are).
std::string ShortStem(std::string_view stem, bool keepGaps) {
  static constexpr std::string_view kAllowed = "!#$%&'()-@^_`{}~";
  std::string r;
  for (char c : AsciiUpper(stem)) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (c == ' ' || c == '.') {
      if (keepGaps) r.push_back('_');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || b >= 0x80 ||
               kAllowed.find(c) != std::string_view::npos) {
      r.push_back(c);
    } else {
      r.push_back('_');
    }
  }
  return r;
}

}  // namespace

std::string RealNameComment(std::string_view shortName, std::string_view realName) {
  if (realName.empty()) return {};
  std::string text = Cp437Rendering(realName);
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

bool LooksLikeRealName(std::string_view comment, std::string_view shortName) {
  if (comment.empty() || AsciiUpper(comment) == AsciiUpper(shortName)) return false;
  auto split = [](std::string_view n, std::string_view& stem, std::string_view& ext) {
    const size_t dot = n.rfind('.');
    stem = dot == std::string_view::npos ? n : n.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  };
  std::string_view sStem, sExt, cStem, cExt;
  split(shortName, sStem, sExt);
  split(comment, cStem, cExt);
  if (AsciiUpper(sExt) != ShortStem(cExt, false).substr(0, 3)) return false;
  const std::string want = AsciiUpper(sStem.substr(0, sStem.find('~')));
  if (want.empty()) return false;
  for (bool gaps : {false, true})
    if (ShortStem(cStem, gaps).compare(0, want.size(), want) == 0) return true;
  return false;
}
