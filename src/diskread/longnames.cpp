/*
 * Gives entries without a comment their real name as one, if it differs from the short name by
 * more than case.
 */
#include "diskread/longnames.h"

#include "cp437/cp437.h"
#include "cp437/text.h"
#include "run/kivol.h"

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
  // UpdateVolume looks this index up when deciding whether an old comment replaces this one.
  k.rd.RealNameComments.insert(e.Index());
}
