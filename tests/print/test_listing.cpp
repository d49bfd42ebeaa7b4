#include "fixture.h"

#include "print/printer.h"

namespace {

// This line has a fixed form and does not depend on L, so it may be longer than the rest of the
// page.
const std::string kHead1 = "CATALOG LIST of CATALOG.CAT" + Blanks(9) + " DATE: 6/7/1989";
// Built-in layout: Filename 5/14, Size 20/9, Date 30/9, Comments 40/40; L = 80.
const std::string kTitles80 = Blanks(4) + "Filename" + Blanks(6) + " " + "     Size" + " " + "     Date" +
                              " " + "  Comments" + Blanks(30) + " ";
// L is one more than the last column of the last field, which is why the full lines end in an
// extra blank.
const std::string kDash80(80, '-');

struct Listing : CatalogFixture {};

TEST_F(Listing, BuiltInLayout) {
  auto a = Add(root_dir, "README.TXT", kAttrArchive, 1234, DosDate(1989, 6, 7), "Read me first");
  auto b = Add(root_dir, "SUB", kAttrDirectory, -1, DosDate(1990, 2, 1));
  auto c = Add(root_dir, "BIG.DAT", 0, 4294967296.0, DosDate(2043, 12, 31));
  std::string got = ListToFile(ListOf({a, b, c}));
  std::string want = Lines({
      kHead1,
      Blanks(74) + "Page 1",
      kTitles80,
      kDash80,
      Blanks(4) + "README.TXT    " + " " + "     1234" + " " + "  6- 7-89" + " " + "Read me first" + Blanks(27) + " ",
      // A subdirectory's size is followed by the free-space words, cut to the width.
      Blanks(4) + "SUB           " + " " + "      -1 " + " " + "  2- 1-90" + " " + Blanks(40) + " ",
      // A size longer than its field keeps its first digits.
      Blanks(4) + "BIG.DAT       " + " " + "429496729" + " " + " 12-31-43" + " " + Blanks(40) + " ",
  });
  EXPECT_EQ(got, want);
  // The built-in widths are within their caps and stay as they were.
  EXPECT_EQ(k.set.def.PrintItems[1].Width, 14);
  EXPECT_EQ(k.set.def.PrintItems[4].Width, 40);
}

TEST_F(Listing, SubdirectoryFirstOnPageGetsVolumeTitles) {
  auto s = Add(root_dir, "SUB", kAttrDirectory, -1, DosDate(1990, 2, 1));
  auto f = Add(root_dir, "A.COM", 0, 512, DosDate(1989, 6, 7));
  std::string got = ListToFile(ListOf({s, f}));
  // The first entry on the page chooses the titles. With a subdirectory there, they become Volume
  // and Free Space, the latter cut to nine characters by the field width.
  std::string titles = Blanks(4) + "Volume" + Blanks(8) + " " + "Free Spac" + " " + "     Date" + " " +
                       "  Comments" + Blanks(30) + " ";
  EXPECT_EQ(got, Lines({kHead1, Blanks(74) + "Page 1", titles, kDash80,
                        Blanks(4) + "SUB" + Blanks(11) + " " + "      -1 " + " " + "  2- 1-90" + Blanks(42),
                        Blanks(4) + "A.COM" + Blanks(9) + " " + "      512" + " " + "  6- 7-89" + Blanks(42)}));
}

TEST_F(Listing, VolumesWithVolumeAndPathColumns) {
  // The volume list: a volume's parent is the root, whose path text is empty.
  OnlyItems();
  // Item 1 is the entry's own name; item 5 is the volume it lies on and item 6 its path.
  Layout(1, '*', 1, 6);
  Layout(2, '*', 8, 10);
  Layout(5, '*', 19, 5);
  Layout(6, '*', 25, 10);
  auto f = Add(sub_dir, "X.C", 0, 7, DosDate(1989, 6, 7));
  std::string got = ListToFile(ListOf({vol, f}));
  // L = 25 + 10.
  EXPECT_EQ(got, Lines({kHead1, Blanks(29) + "Page 1",
                        "Volume" + Blanks(1) + "Free Space" + " " + "Volum" + " " + "Path      " + " ",
                        std::string(35, '-'),
                        "VOL1: " + Blanks(1) + "  123456  " + " " + Blanks(5) + " " + Blanks(10) + " ",
                        "X.C   " + Blanks(1) + "         7" + " " + "VOL1 " + " " + "VOL1:\\SUB " + " "}));
}

TEST_F(Listing, LaterFieldOverwritesEarlierWhereTheyOverlap) {
  OnlyItems();
  Layout(1, '*', 1, 12);  // columns 1-12
  Layout(3, '*', 6, 9);   // Date over columns 6-14
  auto f = Add(root_dir, "ABCDEFGH.TXT", 0, 1, DosDate(1989, 6, 7));
  // Fields are laid into the line in item order, so Date wins from column 6 on and only "ABCDE" is
  // left of the name. The titles overlap in the same way. L is 6 + 9 = 15.
  std::string got = ListToFile(ListOf({f}));
  EXPECT_EQ(got, Lines({kHead1, Blanks(9) + "Page 1", "Filen" "     Date" " ", std::string(15, '-'),
                        "ABCDE" "  6- 7-89" " "}));
}

TEST_F(Listing, LongCommentContinuesAtItsColumn) {
  OnlyItems();
  Layout(1, '*', 1, 8);
  Layout(4, '*', 10, 30);
  std::string comment;
  for (int i = 0; i < 80; ++i) comment.push_back(static_cast<char>('A' + i % 26));
  auto f = Add(root_dir, "NOTE.TXT", 0, 1, 0, comment);
  auto g = Add(root_dir, "NEXT.TXT", 0, 1, 0, "short");
  std::string got = ListToFile(ListOf({f, g}));
  // Characters 1-30 in the body line, 31-60 and 61-80 on continuation lines
  // at the Comments column, cut at fixed counts and filled to the width.
  EXPECT_EQ(got, Lines({kHead1, Blanks(34) + "Page 1", "Filename" + Blanks(1) + "  Comments" + Blanks(21),
                        std::string(40, '-'),
                        "NOTE.TXT" + Blanks(1) + comment.substr(0, 30) + " ",
                        Blanks(9) + comment.substr(30, 30),
                        Blanks(9) + comment.substr(60, 20) + Blanks(10),
                        "NEXT.TXT" + Blanks(1) + "short" + Blanks(26)}));

  // A comment holds 80 characters: one typed with 95 prints as 40 and 40 at width 40.
  Layout(4, '*', 10, 40);
  SetComment(k.heap, *f, comment + comment.substr(0, 15));
  EXPECT_EQ(ListToFile(ListOf({f})), Lines({kHead1, Blanks(44) + "Page 1", "Filename" + Blanks(1) + "  Comments" + Blanks(31),
                                            std::string(50, '-'), "NOTE.TXT" + Blanks(1) + comment.substr(0, 40) + " ",
                                            Blanks(9) + comment.substr(40, 40)}));

  // Without the Comments column there are no continuation lines.
  Layout(4, ' ', 10, 40);
  EXPECT_EQ(ListToFile(ListOf({f})), Lines({kHead1, Blanks(3) + "Page 1", "Filename ", "---------", "NOTE.TXT "}));
}

TEST_F(Listing, DeletedEntriesPrintUnderTheMarker) {
  auto f = Add(root_dir, "GONE.TXT", 0, 999, DosDate(1989, 6, 7), "kept comment");
  // The entry is turned into a deleted one by hand: the marker replaces the name while the comment
  // stays. A date of 0 has month 0, day 0 and year 0 + 80, hence "0- 0-80".
  f->Name.assign(kDeletedMarker);
  f->Size = 0;
  f->Date = 0;
  std::string got = ListToFile(ListOf({f}));
  EXPECT_EQ(got, Lines({kHead1, Blanks(74) + "Page 1", kTitles80, kDash80,
                        Blanks(4) + "\xAF" "DELETED" "\xAE" + Blanks(5) + " " + "        0" + " " +
                            "  0- 0-80" + " " + "kept comment" + Blanks(28) + " "}));
}

// Every year of the date word prints in two digits, read from the unsigned
// word: from 2000 on the column keeps its width, from 2044 on (8000h) no part
// goes negative.
TEST_F(Listing, DatesFrom2000AndFrom2044On) {
  OnlyItems();
  Layout(3, '*', 1, 10);
  struct Case {
    int16_t word;
    std::string line;
  } cases[] = {
      {DosDate(1980, 1, 1), "   1- 1-80 "},  {DosDate(1999, 12, 31), "  12-31-99 "},
      {DosDate(2000, 1, 1), "   1- 1-00 "},  {DosDate(2019, 7, 4), "   7- 4-19 "},
      {DosDate(2043, 12, 31), "  12-31-43 "}, {DosDate(2044, 1, 1), "   1- 1-44 "},
      {DosDate(2044, 6, 7), "   6- 7-44 "},  {DosDate(2107, 12, 31), "  12-31-07 "},
      {static_cast<int16_t>(0x8000), "   0- 0-44 "},  // 2044, month 0, day 0
      {0, "   0- 0-80 "},                                // no date
  };
  for (const Case& c : cases) {
    auto e = Add(root_dir, "A", 0, 0, c.word);
    EXPECT_EQ(ListToFile(ListOf({e})), Lines({kHead1, Blanks(5) + "Page 1", "      Date ", std::string(11, '-'), c.line}))
        << c.line;
  }
}

TEST_F(Listing, FilenameWidthAboveCapBecomesTwelveAndStays) {
  OnlyItems();
  Layout(1, '*', 70, 20);  // L = 90 when the listing starts
  // Three lines of the page length go to the header, so 5 leaves room for two entries.
  Layout(7, '*', 0, 5);    // two entries a page
  auto a = Add(root_dir, "A.TXT", 0, 0, 0);
  auto b = Add(root_dir, "B.TXT", 0, 0, 0);
  auto c = Add(root_dir, "C.TXT", 0, 0, 0);
  std::string got = ListToFile(ListOf({a, b, c}));
  // The first header measures 90 before its titles cap the width; the body
  // keeps the length of the start; the second header measures 82.
  EXPECT_EQ(got, Lines({kHead1, Blanks(84) + "Page 1", Blanks(69) + "Filename" + Blanks(13), std::string(90, '-'),
                        Blanks(69) + "A.TXT" + Blanks(16), Blanks(69) + "B.TXT" + Blanks(16), "\f",
                        kHead1, Blanks(76) + "Page 2", Blanks(69) + "Filename" + Blanks(5), std::string(82, '-'),
                        Blanks(69) + "C.TXT" + Blanks(16)}));
  // The cap is written back to the settings and is not undone after the listing.
  EXPECT_EQ(k.set.def.PrintItems[1].Width, 12);

  // Widths of 13 and 14 are left alone; every other field caps at its limit.
  struct { int item, width, capped; } caps[] = {{1, 13, 13}, {1, 14, 14}, {1, 15, 12}, {2, 11, 10}, {3, 200, 10},
                                                {4, 81, 80}, {5, 15, 14}, {6, 66, 65}, {6, 65, 65}};
  for (auto cse : caps) {
    k.set.def.PrintItems[cse.item].Width = static_cast<int16_t>(cse.width);
    // Filename is the odd one: it tolerates up to 14 but falls to 12 when above that, where the
    // other fields fall to their own limit.
    ClampPrintWidth(k, cse.item);
    EXPECT_EQ(k.set.def.PrintItems[cse.item].Width, cse.capped) << cse.item << "/" << cse.width;
  }
}

TEST_F(Listing, PagesOfSixtyLinesHoldFiftySevenEntries) {
  OnlyItems();
  Layout(1, '*', 1, 12);
  std::vector<CatEntryPtr> es;
  // 120 entries over pages of 57 make 57 + 57 + 6, so the last page is a short one.
  for (int i = 0; i < 120; ++i) es.push_back(Add(root_dir, "F" + std::to_string(1000 + i), 0, 0, 0));
  EntryList l;
  l.entries = es;
  std::string got = ListToFile(l);
  std::vector<std::string> pages;
  for (size_t from = 0;;) {
    size_t ff = got.find("\f\r\n", from);
    // A form feed stands on a line of its own between pages, three bytes with its CR LF, and does
    // not follow the last page. The search therefore ends with one piece that has no form feed
    // after it.
    pages.push_back(got.substr(from, ff == std::string::npos ? std::string::npos : ff - from));
    if (ff == std::string::npos) break;
    from = ff + 3;
  }
  ASSERT_EQ(pages.size(), 3u);
  int expected[3] = {57, 57, 6};
  int first = 1000;
  for (int p = 0; p < 3; ++p) {
    std::vector<std::string> lines;
    std::istringstream in(pages[p]);
    // getline removes only the LF, so the CR is still at the end of each line compared below.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Four header lines come before the entries: catalog, page number, titles and dashes.
    ASSERT_EQ(static_cast<int>(lines.size()), 4 + expected[p]) << "page " << p + 1;
    EXPECT_EQ(lines[1], "       Page " + std::to_string(p + 1) + "\r");
    EXPECT_EQ(lines[4], "F" + std::to_string(first) + Blanks(8) + "\r");
    first += expected[p];
  }
}

TEST_F(Listing, EmptyListCreatesAnEmptyFile) {
  std::filesystem::path f = dir / "OUT.LST";
  { std::ofstream(f) << "old contents"; }
  // With no entries not even a header is written, yet the old contents must be gone. An empty
  // result would also come from a missing file, so the file's existence is checked separately.
  EXPECT_EQ(ListToFile(ListOf({})), "");
  EXPECT_TRUE(std::filesystem::exists(f));
}

TEST_F(Listing, StartColumnBelowOneNeverWritesOutsideTheLine) {
  OnlyItems();
  Layout(1, '*', -3, 12);  // only a defaults file can hold this
  Layout(4, '*', 0, 5);
  auto f = Add(root_dir, "ABCDEFGH.TXT", 0, 0, 0, "0123456789ABC");
  std::string got = ListToFile(ListOf({f}));
  // L = 9: the Filename field would cover columns -3..8 and Comments 0..4
  // over it; what falls left of column 1 is dropped, continuation lines too.
  EXPECT_EQ(got, Lines({kHead1, "   Page 1", " Com     ", "---------", "1234.TXT ", "6789", "BC  "}));
}

TEST_F(Listing, WidthsOfZeroOrLessPrintNothingAndEndNormally) {
  OnlyItems();
  Layout(1, '*', 1, 8);
  Layout(4, '*', 10, 0);
  Layout(2, '*', 12, -4);
  auto f = Add(root_dir, "A.TXT", 0, 5, 0, "a comment longer than nothing");
  // The field of width 0 still counts for L, which is 10 + 0 = 10 and not 9. Its comment cannot
  // advance by any characters per line, so no continuation lines may be tried.
  EXPECT_EQ(ListToFile(ListOf({f})), Lines({kHead1, "    Page 1", "Filename  ", "----------", "A.TXT     "}));
}

TEST_F(Listing, EscEndsAfterTheEntryAndOtherKeysAreDropped) {
  OnlyItems();
  Layout(1, '*', 1, 5);
  auto a = Add(root_dir, "A", 0, 0, 0);
  auto b = Add(root_dir, "B", 0, 0, 0);
  auto c = Add(root_dir, "C", 0, 0, 0);
  std::string head = Lines({kHead1, "Page 1", "Filen ", "------"});
  k.term.kbd.queue.push_back('x');
  EXPECT_EQ(ListToFile(ListOf({a, b, c})), head + Lines({"A     ", "B     ", "C     "}));
  k.term.kbd.queue.push_back(Key::Esc);
  EXPECT_EQ(ListToFile(ListOf({a, b, c})), head + Lines({"A     "}));
  EXPECT_TRUE(k.term.kbd.queue.empty());
  EXPECT_EQ(ScrText(k, 24, 26, 29), "press <ESC> to abort printing");
}

TEST_F(Listing, ListFileThatCannotBeCreatedOrWrittenIsReported) {
  k.Script(Keys().key('q'));
  k.prn.PrintToFile = true;
  k.prn.PrintFileName = "NODIR/X.LST";
  PrintListing(k, ListOf({}));
  EXPECT_FALSE(k.prn.PrintToFile);
  EXPECT_EQ(ScrText(k, 23).find("CANNOT CREATE LIST FILE NODIR/X.LST") != std::string::npos, true) << ScrText(k, 23);
  EXPECT_TRUE(k.term.kbd.queue.empty());  // the key that closed the message is taken

  std::filesystem::create_symlink("/dev/full", dir / "FULL.LST");
  auto f = Add(root_dir, "A", 0, 0, 0);
  k.Script(Keys().key('q'));
  k.prn.PrintToFile = true;
  k.prn.PrintFileName = "FULL.LST";
  PrintListing(k, ListOf({f}));
  EXPECT_NE(ScrText(k, 23).find("ERROR WRITING LIST FILE FULL.LST"), std::string::npos) << ScrText(k, 23);
  EXPECT_FALSE(k.prn.PrintToFile);
}

}  // namespace

