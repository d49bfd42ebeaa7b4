// Whole files read by their paths for their hashes: the digests equal what
// xxhsum -H2 and sha256sum print for the same files, whatever the number
// of readers and whether the files lie in a host folder or a FAT image; a
// file whose cluster chain is cut, or that is gone, fails alone; a read
// asked to stop before it begins reads nothing.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "media/content.h"
#include "media/fat_image.h"
#include "support/cut_chain.h"
#include "support/tool_digests.h"
#include "support/dos_util.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Bytes that repeat nowhere within a file: a fault in the chunking shows.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 16);
  }
  return s;
}

// Sizes around the readers' chunk of 1 MiB.
const std::map<std::string, size_t> kFiles = {
    {"empty", 0}, {"one.txt", 1}, {"A long name.bin", (1 << 20) - 1}, {"chunk.bin", 1 << 20},
    {"three.bin", (3 << 20) + 7}};


std::unique_ptr<Medium> Open(const std::string& source) {
  struct stat st;
  EXPECT_EQ(stat(source.c_str(), &st), 0);
  MediumFault f;
  return OpenMedium(source, st, f);
}

std::vector<ContentJob> JobsFor(const std::vector<std::string>& names) {
  std::vector<ContentJob> jobs;
  for (const std::string& n : names) {
    ContentJob j;
    j.path = n;
    jobs.push_back(std::move(j));
  }
  return jobs;
}

}  // namespace

TEST(ContentRead, DigestsAreTheToolsOnAFolderAndAFatImageWithAnyReaders) {
  if (!HaveTool("xxhsum") || !HaveTool("sha256sum") || !HaveTool("mcopy"))
    GTEST_SKIP() << "xxhash, coreutils and mtools are needed";
  TempDir t;
  const std::string dir = t / "files";
  ASSERT_EQ(Sh("mkdir " + Q(dir)), 0);
  std::vector<std::string> names;
  uint32_t seed = 1;
  for (const auto& [name, size] : kFiles) {
    WriteFile(dir + "/" + name, Noise(size, seed++));
    names.push_back(name);
  }
  const auto xxh = ToolDigests("xxhsum -H2", dir), sha = ToolDigests("sha256sum", dir);
  ASSERT_EQ(xxh.size(), kFiles.size());
  ASSERT_EQ(sha.size(), kFiles.size());

  const std::string img = t / "files.img";
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 16384 >/dev/null 2>&1"), 0);
  for (const std::string& n : names)
    ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(dir + "/" + n) + " ::" + Q(n)), 0);

  struct Case {
    std::string source;
    int readers;
  } cases[] = {{dir, 1}, {dir, 4}, {img, 1}, {img, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " with " + std::to_string(c.readers) + " readers");
    std::unique_ptr<Medium> m = Open(c.source);
    ASSERT_TRUE(m);
    std::vector<ContentJob> jobs = JobsFor(names);
    ContentProgress progress;
    ContentRead how;
    how.readers = c.readers;
    how.algorithms = {HashAlgorithm::Xxh128, HashAlgorithm::Sha256};
    how.progress = &progress;
    ASSERT_TRUE(ReadContents(*m, m->Root(), jobs, how));
    uint64_t bytes = 0;
    for (const ContentJob& j : jobs) {
      SCOPED_TRACE(j.path);
      ASSERT_TRUE(j.done);
      ASSERT_EQ(j.digests.size(), 2u);
      EXPECT_EQ(HexOf(j.digests[0]), xxh.at(j.path));
      EXPECT_EQ(HexOf(j.digests[1]), sha.at(j.path));
      EXPECT_EQ(j.bytesRead, int64_t(kFiles.at(j.path)));
      bytes += kFiles.at(j.path);
    }
    EXPECT_EQ(progress.files.load(), kFiles.size());
    EXPECT_EQ(progress.bytes.load(), bytes);
  }
}

TEST(ContentRead, AFileThatCannotBeReadFailsAloneWithItsFault) {
  if (!HaveTool("mcopy")) GTEST_SKIP() << "mtools is not installed";
  TempDir t;
  const std::string img = t / "disk.img";
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 1440 >/dev/null 2>&1"), 0);
  WriteFile(t / "f", Noise(5000, 7));
  ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mmd -i " + Q(img) + " ::SUB"), 0);
  ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(t / "f") + " ::SUB/CUT.DAT"), 0);
  ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(t / "f") + " ::SUB/WHOLE.DAT"), 0);
  // CUT.DAT's chain ends after its first cluster of ten.
  CutChainAfterFirstCluster(img, "SUB", "CUT.DAT");
  std::unique_ptr<Medium> m = Open(img);
  ASSERT_TRUE(m);
  std::vector<ContentJob> jobs = JobsFor({"SUB/CUT.DAT", "SUB/GONE.DAT", "SUB/WHOLE.DAT"});
  ContentRead how;
  how.algorithms = {HashAlgorithm::Xxh128};
  ASSERT_TRUE(ReadContents(*m, m->Root(), jobs, how));
  EXPECT_TRUE(jobs[0].failed);
  EXPECT_EQ(jobs[0].fault.code, 8);  // sector not found
  EXPECT_EQ(jobs[0].fault.area, 3);
  EXPECT_TRUE(jobs[0].digests.empty());
  EXPECT_TRUE(jobs[1].failed);
  EXPECT_EQ(jobs[1].fault.dosErr, 2);  // file not found
  EXPECT_TRUE(jobs[2].done);
  EXPECT_EQ(jobs[2].bytesRead, 5000);
}

TEST(ContentRead, StoppedBeforeItBeginsReadsNothing) {
  TempDir t;
  WriteFile(t / "a", "a");
  std::unique_ptr<Medium> m = Open(t.path);
  ASSERT_TRUE(m);
  std::vector<ContentJob> jobs = JobsFor({"a"});
  ContentRead how;
  int ticks = 0;
  how.onTick = [&] {
    ++ticks;
    return false;
  };
  EXPECT_FALSE(ReadContents(*m, m->Root(), jobs, how));
  EXPECT_FALSE(jobs[0].done);
  EXPECT_EQ(ticks, 1);
}
