// Real names of FAT images: the VFAT long names mcopy writes, and chains of
// long-name entries broken by hand, which leave the 8.3 name.
#include <fstream>
#include <set>

#include "dos/dos.h"
#include "media/fat_image.h"
#include "support/dos_util.h"

namespace {

// Single quotes keep spaces and the backslash from the shell; a string that itself holds a single
// quote would end the quoting early.
std::string Q(const std::string& s) { return "'" + s + "'"; }
bool HaveFatTools() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mdir"); }

// Each test gets its own blank diskette image: mtools writes to it through the shell, Poke damages
// it byte by byte, and Real reads it back through a mounted drive.
struct LongNames : ::testing::Test {
  TempDir t;
  std::string img;
  void SetUp() override {
    if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed";
    img = t / "disk.img";
    ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 1440 >/dev/null"), 0);
  }
  // The host file is called "src" whatever the name, so the name in the image comes from the
  // target argument alone. A failed ASSERT leaves only this helper; the calling test runs on.
  void Copy(const std::string& name, const std::string& data = "x") {
    std::string src = t / "src";
    WriteFile(src, data);
    ASSERT_EQ(Sh("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(src) + " " + Q("::" + name)), 0)
        << name;
  }
  // 8.3 name -> real name, of the directory path on drive A:.
  std::map<std::string, std::string> Real(const std::string& path = "A:\\") {
    // A new mount for each call, so the names come from the image as the last Copy or Poke left
    // it.
    Kivol k;
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    std::map<std::string, std::string> m;
    if (ChangeDir(k.dos, path) != DosErr::Ok) {
      ADD_FAILURE() << path;
      return m;
    }
    for (auto& [name, r] : ListCurrent(k)) m[name] = r.realName;
    return m;
  }
  // Byte offset in the image of a root entry (cluster 0 is the root), fit to hand to Poke. A
  // missing name fails the test and gives 0, which is no entry's offset.
  uint64_t OffsetOf(const std::string& shortName) {
    FatVolume v;
    FatFault f;
    std::vector<FatDirEntry> ents;
    EXPECT_TRUE(OpenFatVolume(img, v, f) && FatReadDir(v, 0, ents, f));
    for (auto& e : ents)
      if (e.name == shortName) return e.offset;
    ADD_FAILURE() << "no entry " << shortName;
    return 0;
  }
  void Poke(uint64_t off, const std::string& bytes) {
    // Opening for both in and out keeps the rest of the image; out alone would truncate it. The
    // stream closes on return, so the bytes are written before the next mount.
    std::fstream io(img, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(off));
    io.write(bytes.data(), std::streamsize(bytes.size()));
  }
};

TEST_F(LongNames, AsMcopyWritesThem) {
  // 90 + 10 = 100 characters at 13 to an entry: eight long-name entries, the last one partly
  // filled.
  const std::string hundred = std::string(90, 'n') + " long.name";
  const std::vector<std::string> names = {
      "Long Name Document.txt", "\xe6\x97\xa5\xe6\x9c\xac.doc", "MixedCase.Txt",
      "Exactly13char",  // fills one long-name entry with no end mark
      "Exactly 26 characters long", hundred, "readme.txt", "PLAIN.TXT"};
  for (const std::string& n : names) Copy(n);
  // Copies the "src" file that the last Copy left behind, so it has to come after the loop.
  ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mmd -i " + Q(img) + " '::My Documents' && LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -i " +
               Q(img) + " " + Q(t / "src") + " '::My Documents/Letter to the bank.odt'"),
            0);
  auto real = Real();
  std::map<std::string, std::string> byReal;
  for (auto& [dos, r] : real) byReal[r] = dos;
  for (const std::string& n : names) EXPECT_TRUE(byReal.count(n)) << n;
  ASSERT_TRUE(byReal.count("My Documents"));
  // The 8.3 names are the ones mdir shows beside each long name.
  std::string mdir = ShOut("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mdir -a -i " + Q(img) + " ::");
  for (const char* n : {"Long Name Document.txt", "MixedCase.Txt", "My Documents"}) {
    // mdir pads the base to eight columns and shows no dot: LONGNA~1.TXT is looked up as "LONGNA~1
    // TXT". Without a dot, find gives npos, so substr takes the whole name and ext stays empty.
    std::string dos = byReal[n], base = dos.substr(0, dos.find('.')), ext;
    if (dos.find('.') != std::string::npos) ext = dos.substr(dos.find('.') + 1);
    base.resize(8, ' ');
    EXPECT_NE(mdir.find(base + " " + ext), std::string::npos) << dos << "\n" << mdir;
  }
  EXPECT_EQ(real["README.TXT"], "readme.txt");  // no long name: the case flags
  EXPECT_EQ(real["PLAIN.TXT"], "PLAIN.TXT");
  auto sub = Real("A:\\" + byReal["My Documents"]);
  std::set<std::string> subReal;
  for (auto& [dos, r] : sub) subReal.insert(r);
  EXPECT_EQ(subReal, (std::set<std::string>{".", "..", "Letter to the bank.odt"}));
}

TEST_F(LongNames, BrokenChainsLeaveTheShortName) {
  // "Long Name Document.txt" takes two long-name entries before its short
  // entry S: the last part (numbered 42h) at S-64, the first (01h) at S-32.
  Copy("Long Name Document.txt");
  // A second file that no case touches, to show that damage to one chain does not spread to the
  // next.
  Copy("Another long name.txt");
  ASSERT_EQ(Real()["LONGNA~1.TXT"], "Long Name Document.txt");
  const uint64_t s = OffsetOf("LONGNA~1.TXT");
  // Keeps s - 64 from wrapping below zero, and stops here if OffsetOf found nothing.
  ASSERT_GT(s, 64u);
  auto utf16 = [](std::initializer_list<uint16_t> u) {
    std::string r;
    // Low byte first, as long-name entries store their characters. Appending a list of chars keeps
    // zero bytes, so utf16({0}) is two bytes long and not an empty string.
    for (uint16_t c : u) r += {char(c & 0xFF), char(c >> 8)};
    return r;
  };
  // In a long-name entry, byte 0 is the number, byte 1 starts the characters and byte 13 is the
  // checksum of the short name; hence changing the short name breaks the match too. The whole
  // surrogate pair overwrites "Lo" and leaves "ng Name Document.txt"; half of one overwrites only
  // "L", and the "o" after it cannot complete the pair.
  struct Case {
    const char* what;
    uint64_t at;
    std::string bytes;
    const char* shortName;  // of the entry after the change
    const char* real;
  } cases[] = {
      {"as made", 0, "", "LONGNA~1.TXT", "Long Name Document.txt"},
      {"a checksum that does not match", s - 32 + 13, "\x01", "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"the short name changed under its long name", s, "X", "XONGNA~1.TXT", "XONGNA~1.TXT"},
      {"the first part numbered out of order", s - 64, "\x43", "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"the first part without its last-part flag", s - 64, "\x02", "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"the first part deleted", s - 64, "\xE5", "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"the part before the short entry deleted", s - 32, "\xE5", "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"half a surrogate pair", s - 32 + 1, utf16({0xD83D}), "LONGNA~1.TXT", "LONGNA~1.TXT"},
      {"a whole surrogate pair", s - 32 + 1, utf16({0xD83D, 0xDE00}), "LONGNA~1.TXT",
       "\xF0\x9F\x98\x80ng Name Document.txt"},
      {"an empty name", s - 32 + 1, utf16({0}), "LONGNA~1.TXT", "LONGNA~1.TXT"},
  };
  std::ifstream in(img, std::ios::binary);
  const std::string clean((std::istreambuf_iterator<char>(in)), {});
  in.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the undamaged image, so changes do not add up.
    WriteFile(img, clean);
    if (!c.bytes.empty()) Poke(c.at, c.bytes);
    auto real = Real();
    ASSERT_TRUE(real.count(c.shortName));
    EXPECT_EQ(real[c.shortName], c.real);
    EXPECT_EQ(real["ANOTHE~1.TXT"], "Another long name.txt");  // its neighbour keeps its own
  }
}

}  // namespace
