// Malformed listings of each format, each refused whole with the line of
// its fault and a reason that names it.
#include <string>
#include <vector>

#include "import_test.h"

namespace {

// A row passes when parsing text in its format gives a first error on exactly this line, counted
// from 1, whose reason contains the given fragment. A fragment rather than the whole sentence lets
// the wording around it change without touching the row.
struct Bad {
  const char* what;
  ListingFormat format;
  std::string text;
  size_t line;
  const char* reason;  // a part of the reason
};

const std::string kNcduHead = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n[{\"name\":\"/x\"},\n";
// 64 hexadecimal digits here and 32 in the next, the lengths by which an untagged line shows its
// algorithm. The row that tags kMd5 as SHA256 uses that difference and expects "sha256 digest of
// 32 digits".
const std::string kSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMd5 = "900150983cd24fb0d6963f7d28e17f72";

std::string Rclone(const std::string& lines) { return "[\n{\"Path\":\"ok\",\"IsDir\":false,\"Size\":1},\n" + lines + "\n]\n"; }

// Built once, on the first call, and handed out by reference, so the test's loop refers to rows
// that stay alive.
const std::vector<Bad>& Cases() {
  using F = ListingFormat;
  static const std::vector<Bad> cases = {
      // ncdu and gdu exports
      {"cut inside a string", F::Ncdu, kNcduHead + "{\"name\":\"a\",\"asize\":1},\n{\"name\":\"b\",\"as", 4, "never closes"},
      {"cut after an entry", F::Ncdu, kNcduHead + "{\"name\":\"a\",\"asize\":1}", 3, "cut short"},
      {"a size as a string", F::Ncdu, kNcduHead + "{\"name\":\"a\"},\n{\"name\":\"b\",\"asize\":\"12\"}]]", 4, "\"asize\""},
      {"a negative size", F::Ncdu, kNcduHead + "{\"name\":\"b\",\"asize\":-1}]]", 3, "\"asize\""},
      {"a name as a number", F::Ncdu, kNcduHead + "{\"name\":12}]]", 3, "\"name\" as a string"},
      {"a time as a string", F::Ncdu, kNcduHead + "{\"name\":\"a\",\"mtime\":\"today\"}]]", 3, "\"mtime\""},
      {"an entry without a name", F::Ncdu, kNcduHead + "{\"asize\":1}]]", 3, "without a \"name\""},
      {"another major version", F::Ncdu, "[2,0,{},\n[{\"name\":\"/x\"}]]", 1, "major version 2"},
      {"a NUL in a name", F::Ncdu, kNcduHead + "{\"name\":\"a\\u0000b\"}]]", 3, "NUL"},
      {"a name leading upward", F::Ncdu, kNcduHead + "{\"name\":\"..\"}]]", 3, "\"..\""},
      {"a name with a slash", F::Ncdu, kNcduHead + "{\"name\":\"../etc\"}]]", 3, "'/'"},
      {"an empty name", F::Ncdu, kNcduHead + "{\"name\":\"\"}]]", 3, "empty name"},
      {"a name twice in a folder", F::Ncdu, kNcduHead + "{\"name\":\"a\"},\n[{\"name\":\"a\"}]]]", 4, "twice"},
      {"two names alike but for bytes not UTF-8", F::Ncdu, kNcduHead + "{\"name\":\"caf\xE9\"},\n{\"name\":\"caf\xE8\"}]]", 4, "not UTF-8"},
      {"an entry that is a number", F::Ncdu, kNcduHead + "{\"name\":\"a\"},\n7]]", 4, "neither"},
      {"a folder without its information", F::Ncdu, kNcduHead + "[]]]", 3, "without its information"},
      {"a folder whose information is a string", F::Ncdu, kNcduHead + "[\"d\"]]]", 3, "information as an object"},
      {"not an array", F::Ncdu, "{\"name\":\"x\"}", 1, "an export"},
      {"no scanned folder", F::Ncdu, "[1,2,{}]", 1, "without the scanned folder"},
      {"more after the end", F::Ncdu, kNcduHead + "{\"name\":\"a\"}]]\n[]", 4, "more after the end"},
      {"a missing comma", F::Ncdu, kNcduHead + "{\"name\":\"a\"}\n{\"name\":\"b\"}]]", 4, "malformed JSON"},
      {"a raw control character", F::Ncdu, kNcduHead + "{\"name\":\"a\tb\"}]]", 3, "control character"},
      {"an empty file", F::Ncdu, "", 1, "empty"},
      {"ncdu's binary export", F::Ncdu, std::string("\xBF" "ncduEX1", 8) + std::string(16, '\0'), 1, "binary"},

      // rclone lsjson
      {"a path leading upward", F::Rclone, Rclone("{\"Path\":\"../x\",\"IsDir\":false}"), 3, "leading out"},
      {"an absolute path", F::Rclone, Rclone("{\"Path\":\"/etc/passwd\",\"IsDir\":false}"), 3, "absolute"},
      {"a NUL in a path", F::Rclone, Rclone("{\"Path\":\"a\\u0000b\",\"IsDir\":false}"), 3, "NUL"},
      {"an empty name in a path", F::Rclone, Rclone("{\"Path\":\"a//b\",\"IsDir\":false}"), 3, "empty or \".\""},
      {"a path ending in a slash", F::Rclone, Rclone("{\"Path\":\"a/\",\"IsDir\":true}"), 3, "empty or \".\""},
      {"no IsDir", F::Rclone, Rclone("{\"Path\":\"a\",\"Size\":1}"), 3, "\"IsDir\""},
      {"no Path", F::Rclone, Rclone("{\"Name\":\"a\",\"IsDir\":false}"), 3, "\"Path\""},
      {"IsDir as a string", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":\"no\"}"), 3, "\"IsDir\" as true or false"},
      {"Size as a string", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"Size\":\"1\"}"), 3, "\"Size\""},
      {"a size below -1", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"Size\":-5}"), 3, "negative"},
      {"a time that is not RFC 3339", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"ModTime\":\"yesterday\"}"), 3, "RFC 3339"},
      {"February 30th", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"ModTime\":\"2023-02-30T00:00:00Z\"}"), 3, "RFC 3339"},
      {"a Name not Path's", F::Rclone, Rclone("{\"Path\":\"d/a\",\"Name\":\"b\",\"IsDir\":false}"), 3, "\"Name\""},
      {"a path twice", F::Rclone, Rclone("{\"Path\":\"ok\",\"IsDir\":false}"), 3, "twice (see line 2)"},
      {"a file used as a folder", F::Rclone, Rclone("{\"Path\":\"ok/b\",\"IsDir\":false}"), 3, "through a file"},
      {"a folder listed as a file", F::Rclone,
       Rclone("{\"Path\":\"d/a\",\"IsDir\":false},\n{\"Path\":\"d\",\"IsDir\":false}"), 4, "as a folder"},
      {"a digest that is not hex", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"Hashes\":{\"md5\":\"xyz!\"}}"), 3, "not hexadecimal"},
      {"Hashes as a list", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false,\"Hashes\":[\"00\"]}"), 3, "\"Hashes\" as an object"},
      {"an entry that is a string", F::Rclone, Rclone("\"a\""), 3, "an entry as an object"},
      {"cut short", F::Rclone, "[\n{\"Path\":\"a\",\"IsDir\":false},\n{\"Path\":\"b\",\"IsDir\":fa", 3, "cut short"},
      {"an object, not an array", F::Rclone, "{\"Path\":\"a\",\"IsDir\":false}", 1, "a JSON array"},
      {"more after the array", F::Rclone, Rclone("{\"Path\":\"a\",\"IsDir\":false}") + "[]", 5, "more after the end"},

      // hash lists
      {"a digest that is not hex", F::Hashes, kSha + "  a\nxyz  b\n", 2, "not hexadecimal"},
      {"no path", F::Hashes, kSha + "  a\n" + kSha + "\n", 2, "not a line of digest and path"},
      {"one space only", F::Hashes, kSha + " a\n", 1, "two spaces"},
      {"a path leading upward", F::Hashes, kSha + "  a\n" + kSha + "  ../x\n", 2, "leading out"},
      {"a path leading upward inside", F::Hashes, kSha + "  a/../../x\n", 1, "leading out"},
      {"an absolute path", F::Hashes, kSha + "  /etc/passwd\n", 1, "absolute"},
      {"a NUL in a line", F::Hashes, kSha + "  a\n" + kSha + "  b" + std::string(1, '\0') + "c\n", 2, "NUL"},
      {"digits of no known algorithm", F::Hashes, "0123456789  a\n", 1, "no known algorithm"},
      {"a tagged digest of the wrong length", F::Hashes, "SHA256 (a) = " + kMd5 + "\n", 1, "sha256 digest of 32 digits"},
      {"a tag without \") = \"", F::Hashes, "SHA256 (a) " + kSha + "\n", 1, "\") = \""},
      {"an escape coreutils does not write", F::Hashes, "\\" + kSha + "  a\\tb\n", 1, "escape"},
      {"a second digest of one kind", F::Hashes, kSha + "  a\n" + kMd5 + "  b\n" + kSha + "  ./a\n", 3, "second sha256 digest for the file (see line 1)"},
      {"two paths alike but for bytes not UTF-8", F::Hashes, kSha + "  caf\xE9\n" + kSha + "  caf\xE8\n", 2, "second sha256"},
      {"a file named as a folder", F::Hashes, kSha + "  a\n" + kSha + "  a/b\n", 2, "through a file"},
      {"nothing but blank lines", F::Hashes, "\n  \n", 2, "no digests"},
      {"hashdeep before its header", F::Hashes, "%%%% HASHDEEP-1.0\n1," + kMd5 + ",a\n", 2, "before the header"},
      {"hashdeep, a column short", F::Hashes, "%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n1," + kMd5 + "\n", 3, "fewer columns"},
      {"hashdeep, a size that is no number", F::Hashes, "%%%% HASHDEEP-1.0\n%%%% size,md5,filename\nx," + kMd5 + ",a\n", 3, "size"},
      {"hashdeep's absolute paths", F::Hashes, "%%%% HASHDEEP-1.0\n%%%% size,md5,filename\n## x\n1," + kMd5 + ",/home/a\n", 4, "hashdeep -l"},
      {"hashdeep, no filename column", F::Hashes, "%%%% HASHDEEP-1.0\n%%%% size,md5\n", 2, "\"filename\""},
      {"hashdeep, no digest column", F::Hashes, "%%%% HASHDEEP-1.0\n%%%% size,filename\n1,a\n", 2, "names no digest"},
  };
  return cases;
}

