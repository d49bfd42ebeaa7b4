// What each format's readers make of the cases the tools' own listings in
// this folder's other tests do not reach: entries out of order, implied
// folders, zones, names that are not UTF-8, the flags of ncdu's entries,
// the forms of hash lines, and a listing read from a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "import/listing_parts.h"
#include "import_test.h"
#include "support/tempdir.h"

namespace {

// Entries are looked up by path, so these checks do not depend on where an entry stands in the
// input; the order itself is compared once, against the full list of paths.
TEST(ImportRclone, EntriesInAnyOrderMakeOneTree) {
  // A file before its folder, a folder never listed, a zone east of UTC, a
  // fraction, Go's zero time, a size the remote does not know, digests in
  // upper case or empty, and fields this reader does not use.
  const std::string text = R"([
{"Path":"docs/2024/report.pdf","Name":"report.pdf","Size":1234,"MimeType":"application/pdf","ModTime":"2024-05-06T07:08:09.987654321+02:00","IsDir":false,"Hashes":{"MD5":"D41D8CD98F00B204E9800998ECF8427E","sha1":""},"ID":"x1","Metadata":{"a":[1,{"b":2}]}},
{"Path":"docs","Name":"docs","Size":-1,"ModTime":"2024-01-01T00:00:00Z","IsDir":true},
{"Path":"notes.gdoc","Name":"notes.gdoc","Size":-1,"ModTime":"0001-01-01T00:00:00Z","IsDir":false},
{"Path":"docs/a.txt","Name":"a.txt","Size":0,"ModTime":"1969-12-31T23:59:59.5Z","IsDir":false}
]
)";
  const Listing l = ParseRcloneListing(text);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  // docs comes before what it holds though its line follows report.pdf's, and docs/2024 is there
  // only because report.pdf's path names it.
  EXPECT_EQ(ListingPaths(l), (std::vector<std::string>{"docs", "docs/2024", "docs/2024/report.pdf", "docs/a.txt",
                                                        "notes.gdoc"}));
  const auto got = ByPath(l);
  const ImportedEntry& docs = *got.at("docs");
  EXPECT_TRUE(docs.isDir && docs.listed && docs.hasTime);
  // Midnight UTC at the start of 2024.
  EXPECT_EQ(docs.mtime, 1704067200);
  const ImportedEntry& year = *got.at("docs/2024");
  EXPECT_TRUE(year.isDir);
  // listed tells a folder with a line of its own from one implied by a path; the implied one has
  // no time either.
  EXPECT_FALSE(year.listed);
  EXPECT_FALSE(year.hasTime);
  const ImportedEntry& report = *got.at("docs/2024/report.pdf");
  EXPECT_EQ(report.mtime, 1714972089);  // 05:08:09 UTC
  EXPECT_EQ(report.size, 1234u);
  // The empty sha1 is dropped and not kept as a digest without digits.
  ASSERT_EQ(report.hashes.size(), 1u);
  EXPECT_EQ(report.hashes[0].algorithm, "md5");
  EXPECT_EQ(report.hashes[0].hex, "d41d8cd98f00b204e9800998ecf8427e");
  const ImportedEntry& gdoc = *got.at("notes.gdoc");
  // A size of -1 means unknown, while the 0 of docs/a.txt below is a real size and sets hasSize.
  EXPECT_FALSE(gdoc.hasSize);
  EXPECT_FALSE(gdoc.hasTime);
  // The time lies half a second before 1970, at -0.5; dropping the fraction from 23:59:59.5 gives
  // -1, where cutting -0.5 toward zero would give 0.
  EXPECT_EQ(got.at("docs/a.txt")->mtime, -1);  // a fraction never rounds up
  EXPECT_TRUE(got.at("docs/a.txt")->hasSize);
}

// An empty array is a good listing with nothing in it: ok() is true, so a caller cannot take "no
// entries" for a refusal.
TEST(ImportRclone, AnEmptyRemoteIsAnEmptyListing) {
  const Listing l = ParseRcloneListing("[\n]\n");
  EXPECT_TRUE(l.ok());
  EXPECT_TRUE(l.entries.empty());
}

