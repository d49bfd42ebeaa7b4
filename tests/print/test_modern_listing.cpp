// Print on the modern screen: the classic pages and columns with real names
// and paths, exact sizes, four-digit years and whole comments, in UTF-8.
#include "fixture.h"

#include "catalog/facts.h"
#include "support/modern_screen.h"

namespace {

struct ModernListing : CatalogFixture {
  void SetUp() override {
    CatalogFixture::SetUp();
    ModernHeadless(k, 80, 25);
  }
};

// The built-in layout: Filename 5/14, Size 20/9, Date 30/9, Comments 40/40.
TEST_F(ModernListing, RealNamesFourDigitYearsInUtf8) {
  auto a = Add(root_dir, "STRA_E~1.PDF", kAttrArchive, 1234, DosDate(2019, 7, 4), "Stra\xE1" "e \x8E" "pfel.pdf");
  auto b = Add(root_dir, "OLD.TXT", kAttrArchive, 5, DosDate(1989, 6, 7), "Gr\x81\xE1" "e an Oma");
  auto c = Add(root_dir, "SUB", kAttrDirectory, -1, DosDate(2044, 1, 1));
  auto d = Add(root_dir, "____00~1.JPG", kAttrArchive, 77, DosDate(2100, 2, 3));
  FactsFor(d).name = "\xE6\xA1\x9C\xE3\x81\xAE\xE8\x8A\xB1_00.jpg";  // 桜の花_00.jpg: 13 cells
  const std::string got = ListToFile(ListOf({a, b, c, d}));
  DropFacts(d);
  // The date takes ten cells for its four-digit year; Comments moves one to
  // the right so that a blank still stands between them.
  const std::string titles = Blanks(4) + "Filename" + Blanks(6) + " " + "     Size" + " " + "      Date" + " " +
                             "  Comments" + Blanks(30) + " ";
  auto line = [](std::initializer_list<std::string> parts) {
    std::string l;
    for (const std::string& p : parts) l += p;
    return l + "\n";
  };
  const std::string want =
      line({"CATALOG LIST of CATALOG.CAT", Blanks(9), " DATE: 1989-06-07"}) +
      line({Blanks(75), "Page 1"}) + line({titles}) + line({std::string(81, '-')}) +
      // The name cut to its 14 cells; the date in the ten cells from its column.
      line({Blanks(4), "Stra\u00DFe \u00C4pfel.p", " ", "     1234", " ", "2019-07-04", " ",
            "Stra\u00DFe \u00C4pfel.pdf", Blanks(24), " "}) +
      line({Blanks(4), "OLD.TXT", Blanks(7), " ", "        5", " ", "1989-06-07", " ", "Gr\u00FC\u00DFe an Oma", Blanks(28), " "}) +
      line({Blanks(4), "SUB", Blanks(11), " ", "    <DIR>", " ", Blanks(10), " ", Blanks(40), " "}) +
      // Double-width characters keep the columns: 桜の花_00.jpg takes 13 cells.
      line({Blanks(4), "\u685C\u306E\u82B1_00.jpg", Blanks(1), " ", "       77", " ", "2100-02-03", " ", Blanks(40), " "});
  EXPECT_EQ(got, want);
}

}  // namespace
