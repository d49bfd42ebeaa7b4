// Listings made here by the real tools (rclone's local backend, ncdu, gdu,
// sha256sum, md5sum, b3sum, xxhsum, hashdeep) over a folder this test makes,
// read back and compared with what the test knows it made: names, sizes,
// times, and digests computed by the tools again, one file at a time from
// standard input, where no name can be mistaken for another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import_test.h"
#include "support/tempdir.h"

namespace {

// One thing the test makes.
struct Made {
  std::string path;
  enum Kind { File, Dir, Link, Sparse } kind;
  std::string content;  // a file's bytes, a link's target
  int64_t mtime;
  int64_t nsec = 0;
};

constexpr uint64_t kSparseSize = 5ull << 30;  // beyond 32 bits, never read by the tests

// Folders after what they hold, so that their times stay as set.
const std::vector<Made>& Tree() {
  static const std::vector<Made> t = {
      {"a file.txt", Made::File, "hello\n", 981173106, 789000000},  // 2001-02-03 04:05:06.789 UTC
      {"\xC3\x9Cn\xC3\xAF c\xC3\xB6" "d\xC3\xA9 \xE2\x98\x83.txt", Made::File, "abc", 645451200},  // 1990-06-15
      {"say \"hi\" \\ back.txt", Made::File, "quoted", 2208988800},  // 2040: past 32-bit seconds
      {"new\nline", Made::File, "two\nlines\n", 1234567890},
      {"one, two.txt", Made::File, "comma", 1111111111},
      {"big.bin", Made::Sparse, "", 1700000000},
      {"d1/d2/deep.dat", Made::File, "", 315532800},  // 1980-01-01, the first DOS date
      {"d1/link", Made::Link, "../a file.txt", 1400000000},
      {"d1/d2", Made::Dir, "", 1500000000},
      {"d1", Made::Dir, "", 1500000100},
      {"empty", Made::Dir, "", 1500000200},
  };
  return t;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A shell command's standard output (its errors dropped); false when it failed.
bool Output(const std::string& cmd, const TempDir& dir, std::string& out) {
  const std::string file = dir / "out.txt";
  if (std::system((cmd + " >" + Quote(file) + " 2>/dev/null").c_str()) != 0) return false;
  out = ReadBytes(file);
  return true;
}

struct Folder {
  TempDir tmp;
  std::string root;
  Folder() {
    root = tmp / "vol";
    ::mkdir(root.c_str(), 0755);
    for (const Made& m : Tree()) {
      const std::string p = root + "/" + m.path;
      std::error_code ec;
      std::filesystem::create_directories(p.substr(0, p.rfind('/')), ec);
      if (m.kind == Made::Link) {
        EXPECT_EQ(::symlink(m.content.c_str(), p.c_str()), 0) << m.path;
      }
      if (m.kind == Made::Dir) ::mkdir(p.c_str(), 0755);
      if (m.kind == Made::File) WriteBytes(p, m.content);
      if (m.kind == Made::Sparse) {
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kSparseSize)), 0);
        ::close(fd);
      }
      const timespec times[2] = {{m.mtime, m.nsec}, {m.mtime, m.nsec}};
      EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << m.path;
    }
  }
};

// How a tool shows a name: rclone's local backend shows control characters
// as their Unicode pictures (a newline as U+240A).
std::string AsRcloneShows(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += "\xE2\x90";
      out += static_cast<char>(0x80 + c);
    } else {
      out += c;
    }
  }
  return out;
}

// The digest of a file's bytes, by the tool reading them from standard input.
std::string DigestOf(const std::string& algorithm, const std::string& file, const TempDir& dir) {
  static const std::vector<std::pair<std::string, std::string>> kTools = {
      {"md5", "md5sum"},  {"sha1", "sha1sum"},        {"sha256", "sha256sum"},
      {"blake3", "b3sum"}, {"xxh128", "xxhsum -H2"}, {"xxh3", "xxhsum -H3"}};
  for (const auto& [name, tool] : kTools) {
    if (name != algorithm) continue;
    std::string out;
    if (!Output(tool + " <" + Quote(file), dir, out)) return "(" + tool + " failed)";
    const size_t eq = out.find(" = ");  // "XXH3 (stdin) = HEX"
    const std::string hex = eq != std::string::npos ? out.substr(eq + 3) : out.substr(0, out.find(' '));
    return hex.substr(0, hex.find_first_of(" \n"));
  }
  return "(no tool for " + algorithm + ")";
}