// Opens the outer array and leaves it open: each test's text must add the tree and the closing
// bracket. The program's name and version come back joined as the listing's producer.
const char kNcduHead[] = "[1,2,{\"progname\":\"gdu\",\"progver\":\"5.22.0\",\"timestamp\":1},\n";

// A folder is an array whose first object describes the folder itself and whose other elements are
// its children; a bare object is a file or another leaf. The outermost folder becomes the
// listing's root and is not an entry.
TEST(ImportNcdu, FlagsOfEntriesAndFoldersAsGduWritesThem) {
  const std::string text = std::string(kNcduHead) + R"([{"name":"/srv","mtime":5},
[{"name":"a","mtime":10},
{"name":"f","asize":3,"dsize":4096,"mtime":11,"ino":7,"hlnkc":true,"nlink":2,"extra":{"x":[1,2]}},
[{"name":"b","mtime":12,"read_error":true}],
{"name":"g","asize":3,"mtime":13}],
{"name":"mnt","excluded":"otherfs"},
{"name":"old","excluded":true},
{"name":"dev","notreg":true},
{"name":"empty"}]]
)";
  const Listing l = ParseNcduExport(text);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  EXPECT_EQ(l.root, "/srv");
  EXPECT_EQ(l.producer, "gdu 5.22.0");
  // Siblings keep the order of the text and are not sorted: a/f comes before a/b, and mnt before
  // dev.
  EXPECT_EQ(ListingPaths(l), (std::vector<std::string>{"a", "a/f", "a/b", "a/g", "mnt", "old", "dev", "empty"}));
  const auto got = ByPath(l);
  EXPECT_TRUE(got.at("a")->isDir);
  EXPECT_EQ(got.at("a")->mtime, 10);
  EXPECT_FALSE(got.at("a")->hasSize);
  // The size is asize, 3, and not the 4096 of dsize.
  EXPECT_EQ(got.at("a/f")->size, 3u);
  // An array with one object is a folder without children, so b is a folder although nothing is in
  // it.
  EXPECT_TRUE(got.at("a/b")->isDir && got.at("a/b")->readError);
  EXPECT_EQ(got.at("a/g")->depth, 1u);  // after a's folder b closed
  EXPECT_TRUE(got.at("mnt")->excluded);
  // Both forms count as excluded: a reason as a string, as for mnt, and a plain true.
  EXPECT_TRUE(got.at("old")->excluded);
  EXPECT_TRUE(got.at("dev")->special);
  // notreg marks the entry as special and must not spill over into the other flags.
  EXPECT_FALSE(got.at("dev")->excluded || got.at("dev")->readError);
  const ImportedEntry& empty = *got.at("empty");  // no asize: 0 bytes, and no time
  EXPECT_TRUE(empty.hasSize);
  EXPECT_EQ(empty.size, 0u);
  EXPECT_FALSE(empty.hasTime);
}

TEST(ImportNcdu, NamesAsTheFileSystemHasThem) {
  // Escapes, and bytes that are not UTF-8 (ncdu 1 writes a Latin-1 name as
  // it is): shown as U+FFFD, the rest of the name kept.
  const std::string text = std::string(kNcduHead) + "[{\"name\":\"/x\"},\n{\"name\":\"q\\\"b\\\\s\\u00e9\\n\"},\n" +
                           "{\"name\":\"caf\xE9\"},\n{\"name\":\"ok \xC3\xA9\"}]]";
  const Listing l = ParseNcduExport(text);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  EXPECT_EQ(ListingPaths(l),
            (std::vector<std::string>{"q\"b\\s\xC3\xA9\n", "caf\xEF\xBF\xBD", "ok \xC3\xA9"}));
}

// The same text is parsed from two strings: one with at least kListingPadding bytes reserved after
// it, one shrunk so that it may have none. The result must not depend on that room.
TEST(ImportNcdu, TextWithAndWithoutRoomAfterItReadsAlike) {
  const std::string text = std::string(kNcduHead) + "[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":1}]]";
  std::string roomy = text;
  roomy.reserve(text.size() + kListingPadding);
  std::string tight(text.data(), text.size());
  tight.shrink_to_fit();
  for (const std::string* t : {&roomy, &tight}) {
    const Listing l = ParseNcduExport(*t);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(ListingPaths(l), std::vector<std::string>{"a"});
  }
}

