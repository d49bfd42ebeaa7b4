// A .GZ file is looked into in this process for a tar: one that can hold
// none is a plain file without a round trip to the helper, and wherever
// the look cannot tell, libarchive decides as before. The look never says
// "no tar" of a file libarchive lists members of.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/gzip_peek.h"
#include "archive/member_list.h"
#include "files/bytefile.h"
#include "support/memory_file.h"

namespace {

using MemFile = MemoryByteFile;

std::string Gzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A ustar header for one file, its checksum summed unsigned or signed.
std::string TarHeader(const std::string& name, size_t size, bool signedSum) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::snprintf(&h[100], 8, "%07o", 0644);
  std::snprintf(&h[108], 8, "%07o", 0);
  std::snprintf(&h[116], 8, "%07o", 0);
  std::snprintf(&h[124], 12, "%011zo", size);
  std::snprintf(&h[136], 12, "%011o", 1600000000u);
  h[156] = '0';
  std::memcpy(&h[257], "ustar\0" "00", 8);
  std::memset(&h[148], ' ', 8);
  long sum = 0;
  for (char c : h) sum += signedSum ? static_cast<signed char>(c) : static_cast<unsigned char>(c);
  std::snprintf(&h[148], 8, "%06lo", sum);
  return h;
}

std::string Tar(const std::string& name, const std::string& content, bool signedSum = false) {
  std::string t = TarHeader(name, content.size(), signedSum) + content;
  t.resize((t.size() + 511) / 512 * 512 + 1024, '\0');
  return t;
}

std::string Text(size_t n) {
  const std::string line = ".TH KIVOL 1\n.SH NAME\nkivol \\- catalogues disks and their files\n";
  std::string s;
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

// A block of text whose checksum field holds octal digits that are no sum.
std::string DigitsThatDoNotSum() {
  std::string s = Text(2048);
  std::memcpy(&s[148], "0001234 ", 8);
  return s;
}

}  // namespace

TEST(GzipPeek, TellsATarOnlyWhereNoneCanBe) {
  std::string highBytes = "\xC3\xA4\xC3\xB6-\xE6\x9D\xB1.txt";  // a name whose bytes sum apart signed
  struct Case {
    const char* what;
    std::string file;
    bool noTar;
    size_t listed;  // the members libarchive lists
  } cases[] = {
      {"a compressed manual page", Gzip(Text(20000)), true, 0},
      {"a compressed text with digits in the checksum's place", Gzip(DigitsThatDoNotSum()), true, 0},
      {"a compressed tar", Gzip(Tar("dir/file.txt", "hello\n")), false, 1},
      {"a compressed tar summed as old tars did", Gzip(Tar(highBytes, "x", true)), false, 1},
      {"a compressed empty tar", Gzip(std::string(10240, '\0')), false, 0},
      {"less than a block", Gzip("short\n"), false, 0},
      {"not gzip at all", Text(4096), false, 0},
      {"cut inside the stream", Gzip(Text(20000)).substr(0, 24), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFile f(c.file);
    EXPECT_EQ(GzipHoldsNoTar(f), c.noTar);
    std::vector<ArchiveMember> members;
    MemFile again(c.file);
    InProcessLister lister;
    lister.Pass(again, ArchiveKind::MaybeTar, false, ListBounds{}, members);
    EXPECT_EQ(members.size(), c.listed);
  }
}

namespace {

struct CountingLister final : MemberLister {
  InProcessLister inner;
  int passes = 0;
  PassResult Pass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds,
                  std::vector<ArchiveMember>& out) override {
    ++passes;
    return inner.Pass(file, kind, zipStreaming, bounds, out);
  }
};

}  // namespace

TEST(GzipPeek, APlainCompressedFileIsNoArchiveWithoutAListing) {
  ListWatch watch;
  {
    MemFile f(Gzip(Text(20000)));
    CountingLister lister;
    const MemberList list = ReadMemberList(f, ArchiveKind::MaybeTar, lister, ListBounds{}, watch);
    EXPECT_FALSE(list.isArchive);
    EXPECT_EQ(lister.passes, 0);
  }
  {
    MemFile f(Gzip(Tar("a.txt", "a")));
    CountingLister lister;
    const MemberList list = ReadMemberList(f, ArchiveKind::MaybeTar, lister, ListBounds{}, watch);
    EXPECT_TRUE(list.isArchive);
    ASSERT_EQ(list.members.size(), 1u);
    EXPECT_EQ(list.members[0].path, "a.txt");
    EXPECT_EQ(lister.passes, 1);
  }
}