// What a tool lists of the folder.
struct Shows {
  bool times;  // every entry's modification time
  bool links;  // the link, as something other than a file
  bool rclone; // names as rclone shows them
  bool newestInside = false;  // a folder's time is the newest of its own and all below it (gdu)
};

int64_t NewestInside(const Made& dir) {
  int64_t t = dir.mtime;
  for (const Made& m : Tree())
    if (m.path.rfind(dir.path + "/", 0) == 0) t = std::max(t, m.mtime);
  return t;
}

void ExpectTree(const Listing& l, const Shows& shows) {
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  const auto got = ByPath(l);
  size_t expected = 0;
  for (const Made& m : Tree()) {
    if (m.kind == Made::Link && !shows.links) continue;
    ++expected;
    const std::string path = shows.rclone ? AsRcloneShows(m.path) : m.path;
    auto it = got.find(path);
    ASSERT_NE(it, got.end()) << "missing: " << path;
    const ImportedEntry& e = *it->second;
    EXPECT_TRUE(e.listed) << path;
    EXPECT_EQ(e.isDir, m.kind == Made::Dir) << path;
    if (m.kind == Made::Link) {
      EXPECT_TRUE(e.special) << path;
      continue;
    }
    EXPECT_FALSE(e.special) << path;
    EXPECT_EQ(e.size, m.kind == Made::Sparse ? kSparseSize : m.content.size()) << path;
    if (m.kind != Made::Dir) {
      EXPECT_TRUE(e.hasSize) << path;
    }
    EXPECT_EQ(e.hasTime, shows.times) << path;
    if (shows.times) {
      EXPECT_EQ(e.mtime, m.kind == Made::Dir && shows.newestInside ? NewestInside(m) : m.mtime) << path;
    }
  }
  EXPECT_EQ(l.entries.size(), expected);
}

TEST(ImportTools, RcloneLsjsonOfALocalFolder) {
  if (!Have("rclone")) GTEST_SKIP() << "rclone is not installed (scripts/deps.sh test)";
  Folder f;
  std::string out;
  const std::string rclone = "RCLONE_CONFIG=/dev/null rclone lsjson -R ";
  ASSERT_TRUE(Output(rclone + Quote(f.root), f.tmp, out));
  ExpectTree(ParseRcloneListing(out), {true, false, true});

  // With the digests: every file's equal to the tools' own, the sparse file
  // left out (rclone would read all of it).
  ASSERT_TRUE(Output(rclone + "--hash --exclude big.bin " + Quote(f.root), f.tmp, out));
  const Listing l = ParseRcloneListing(out);
  ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]);
  const auto got = ByPath(l);
  size_t files = 0;
  for (const Made& m : Tree()) {
    if (m.kind != Made::File) continue;
    ++files;
    auto it = got.find(AsRcloneShows(m.path));
    ASSERT_NE(it, got.end()) << m.path;
    std::map<std::string, std::string> hashes;
    for (const ImportedHash& h : it->second->hashes) hashes[h.algorithm] = h.hex;
    for (const char* a : {"md5", "sha1", "sha256"}) {
      ASSERT_TRUE(hashes.count(a)) << m.path << " has no " << a;
      EXPECT_EQ(hashes[a], DigestOf(a, f.root + "/" + m.path, f.tmp)) << m.path << " " << a;
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(got.count("big.bin"), 0u);
}

TEST(ImportTools, NcduAndGduExportsOfTheSameFolder) {
  struct Run {
    const char* tool;
    const char* command;  // FILE is where it writes, DIR what it reads
    Shows shows;
  };
  const Run runs[] = {
      {"ncdu", "ncdu -q -e -o FILE DIR", {true, true, false}},
      {"ncdu", "ncdu -q -o FILE DIR", {false, true, false}},  // no times without -e
      {"gdu", "gdu -n -p -o FILE DIR", {true, true, false, true}},
  };
  Folder f;
  int ran = 0;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.command);
    if (!Have(r.tool)) continue;
    std::string cmd = r.command, out;
    const std::string file = f.tmp / "export.json";
    cmd.replace(cmd.find("FILE"), 4, Quote(file));
    cmd.replace(cmd.find("DIR"), 3, Quote(f.root));
    ASSERT_TRUE(Output(cmd, f.tmp, out));
    std::string text, error;
    ASSERT_TRUE(ReadListingFile(file, text, error)) << error;
    const Listing l = ParseNcduExport(text);
    ExpectTree(l, r.shows);
    EXPECT_EQ(l.root, f.root);
    EXPECT_EQ(l.producer.rfind(r.tool, 0), 0u) << l.producer;
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither ncdu nor gdu is installed (scripts/deps.sh test)";
}

