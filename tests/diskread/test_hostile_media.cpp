// Media whose labels and directories say what no medium should: the names
// they give print without acting on a terminal, and a volume read stays as
// long as the medium is.
#include <gtest/gtest.h>

#include <fstream>

#include "diskread/volume.h"
#include "diskread_test.h"
#include "media/hostlabels.h"
#include "support/datahome.h"
#include "support/reporter.h"

namespace {

void Poke(const std::string& file, uint64_t at, const std::string& bytes) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(std::streamoff(at));
  io.write(bytes.data(), std::streamsize(bytes.size()));
}

// Every place in file where from stands, made to.
void ReplaceAll(const std::string& file, const std::string& from, const std::string& to) {
  std::string bytes = ReadHostFile(file);
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    Poke(file, at, to);
}

bool HasControlByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The volume read from drive D: (a fresh catalog).
struct ReadDrive {
  Kivol k;
  CatEntryPtr vol;
  bool ok = false;
  explicit ReadDrive(const std::string& source) {
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'D', {source}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    vol = NewEntry(k.heap);
    ok = ReadVolume(k, Quiet(), vol, "D");
  }
  ~ReadDrive() { FreeSubtree(k.heap, vol); }
};

}  // namespace

TEST(HostileLabels, ControlBytesOfALabelOrNameBecomeUnderscores) {
  const bool fat = HaveTool("mkfs.fat") && HaveTool("mcopy"), cd = HaveTool("xorriso");
  DataHome data;
  TempDir t;
  const std::string clear = "\x1b[2J";  // clears the screen it reaches
  struct Case {
    const char* what;
    bool can;
    std::function<std::string()> make;  // the source, its label holding clear
    std::string volume;
  } cases[] = {
      {"a FAT label", fat,
       [&] {
         const std::string img = t.str() + "/fat.img";
         Shell("mkfs.fat -n ABCDEFGH -C '" + img + "' 1440 >/dev/null");
         WriteHostFile(t.path / "f.txt", "x");
         Shell("MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + (t.path / "f.txt").string() + "' ::/ABCDX.TXT");
         ReplaceAll(img, "ABCDEFGH", clear);  // the boot sector's and the root's label
         ReplaceAll(img, "ABCDX   TXT", "AB\x07\x7F" "X   TXT");
         return img;
       },
       "_[2JEFGH:"},
      {"a CD's volume identifier", cd,
       [&] {
         WriteHostFile(t.path / "cdtree" / "A.TXT", "a");
         const std::string img = t.str() + "/cd.iso";
         Shell("xorriso -as mkisofs -quiet -V ABCDEFGH -o '" + img + "' '" + (t.path / "cdtree").string() + "'");
         ReplaceAll(img, "ABCDEFGH", clear);
         return img;
       },
       "_[2JEFGH:"},
      {"a label remembered for a host directory", true,
       [&] {
         const std::string dir = t.str() + "/host";
         WriteHostFile(t.path / "host" / "A.TXT", "a");
         // An archive whose member is named "M", ESC, "X.TXT": a header, 3 bytes, the end.
         std::string member("\x1A\x02M\x1BX.TXT\0\0\0\0\0\0", 15);
         member += std::string("\x03\0\0\0\x21\x1C\0\0\0\0\x03\0\0\0abc\x1A\0", 22);
         WriteHostFile(t.path / "host" / "B.ARC", member);
         EXPECT_TRUE(RememberHostLabel(dir, clear + "HO\x1bST"));
         return dir;
       },
       "_[2JHO_ST:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.can) continue;
    ReadDrive r(c.make());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.vol->Name.sv(), c.volume);
    for (CatEntryPtr d = r.vol->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) EXPECT_FALSE(HasControlByte(e->Name.sv())) << e->Name.sv();
  }
  {
    ReadDrive r(t.str() + "/host");
    EXPECT_EQ(ChildNames(r.vol->FirstChild), std::vector<std::string>{"M_X.TXT"});
  }
  if (fat) {
    ReadDrive r(t.str() + "/fat.img");
    EXPECT_EQ(ChildNames(r.vol->FirstChild), std::vector<std::string>{"AB__X.TXT"});
  }
}
