// A label given to a host directory in the label dialog names it on the
// next reading, also after the directory was moved.
#include <gtest/gtest.h>

#include "update/update.h"
#include "diskread_test.h"
#include "support/datahome.h"
#include "support/screen_test.h"

TEST(HostDirectoryLabels, WrittenLabelNamesTheNextReading) {
  DataHome data;
  TempDir t;
  const std::filesystem::path dir = t.path / "Photos", moved = t.path / "Old Photos";
  WriteHostFile(dir / "beach.jpg", "x");
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {dir.string()}, err)) << err;

  // The first reading asks; Y writes (remembers) the label.
  k.Script(Keys().text("photos").enter().key('y'));
  EXPECT_EQ(ReadOneVolume(k, "D"), "PHOTOS");
  EXPECT_TRUE(k.term.headless.script.empty());
  EXPECT_TRUE(std::filesystem::exists(data.LabelsFile()));

  // The next reading is named by itself: the clash question comes at once,
  // and U updates the volume.
  struct Probe : HeadlessConsole {
    Kivol* k = nullptr;
    std::string row12;
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      if (wait && row12.empty()) row12 = ScrRowTrim(*k, 12);
      HeadlessConsole::Poll(q, wait);
    }
  } probe;
  probe.k = &k;
  probe.script = {'u'};
  k.term.con = &probe;
  EXPECT_EQ(ReadOneVolume(k, "D"), "PHOTOS");
  k.term.con = &k.term.headless;
  EXPECT_TRUE(probe.script.empty());
  EXPECT_EQ(probe.row12.substr(12), "Volume PHOTOS: already exists.");
  EXPECT_EQ(ChildNames(k.cat.Root), std::vector<std::string>{"PHOTOS:"});
  EXPECT_EQ(ScrText(k, 16, 31, 18), "Updating volume...");
  EXPECT_EQ(ScrAttr(k, 16, 31) & 0x80, 0x80);  // blinking

  // Moved elsewhere, it is still known by its device and inode.
  std::filesystem::rename(dir, moved);
  ASSERT_TRUE(MapDrive(k.dos, 'E', {moved.string()}, err)) << err;
  k.Script(Keys().esc());  // at the clash: keep the catalogued one
  EXPECT_EQ(ReadOneVolume(k, "E"), "PHOTOS");
  EXPECT_TRUE(k.term.headless.script.empty());
  // N in the label dialog names the volume but remembers nothing.
  const std::filesystem::path other = t.path / "Other";
  WriteHostFile(other / "a.txt", "x");
  ASSERT_TRUE(MapDrive(k.dos, 'F', {other.string()}, err)) << err;
  k.Script(Keys().text("other").enter().key('n'));
  EXPECT_EQ(ReadOneVolume(k, "F"), "OTHER");
  k.Script(Keys().text("again").enter().key('n'));
  EXPECT_EQ(ReadOneVolume(k, "F"), "AGAIN");
}