// Without a tag the number of hex digits picks the algorithm: 64 give sha256, 32 give md5. The
// leading "./" and the carriage return are not part of the name, and the blank line is no fault.
TEST(ImportHashes, TheFormsOfHashLines) {
  const std::string sha = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  const std::string text = sha + "  ./docs/a.txt\r\n" +                  // made on Windows, from find .
                           "\n" + md5 + " *bin.exe\n" +                   // binary mode
                           "MD5 (docs/a.txt) = " + md5 + "\n" +           // another digest of a.txt
                           "\\SHA256 (back\\\\slash\\nnew) = " + sha + "\n" +  // escaped and tagged
                           "XXH128 (x) = " + md5 + "\n" +
                           "XXH3 (y) = 0123456789abcdef\n" +
                           "BLAKE2b (z) = " + sha + sha + "\n";
  const Listing l = ParseHashList(text);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  const auto got = ByPath(l);
  ASSERT_EQ(got.count("docs/a.txt"), 1u);
  const ImportedEntry& a = *got.at("docs/a.txt");
  // The plain line and the tagged one name the same path once "./" is gone, so they make one entry
  // whose digests stand in the order of their lines.
  ASSERT_EQ(a.hashes.size(), 2u);
  EXPECT_EQ(a.hashes[0].algorithm, "sha256");
  EXPECT_EQ(a.hashes[0].hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(a.hashes[1].algorithm, "md5");
  EXPECT_FALSE(got.at("docs")->listed);
  EXPECT_EQ(got.at("bin.exe")->hashes.at(0).algorithm, "md5");
  // A backslash at the start of the line says that the name is escaped: two backslashes stand for
  // one, and backslash-n for a newline.
  EXPECT_EQ(got.count("back\\slash\nnew"), 1u);
  // This digest has 32 digits like an MD5, so only the tag can tell the two apart.
  EXPECT_EQ(got.at("x")->hashes.at(0).algorithm, "xxh128");
  EXPECT_EQ(got.at("y")->hashes.at(0).algorithm, "xxh3");
  EXPECT_EQ(got.at("z")->hashes.at(0).algorithm, "blake2b");
  EXPECT_FALSE(a.hasSize);
}

TEST(ImportHashes, TheAlgorithmTheCallerNames) {
  // b3sum's lines look like sha256sum's: the caller says which they are.
  const std::string hex(64, 'a');
  // The name may be given in any case; the entry holds it in lower case.
  const Listing l = ParseHashList(hex + "  f\n", {"BLAKE3"});
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l.entries.at(0).hashes.at(0).algorithm, "blake3");
  const Listing guessed = ParseHashList(hex + "  f\n" + std::string(40, 'b') + "  g\n");
  ASSERT_TRUE(guessed.ok());
  EXPECT_EQ(guessed.entries.at(0).hashes.at(0).algorithm, "sha256");
  EXPECT_EQ(guessed.entries.at(1).hashes.at(0).algorithm, "sha1");
  // A tag names its own, whatever the caller said.
  const Listing tagged = ParseHashList("SHA1 (f) = " + std::string(40, 'c') + "\n", {"blake3"});
  ASSERT_TRUE(tagged.ok());
  EXPECT_EQ(tagged.entries.at(0).hashes.at(0).algorithm, "sha1");
  // 40 digits cannot be a sha256, which has 64, so the named algorithm also serves as a check and
  // the listing is refused.
  EXPECT_FALSE(ParseHashList(std::string(40, 'c') + "  f\n", {"sha256"}).ok());
}

