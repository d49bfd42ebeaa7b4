// A View level of the modern screen as a model: the cursor and the page,
// the / filter, the columns by the width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalog/db_util.h"
#include "catalog/facts.h"
#include "levels/columns.h"
#include "levels/level.h"
#include "run/kivol.h"

namespace {

struct Names {
  Kivol k;
  CatEntryPtr vol, dir;
  EntryList list;
  Names() {
    ResetCatalog(k.cat, k.heap, "T.CAT");
    vol = NewEntry(k.heap);
    vol->Name.assign("V:");
    vol->Attr = kAttrVolume | kAttrDirectory;
    InsertSorted(vol, k.cat.Root);
    dir = NewEntry(k.heap);
    SetComment(k.heap, *dir, "V:");
    dir->Parent = vol;
    vol->FirstChild = dir;
  }
  CatEntryPtr Add(const std::string& name, const char* comment = nullptr) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(name);
    e->Attr = kAttrArchive;
    if (comment) SetComment(k.heap, *e, comment);
    e->Parent = dir;
    list.entries.push_back(e);
    return e;
  }
  std::vector<std::string> Shown(const LevelView& v) {
    std::vector<std::string> out;
    for (int i = 0; i < ShownCount(v); ++i) out.emplace_back(EntryAt(v, i)->Name.sv());
    return out;
  }
};

}  // namespace

// The moves of the classic list box, a page being the rows that fit: Up and
// PgUp pass over entries marked deleted, the cursor never rests on one.
TEST(Level, MovesAsTheListBoxDoes) {
  Names n;
  for (int i = 1; i <= 30; ++i) n.Add("F" + std::to_string(i));
  n.list.At(5)->Name.assign(kDeletedMarker);
  n.list.At(30)->Name.assign(kDeletedMarker);
  LevelView v;
  v.list = &n.list;
  const int rows = 10;
  struct Step {
    LevelMove move;
    int cursor, top;  // afterwards, 0-based
  } steps[] = {
      {LevelMove::Home, 0, 0},      {LevelMove::Down, 1, 0},     {LevelMove::Down, 2, 0},
      {LevelMove::Down, 3, 0},      {LevelMove::Down, 5, 0},     // over the deleted fifth
      {LevelMove::Up, 3, 0},        {LevelMove::PageDown, 13, 10}, {LevelMove::PageDown, 23, 20},
      {LevelMove::End, 28, 20},     // the last is deleted: the one before it
      {LevelMove::Down, 28, 20},    {LevelMove::PageUp, 18, 10}, {LevelMove::PageUp, 8, 0},
      {LevelMove::PageUp, 0, 0},    {LevelMove::Up, 0, 0},
  };
  for (const Step& s : steps) {
    MoveCursor(v, s.move, rows);
    EXPECT_EQ(v.cursor, s.cursor) << static_cast<int>(s.move);
    EXPECT_EQ(v.top, s.top) << static_cast<int>(s.move);
  }
  // All deleted: no current entry.
  Names d;
  d.Add("A")->Name.assign(kDeletedMarker);
  LevelView w;
  w.list = &d.list;
  SettleCursor(w, rows);
  EXPECT_EQ(w.cursor, -1);
  EXPECT_FALSE(CurrentEntry(w));
}

// The filter holds the entries whose 8.3 name or real name holds the text,
// capitals and small letters alike (also those of the code page beyond
// ASCII); a comment of the user's own is no name; the cursor stays on its
// entry while it is shown.
TEST(Level, TheFilter) {
  Names n;
  n.Add("STRA_E~1.PDF", "Stra\xE1" "e \x8E" "pfel.pdf");  // Straße Äpfel.pdf
  n.Add("README.TXT", "see the Apfel list");               // the user's words
  n.Add("APFEL.TXT");
  n.Add("\xE4IGMA~1.TXT", "\xE4igma notes.txt");           // σigma: Σ and σ are a pair
  n.Add("NOTES.DOC");
  LevelView v;
  v.list = &n.list;
  FilterIndex index;
  CursorToPosition(v, 3, 10);
  ApplyFilter(v, index, n.k.cat, "\xC3\xA4pf", 10);  // "äpf"
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"STRA_E~1.PDF"}));
  ApplyFilter(v, index, n.k.cat, "apfel", 10);
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"APFEL.TXT"}));
  EXPECT_EQ(v.cursor, 0);
  ApplyFilter(v, index, n.k.cat, "\xCE\xA3IGMA", 10);  // "ΣIGMA"
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"\xE4IGMA~1.TXT"}));
  ApplyFilter(v, index, n.k.cat, "\xE2\x82\xAC", 10);  // €: no name of the catalog can hold it
  EXPECT_EQ(ShownCount(v), 0);
  EXPECT_EQ(v.cursor, -1);
  ApplyFilter(v, index, n.k.cat, ".t", 10);
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"README.TXT", "APFEL.TXT", "\xE4IGMA~1.TXT"}));
  CursorToPosition(v, 3, 10);
  ClearFilter(v, 10);
  EXPECT_EQ(ShownCount(v), 5);
  EXPECT_EQ(v.cursor, 2);  // still on APFEL.TXT
}

