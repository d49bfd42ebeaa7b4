/*
 * Checks the sorting of entry lists and the dialog that starts it. A reference version of the sort
 * works on plain strings, and SortList must give exactly its order on a catalog full of ties and
 * on random ones. The sort is not stable, so entries that compare equal end where the sequence of
 * swaps leaves them; the reference therefore has to keep the same gaps and steps, not just the
 * same comparison. Further tests state expected orders outright, and the dialog tests feed
 * scripted keys and read the screen and the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "browse/ops_fixture.h"
#include "browse/sort.h"
#include "support/screen_test.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

using namespace opsfix;

namespace {

// ---- The reference: the sort written out step by step on plain texts. ----

int RefCompare(const std::string& a, const std::string& b) {
  // Bytes compare as unsigned, so 81h comes after "Z". When one text begins the other, the shorter
  // is lower: "A" before "AB".
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

std::string RefName(CatEntryPtr e) { return std::string(e->Name.sv()); }

std::string RefExtension(CatEntryPtr e) {
  std::string n = RefName(e);
  // The first dot counts, and the extension is that dot with up to three characters after it:
  // "X.TOOLONG" gives ".TOO". A name without a dot gives "", which is below every other extension.
  size_t dot = n.find('.');
  return dot == std::string::npos ? std::string() : n.substr(dot, 4);
}

std::string RefPath(CatEntryPtr e) {
  // The directory's path is the Comment of the parent entry. No separator is put between path and
  // name, and without a parent or Comment the name stands alone.
  std::string parent = e->Parent && e->Parent->Comment ? std::string(e->Parent->Comment->sv()) : "";
  return parent + RefName(e);
}

bool RefComesAfter(CatEntryPtr x, char order, CatEntryPtr y, char field) {
  // Swapping the two entries turns the whole rule round, the tie-break by name included. Entries
  // equal in everything compared give false in both orders, so the sort never swaps them.
  if (order == 'D') std::swap(x, y);
  int names = RefCompare(RefName(x), RefName(y));
  switch (field) {
    case 'F': return names > 0;
    case 'E': {
      int c = RefCompare(RefExtension(x), RefExtension(y));
      return c > 0 || (c == 0 && names > 0);
    }
    case 'P': return RefCompare(RefPath(x), RefPath(y)) > 0;
    case 'D': {
      // Dates are held as signed words; the cast makes -1 the highest date, 65535, instead of one
      // below 0.
      const uint16_t dx = static_cast<uint16_t>(x->Date), dy = static_cast<uint16_t>(y->Date);
      return dx > dy || (dx == dy && names > 0);
    }
    case 'S': return x->Size > y->Size || (x->Size == y->Size && names > 0);
  }
  return false;
}

// A Shell sort whose gap starts at half the length and is halved down to 1: 7 entries use gaps 3
// and 1. With no entry or one, the gap is 0 and the list comes back as it was.
std::vector<CatEntryPtr> RefSortList(std::vector<CatEntryPtr> v, char field, char order) {
  const int n = static_cast<int>(v.size());
  auto at = [&](int pos) -> CatEntryPtr& { return v[pos - 1]; };  // positions 1..N
  int gap = n / 2;
  while (gap > 0) {
    for (int i = 1; i <= n - gap; ++i) {
      if (RefComesAfter(at(i), order, at(i + gap), field)) {
        int j = i;
        // The test above already called for the first swap; the entry then moves back by gap while
        // it is still out of order. Names C, B, A with gap 1 become B C A at i = 1, then B A C and
        // A B C at i = 2. j < 1 must be tested first, or at(j) would reach before the list.
        do {
          std::swap(at(j), at(j + gap));
          j = j - gap;
        } while (!(j < 1 || !RefComesAfter(at(j), order, at(j + gap), field)));
      }
    }
    gap = gap / 2;
  }
  return v;
}

// ---- Catalogs ----

// A catalog whose entries tie on every key in some way: equal names in other
// directories, names that begin other names, no extension, high bytes, the
// deleted marker, subdirectories, dates past 2043 (negative words), equal sizes.
struct TieCatalog {
  Kivol k;
  EntryList all;
  TieCatalog() {
    Volume work = AddVolume(k, "WORK:", 5000);
    Volume disk = AddVolume(k, "DISK1:", 200000);
    CatEntryPtr dos = AppendDirNode(k, work.entry, "WORK:\\DOS");
    CatEntryPtr deep = AppendDirNode(k, disk.entry, "DISK1:\\A\\LONGER\\PATH");
    const int16_t late = static_cast<int16_t>(0xA821);  // a date in 2064
    struct F { CatEntryPtr dir; const char* name; double size; int16_t date; };
    const F files[] = {
        {work.rootDir, "README", 10, 100},    {work.rootDir, "A.BAT", 10, 100},
        {work.rootDir, "A.TXT", 300, 200},    {work.rootDir, "B.TXT", 300, late},
        {work.rootDir, "FILE.TXT", 1e10, 50}, {dos, "A.TXT", 10, 200},
        {dos, "A", 0, 100},                   {dos, "AB", 0, late},
        {dos, "A.B", 7, -1},                  {disk.rootDir, "README", 300, 100},
        {disk.rootDir, "\x81" "BER.TXT", 4, 9}, {disk.rootDir, "ZZZZZZZZ.ZZZ", 10, 100},
        {deep, "A.TXT", 300, 200},            {deep, "X.TOOLONG", 5, 5},
        {deep, "", 1, 1},
    };
    for (const F& f : files) AddFile(k, f.dir, f.name, f.size, f.date);
    AddSubdir(k, work.rootDir, "SUB");
    AddSubdir(k, deep, "SUB");
    // The marker is written over the name only after the file is in the tree, so the entry keeps
    // its place there.
    CatEntryPtr gone = AddFile(k, dos, "GONE.TXT", 0, 0);
    gone->Name.assign(kDeletedMarker);
    // Walks volumes, then their directories, then the entries in each, so the list starts in tree
    // order.
    for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next)
      for (CatEntryPtr d = v->FirstChild; d; d = d->Next)
        for (CatEntryPtr f = d->FirstChild; f; f = f->Next) all.entries.push_back(f);
  }
};

const char kFields[] = {'F', 'E', 'P', 'D', 'S'};
const char kOrders[] = {'A', 'D'};

}  // namespace

TEST(SortList, EqualsTheStepByStepSortForEveryFieldAndOrder) {
  TieCatalog c;
  // Every start order of the same entries (reversed, rotated) must end where
  // the step-by-step sort puts them, ties included.
  std::vector<std::vector<CatEntryPtr>> starts{c.all.entries};
  // With the tree order, the reversed one and rotations by 3, 6, 9 and 12 there are six starts.
  // Ties may end differently for each, so the reference sorts the same start.
  starts.emplace_back(c.all.entries.rbegin(), c.all.entries.rend());
  for (int r = 1; r < 5; ++r) {
    std::vector<CatEntryPtr> v = c.all.entries;
    std::rotate(v.begin(), v.begin() + r * 3, v.end());
    starts.push_back(v);
  }
  for (char field : kFields)
    for (char order : kOrders)
      for (size_t s = 0; s < starts.size(); ++s) {
        EntryList list;
        list.entries = starts[s];
        SortList(c.k, list, field, order);
        EXPECT_EQ(list.entries, RefSortList(starts[s], field, order))
            << "field " << field << " order " << order << " start " << s;
      }
}

TEST(SortList, EqualsTheStepByStepSortOnRandomCatalogs) {
  // Few distinct bytes, so that names, extensions and paths tie often.
  std::mt19937 rng(7);
  const std::string bytes = "AB.\x80\xAF";
  // Lengths run from 0 to maxLen inclusive, so empty names occur too.
  auto text = [&](int maxLen) {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(0, maxLen)(rng); n > 0; --n)
      s.push_back(bytes[rng() % bytes.size()]);
    return s;
  };
  // The lengths give different gap sequences: 2 and 3 use only gap 1, 64 halves evenly down to 1,
  // and 513 starts at 256 with an entry left over.
  for (int n : {2, 3, 7, 64, 513}) {
    Kivol k;
    Volume v = AddVolume(k, "V:", 0);
    std::vector<CatEntryPtr> dirs{v.rootDir, k.cat.Root};
    for (int d = 0; d < 4; ++d) dirs.push_back(AppendDirNode(k, v.entry, "V:" + text(6)));
    std::vector<CatEntryPtr> entries;
    // 32767 and -32768 are neighbours as unsigned words, 7FFFh and 8000h, but the two ends of the
    // range as signed ones.
    const int16_t dates[] = {0, 1, -1, 32767, -32768, 5};
    // The two large sizes are 2^32 and 2^32 + 1. Cut to 32 bits they would become 0 and 1, and in
    // single precision they would be equal.
    const double sizes[] = {-1, 0, 1, 4294967296.0, 4294967297.0, 12};
    for (int i = 0; i < n; ++i) {
      CatEntryPtr f = AddFile(k, dirs[rng() % dirs.size()], text(12), sizes[rng() % 6], dates[rng() % 6]);
      entries.push_back(f);
    }
    for (char field : kFields)
      for (char order : kOrders) {
        EntryList list;
        list.entries = entries;
        SortList(k, list, field, order);
        EXPECT_EQ(list.entries, RefSortList(entries, field, order))
            << "n " << n << " field " << field << " order " << order;
      }
  }
}

// The pairs include each entry with itself, where the answer must be false. A wrong comparison is
// reported here by its pair, while the list tests would only show a different order.
TEST(ComesAfter, AgreesWithTheFieldRules) {
  TieCatalog c;
  for (char field : kFields)
    for (char order : kOrders)
      for (CatEntryPtr x : c.all.entries)
        for (CatEntryPtr y : c.all.entries)
          ASSERT_EQ(ComesAfter(c.k, x, order, y, field), RefComesAfter(x, order, y, field))
              << field << order << " x=" << RefPath(x) << " y=" << RefPath(y);
}

TEST(SortList, OrdersOfTheFieldsAsUsersSeeThem) {
  Kivol k;
  Volume work = AddVolume(k, "WORK:", 0);
  CatEntryPtr dos = AppendDirNode(k, work.entry, "WORK:\\DOS");
  CatEntryPtr readme = AddFile(k, work.rootDir, "README");
  CatEntryPtr abat = AddFile(k, work.rootDir, "A.BAT");
  CatEntryPtr btxt = AddFile(k, work.rootDir, "B.TXT");
  CatEntryPtr atxt = AddFile(k, work.rootDir, "A.TXT");
  CatEntryPtr file = AddFile(k, work.rootDir, "FILE.TXT");
  CatEntryPtr dosA = AddFile(k, dos, "A.TXT");

  EntryList ext = ListOf({btxt, abat, atxt, readme});
  SortList(k, ext, 'E', 'A');
  EXPECT_EQ(Names(ext), (std::vector<std::string>{"README", "A.BAT", "A.TXT", "B.TXT"}));
  // Descending is the exact reverse here, because the tie between the two .TXT files is turned
  // round as well.
  SortList(k, ext, 'E', 'D');
  EXPECT_EQ(Names(ext), (std::vector<std::string>{"B.TXT", "A.TXT", "A.BAT", "README"}));

  // WORK:FILE.TXT before WORK:\DOSA.TXT, since "F" is below "\".
  EntryList path = ListOf({dosA, file});
  SortList(k, path, 'P', 'A');
  EXPECT_EQ(path.entries, (std::vector<CatEntryPtr>{file, dosA}));

  // Subdirectories (size -1) first by size; the marker after letters and digits.
  CatEntryPtr sub = AddSubdir(k, work.rootDir, "ZSUB");
  CatEntryPtr gone = AddFile(k, work.rootDir, "GONE", 0);
  gone->Name.assign(kDeletedMarker);
  EntryList size = ListOf({readme, sub, file});
  SortList(k, size, 'S', 'A');
  EXPECT_EQ(size.entries.front(), sub);
  EntryList names = ListOf({gone, readme, abat, file});
  SortList(k, names, 'F', 'A');
  EXPECT_EQ(names.entries, (std::vector<CatEntryPtr>{abat, file, readme, gone}));

  // Dates in the order of their years: 2044 (word 8021h) after 2043 and 1980.
  CatEntryPtr y1980 = AddFile(k, dos, "OLD", 1, (0 << 9) | (1 << 5) | 1);
  // The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0. This is 7F9Fh,
  // the last date whose word is not negative.
  CatEntryPtr y2043 = AddFile(k, dos, "LATE", 1, static_cast<int16_t>((63 << 9) | (12 << 5) | 31));
  // As a signed number this word is -32735, which would sort before the 33 of 1 January 1980.
  CatEntryPtr y2044 = AddFile(k, dos, "LATER", 1, static_cast<int16_t>((64 << 9) | (1 << 5) | 1));
  EntryList dates = ListOf({y2044, y1980, y2043});
  SortList(k, dates, 'D', 'A');
  EXPECT_EQ(dates.entries, (std::vector<CatEntryPtr>{y1980, y2043, y2044}));
}

TEST(SortList, VolumeListByPathIsByNameAndTreeStaysAsItWas) {
  Kivol k;
  Volume b = AddVolume(k, "B:", 1), c = AddVolume(k, "C:", 3), a = AddVolume(k, "AA:", 2);
  // The volumes share one parent, so their paths differ only in the names.
  EntryList vols = ListOf({c.entry, b.entry, a.entry});
  SortList(k, vols, 'P', 'A');
  EXPECT_EQ(vols.entries, (std::vector<CatEntryPtr>{a.entry, b.entry, c.entry}));
  SortList(k, vols, 'S', 'D');
  EXPECT_EQ(vols.entries, (std::vector<CatEntryPtr>{c.entry, a.entry, b.entry}));
  // Only the list moved: the root's children keep their order.
  EXPECT_EQ(Names(ChildrenOf(k.cat.Root)), (std::vector<std::string>{"AA:", "B:", "C:"}));
  EXPECT_FALSE(k.cat.CatalogChanged);

  // Lists with no entry or one have nothing to compare and must come back unchanged.
  EntryList empty;
  SortList(k, empty, 'F', 'A');
  EXPECT_TRUE(empty.entries.empty());
  EntryList one = ListOf({b.entry});
  SortList(k, one, 'F', 'D');
  EXPECT_EQ(one.entries, (std::vector<CatEntryPtr>{b.entry}));
}

namespace {

struct SortDialogTest : ::testing::Test {
  Kivol k;
  CatEntryPtr x, y, z;
  EntryList list;
  void SetUp() override {
    // By extension and by size the ascending order is X, Z, Y, by name X, Y, Z. The list already
    // starts in name order, so only a descending name sort can show that it moved.
    Volume v = AddVolume(k, "V:", 0);
    x = AddFile(k, v.rootDir, "X.A", 1);
    y = AddFile(k, v.rootDir, "Y.C", 3);
    z = AddFile(k, v.rootDir, "Z.B", 2);
    list = ListOf({x, y, z});
    // 42 characters from column 39 reach column 80, past the box, which is 32 wide and ends at
    // column 70.
    FastWrite(k, 18, 39, 7, std::string(42, '#'));  // under the box
  }
  // Runs the dialog until the script runs out mid-way.
  void RunUntilStuck() { EXPECT_THROW(SortDialog(k, list), KeyScriptExhausted); }
  void ExpectBoxCleared() {
    // The cleared area is wider than the box: it runs to the right edge of the screen in all seven
    // rows.
    for (int row = 15; row <= 21; ++row) {
      EXPECT_EQ(ScrText(k, row, 39, 42), std::string(42, ' ')) << row;
      EXPECT_EQ(ScrAttr(k, row, 39) & 0xF0, Color(k, ScreenBackground) << 4) << row;
    }
  }
};

}  // namespace

TEST_F(SortDialogTest, DrawsTheBoxAndAsksForFieldThenOrder) {
  k.Script(Keys().key('s'));
  // The only key answers the first question. The second finds the script empty, and the exception
  // leaves the box on the screen to be looked at.
  RunUntilStuck();
  EXPECT_EQ(ScrText(k, 15, 39, 32), "\xDA" + std::string(12, '\xC4') + " Sort " + std::string(12, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 16, 39, 32), "\xB3" + std::string(30, ' ') + "\xB3");
  // The answer takes the place of the question, padded to nine columns, the length of "Extension".
  EXPECT_EQ(ScrText(k, 17, 39, 32), "\xB3 Sort field: Size     " + std::string(8, ' ') + "\xB3");
  EXPECT_EQ(ScrText(k, 18, 39, 32), "\xB3 Sort order? " + std::string(17, ' ') + "\xB3");
  EXPECT_EQ(ScrText(k, 21, 39, 32), "\xC0" + std::string(30, '\xC4') + "\xD9");
  EXPECT_EQ(ScrAttr(k, 15, 39), kWindowAttr);
  EXPECT_EQ(ScrAttr(k, 17, 41), kWindowAttr);
  EXPECT_EQ(ScrRowTrim(k, 23), "  Ascending  Descending");
  EXPECT_EQ(ScrText(k, 24, 65, 13), "<ESC> to exit");
  // Choosing a field alone must not move anything; the sort waits for the order.
  EXPECT_EQ(list.entries, (std::vector<CatEntryPtr>{x, y, z}));
}

TEST_F(SortDialogTest, FirstQuestionShowsTheFieldsAndIgnoresOtherKeys) {
  k.Script(Keys().key('q').key('1'));
  RunUntilStuck();
  EXPECT_EQ(ScrText(k, 17, 39, 32), "\xB3 Sort on which field?" + std::string(9, ' ') + "\xB3");
  EXPECT_EQ(ScrRowTrim(k, 23), "  Filename   Extension   Path   Date   Size");
  // An empty row 18 shows that the second question has not been asked, so neither key was taken as
  // an answer.
  EXPECT_EQ(ScrText(k, 18, 39, 32), "\xB3" + std::string(30, ' ') + "\xB3");
}

TEST_F(SortDialogTest, SortsOnTheChosenFieldAndOrderThenClears) {
  struct Case { Keys keys; std::vector<std::string> want; };
  // Both letter cases are accepted, and a key that is no answer leaves the question open. D means
  // Date at the first question but Descending at the second, so the third case also shows that F
  // was taken first.
  const Case cases[] = {
      {Keys().key('e').key('a'), {"X.A", "Z.B", "Y.C"}},
      {Keys().key('S').key('D'), {"Y.C", "Z.B", "X.A"}},
      {Keys().key('F').key('x').key('D'), {"Z.B", "Y.C", "X.A"}},
      // An extended key is one keystroke: Down (scan code 80, "P") picks nothing.
      {Keys().ext(Key::Down).key('E').ext(Key::Del).key('A'), {"X.A", "Z.B", "Y.C"}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh list, since the one before left it sorted.
    list = ListOf({x, y, z});
    k.Script(c.keys);
    SortDialog(k, list);
    EXPECT_EQ(Names(list), c.want);
    // An empty script shows that the dialog read every key, and a normal return that it asked for
    // no more.
    EXPECT_TRUE(k.term.headless.script.empty());
    ExpectBoxCleared();
  }
}

TEST_F(SortDialogTest, EscAtEitherQuestionSortsNothing) {
  // Esc is tried before a field is chosen and after; the second script must also drop the field
  // already picked and still clear the box.
  for (Keys keys : {Keys().esc(), Keys().key('s').esc()}) {
    list = ListOf({y, z, x});
    k.Script(keys);
    SortDialog(k, list);
    EXPECT_EQ(list.entries, (std::vector<CatEntryPtr>{y, z, x}));
    ExpectBoxCleared();
  }
}
