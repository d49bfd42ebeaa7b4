// Whole files read by their paths for their hashes: the digests equal what
// xxhsum -H2 and sha256sum print for the same files, whatever the number
// of readers and whether the files lie in a host folder or a FAT image; a
// file whose cluster chain is cut, or that is gone, fails alone; a read
// asked to stop before it begins reads nothing.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <map>
#include <memory>
#include <sstream>

#include "media/content.h"
#include "media/fat_image.h"
#include "support/cut_chain.h"
#include "support/tool_digests.h"
#include "support/dos_util.h"

namespace {

// Single quotes let the shell take a path such as "A long name.bin" as one word; the argument must
// hold no single quote of its own.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// Bytes that repeat nowhere within a file: a fault in the chunking shows.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // The product wraps modulo 2^32, which unsigned arithmetic defines, and the same seed gives
    // the same bytes on each run. Bits 16 to 23 are taken because the low bits of such a generator
    // repeat soon; these repeat after 2^24 bytes, 16 MiB, well beyond the largest file here, 3 MiB
    // and 7 bytes.
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 16);
  }
  return s;
}

// Sizes around the readers' chunk of 1 MiB.
const std::map<std::string, size_t> kFiles = {
    {"empty", 0}, {"one.txt", 1}, {"A long name.bin", (1 << 20) - 1}, {"chunk.bin", 1 << 20},
    {"three.bin", (3 << 20) + 7}};


// gtest's ASSERT macros need a function that returns void, so a failed stat is only recorded here
// and the fault is dropped; callers must check the pointer before they use it.
std::unique_ptr<Medium> Open(const std::string& source) {
  struct stat st;
  EXPECT_EQ(stat(source.c_str(), &st), 0);
  MediumFault f;
  return OpenMedium(source, st, f);
}

// The jobs keep the order of the names, so a test can address jobs[i] by the i-th name. Paths are
// relative to the directory handed to ReadContents, with "/" between the parts.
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
    // A new seed for each file gives each its own bytes, so a digest credited to the wrong file
    // does not match.
    WriteFile(dir + "/" + name, Noise(size, seed++));
    names.push_back(name);
  }
  // Both maps are keyed by file name and read below with at(), which throws on a missing key; the
  // two size checks come first to catch a tool that skipped a file.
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
    // The order here is the order of each job's digests: digests[0] is compared with xxhsum,
    // digests[1] with sha256sum.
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
    // The empty file counts as a file done although it adds no bytes: 5 files and 5242887 bytes in
    // each case.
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
  // True although two of the jobs fail: a fault stays in its own job, and the whole file stands
  // last to show that reading goes on after both.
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
  // The answer says whether to go on. False at the first call ends the read before the first file,
  // so the job is not done and the callback is not asked again: ticks stays at 1.
  how.onTick = [&] {
    ++ticks;
    return false;
  };
  EXPECT_FALSE(ReadContents(*m, m->Root(), jobs, how));
  EXPECT_FALSE(jobs[0].done);
  EXPECT_EQ(ticks, 1);
}

namespace {

// A medium that hands everything to another and notes the threads that open
// files; with a meeting set, the first two openers wait for each other.
struct Watched : Medium {
  // Must be set before the medium is used: all overrides but ParallelReaders call through it.
  std::unique_ptr<Medium> inner;
  int readersAdvised = 1;  // as a spinning disk
  // Guards openers, arrived and met, which the reader threads change in OpenPath.
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::thread::id> openers;
  int meeting = 0, arrived = 0;
  bool met = true;
  bool StillInserted(const struct stat& st) const override { return inner->StillInserted(st); }
  DirRef Root() const override { return inner->Root(); }
  bool List(DirRef& d, std::shared_ptr<const MediumListing>& out, MediumFault& f) override { return inner->List(d, out, f); }
  bool Find(DirRef& d, std::string_view n, MediumEntry& out, bool& found, MediumFault& f) override {
    return inner->Find(d, n, out, found, f);
  }
  bool Enter(const DirRef& d, const MediumEntry& e, DirRef& c, bool& s, MediumFault& f) override {
    return inner->Enter(d, e, c, s, f);
  }
  std::unique_ptr<MediumFile> Open(const DirRef& d, const MediumEntry& e, MediumFault& f) override {
    return inner->Open(d, e, f);
  }
  bool Label(const DirRef& d, std::string& l, bool& found, MediumFault& f) override { return inner->Label(d, l, found, f); }
  bool Geometry(const DirRef& d, uint64_t& a, uint64_t& b, MediumFault& f) override { return inner->Geometry(d, a, b, f); }
  bool FreeClusters(const DirRef& d, uint64_t& n, MediumFault& f) override { return inner->FreeClusters(d, n, f); }
  int ParallelReaders(const DirRef&) const override { return readersAdvised; }
  bool ReadsSideBySide() const override { return inner->ReadsSideBySide(); }
  std::unique_ptr<MediumFile> OpenPath(const DirRef& at, std::string_view p, PathCache& c, MediumFault& f) override {
    {
      // The lock covers only the bookkeeping. Held over inner->OpenPath as well, it would make the
      // readers open their files one after another.
      std::unique_lock<std::mutex> lock(mu);
      openers.insert(std::this_thread::get_id());
      // With meeting 2 the first opener raises arrived to 1 and waits, which releases the mutex;
      // the second raises it to 2 and wakes the first, and later calls pass straight through. With
      // meeting 0 nobody waits. A lone reader times out, met turns false and stays so through the
      // &&.
      if (arrived < meeting) {
        ++arrived;
        cv.notify_all();
        // Never met within half a minute: there was one reader only.
        met = met && cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= meeting; });
      }
    }
    return inner->OpenPath(at, p, c, f);
  }
};

}  // namespace

TEST(ContentRead, ReadersSideBySideOnlyWhereTheMediumReadsSo) {
  if (!HaveTool("mcopy")) GTEST_SKIP() << "mtools is not installed";
  TempDir t;
  const std::string img = t / "disk.img";
  ASSERT_EQ(Sh("mkfs.fat -C " + Q(img) + " 1440 >/dev/null 2>&1"), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    const std::string n = "F" + std::to_string(i) + ".DAT";
    WriteFile(t / n, Noise(3000, uint32_t(i)));
    ASSERT_EQ(Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(t / n) + " ::" + n), 0);
    names.push_back(n);
  }
  struct Case {
    std::string what, source;
    bool given;
    int meeting;  // readers that must meet
    size_t threads;
  } cases[] = {
      {"a folder on a disk that seeks", t.path, false, 0, 1},
      {"a folder on a disk that seeks, readers given", t.path, true, 2, 2},
      {"an image, readers given", img, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched m;
    m.inner = Open(c.source);
    ASSERT_TRUE(m.inner);
    m.meeting = c.meeting;
    std::vector<ContentJob> jobs = JobsFor(names);
    ContentRead how;
    how.readers = 2;
    // Two readers are asked for in each case; this flag decides whether that overrides the
    // medium's advice of 1. In the first case the advice wins and one thread opens all the files,
    // in the second two threads do. The image stays at one thread even when the readers are given.
    how.readersGiven = c.given;
    ASSERT_TRUE(ReadContents(m, m.Root(), jobs, how));
    EXPECT_TRUE(m.met);
    // openers is a set of thread ids, so it counts threads and not files: eight opens by one
    // reader leave 1.
    EXPECT_EQ(m.openers.size(), c.threads);
    for (const ContentJob& j : jobs) EXPECT_TRUE(j.done) << j.path;
  }
}