// A key that makes the text longer looks only among what the shorter text
// let through; what it finds is what a search of the whole list finds.
TEST(Level, ANarrowingFilterFindsWhatAWholeSearchFinds) {
  Names n;
  std::mt19937 rng(7);
  const std::string letters = "ABCab\x8E\x84";
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (int j = 0; j < 8; ++j) name.push_back(letters[rng() % letters.size()]);
    n.Add(name + ".TXT");
  }
  for (const std::string typed : {"a", "ab", "abc", "abca"}) {
    LevelView narrowed, whole;
    narrowed.list = whole.list = &n.list;
    FilterIndex i1, i2;
    std::string step;
    for (char c : typed) {
      step.push_back(c);
      ApplyFilter(narrowed, i1, n.k.cat, step, 10);
    }
    ApplyFilter(whole, i2, n.k.cat, typed, 10);
    EXPECT_EQ(narrowed.shown, whole.shown) << typed;
    EXPECT_GT(whole.shown.size(), 0u) << typed;
  }
}

// A catalog that keeps facts filters the real names as the media have them.
TEST(Level, TheFilterOfACatalogThatKeepsFacts) {
  Names n;
  CatEntryPtr a = n.Add("____00~1.JPG");
  CatEntryPtr b = n.Add("______~1.TXT");
  FactsFor(a).name = "\xE6\xA1\x9C\xE3\x81\xAE\xE8\x8A\xB1_00.jpg";        // 桜の花_00.jpg
  FactsFor(b).name = "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCF\x89\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82.txt";  // Σημειώσεις.txt
  LevelView v;
  v.list = &n.list;
  FilterIndex index;
  index.unicode = true;
  ApplyFilter(v, index, n.k.cat, "\xE6\xA1\x9C", 10);  // 桜
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"____00~1.JPG"}));
  ApplyFilter(v, index, n.k.cat, "\xCF\x83\xCE\x97\xCE\x9C", 10);  // σΗΜ
  EXPECT_EQ(n.Shown(v), (std::vector<std::string>{"______~1.TXT"}));
  ApplyFilter(v, index, n.k.cat, "~1", 10);  // the 8.3 names too
  EXPECT_EQ(ShownCount(v), 2);
  DropFacts(a);
  DropFacts(b);
}

// Columns never overlap nor pass the row; Volume and Path come where they
// fit, then the date goes, then the size; the name keeps an 8.3 name's room.
TEST(Level, ColumnsByTheWidth) {
  for (int width : {24, 30, 40, 58, 78, 118, 198}) {
    for (bool places : {false, true}) {
      for (bool times : {false, true}) {
        const std::vector<Column> cols = LayoutColumns(width, places, times);
        ASSERT_FALSE(cols.empty());
        EXPECT_EQ(cols[0].kind, ColumnKind::Name);
        EXPECT_GE(cols[0].width, 12) << width;
        int end = 0;
        for (const Column& c : cols) {
          EXPECT_GT(c.col, end) << width;  // a blank before each column
          end = c.col + c.width;
        }
        EXPECT_LE(end, width) << width;
        const bool hasPath = cols.back().kind == ColumnKind::Path;
        EXPECT_EQ(hasPath, places && width >= (times ? 71 : 65)) << width;
      }
    }
  }
  EXPECT_EQ(LayoutColumns(24, false).size(), 1u);  // the name alone
  EXPECT_EQ(LayoutColumns(30, false).size(), 2u);  // name and size
}

namespace {

// The real name in an index record ("8.3\nreal\n").
std::string RealNameRecord(const FilterIndex& index, size_t i) {
  const std::string record = index.text.substr(index.starts[i], index.starts[i + 1] - index.starts[i]);
  const size_t nl = record.find('\n');
  return nl == std::string::npos ? "<no record>" : record.substr(nl + 1, record.size() - nl - 2);
}

}  // namespace

