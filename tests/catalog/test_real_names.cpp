// The real names and paths the modern screen shows, and its dates.
#include <gtest/gtest.h>

#include <string>

#include "catalog/dates.h"
#include "catalog/facts.h"
#include "catalog/real_names.h"
#include "run/kivol.h"

namespace {

struct Tree {
  Kivol k;
  CatEntryPtr vol, root, sub, deep;
  Tree() {
    ResetCatalog(k.cat, k.heap, "T.CAT");
    vol = Entry(k.cat.Root, "PHOTOS:", kAttrVolume | kAttrDirectory);
    root = Node("PHOTOS:");
    sub = Node("PHOTOS:\\GR__E_~1");
    deep = Node("PHOTOS:\\GR__E_~1\\____20~1");
    Entry(root, "GR__E_~1", kAttrDirectory, "Gr\x94\xE1" "e \x9A" "bung");  // Größe Übung
    Entry(sub, "____20~1", kAttrDirectory, "???? 2020");
  }
  CatEntryPtr Entry(CatEntryPtr parent, const std::string& name, uint8_t attr, const char* comment = nullptr) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(name);
    e->Attr = attr;
    if (comment) SetComment(k.heap, *e, comment);
    InsertSorted(e, parent);
    return e;
  }
  CatEntryPtr Node(const std::string& path) {
    CatEntryPtr d = NewEntry(k.heap);
    SetComment(k.heap, *d, path);
    d->Parent = vol;
    CatEntryPtr* link = &vol->FirstChild;
    while (*link) link = &(*link)->Next;
    *link = d;
    return d;
  }
};

}  // namespace

// A real-name comment holds the code page's characters beyond ASCII that a
// name made for a host or CD file has as "_", and that a disk's own 8.3 name
// has as themselves; the user's own words never read as one.
TEST(RealNames, WhatReadsAsARealName) {
  struct Case {
    const char* comment;
    const char* shortName;
    bool real;
  } cases[] = {
      {"Stra\xE1" "e \x8E" "pfel.pdf", "STRA_E~1.PDF", true},  // Straße Äpfel.pdf
      {"Gr\x94\xE1" "e \x9A" "bung", "GR__E_~1", true},          // Größe Übung
      {"\xE4?\xE6\xEE??.txt", "______~1.TXT", true},              // Σημειώσεις.txt as the code page has it
      {"\x8Ergerliche Sache.txt", "\x8ERGER~1.TXT", true},         // on a disk that kept Ä
      {"??? 2020", "____20~1", true},
      {"Long Name Document.txt", "LONGNA~1.TXT", true},
      {"Stra\xE1" "e.doc", "STRA_E~1.PDF", false},              // another extension
      {"Gr\x94\xE1" "e f\x81r Anna", "LONGNA~1.TXT", false},     // the user's own words
      {"readme.txt", "README.TXT", false},
      {"", "LONGNA~1.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeRealName(c.comment, c.shortName), c.real) << c.comment;
}

TEST(RealNames, NamesAndPathsFromFactsCommentsOrTheTree) {
  Tree t;
  CatEntryPtr photo = t.Entry(t.deep, "____00~1.JPG", kAttrArchive, "???_00.jpg");
  CatEntryPtr mine = t.Entry(t.deep, "NOTES.TXT", kAttrArchive, "Gr\x81\xE1" "e an Oma");
  CatEntryPtr gone = t.Entry(t.deep, "OLD.TXT", kAttrArchive, "old one.txt");
  gone->Name.assign(kDeletedMarker);
  EXPECT_EQ(RealNameOf(t.k.cat, photo), "???_00.jpg");
  EXPECT_EQ(RealNameOf(t.k.cat, mine), "NOTES.TXT");  // a comment of the user's is no name
  EXPECT_EQ(RealNameOf(t.k.cat, gone), "\u00BB" "DELETED" "\u00AB");
  EXPECT_EQ(RealNameOf(t.k.cat, t.vol), "PHOTOS");
  RealPaths paths(t.k.cat);
  EXPECT_EQ(paths.Of(t.root), "");
  EXPECT_EQ(paths.Of(t.deep), "Gr\u00F6\u00DFe \u00DC" "bung/???? 2020");
  // What the catalog keeps as facts comes first.
  FactsFor(photo).name = "\u685C\u306E\u82B1_00.jpg";
  FactsFor(t.sub).name = "Gr\u00F6\u00DFe \u00DC" "bungen";
  RealPaths again(t.k.cat);
  EXPECT_EQ(RealNameOf(t.k.cat, photo), "\u685C\u306E\u82B1_00.jpg");
  EXPECT_EQ(again.Of(t.deep), "Gr\u00F6\u00DFe \u00DC" "bungen/???? 2020");
  DropFacts(photo);
  DropFacts(t.sub);
}

// Four digits for the year, from the date word read unsigned; 0 is no date.
TEST(Dates, FourDigitYears) {
  auto word = [](int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); };
  EXPECT_EQ(IsoDate(0), "");
  EXPECT_EQ(IsoDate(word(1980, 1, 1)), "1980-01-01");
  EXPECT_EQ(IsoDate(word(1999, 12, 31)), "1999-12-31");
  EXPECT_EQ(IsoDate(word(2000, 2, 29)), "2000-02-29");
  EXPECT_EQ(IsoDate(word(2019, 7, 4)), "2019-07-04");
  EXPECT_EQ(IsoDate(word(2043, 12, 31)), "2043-12-31");
  EXPECT_EQ(IsoDate(word(2044, 1, 1)), "2044-01-01");  // the word's top bit set
  EXPECT_EQ(IsoDate(word(2107, 12, 31)), "2107-12-31");
  EXPECT_EQ(IsoDate(word(1990, 0, 0)), "1990-00-00");  // parts that make no date, as they are
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(IsoDateTime(1767225600 + 13 * 3600 + 5 * 60), "2026-01-01 13:05");
}