// The column line says what each field is, and the digests keep its order. The file name is the
// last column and takes the rest of the line, so its commas do not split it.
TEST(ImportHashes, HashdeepColumnsAndNames) {
  const std::string text =
      "%%%% HASHDEEP-1.0\n%%%% size,md5,sha1,filename\n## Invoked from: /home/u\n## \n"
      "12,900150983cd24fb0d6963f7d28e17f72,a9993e364706816aba3e25717850c26c9cd0d89d,./a, b, c.txt\n";
  const Listing l = ParseHashList(text);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  ASSERT_EQ(l.entries.size(), 1u);
  const ImportedEntry& e = l.entries[0];
  EXPECT_EQ(e.name, "a, b, c.txt");
  EXPECT_TRUE(e.hasSize);
  EXPECT_EQ(e.size, 12u);
  ASSERT_EQ(e.hashes.size(), 2u);
  EXPECT_EQ(e.hashes[1].algorithm, "sha1");
}

TEST(ImportListing, Rfc3339Times) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  // Worked through, 07:08:09.5 at -03:30 is 10:38:09 UTC, 12600 seconds after the 1714979289 of
  // the same clock time in UTC. The times of 1901 and 2106 are the lowest 32-bit signed value and
  // 2 to the 32nd, so seconds must be held in 64 bits. A small z and a space in place of T are
  // taken.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2000-02-29T12:00:00Z", true, 951825600},
      {"2024-05-06T07:08:09.5-03:30", true, 1714991889},
      {"1901-12-13T20:45:52z", true, -2147483648LL},
      {"2106-02-07T06:28:16+00:00", true, 4294967296LL},
      {"2024-05-06 07:08:09Z", true, 1714979289},
      {"2024-02-29T00:00:00Z", true, 1709164800},
      {"2023-02-29T00:00:00Z", false, 0},  // not a leap year
      {"2024-13-01T00:00:00Z", false, 0},
      {"2024-05-06T07:08:09", false, 0},     // no zone
      {"2024-05-06T07:08:09.Z", false, 0},   // no digits in the fraction
      {"2024-05-06T07:08:09+0200", false, 0},
      {"2024-05-06T24:00:00Z", false, 0},
      {"2024-05-06T07:08:09Zjunk", false, 0},
      {"24-05-06T07:08:09Z", false, 0},
  };
  for (const Case& c : cases) {
    int64_t s = 0;
    EXPECT_EQ(ParseRfc3339(c.text, s), c.ok) << c.text;
    // For refused text only the result is checked, not what is left in s.
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.text;
    }
  }
}

TEST(ImportListing, BytesThatAreNotUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Each byte that cannot be used gets its own U+FFFD, so the three bytes of the surrogate make
  // three of them and not one for the whole sequence.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept
      {"caf\xE9", "caf" + fffd},                                          // Latin-1
      {"\xC0\xAF", fffd + fffd},                                          // an overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},                               // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},                    // past U+10FFFF
      {"ab\xE2\x82", "ab" + fffd + fffd},                                 // cut short
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(RepairedUtf8(in), out);
    // Ties the two functions together: repair changes a text exactly when the check calls it
    // invalid.
    EXPECT_EQ(IsValidUtf8(in), in == out);
  }
}

TEST(ImportListing, ReadFromAPipeAndFromAFile) {
  // Several megabytes through a pipe, read in growing steps, and the same
  // from a file, each with the room after it the JSON reader wants.
  TempDir dir;
  std::string text = std::string(kNcduHead) + "[{\"name\":\"/x\"}";
  // The text must be much larger than a pipe holds, so that the reader needs many reads and the
  // writer has to wait for it.
  for (int i = 0; i < 60000; ++i) text += ",\n{\"name\":\"file " + std::to_string(i) + "\",\"asize\":" + std::to_string(i) + "}";
  text += "]]\n";
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until there is a reader, and a full pipe blocks the writer,
  // so writing needs a process of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
      // A write to a pipe may take fewer bytes than it was given; done counts what really went
      // out, and the exit code tells whether that was all.
      const ssize_t n = ::write(fd, text.data() + done, std::min<size_t>(text.size() - done, 65536));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(done == text.size() ? 0 : 1);
  }
  std::string piped, error;
  // EXPECT and not ASSERT: a failure here must not return before the child is waited for.
  EXPECT_TRUE(ReadListingFile(fifo, piped, error)) << error;
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(piped, text);
  EXPECT_GE(piped.capacity(), piped.size() + kListingPadding);

  const std::string file = dir / "export.json";
  WriteBytes(file, text);
  std::string read;
  ASSERT_TRUE(ReadListingFile(file, read, error)) << error;
  EXPECT_EQ(read, text);
  EXPECT_GE(read.capacity(), read.size() + kListingPadding);
  const Listing l = ParseNcduExport(read);
  ASSERT_TRUE(l.ok());
  // The root /x is not counted, so the 60000 files are all the entries, and the last has the size
  // 59999.
  EXPECT_EQ(l.entries.size(), 60000u);
  EXPECT_EQ(l.entries.back().size, 59999u);

  EXPECT_FALSE(ReadListingFile(dir / "missing.json", read, error));
  EXPECT_NE(error.find("missing.json"), std::string::npos);
}