namespace {

TEST_F(Listing, OddPageLengthsAndFarColumnsStillGiveAListing) {
  OnlyItems();
  Layout(1, '*', 1, 5);
  // Start plus width would be 290, but L stops at 255, so only six of the field's forty columns
  // can be seen.
  Layout(4, '*', 250, 40);  // reaches past column 255: cut there
  auto a = Add(root_dir, "A", 0, 0, 0, std::string(50, 'c'));
  auto b = Add(root_dir, "B", 0, 0, 0);
  const std::string head = "CATALOG LIST of CATALOG.CAT" + Blanks(9) + " DATE: 6/7/1989";
  auto page = [&](int n) {
    return Lines({head, Blanks(249) + "Page " + std::to_string(n), "Filen" + Blanks(244) + "  Comm",
                  std::string(255, '-')});
  };
  // The comment is still divided by the full width of 40, giving pieces of 40 and 10 characters.
  // Both are cut to six at the edge, so there is one continuation line rather than eight.
  const std::string lineA = Lines({"A" + Blanks(248) + std::string(6, 'c'), Blanks(249) + std::string(6, 'c')});
  const std::string lineB = Lines({"B" + Blanks(254)});
  // A page length of 0 or below puts every entry on a page of its own.
  for (int perPage : {0, -5, 4}) {
    Layout(7, '*', 0, perPage);
    EXPECT_EQ(ListToFile(ListOf({a, b})), page(1) + lineA + Lines({"\f"}) + page(2) + lineB) << perPage;
  }
}

}  // namespace