TEST(ImportTools, HashListsOfTheSameFiles) {
  struct Run {
    const char* tool;
    const char* command;    // run inside the folder, the files' paths after it
    const char* algorithm;  // what the lines are said to hold ("": as they say or by their digits)
    std::vector<std::string> digests;
    bool rawNames;          // breaks a name with a newline across lines: that file is left out
  };
  const std::vector<Run> runs = {
      {"sha256sum", "sha256sum", "", {"sha256"}, false},
      {"sha256sum", "sha256sum -b", "", {"sha256"}, false},
      {"sha256sum", "sha256sum --tag", "", {"sha256"}, false},
      {"md5sum", "md5sum", "", {"md5"}, false},
      {"b3sum", "b3sum", "blake3", {"blake3"}, false},
      {"xxhsum", "xxhsum -H2", "xxh128", {"xxh128"}, true},
      {"xxhsum", "xxhsum -H3", "", {"xxh3"}, true},
      {"hashdeep", "hashdeep -l -c md5,sha256", "", {"md5", "sha256"}, true},
  };
  Folder f;
  int ran = 0;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.command);
    if (!Have(r.tool)) continue;
    std::string cmd = "cd " + Quote(f.root) + " && " + r.command;
    std::vector<const Made*> listed;
    for (const Made& m : Tree())
      if (m.kind == Made::File && !(r.rawNames && m.path.find('\n') != std::string::npos)) {
        cmd += " " + Quote(m.path);
        listed.push_back(&m);
      }
    std::string out;
    ASSERT_TRUE(Output(cmd, f.tmp, out));
    const Listing l = ParseHashList(out, {r.algorithm});
    ASSERT_TRUE(l.ok()) << DescribeListingError(l.errors[0]) << "\n" << out;
    const auto got = ByPath(l);
    for (const Made* m : listed) {
      auto it = got.find(m->path);
      ASSERT_NE(it, got.end()) << "missing: " << m->path;
      const ImportedEntry& e = *it->second;
      ASSERT_EQ(e.hashes.size(), r.digests.size()) << m->path;
      for (size_t i = 0; i < r.digests.size(); ++i) {
        EXPECT_EQ(e.hashes[i].algorithm, r.digests[i]) << m->path;
        EXPECT_EQ(e.hashes[i].hex, DigestOf(r.digests[i], f.root + "/" + m->path, f.tmp)) << m->path;
      }
      // hashdeep's lines carry sizes too; the others none.
      EXPECT_EQ(e.hasSize, std::string(r.tool) == "hashdeep") << m->path;
      if (e.hasSize) {
        EXPECT_EQ(e.size, m->content.size()) << m->path;
      }
    }
    // The folders only the paths name are there, marked as not listed.
    ASSERT_TRUE(got.count("d1/d2")) << "d1/d2 not implied";
    EXPECT_FALSE(got.at("d1/d2")->listed);
    EXPECT_TRUE(got.at("d1/d2")->isDir);
    EXPECT_EQ(l.entries.size(), listed.size() + 2);  // and d1
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no hash tool is installed (scripts/deps.sh test)";
}

}  // namespace
