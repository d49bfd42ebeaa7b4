// Writes the seed files of the catalog and defaults corpora with the
// program's own writers, and the kivol.conf seeds as a user would write
// them. Run by make_corpus.sh. Usage: make_seeds CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/catfile_util.h"
#include "catalog/tree.h"
#include "settings/deffile.h"
#include "run/kivol.h"

namespace {

bool Text(const std::string& path, const std::string& text) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << text;
  return bool(o);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  for (const char* d : {"catalog", "defaults", "conf"}) fs::create_directories(out / d);
  bool ok = true;

  {
    // Two volumes of the shape a walk makes, with every kind of entry.
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    CatEntryPtr v1 = Append(k, k.cat.Root, "DISK7:", 24, 362496, 0, "the first diskette");
    CatEntryPtr sub = Append(k, v1, "", 0, 0, 0, "DISK7:\\UTIL");
    Append(k, sub, "ARC.EXE", 32, 123456789, 4660, std::string(80, 'c').c_str());
    Append(k, sub, "TOOLS.ARC", 32, 2000, 4660);
    CatEntryPtr arc = Append(k, v1, "", 0, 0, 0, "DISK7:\\UTIL\\TOOLS.ARC");
    Append(k, arc, "MEMBER.COM", 0, 17, -20000);
    CatEntryPtr top = Append(k, v1, "", 0, 0, 0, "DISK7:");
    Append(k, top, "README.TXT", 33, 1234, 4660, "read me first");
    Append(k, top, "UTIL", 16, -1, 4660);
    Append(k, top, "\xAF" "DELETED" "\xAE", 32, 0, 0);
    CatEntryPtr v2 = Append(k, k.cat.Root, "WORK:", 24, 0, 0);
    Append(k, v2, "", 0, 0, 0, "WORK:");
    ok &= WriteCatalogFile((out / "catalog/two-volumes.cat").string(, k.cat, *k.dos.files));
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    ok &= WriteCatalogFile((out / "catalog/empty.cat").string(, k.cat, *k.dos.files));
  }
  {
    // Written from inside the folder, so that the files' last line (the name
    // they were written under) is a bare name.
    const fs::path back = fs::current_path();
    fs::current_path(out / "defaults");
    Kivol k;
    WriteDefaults(k, "KIVOL.DEF");
    Defaults& d = k.set.def;
    d.DefaultCatalog = std::string(80, 'N');
    for (int i = 0; i < 9; ++i) d.Colors[i] = static_cast<int16_t>(15 - i);
    d.TitleScreen = d.ArchiveRead = false;
    d.AutoSort = d.IncludeActive = d.ExcludeActive = true;
    d.PrintItems[1] = {' ', 255, 255};
    d.PrintItems[7] = {'*', 0, 1};
    d.ExcludeList[1] = "*.BAK";
    d.IncludeList[9] = "ABCDEFGH.XYZ";
    WriteDefaults(k, "CHANGED.DEF");
    fs::current_path(back);
  }
  ok &= Text((out / "conf/drives.conf").string(),
             "# drives and the printer\n\ndrive A = /tmp/disks/*.img\ndrive a: = ~/more.img\n"
             "  drive C=/\nprinter = lp\njobs = 4\nlong-names = comment\n");
  ok &= Text((out / "conf/bad.conf").string(), "drive 1 = /tmp\ncolour = red\x1b[31m\nprinter\n");
  return ok ? 0 : 1;
}
