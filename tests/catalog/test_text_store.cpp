/*
 * Checks the text form of a catalog in both directions: trees built with Append are written and
 * compared byte for byte, and files are read and compared through Dump, which gives a line per
 * entry, indented two blanks per level, with # for no comment. An entry line holds attribute,
 * size, date, three flags and the name; the flags say in turn whether a comment line, a next
 * sibling and children follow. Children come directly after their parent, ahead of its next
 * sibling. A malformed file sets CatalogIOError and a full heap sets OutOfMemory, and the tests
 * keep the two apart.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/db_util.h"
#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/catfile_util.h"
#include "support/screen_test.h"
#include "ui/primitives.h"

namespace {

// The volume, directory nodes and entries of the format's examples.
void BuildExampleVolume(Kivol& k) {
  CatEntryPtr vol = Append(k, k.cat.Root, "DISK7:", 0x18, 362496, 0);
  // A directory node has an empty name and carries its path as its comment. The nodes are siblings
  // under the volume, so UTIL does not hang below the node of the root directory, and both come
  // out in the order they are appended here.
  CatEntryPtr util = Append(k, vol, "", 0, 0, 0, "DISK7:\\UTIL");
  Append(k, util, "README.TXT", 0x20, 1234, 4660);
  Append(k, util, "OLD", 0x10, -1, 4660);
  CatEntryPtr top = Append(k, vol, "", 0, 0, 0, "DISK7:");
  // Nine digits overflow the eight-column size field on purpose, and 0x21 must come out in
  // decimal, as 33.
  Append(k, top, "BIG.DAT", 0x21, 123456789, -1, "a comment");
}

}  // namespace

// The size is right-aligned in eight columns after one blank, so 362496 follows "24" with three
// blanks while 123456789 simply makes its line longer. FFT on the volume line reads: no comment,
// no next volume, children follow.
TEST(CatalogFile, ExampleLinesByteForByte) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  BuildExampleVolume(k);
  EXPECT_EQ(CatalogBytes(k, dir),
            "24   362496 0 FFTDISK7:\r\n"
            "0        0 0 TTT\r\n"
            "DISK7:\\UTIL\r\n"
            "32     1234 4660 FTFREADME.TXT\r\n"
            "16       -1 4660 FFFOLD\r\n"
            "0        0 0 TFT\r\n"
            "DISK7:\r\n"
            "33 123456789 -1 TFFBIG.DAT\r\n"
            "a comment\r\n");
  EXPECT_FALSE(k.cat.CatalogIOError);
}

TEST(CatalogFile, EmptyCatalogIsAnEmptyFileAndBack) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  EXPECT_EQ(CatalogBytes(k, dir), "");
  // The tree is filled before the empty file is read, so entries left over from before the read
  // would show.
  BuildExampleVolume(k);
  ReadFromBytes(k, dir, "");
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  EXPECT_FALSE(k.cat.CatalogIOError);
  EXPECT_FALSE(k.cat.OutOfMemory);
}

TEST(CatalogFile, RoundTripKeepsEveryKindOfEntryAndTheOrder) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  const std::string c80(80, 'C');
  // The 0x1A stands in the middle of a comment, where it has to pass as a plain byte and not end
  // the file.
  const std::string cp437 = "\x80\x9A\xE1\xFE\xFF \x01\x1A end";  // bytes pass unchanged
  // This size and the two marked as powers of two below need more than 32 bits, but a double holds
  // them exactly, so the dumps can be compared as text.
  CatEntryPtr v1 = Append(k, k.cat.Root, "ZED:", 0x18, 1474560.0 * 1024 * 1024, 0, "volume comment");
  CatEntryPtr d1 = Append(k, v1, "", 0, 0, 0, "ZED:");
  Append(k, d1, "B.TXT", 0x21, 4294967297.0, 0x1234);          // 2^32 + 1
  Append(k, d1, "A.TXT", 0x27, 1099511627779.0, -32768, c80.c_str());  // 2^40 + 3
  Append(k, d1, "SUB", 0x10, -1, 32767, cp437.c_str());
  // The literal is split because a hex escape takes in as many hex digits as follow it, and the D
  // and E of DELETED are hex digits.
  Append(k, d1, "\xAF" "DELETED" "\xAE", 0x20, 0, 0);
  // An empty comment and no comment are different states: the first is written with the flag T and
  // an empty line, the second with F and no line. Dump shows them as nothing and as #.
  Append(k, d1, "PACK.ARC", 0x20, 9, 1, "");  // empty comment, allocated
  CatEntryPtr arc = Append(k, v1, "", 0, 0, 0, "ZED:\\PACK.ARC");
  Append(k, arc, "MEMBER.C", 0, 77777, 4660);
  Append(k, v1, "", 0, 0, 0, "ZED:\\EMPTY");  // a directory node without entries
  CatEntryPtr v2 = Append(k, k.cat.Root, "C:\\TOOLS:", 0x18, 0, 0);
  CatEntryPtr d2 = Append(k, v2, "", 0, 0, 0, "C:\\TOOLS:");
  Append(k, d2, "X", 0, 0, 0);
  const std::string before = Dump(k);
  const std::string bytes = CatalogBytes(k, dir);
  ASSERT_NE(bytes, "<write failed>");

  ReadFromBytes(k, dir, bytes);
  EXPECT_FALSE(k.cat.CatalogIOError);
  EXPECT_FALSE(k.cat.OutOfMemory);
  EXPECT_EQ(Dump(k), before);
  // Comparing bytes as well as dumps catches a difference that Dump might not print.
  EXPECT_EQ(CatalogBytes(k, dir), bytes);
  // One entry traced in full: 0x27 is 39, the 13 digits run past the eight columns, TTF says that
  // a comment and a sibling follow, and a comment of exactly 80 characters is kept whole. B.TXT
  // was added first, so the order is not alphabetical.
  EXPECT_NE(bytes.find("39 1099511627779 -32768 TTFA.TXT\r\n" + c80 + "\r\n"), std::string::npos);
}

// Hand-written files: what each reads as, and whether it is a read error.
TEST(CatalogFile, HandWrittenFiles) {
  // For a case with ioError set, the dump stays empty and is not compared: what a failed read
  // leaves in the tree is not part of the check.
  struct Case {
    const char* name;
    std::string bytes;
    std::string dump;
    bool ioError;
  };
  // The x's fill the 80 characters that are kept and the y's the 15 that are cut, so a cut in the
  // wrong place shows in the dump.
  const std::string c95 = std::string(80, 'x') + std::string(15, 'y');
  // The flags decide how lines are taken, not their look: in "24 5 0 TTFV:" the first T makes C1 a
  // comment, and the final F puts A beside V: instead of below it. Numbers are checked before they
  // are narrowed: 300 is a valid integer and keeps its low byte, 300 - 256 = 44, while 99999 is a
  // read error.
  const Case cases[] = {
      {"bare LF lines", "24 5 0 FFTV:\n0 0 0 TFT\nV:\n32 7 3 FFFA\n",
       "V:|24|5|0|#\n  |0|0|0|V:\n    A|32|7|3|#\n", false},
      {"last line without line end", "24 5 0 FFFV:", "V:|24|5|0|#\n", false},
      {"lone CR line ends", "24 5 0 TTFV:\rC1\r32 7 3 FFFA\r", "V:|24|5|0|C1\nA|32|7|3|#\n", false},
      {"last line a comment without line end", "24 5 0 TFFV:\nC1", "V:|24|5|0|C1\n", false},
      {"CR LF is one line end: an empty comment", "1 2 3 TTFN\r\n\r\n4 5 6 FFFQ\r\n", "N|1|2|3|\nQ|4|5|6|#\n",
       false},
      {"LF then CR is two line ends", "1 2 3 TTFN\n\r4 5 6 FFFQ\r\n", "N|1|2|3|\nQ|4|5|6|#\n", false},
      {"CR CR LF is one line end: a CR LF file converted again",
       "24 5 0 TFTV:\r\r\nC1\r\r\n0 0 0 TFT\r\r\nV:\r\r\n32 7 3 FFFA\r\r\n",
       "V:|24|5|0|C1\n  |0|0|0|V:\n    A|32|7|3|#\n", false},
      {"CRs before anything but LF are line ends each", "1 2 3 TTFN\r\r4 5 6 FFFQ\r", "N|1|2|3|\nQ|4|5|6|#\n",
       false},
      {"line ends mixed", "24 5 0 FFTV:\n0 0 0 TFT\rV:\r\n32 7 3 FFFA\n",
       "V:|24|5|0|#\n  |0|0|0|V:\n    A|32|7|3|#\n", false},
      {"CR inside a number ends it", "1 2\r3 FFFN\r\n", "", true},
      {"name over 12 cut, rest ignored", "1 2 3 FTFABCDEFGHIJKLMNOP\r\n4 5 6 FFFQ\r\n",
       "ABCDEFGHIJKL|1|2|3|#\nQ|4|5|6|#\n", false},
      {"comment of 95 cut to 80", "1 2 3 TTFN\r\n" + c95 + "\r\n4 5 6 FFFQ\r\n",
       "N|1|2|3|" + std::string(80, 'x') + "\nQ|4|5|6|#\n", false},
      {"directory node line: empty name", "0 0 0 TFF\r\nP\r\n", "|0|0|0|P\n", false},
      {"flags other than capital T are not set", "24 0 0 tTtV:\r\n1 1 1 FFFX\r\n", "V:|24|0|0|#\nX|1|1|1|#\n", false},
      {"file ends inside a child list", "24 0 0 FTTV:\r\n0 0 0 TTT\r\nV:\r\n32 1 1 FTFA\r\n",
       "V:|24|0|0|#\n  |0|0|0|V:\n    A|32|1|1|#\n", false},
      {"file ends where a comment was due", "1 2 3 TFFN\r\n", "N|1|2|3|\n", false},
      {"blank lines and an end-of-file mark after the last list", "1 2 3 FFFN\r\n\r\n \t\r\n\x1a",
       "N|1|2|3|#\n", false},
      // A has-next flag turned to F would otherwise drop every volume after it unsaid.
      {"lines after the last list", "1 2 3 FFFN\r\ngarbage\r\n", "", true},
      {"a volume after the last list", "24 0 0 FFFV:\r\n24 0 0 FFFW:\r\n", "", true},
      {"attr keeps its low 8 bits", "300 2 3 FFFN\r\n", "N|44|2|3|#\n", false},
      {"negative attr", "-1 2 3 FFFN\r\n", "N|255|2|3|#\n", false},
      {"size with sign, fraction and exponent", "1 +1.5E3 3 FFFN\r\n", "N|1|1500|3|#\n", false},
      {"size beyond 2^53 written as digits", "1 9007199254740992 3 FFFN\r\n", "N|1|9007199254740992|3|#\n", false},
      {"blanks and tabs before numbers", "  1 \t 2\t3 FFFN\r\n", "N|1|2|3|#\n", false},
      {"short line: flags missing, the catalog ends before the next", "1 2 3\r\n4 5 6 FFFN\r\n", "", true},
      {"short line at the end: flags missing", "1 2 3\r\n", "|1|2|3|#\n", false},
      {"date above the range", "1 2 32768 FFFN\r\n", "", true},
      {"date below the range", "1 2 -32769 FFFN\r\n", "", true},
      {"attr out of the integer range", "99999 2 3 FFFN\r\n", "", true},
      {"letters in a number", "1 2x 3 FFFN\r\n", "", true},
      {"a number missing", "1  FFFN\r\n", "", true},
      {"line ends before the date", "1 2\r\n3 FFFN\r\n", "", true},
      {"file ends inside an entry line", "24 0 0 FTTV:\r\n0 0", "", true},
      {"size that is no number", "1 inf 3 FFFN\r\n", "", true},
      {"size too large for a real", "1 1e999 3 FFFN\r\n", "", true},
      {"size with two points", "1 1.2.3 3 FFFN\r\n", "", true},
      {"sign alone", "1 - 3 FFFN\r\n", "", true},
      {"error in a later child ends every level", "24 0 0 FFTV:\r\n0 0 0 TTT\r\nV:\r\n1 1 1 FTFA\r\n1 ? 1 FFFB\r\n", "",
       true},
      {"binary junk", std::string("\x00\xFF\x13\x80 7 \x00\x01\r\n\x1A\x1A", 13), "", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Kivol k;
    ReadFromBytes(k, dir, c.bytes);
    EXPECT_EQ(k.cat.CatalogIOError, c.ioError) << c.name;
    if (!c.ioError) {
      EXPECT_EQ(Dump(k), c.dump) << c.name;
      // Kept in a database catalog and written back as text: the same bytes.
      const std::string db = dir / "HAND.KDB";
      // The cases share one file name, so the database of the case before is removed first and
      // each write starts without one.
      std::filesystem::remove(db);
      ASSERT_TRUE(WriteCatalogFile(db, k.cat, *k.dos.files)) << c.name;
      Kivol back;
      ReadCatalogInto(back, db);
      EXPECT_FALSE(back.cat.CatalogIOError) << c.name;
      // The comparison is with k written as text, not with c.bytes, because writing normalises:
      // "24 5 0 FFTV:\n" comes back with the size padded to eight columns and CR LF at the end.
      EXPECT_EQ(CatalogBytes(back, dir), CatalogBytes(k, dir)) << c.name;
    }
    EXPECT_FALSE(k.cat.OutOfMemory) << c.name;
  }
}

TEST(CatalogFile, EveryKindOfLineEndReadsTheSameCatalog) {
  // Twenty entries: a volume, its directory node and eighteen files, some
  // with comments, one of them empty.
  Kivol built;
  ResetCatalog(built.cat, built.heap, built.set.def.DefaultCatalog);
  CatEntryPtr vol = Append(built, built.cat.Root, "DISK1:", 0x18, 1000, 0, "volume comment");
  CatEntryPtr dir = Append(built, vol, "", 0, 0, 0, "DISK1:");
  // The remainder of i by 3 picks the comment: F0 gets an empty one, F1 a text, F2 none, and so
  // on. An empty comment line is where a reader that miscounts line ends would lose its place.
  for (int i = 0; i < 18; ++i)
    Append(built, dir, "F" + std::to_string(i) + ".TXT", 0x20, i * 100, 4660 + i,
           i % 3 == 0 ? "" : i % 3 == 1 ? "comment" : nullptr);
  TempDir tmp;
  const std::string crlf = CatalogBytes(built, tmp);
  // The replacement below looks for CR LF pairs, so the first CR written has to belong to one.
  ASSERT_EQ(crlf.find('\r'), crlf.find("\r\n"));
  auto replaced = [&](const std::string& end) {
    std::string s;
    for (size_t i = 0; i < crlf.size(); ++i) {
      // The extra step skips the LF of the pair; without it the LF would be copied after the new
      // line end.
      if (crlf.compare(i, 2, "\r\n") == 0) { s += end; ++i; }
      else s += crlf[i];
    }
    return s;
  };
  for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
    Kivol k;
    ReadFromBytes(k, tmp, replaced(end));
    // A failure is labelled with the code of the last byte of the line end: 13 for a lone CR, 10
    // for both LF and CR LF.
    EXPECT_FALSE(k.cat.CatalogIOError) << int(end.back());
    EXPECT_EQ(Dump(k), Dump(built)) << int(end.back());
    // Written again, it is the catalog written first.
    EXPECT_EQ(CatalogBytes(k, tmp), crlf) << int(end.back());
  }
}

TEST(CatalogFile, CrLfSplitByTheReadBufferIsOneLineEnd) {
  // Entries padded so that one comment line's CR is the last byte of the
  // first megabyte read and its LF the first byte of the next.
  constexpr size_t kBuffer = 1 << 20;
  Kivol built;
  ResetCatalog(built.cat, built.heap, built.set.def.DefaultCatalog);
  CatEntryPtr vol = Append(built, built.cat.Root, "BIG:", 0x18, 0, 0);
  CatEntryPtr dir = Append(built, vol, "", 0, 0, 0, "BIG:");
  const std::string entryLine = "32        1 0 TTFNAME.TXT\r\n";
  // at counts the bytes the written file will have so far, starting with 47 for the volume line,
  // the node line and its comment. It has to follow the writer's format exactly, or the split
  // misses its place.
  size_t at = std::string("24        0 0 FFTBIG:\r\n0        0 0 TFT\r\nBIG:\r\n").size();
  // A round adds 27 bytes of entry line and 42 of comment line. Stopping with at most 107 bytes
  // left, and at least 39, leaves room for one more entry line and a comment of 12 to 80
  // characters, within the length that is kept. Here 73 bytes are left, so the last comment has
  // 46.
  while (kBuffer - 1 - at > entryLine.size() + 80) {
    Append(built, dir, "NAME.TXT", 0x20, 1, 0, std::string(40, 'c').c_str());
    at += entryLine.size() + 42;
  }
  Append(built, dir, "NAME.TXT", 0x20, 1, 0, std::string(kBuffer - 1 - at - entryLine.size(), 's').c_str());
  // This entry gives the one before it a next sibling, so its flags are TTF as entryLine assumes,
  // and it shows that reading goes on properly after the split.
  Append(built, dir, "LAST.TXT", 0x20, 2, 0, "after the split");
  TempDir tmp;
  const std::string bytes = CatalogBytes(built, tmp);
  // Proves the layout before it is used: the last s, CR as the final byte of the first megabyte,
  // LF as the first of the next, then the 3 of the next line's attribute 32.
  ASSERT_EQ(bytes.substr(kBuffer - 2, 4), "s\r\n3");
  Kivol k;
  ReadFromBytes(k, tmp, bytes);
  EXPECT_FALSE(k.cat.CatalogIOError);
  EXPECT_EQ(Dump(k), Dump(built));
}

// The read buffer's end at every byte of an entry line, of its comment line
// and of the line after them, for both line ends: each field reads whole,
// also when the line's CR is the last byte of a read and its LF the first
// of the next. Buffers smaller than a line read every line piece by piece.
TEST(CatalogFile, EveryFieldSplitByTheReadBuffersEnd) {
  for (const std::string eol : {"\r\n", "\n"}) {
    const std::string head = "24 1 2 TTTFIRST:" + eol + "padding comment" + eol + "32 7 3 FFFX.TXT" + eol;
    // The flags are exactly three characters and the name starts right behind them, so
    // FTFOLDER.NAME is FTF and OLDER.NAME.
    const std::string split = "33 123456789 -1234 TTTDISK7:" + eol + "a comment" + eol + "16 -1 4660 FTFOLDER.NAME" + eol;
    const std::string tail = "32 5 6 FFFLAST.TXT" + eol + "24 8 9 FFFLAST:" + eol;
    const std::string want =
        "FIRST:|24|1|2|padding comment\n"
        "  X.TXT|32|7|3|#\n"
        "DISK7:|33|123456789|-1234|a comment\n"
        "  OLDER.NAME|16|-1|4660|#\n"
        "  LAST.TXT|32|5|6|#\n"
        "LAST:|24|8|9|#\n";
    TempDir dir;
    // The last argument sets the size of the read buffer, so the same text can be broken at a
    // chosen byte; what names that place in a failure.
    auto readsWhole = [&](size_t bufferSize, const std::string& what) {
      Kivol k;
      ReadFromBytes(k, dir, head + split + tail, bufferSize);
      EXPECT_FALSE(k.cat.CatalogIOError) << what;
      EXPECT_EQ(Dump(k), want) << what;
    };
    // The first buffer takes the head and at bytes more. With CR LF, at = 29 ends it between the
    // CR and the LF of the DISK7: line, whose text is 28 characters.
    for (size_t at = 0; at <= split.size(); ++at)
      readsWhole(head.size() + at, "buffer ends " + std::to_string(at) + " bytes into the line, eol " +
                                       std::to_string(eol.size()));
    // With a size of 1 each byte is a read of its own; larger sizes move the breaks through the
    // whole file, head and tail included.
    for (size_t size = 1; size < split.size(); ++size)
      readsWhole(size, "a buffer of " + std::to_string(size) + ", eol " + std::to_string(eol.size()));
  }
}

TEST(CatalogFile, LinesOfAMegabyteAreCutAndSkipped) {
  TempDir dir;
  Kivol k;
  const std::string mega(1 << 20, 'M');
  // The rest of an overlong name or comment has to be skipped up to its line end. If any M's were
  // left over, they would be taken for the next line and 4 5 6 would not be found.
  ReadFromBytes(k, dir,
                "1 2 3 TTF" + mega + "\r\n" + mega + "\r\n4 5 6 FFF" + mega + "\n");
  EXPECT_FALSE(k.cat.CatalogIOError);
  EXPECT_EQ(Dump(k), "MMMMMMMMMMMM|1|2|3|" + std::string(80, 'M') + "\nMMMMMMMMMMMM|4|5|6|#\n");
  // A number of a megabyte is not a number.
  ReadFromBytes(k, dir, "1 " + std::string(1 << 20, '7') + " 3 FFFN\r\n");
  EXPECT_TRUE(k.cat.CatalogIOError);
}

TEST(CatalogFile, DeepNestingIsAnErrorNotAStackOverflow) {
  TempDir dir;
  Kivol k;
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "0 0 0 FFT\n";
  ReadFromBytes(k, dir, deep);
  EXPECT_TRUE(k.cat.CatalogIOError);
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);  // frees what was read
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);

  // The deepest nesting taken still reads.
  std::string ok;
  // These lines and the leaf make kMaxCatalogDepth levels below Root, the most that is accepted;
  // Root itself is not counted, here or in the loop that measures the depth.
  for (int i = 0; i < kMaxCatalogDepth - 1; ++i) ok += "0 0 0 FFT\n";
  ok += "0 0 0 FFFLEAF\n";
  ReadFromBytes(k, dir, ok);
  EXPECT_FALSE(k.cat.CatalogIOError);
  CatEntryPtr e = k.cat.Root;
  int depth = 0;
  while (e->FirstChild) { e = e->FirstChild; ++depth; }
  EXPECT_EQ(depth, kMaxCatalogDepth);
  EXPECT_EQ(e->Name.sv(), "LEAF");
}

// Free memory at or below the 322-byte reserve ends the read at every level
// with the message; one byte above it lets one more entry in.
TEST(CatalogFile, ReadReserve) {
  TempDir dir;
  const std::string file = "24 0 0 FTTV:\r\n0 0 0 TFT\r\nV:\r\n1 1 1 FTFA\r\n1 1 1 FTFB\r\n1 1 1 FFFC\r\n";
  struct Case { int64_t freeBefore; int entries; };
  // An entry goes in while more than 322 bytes are free, and one without a comment takes 38.
  // Starting with 361, the first leaves 323, one above the reserve, so a second is let in and the
  // read ends after it.
  for (Case c : {Case{322, 0}, Case{323, 1}, Case{322 + 38 + 1, 2}}) {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // Set relative to heap.used after the reset, so that exactly freeBefore bytes are free
    // whatever the empty catalog itself takes.
    k.heap.budget = k.heap.used + c.freeBefore;
    k.Script(Keys().key('x'));  // the key that dismisses the message
    WriteBytes(dir / "IN.CAT", file);
    TextReader r;
    ASSERT_TRUE(OpenTextRead(r, dir / "IN.CAT"));
    ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
    int n = 0;
    // The first entries of this file lie one below the other, volume and then node, so going down
    // by FirstChild counts them.
    for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->FirstChild) ++n;
    EXPECT_EQ(n, c.entries) << c.freeBefore;
    EXPECT_TRUE(k.cat.OutOfMemory) << c.freeBefore;
    EXPECT_FALSE(k.cat.CatalogIOError) << c.freeBefore;
    // The message is 40 characters with its own blanks, centred in a row of 80.
    EXPECT_EQ(ScrText(k, 23), std::string(20, ' ') + " NOT ENOUGH MEMORY TO READ THIS CATALOG " + std::string(20, ' '));
    EXPECT_EQ(ScrRowTrim(k, 24), "                        press any key to continue ...");
    EXPECT_EQ(k.term.kbd.queue.size(), 1u);  // the key is left waiting
  }
}

// The free memory shown while the shortage is reported is the figure after
// the last entry read, blinking, even after hundreds of entries.
TEST(CatalogFile, MemFreeShownWithTheShortageIsUpToDate) {
  // Keeps a copy of each screen presented, because the message is gone from the screen again by
  // the time the read returns.
  struct Shots : HeadlessConsole {
    std::vector<Screen> shots;
    void Present(const Screen& s) override { shots.push_back(s); }
  } con;
  TempDir dir;
  Kivol k;
  k.term.con = &con;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  const int64_t perEntry = kEntryBytes + kCommentBytes;
  // After 700 entries with comments, 50 bytes above the reserve are left, which lets one more
  // entry in; hence 701 in the count below.
  const int64_t freeBefore = kCatalogReadReserve + 700 * perEntry + 50;
  k.heap.budget = k.heap.used + freeBefore;
  con.script.push_back(' ');  // the key that dismisses the message
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "32        1 4660 TTFFILE.TXT\r\na comment\r\n";
  WriteBytes(dir / "MANY.CAT", many);
  TextReader r;
  ASSERT_TRUE(OpenTextRead(r, dir / "MANY.CAT"));
  ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
  k.term.con = &k.term.headless;
  ASSERT_TRUE(k.cat.OutOfMemory);
  int n = 0;
  for (CatEntryPtr c = k.cat.Root->FirstChild; c; c = c->Next) ++n;
  ASSERT_EQ(n, 701);
  const Screen* atMessage = nullptr;
  // Takes the first screen with the message on it, known by the N of NOT in column 22 and the E of
  // ENOUGH in column 26.
  for (const Screen& s : con.shots)
    if (CellAt(s, 23, 22).ch == 'N' && CellAt(s, 23, 26).ch == 'E') { atMessage = &s; break; }
  ASSERT_NE(atMessage, nullptr);
  // The 701st entry is taken off, but not its comment.
  const std::string figure = std::to_string(freeBefore - 700 * perEntry - kEntryBytes);
  std::string shown;
  // Reads one column more than the figure has digits. The blank wanted there proves that no digit
  // of an earlier, longer figure was left standing.
  for (int c = 70; c < 70 + static_cast<int>(figure.size()) + 1; ++c) shown.push_back(static_cast<char>(CellAt(*atMessage, 2, c).ch));
  EXPECT_EQ(shown, figure + " ");
  EXPECT_EQ(CellAt(*atMessage, 2, 70).attr, LowMemAttr(k));
}

TEST(CatalogFile, SizesAndFieldWidths) {
  TempDir dir;
  struct Case { double size; const char* field; };
  // Eight columns are a minimum: longer sizes are written in full and without an exponent, even
  // 1e20. Fractions are not kept, so 2.5 goes out as 2.
  const Case cases[] = {
      {0, "       0"}, {-1, "      -1"}, {12345678, "12345678"}, {123456789, "123456789"},
      {4294967296.0, "4294967296"}, {1e20, "100000000000000000000"}, {2.5, "       2"},
      {-0.36, "       0"},  // never "-0": it reads back as 0 and would be written so
  };
  for (const Case& c : cases) {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    Append(k, k.cat.Root, "N", 1, c.size, 0);
    EXPECT_EQ(CatalogBytes(k, dir), std::string("1 ") + c.field + " 0 FFFN\r\n") << c.field;
  }
}

TEST(CatalogFile, LineEndsInsideTextsDoNotSplitLines) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  // Each CR or LF byte becomes one blank, so "x\r\ny" gets two. Written as it is, the LF in the
  // name would end the entry line early and B would be read as the comment.
  Append(k, k.cat.Root, "A\nB", 0, 0, 0, "x\r\ny");
  Append(k, k.cat.Root, "C", 0, 0, 0);
  std::string bytes = CatalogBytes(k, dir);
  EXPECT_EQ(bytes, "0        0 0 TTFA B\r\nx  y\r\n0        0 0 FFFC\r\n");
}

TEST(CatalogFile, HugeFilesEndWithinTheHeapBudget) {
  TempDir dir;
  // Several gigabytes of zero bytes (a sparse file): not a number, at once.
  {
    Kivol k;
    const std::string f = dir / "HUGE.CAT";
    WriteBytes(f, "");
    // The zeros contain no line end, so a reader that first collected a whole line would go
    // through all six gigabytes; the error has to come from the number itself.
    std::filesystem::resize_file(f, 6LL << 30);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    TextReader r;
    ASSERT_TRUE(OpenTextRead(r, f));
    ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
    EXPECT_TRUE(k.cat.CatalogIOError);
    std::filesystem::remove(f);
  }
  // Endless well-formed siblings: the read stops at the reserve and says so.
  {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.heap.budget = k.heap.used + 64 * 1024;
    k.Script(Keys().key(' '));
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "32        1 4660 FTFFILE.TXT\r\n";
    WriteBytes(dir / "MANY.CAT", many);
    TextReader r;
    ASSERT_TRUE(OpenTextRead(r, dir / "MANY.CAT"));
    ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
    EXPECT_TRUE(k.cat.OutOfMemory);
    EXPECT_FALSE(k.cat.CatalogIOError);
    EXPECT_LE(MemAvail(k.heap), kCatalogReadReserve);
    EXPECT_GT(MemAvail(k.heap), kCatalogReadReserve - kEntryBytes);
    size_t n = 0;
    for (CatEntryPtr c = k.cat.Root->FirstChild; c; c = c->Next) ++n;
    // With 65536 bytes free, a reserve of 322 and 38 per entry, 65214 / 38 gives 1716 entries that
    // leave 328 bytes, still above the reserve, so one more goes in: 1717, with 290 left. The
    // added 1 holds because the division leaves a remainder.
    EXPECT_EQ(n, static_cast<size_t>((64 * 1024 - kCatalogReadReserve) / kEntryBytes + 1));
  }
}

TEST(CatalogFile, ADiskReadErrorIsAReadError) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  TextReader r;  // a descriptor whose reads fail (EISDIR)
  r.fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(r.fd, 0);
  // The reader is put together by hand here, without OpenTextRead, so it needs its buffer from the
  // test as well.
  r.buf.reset(new char[1 << 20]);
  ReadTextCatalog(k.cat, k.heap, r, OnScreen(k));
  // A failed read must not pass for the end of the file, since an empty file is a valid empty
  // catalog.
  EXPECT_TRUE(k.cat.CatalogIOError);
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
}

// Mangled copies of a good file: each reads as a consistent catalog or as a
// read error, and every byte of the heap budget comes back afterwards.
TEST(CatalogFile, MangledFilesNeverBreakTheTree) {
  TempDir dir;
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  BuildExampleVolume(k);
  const std::string good = CatalogBytes(k, dir) + CatalogBytes(k, dir);
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  // What an empty catalog takes; each round has to come back to exactly this.
  const int64_t baseline = k.heap.used;
  // The bytes that carry meaning in the format, such as line ends, flags, signs, digits and
  // blanks, so that a change tends to hit the structure and not just a text.
  const char bytes[] = {'\r', '\n', 'T', 'F', ' ', '-', '9', '\0', '\xFF', '\t', '+', '.'};
  // A fixed seed makes the same files on each run, so a failing round can be repeated by its
  // number. The shift drops the low bits, which repeat after short periods in a generator of this
  // kind.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
  for (int round = 0; round < 600; ++round) {
    std::string f = good;
    for (uint32_t m = 1 + rnd(4); m > 0; --m) f[rnd(static_cast<uint32_t>(f.size()))] = bytes[rnd(sizeof bytes)];
    // About one round in three is also cut short, to any length from nothing to one byte less than
    // the whole.
    if (rnd(3) == 0) f.resize(rnd(static_cast<uint32_t>(f.size())));
    ReadFromBytes(k, dir, f);
    if (!k.cat.CatalogIOError) {
      EXPECT_EQ(Dump(k).find("BAD PARENT"), std::string::npos) << round;
    }
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // Stops at the first round that loses memory, because later rounds would only report the same
    // loss again.
    ASSERT_EQ(k.heap.used, baseline) << round;
  }
}
