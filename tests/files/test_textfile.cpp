// The host text-file layer under the catalog and defaults files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <iterator>

#include <string>

#include "files/textfile.h"
#include "support/tempdir.h"

namespace {

struct Reader {
  TempDir dir;
  TextReader r;
  explicit Reader(const std::string& bytes) {
    WriteBytes(dir / "F", bytes);
    EXPECT_TRUE(OpenTextRead(r, dir / "F"));
  }
};

}  // namespace

TEST(TextFile, Integers) {
  struct Case { const char* text; bool ok; int64_t value; };
  const Case cases[] = {
      {"42", true, 42},   {"  \t-7 x", true, -7}, {"+5", true, 5},      {"-0", true, 0},
      {"9223372036854775807", true, INT64_MAX},   {"9223372036854775808", false, 0},
      {"+-5", false, 0},  {"5x", false, 0},       {"", false, 0},       {"-", false, 0},
      {"1.5", false, 0},  {"\n5", false, 0},
  };
  for (const Case& c : cases) {
    Reader f(c.text);
    int64_t v = -99;
    EXPECT_EQ(ReadInteger(f.r, v), c.ok) << c.text;
    EXPECT_EQ(f.r.error, !c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(TextFile, CharactersLinesAndTheStickyError) {
  Reader f("AB\r\nCDEFG\nH\r\rI\r\r\n");  // CR LF, LF, two lone CRs, CR CR LF
  EXPECT_EQ(ReadChar(f.r), 'A');
  std::string s;
  ReadChars(f.r, 10, s);
  EXPECT_EQ(s, "B");            // the line end is not crossed
  EXPECT_EQ(ReadChar(f.r), -1);  // and not taken
  ReadLn(f.r);
  ReadChars(f.r, 3, s);
  EXPECT_EQ(s, "CDE");
  ReadLn(f.r);                   // the rest of the line is skipped
  ReadChars(f.r, 80, s);
  EXPECT_EQ(s, "H");             // a lone CR ends the line
  ReadLn(f.r);
  ReadChars(f.r, 80, s);
  EXPECT_EQ(s, "");              // and the CR after it one more
  ReadLn(f.r);
  ReadChars(f.r, 80, s);
  EXPECT_EQ(s, "I");
  ReadLn(f.r);                   // CRs in a row before an LF are one line end
  EXPECT_TRUE(TextEof(f.r));

  Reader g("x 1\r\nmore\r\n");
  int64_t v;
  EXPECT_FALSE(ReadInteger(g.r, v));
  ReadLn(g.r);
  ReadChars(g.r, 80, s);
  EXPECT_EQ(s, "");  // nothing more is read after an error
  EXPECT_TRUE(TextEof(g.r));
}

TEST(TextFile, ValuesAcrossTheReadBuffer) {
  // Numbers and lines that straddle the reader's 1 MiB buffer.
  for (size_t pad : {(1u << 20) - 3, (1u << 20) - 1, (1u << 20), (1u << 20) + 1}) {
    Reader f(std::string(pad, 'p') + "\n123456 4294967297\r\nTAIL\r\n");
    ReadLn(f.r);
    int64_t i = 0;
    double d = 0;
    ASSERT_TRUE(ReadInteger(f.r, i)) << pad;
    ASSERT_TRUE(ReadReal(f.r, d)) << pad;
    EXPECT_EQ(i, 123456) << pad;
    EXPECT_EQ(d, 4294967297.0) << pad;
    ReadLn(f.r);
    std::string s;
    ReadChars(f.r, 80, s);
    EXPECT_EQ(s, "TAIL") << pad;
  }
  // CRs in a row before an LF, cut by the buffer's end, are still one line end.
  for (size_t pad : {(1u << 20) - 2, (1u << 20) - 1, (1u << 20)}) {
    Reader f(std::string(pad, 'p') + "\r\r\nTAIL\r\n");
    ReadLn(f.r);
    std::string s;
    ReadChars(f.r, 80, s);
    EXPECT_EQ(s, "TAIL") << pad;
  }
}

TEST(TextFile, OnlyRegularFilesOpen) {
  TempDir dir;
  TextReader r;
  EXPECT_FALSE(OpenTextRead(r, dir.path));
  EXPECT_FALSE(OpenTextRead(r, dir / "MISSING"));
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  EXPECT_FALSE(OpenTextRead(r, dir / "PIPE"));  // and does not hang
  EXPECT_FALSE(OpenTextRead(r, ""));
}

TEST(TextFile, WriterFieldsAndNoFileUntilCommit) {
  TempDir dir;
  const std::string file = dir / "OUT";
  {
    TextWriter w;
    ASSERT_TRUE(CreateText(w, file));
    WriteInteger(w, -5, 4);
    WriteInteger(w, 123456, 4);
    WriteChar(w, '|');
    WriteReal(w, 1e15 + 1, 3);
    WriteLineEnd(w);
    WriteFormFeed(w);
    WriteText(w, std::string_view("\0\xFF", 2));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(CommitText(w));
  }
  EXPECT_EQ(ReadBytes(file), std::string("  -5123456|1000000000000001\r\n\f\0\xFF", 32));
  {
    TextWriter w;  // abandoned: the old file stays, no new file is left
    ASSERT_TRUE(CreateText(w, file));
    WriteText(w, "new");
  }
  EXPECT_EQ(ReadBytes(file).size(), 32u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}