TEST(ImportListing, AFileIsReadInPlaceWithItsPaddingWhereverItEnds) {
  // Sizes about a page's end, where the bytes the JSON reader may look at
  // past the text are on the next page; a pipe's text is read, not mapped.
  TempDir dir;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string head = "[\n{\"Path\":\"a\",\"IsDir\":false,\"Size\":7}\n]";
  // With page - kListingPadding the padding ends exactly at the page's end; with page the file
  // fills its last page, so nothing of that page is left for the padding. No size may be smaller
  // than head, or the unsigned subtraction below would wrap.
  for (size_t size : {head.size() + 1, page - kListingPadding, page - 1, page, page + 1, 2 * page - 10}) {
    SCOPED_TRACE(size);
    // The filler is newlines, which JSON ignores after the array, so the text has one entry at
    // every size.
    const std::string text = head + std::string(size - head.size(), '\n');
    const std::string file = dir / "listing.json";
    WriteBytes(file, text);
    ListingText t;
    std::string error;
    ASSERT_TRUE(ReadListingText(file, t, error)) << error;
    EXPECT_NE(t.mapped, nullptr);
    const ListingView v = t.View();
    EXPECT_EQ(v.text, text);
    // readable counts the text together with the room after it, so it must exceed the text's
    // length by the padding even when the text ends with its page.
    EXPECT_GE(v.readable, v.text.size() + kListingPadding);
    const Listing l = ParseListing(ListingFormat::Rclone, v);
    ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
    EXPECT_EQ(l.entries.size(), 1u);
  }
  ListingText empty, piped, missing;
  std::string error;
  WriteBytes(dir / "empty.json", "");
  ASSERT_TRUE(ReadListingText(dir / "empty.json", empty, error));
  // A mapping of length zero is not possible, so an empty file is taken as empty text with nothing
  // mapped.
  EXPECT_EQ(empty.mapped, nullptr);
  EXPECT_EQ(empty.View().text, "");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit so that it does not run the parent's cleanup, such as
    // removing the temporary folder still in use.
    const int fd = ::open((dir / "pipe").c_str(), O_WRONLY);
    ::_exit(fd >= 0 && ::write(fd, "[]", 2) == 2 ? 0 : 1);
  }
  EXPECT_TRUE(ReadListingText(dir / "pipe", piped, error)) << error;
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(piped.mapped, nullptr);
  EXPECT_EQ(piped.View().text, "[]");
  EXPECT_FALSE(ReadListingText(dir / "missing.json", missing, error));
  // The message holds both the file's name and the system's reason.
  EXPECT_NE(error.find("missing.json: No such file"), std::string::npos) << error;
}

TEST(ImportListing, FormatsByName) {
  // Starts as Hashes, and each call expects a value other than the one before it, so a lookup that
  // returned true without setting f would be noticed.
  ListingFormat f = ListingFormat::Hashes;
  EXPECT_TRUE(ListingFormatByName("rclone", f));
  EXPECT_EQ(f, ListingFormat::Rclone);
  EXPECT_TRUE(ListingFormatByName("gdu", f));
  EXPECT_EQ(f, ListingFormat::Ncdu);
  EXPECT_TRUE(ListingFormatByName("hashes", f));
  EXPECT_EQ(f, ListingFormat::Hashes);
  EXPECT_FALSE(ListingFormatByName("zip", f));
}

}  // namespace
