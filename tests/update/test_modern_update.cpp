// The Update screen on the modern screen: a typed path as long as the host
// takes, and the question whether a medium the catalog knows is updated.
#include <gtest/gtest.h>

#include <cstdlib>

#include "diskread/diskread_test.h"
#include "support/modern_screen.h"
#include "update/update.h"

namespace {

struct ModernUpdate : ::testing::Test {
  TempDir t;
  Kivol k;
  Snapshots shots;
  void SetUp() override {
    WriteHostFile(t.path / "folder01" / "folder02" / "folder03" / "deep.txt", "12");
    WriteHostFile(t.path / "folder01" / "top.txt", "4");
    WriteHostFile(t.path / "new.txt", "123");
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
  // A volume FOTOSTICK: in the catalog, read before, holding OLD.TXT.
  CatEntryPtr Fotostick() {
    CatEntryPtr v = NewEntry(k.heap);
    v->Name.assign("FOTOSTICK:");
    v->Attr = kAttrVolume | kAttrDirectory;
    InsertSorted(v, k.cat.Root);
    CatEntryPtr d = NewEntry(k.heap);
    SetComment(k.heap, *d, "FOTOSTICK:");
    d->Parent = v;
    v->FirstChild = d;
    AddChild(k, d, "OLD.TXT", {}, 1);
    return v;
  }
  std::string Asked() {
    for (const CellGrid& g : shots.shots) {
      std::string row = GridRowTrim(g, g.rows - 2);
      if (row.find("THIS IS VOLUME") != std::string::npos) return row.substr(row.find_first_not_of(' '));
    }
    return {};
  }
};

}  // namespace

// The whole typed path is read (the classic field stops at 12 characters
// and reads what they name); the volume is named by its first characters.
TEST_F(ModernUpdate, ALongTypedPathIsReadWhole) {
  shots.Install(k, 80, 25);
  shots.Script(Keys().text("d:\\folder01\\folder02\\folder03").enter());
  EXPECT_EQ(ReadOneVolume(k, "*"), "D:\\FOLDER01\\");
  CatEntryPtr v = FindChild("D:\\FOLDER01\\", k.cat.Root);
  ASSERT_TRUE(v);
  EXPECT_EQ(ChildNames(Children(v).back()), (std::vector<std::string>{"DEEP.TXT"}));
  // While it was typed the field scrolled: its end and the cursor in the box.
  EXPECT_EQ(GridText(shots.Last(), 15, 13, 4), " -> ");
}

// A medium the catalog knows: the question with the volume's name and the
// day it was read, four digits for the year; Y updates that volume and asks
// no label; N reads on as before (the label dialog for a volume without one).
TEST_F(ModernUpdate, AKnownMediumIsOfferedForUpdate) {
  setenv("TZ", "UTC", 1);
  tzset();
  CatEntryPtr fotostick = Fotostick();
  std::vector<CatEntryPtr> offered;
  k.rd.recogniseMedium = [&](CatEntryPtr read) {
    offered.push_back(read);
    return DiskReadState::KnownVolume{fotostick, 1798977600};  // 2027-01-03 12:00 UTC
  };
  shots.Install(k, 120, 40);
  shots.Script(Keys().key('y'));
  EXPECT_EQ(ReadOneVolume(k, "D"), "FOTOSTICK");
  EXPECT_EQ(Asked(), "THIS IS VOLUME FOTOSTICK, READ 2027-01-03 - UPDATE IT ? (Y/N)");
  ASSERT_EQ(offered.size(), 1u);
  CatEntryPtr now = FindChild("FOTOSTICK:", k.cat.Root);
  ASSERT_TRUE(now);
  EXPECT_EQ(ChildNames(Children(now).back()), (std::vector<std::string>{"FOLDER01", "NEW.TXT"}));
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"FOTOSTICK:"}));
  EXPECT_TRUE(k.cat.CatalogChanged);

  // N: the volume is read as a new one; without a label the dialog asks.
  Kivol k2;
  ResetCatalog(k2.cat, k2.heap, k2.set.def.DefaultCatalog);
  std::string err;
  ASSERT_TRUE(MapDrive(k2.dos, 'D', {t.str()}, err)) << err;
  Snapshots s2;
  s2.Install(k2, 80, 25);
  CatEntryPtr stick = NewEntry(k2.heap);
  stick->Name.assign("STICK:");
  stick->Attr = kAttrVolume | kAttrDirectory;
  InsertSorted(stick, k2.cat.Root);
  k2.rd.recogniseMedium = [&](CatEntryPtr) { return DiskReadState::KnownVolume{stick, INT64_MIN}; };
  s2.Script(Keys().key('n').esc());
  ReadOneVolume(k2, "D");
  EXPECT_EQ(GridRowTrim(s2.shots.front(), 23), "                    THIS IS VOLUME STICK - UPDATE IT ? (Y/N)");
  EXPECT_EQ(GridText(s2.Last(), 13, 13, 39), "Enter a new label name or press <ENTER>");
}

// The classic screen never asks it, and no one to recognise asks nothing.
TEST_F(ModernUpdate, NotAskedOnTheClassicScreenNorWithoutRecognition) {
  CatEntryPtr fotostick = Fotostick();
  int asked = 0;
  k.rd.recogniseMedium = [&](CatEntryPtr) {
    ++asked;
    return DiskReadState::KnownVolume{fotostick, 0};
  };
  k.Script(Keys().esc());  // the label dialog
  ReadOneVolume(k, "D");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"FOTOSTICK:"}));
  k.rd.recogniseMedium = nullptr;
  shots.Install(k, 80, 25);
  shots.Script(Keys().esc());
  ReadOneVolume(k, "D");
  EXPECT_EQ(Asked(), "");
}