// A database catalog's filter takes the real names from the file, a folder
// at a time, without making facts: the names it sees are the facts' own,
// for folders of no entries, one and many, one whose facts were asked
// before, one with entries erased since the file was read, and lists in the
// tree's order and out of it.
TEST(Level, TheFilterOfADatabaseSeesTheFactsRealNames) {
  TempDir dir;
  const std::string path = dir / "NAMES.KDB";
  {
    Kivol w;
    ResetCatalog(w.cat, w.heap, path);
    CatEntryPtr vol = Append(w, w.cat.Root, "PHOTOS:", kAttrVolume | kAttrDirectory, 0, 0);
    auto folder = [&](const char* p) { return Append(w, vol, "", 0, 0, 0, p); };
    auto file = [&](CatEntryPtr node, const std::string& shortName, const std::string& real) {
      CatEntryPtr f = Append(w, node, shortName, kAttrArchive, 100, 0x4A21);
      if (!real.empty()) FactsFor(f).name = real;
    };
    folder("PHOTOS:\\EMPTY");
    file(folder("PHOTOS:\\ONE"), "____00~1.JPG", "\xE6\xA1\x9C\xE3\x81\xAE\xE8\x8A\xB1_00.jpg");  // 桜の花_00.jpg
    CatEntryPtr many = folder("PHOTOS:\\MANY");
    const char* const kReal[] = {
        "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCF\x89\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82 %d.txt",  // Σημειώσεις
        "emoji \xF0\x9F\x98\x80 party %d.png",                                                      // 😀
        "Stra\xC3\x9F" "e \xC3\x84pfel %d.pdf",                                                     // Straße Äpfel
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x97\x85\xE8\xA1\x8C %d.jpg",                                  // 東京旅行
        "readme%d.txt", ""};
    for (int i = 0; i < 48; ++i) {
      char shortName[16], real[80];
      std::snprintf(shortName, sizeof shortName, i % 6 == 4 ? "README%d.TXT" : "N%04d~1.TXT", i % 6 == 4 ? i % 10 : i);
      std::snprintf(real, sizeof real, kReal[i % 6], i);
      file(many, shortName, real);
    }
    CatEntryPtr asked = folder("PHOTOS:\\ASKED");
    CatEntryPtr erased = folder("PHOTOS:\\ERASED");
    for (int i = 0; i < 6; ++i) {
      file(asked, "A" + std::to_string(i) + ".TXT", "\xCE\x91sked " + std::to_string(i) + ".txt");  // Αsked
      file(erased, "E" + std::to_string(i) + ".TXT", "Gel\xC3\xB6scht " + std::to_string(i) + ".txt");  // Gelöscht
    }
    ASSERT_TRUE(WriteCatalogFile(path, w.cat, *w.dos.files));
    ResetCatalog(w.cat, w.heap, "X.KDB");
  }
  Kivol k;
  ReadCatalogInto(k, path);
  ASSERT_FALSE(k.cat.CatalogIOError);
  std::vector<CatEntryPtr> folders;
  for (CatEntryPtr d = k.cat.Root->FirstChild->FirstChild; d; d = d->Next) folders.push_back(d);
  ASSERT_EQ(folders.size(), 5u);
  CatEntryPtr asked = folders[3], erased = folders[4];
  // One entry erased since the file was read, out of the tree; one marked.
  CatEntryPtr gone = erased->FirstChild->Next->Next;
  erased->FirstChild->Next->Next = gone->Next;
  erased->FirstChild->Next->Next->Next->Name.assign(kDeletedMarker);
  ASSERT_TRUE(FactsOf(k.cat, asked->FirstChild));

  std::vector<EntryList> lists;
  for (CatEntryPtr d : folders) lists.push_back(BuildChildList(k.heap, d));
  lists.push_back(BuildAllFilesList(k.cat, k.heap));
  lists.push_back(lists.back());
  lists.back().charged = 0;  // the same entries, charged once
  std::reverse(lists.back().entries.begin(), lists.back().entries.end());
  ASSERT_EQ(lists[0].entries.size(), 0u);
  ASSERT_EQ(lists[1].entries.size(), 1u);
  ASSERT_EQ(lists[2].entries.size(), 48u);

  std::vector<FilterIndex> indexes(lists.size());
  const size_t factsBefore = FactsInMemoryCount();
  for (size_t l = 0; l < lists.size(); ++l) {
    indexes[l].unicode = true;
    MakeFilterIndex(indexes[l], k.cat, lists[l]);
  }
  EXPECT_EQ(FactsInMemoryCount(), factsBefore);  // no facts made for the filter

  EXPECT_EQ(RealNameRecord(indexes[1], 0), "\xE6\xA1\x9C\xE3\x81\xAE\xE8\x8A\xB1_00.jpg");
  EXPECT_EQ(RealNameRecord(indexes[2], 0), "\xCF\x83\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCF\x89\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82 0.txt");  // σημειώσεις
  EXPECT_EQ(RealNameRecord(indexes[2], 2), "stra\xC3\x9F" "e \xC3\xA4pfel 2.pdf");
  EXPECT_EQ(RealNameRecord(indexes[4], 2), "gel\xC3\xB6scht 3.txt");  // the one after the erased entry
  for (size_t l = 0; l < lists.size(); ++l) {
    for (size_t i = 0; i < lists[l].entries.size(); ++i) {
      std::string want;
      AppendFoldedRealName(want, k.cat, lists[l].entries[i]);  // from the facts, loaded now
      EXPECT_EQ(RealNameRecord(indexes[l], i), want) << "list " << l << " entry " << i;
    }
  }
  for (EntryList& list : lists) FreeEntryList(k.heap, list);
}
