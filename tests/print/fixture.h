// A small catalog, a scratch directory as the current directory, and the
// listing's bytes read back.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browse/list_box.h"
#include "print/dialog.h"
#include "support/screen_test.h"

// Packs a date as years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0
// to 4: 1989, 6, 7 gives 4608 + 192 + 7 = 4807. From 2044 on the top bit is set and the result is
// negative.
inline int16_t DosDate(int y, int m, int d) {
  return static_cast<int16_t>(static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d));
}

// The lines of an expected listing, each ended by CR LF.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}
inline std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Binary mode keeps the CR LF pairs as written. A file that cannot be opened reads as an empty
// string.
inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct CatalogFixture : ::testing::Test {
  Kivol k;
  std::filesystem::path dir, oldCwd;
  CatEntryPtr vol, root_dir, sub_dir;

  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivol-print-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so afterwards tmpl holds the real directory name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    std::filesystem::current_path(dir);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // A fixed day keeps the date in the listing's heading the same on every run.
    k.prn.today = [] { return CalendarDate{1989, 6, 7}; };
    vol = Add(k.cat.Root, "VOL1:", kAttrVolume | kAttrDirectory, 123456, 0);
    root_dir = Add(vol, "", 0, 0, 0, "VOL1:");
    sub_dir = Add(vol, "", 0, 0, 0, "VOL1:\\SUB");
  }
  void TearDown() override {
    // Step out of the scratch directory before deleting it, so that the next test starts from a
    // directory that exists.
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(dir);
  }
  CatEntryPtr Add(CatEntryPtr parent, std::string_view name, uint8_t attr, double size, int16_t date,
                  std::string_view comment = {}) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(name);
    e->Attr = attr;
    e->Size = size;
    e->Date = date;
    if (!comment.empty()) SetComment(k.heap, *e, comment);
    InsertSorted(e, parent);
    return e;
  }
  // A list in the given order (lists own nothing; no budget is charged here).
  static EntryList ListOf(std::initializer_list<CatEntryPtr> es) {
    EntryList l;
    l.entries.assign(es.begin(), es.end());
    return l;
  }
  std::string ListToFile(const EntryList& l, const std::string& name = "OUT.LST") {
    k.prn.PrintToFile = true;
    k.prn.PrintFileName = name;
    PrintListing(k, l);
    // PrintListing must switch the flag off again, which is why it is set anew for each listing.
    EXPECT_FALSE(k.prn.PrintToFile);
    return ReadAll((dir / name).string());
  }
  void Layout(int item, char sel, int start, int width) {
    k.set.def.PrintItems[item] = {sel, static_cast<int16_t>(start), static_cast<int16_t>(width)};
  }
  // Takes the mark off items 1 to 6. Call it before Layout, since afterwards it would wipe the
  // mark Layout has set.
  void OnlyItems() {
    for (int i = 1; i <= 6; ++i) k.set.def.PrintItems[i].Selected = ' ';
  }
};
