// The defaults file: any bytes are read over the built-in record. The
// record is then written, read into a fresh run and written again: the
// fresh run must hold the same record and the two files must agree byte
// for byte, so whatever the reader takes, the writer gives back readably.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "settings/deffile.h"
#include "run/kivol.h"

namespace {

bool SameRecord(const Defaults& a, const Defaults& b) {
  if (a.DefaultCatalog != b.DefaultCatalog) return false;
  for (int i = 0; i < 9; ++i)
    if (a.Colors[i] != b.Colors[i]) return false;
  if (a.TitleScreen != b.TitleScreen || a.AutoSort != b.AutoSort || a.ArchiveRead != b.ArchiveRead ||
      a.IncludeActive != b.IncludeActive || a.ExcludeActive != b.ExcludeActive)
    return false;
  for (int i = 1; i <= 7; ++i) {
    const PrintItem &p = a.PrintItems[i], &q = b.PrintItems[i];
    if (p.Selected != q.Selected || p.StartCol != q.StartCol || p.Width != q.Width) return false;
  }
  for (int i = 1; i <= 9; ++i)
    if (a.IncludeList[i] != b.IncludeList[i] || a.ExcludeList[i] != b.ExcludeList[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = PutInput("IN.DEF", data, size);
  const std::string out1 = ScratchDir() + "/OUT1.DEF", out2 = ScratchDir() + "/OUT2.DEF";
  Kivol k;
  ReadDefaults(k, in);
  WriteDefaults(k, out1);
  Kivol again;
  ReadDefaults(again, out1);
  if (!SameRecord(k.set.def, again.set.def)) __builtin_trap();
  WriteDefaults(again, out2);
  // The last line names the file written; the rest must agree.
  std::string a = FileBytes(out1), b = FileBytes(out2);
  const std::string endA = out1 + "\r\n", endB = out2 + "\r\n";
  if (!a.ends_with(endA) || !b.ends_with(endB)) __builtin_trap();
  if (a.substr(0, a.size() - endA.size()) != b.substr(0, b.size() - endB.size())) __builtin_trap();
  return 0;
}