// Runs the rows through the common entry point, ParseListing, and checks the error twice: as
// fields, then as the text shown for it.
TEST(ImportMalformed, EachRefusedWithItsLineAndReason) {
  for (const Bad& b : Cases()) {
    // The checks below are the same source lines for each row, so without this trace a failure
    // would not tell which row it came from.
    SCOPED_TRACE(b.what);
    const Listing l = ParseListing(b.format, b.text);
    const ListingError e = FirstError(l);
    // EXPECT rather than ASSERT, so that one wrong row does not hide the results of those after
    // it.
    EXPECT_EQ(e.line, b.line) << e.reason;
    EXPECT_NE(e.reason.find(b.reason), std::string::npos) << e.reason;
    const std::string told = DescribeListingError(e);
    EXPECT_EQ(told.rfind("line " + std::to_string(b.line), 0), 0u) << told;
  }
}

// A JSON fault's column is where the reader stood: the value it could not take.
TEST(ImportMalformed, JsonFaultsGiveTheColumn) {
  const Listing l = ParseNcduExport(kNcduHead + "{\"name\":\"b\",\"asize\":true}]]");
  const ListingError e = FirstError(l);
  EXPECT_EQ(e.line, 3u);
  // Columns count from 1: the 20 characters up to and including the colon put the value at column
  // 21. The text below repeats that number literally, so an error in this sum would show there.
  EXPECT_EQ(e.column, std::string("{\"name\":\"b\",\"asize\":").size() + 1);
  EXPECT_EQ(DescribeListingError(e).rfind("line 3, column 21: ", 0), 0u) << DescribeListingError(e);
}

// A hash list tells its faults together, up to a bound, in order.
TEST(ImportMalformed, HashListsTellSeveralFaults) {
  std::string text = kSha + "  good\n";
  for (int i = 0; i < 25; ++i) text += "junk\n";
  const Listing l = ParseHashList(text);
  // An ASSERT, since the loop below depends on how many errors there are; the junk lines must be
  // at least as many as the bound for this to hold.
  ASSERT_EQ(l.errors.size(), kMaxListingErrors);
  for (size_t i = 0; i < l.errors.size(); ++i) EXPECT_EQ(l.errors[i].line, i + 2);
  // The good first line leaves no entry either: a list with faults gives nothing that could be
  // taken for a partial result.
  EXPECT_TRUE(l.entries.empty());

  const Listing two = ParseHashList(kSha + "  a\nbad\n" + kSha + "  b\n/abs  x\n");
  // Stops the test here if the count is wrong, as the next lines index both errors.
  ASSERT_EQ(two.errors.size(), 2u);
  EXPECT_EQ(two.errors[0].line, 2u);
  EXPECT_EQ(two.errors[1].line, 4u);
}

}  // namespace
