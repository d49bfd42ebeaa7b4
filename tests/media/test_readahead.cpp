// The read-ahead of host listings, driven as the drive layer drives it: a
// depth-first walk that takes each directory's listing from the workers or
// reads it itself, compared with what a plain read gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "media/host_listing.h"
#include "media/readahead.h"
#include "support/dos_util.h"

namespace {

std::string Flat(const HostListing& li) {
  std::string s;
  for (const HostEntry& e : li.entries)
    s += e.realName + "|" + e.name + "|" + std::to_string(e.attr) + "|" + std::to_string(e.size) + "|" +
         std::to_string(e.date) + "|" + std::to_string(e.time) + "|" + std::to_string(e.isDir) +
         std::to_string(e.link) + "\n";
  return s;
}

struct Walked {
  std::vector<std::string> order;  // keys, in the order the walk reached them
  size_t mismatches = 0;
};

// Walks the tree at path as the disk reader does: subdirectories in name
// order, links and system directories left alone.
void Walk(HostReadAhead& ra, const std::string& path, Walked& w) {
  std::shared_ptr<const HostListing> li;
  if (ra.List(path, li) != 0) return;
  HostListing fresh;
  ASSERT_EQ(ListHostDir(path, fresh), 0) << path;
  if (Flat(fresh) != Flat(*li)) ++w.mismatches;
  w.order.push_back(path);
  std::vector<const HostEntry*> subs;
  for (const HostEntry& e : li->entries)
    if (e.isDir && !e.link && !e.mountPoint && !(e.attr & 0x04)) subs.push_back(&e);
  std::sort(subs.begin(), subs.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const HostEntry* e : subs) Walk(ra, path + "/" + e->realName, w);
}

// A tree wide and deep, with names that need short names, a link back up
// and a directory that cannot be read.
void MakeTree(const TempDir& t) {
  for (int a = 0; a < 6; ++a) {
    std::string top = t / ("Top level " + std::to_string(a));
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < 5; ++b) {
      std::string sub = top + "/sub" + std::to_string(b);
      mkdir(sub.c_str(), 0755);
      for (int f = 0; f < 20; ++f) WriteFile(sub + "/File number " + std::to_string(f) + ".text", "x");
    }
  }
  std::string deep = t.path;
  for (int d = 0; d < 40; ++d) {
    deep += "/d" + std::to_string(d);
    mkdir(deep.c_str(), 0755);
  }
  symlink(t.path.c_str(), (t / "Top level 0/loop").c_str());
  mkdir((t / "closed").c_str(), 0755);
  WriteFile(t / "closed/inside", "");
  chmod((t / "closed").c_str(), 0);
}

}  // namespace

TEST(ReadAhead, WalkSeesWhatAPlainReadSeesWhateverTheBudget) {
  TempDir t;
  MakeTree(t);
  Walked plain;
  {
    HostReadAhead none(0, 0);  // no workers: the walk reads every listing
    Walk(none, t.path, plain);
  }
  ASSERT_GT(plain.order.size(), 70u);
  // A budget too small for a single listing makes the workers give way
  // to the most urgent directory over and over.
  for (size_t budget : {size_t(1), size_t(16 * 1024), size_t(4 << 20)}) {
    for (int workers : {1, 4}) {
      HostReadAhead ra(workers, budget);
      Walked w;
      Walk(ra, t.path, w);
      EXPECT_EQ(w.order, plain.order) << "budget " << budget << " workers " << workers;
      EXPECT_EQ(w.mismatches, 0u);
    }
  }
}

TEST(ReadAhead, ListingsTheWalkKeepsOutliveTheReaders) {
  // The walk lets most listings go as it passes them (the workers free
  // them) and keeps some beyond the readers' end, as a drive keeps the
  // listings of its current directory: those stay whole, and are freed
  // where they are let go.
  TempDir t;
  MakeTree(t);
  std::vector<std::pair<std::string, std::shared_ptr<const HostListing>>> kept;
  {
    HostReadAhead ra(4, 16 * 1024);
    std::vector<std::string> todo = {t.path};
    size_t listed = 0;
    while (!todo.empty()) {
      std::string path = todo.back();
      todo.pop_back();
      std::shared_ptr<const HostListing> li;
      if (ra.List(path, li) != 0) continue;
      std::vector<std::string> subs;
      for (const HostEntry& e : li->entries)
        if (e.isDir && !e.link) subs.push_back(path + "/" + e.realName);
      std::sort(subs.rbegin(), subs.rend());
      todo.insert(todo.end(), subs.begin(), subs.end());
      if (listed++ % 3 == 0) kept.emplace_back(path, li);
      // The root's subdirectories are all read ahead before the walk goes
      // on, so that it takes listings the workers made.
      for (int i = 0; listed == 1 && i < 2000 && ra.Figures().read < subs.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(ra.Figures().taken, 0u);
  }
  ASSERT_GT(kept.size(), 10u);
  for (auto& [path, li] : kept) {
    HostListing fresh;
    ASSERT_EQ(ListHostDir(path, fresh), 0) << path;
    EXPECT_EQ(Flat(*li), Flat(fresh)) << path;
  }
}

TEST(ReadAhead, DirectoryChangedBetweenItsEntryAndItsSearchIsReadAgain) {
  // What the walk's opening of a directory saw (its state, handed to the
  // listing) does not make the listing read ahead before serve: the
  // directory is looked at as the walk searches it.
  TempDir t;
  mkdir((t / "A").c_str(), 0755);
  HostReadAhead ra(2, 1 << 20);
  std::shared_ptr<const HostListing> li;
  ASSERT_EQ(ra.List(t.path, li), 0);
  for (int i = 0; i < 2000 && ra.Figures().read < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ra.Figures().read, 1u);
  const int fd = open((t / "A").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  const DirState opened{uint64_t(major(st.st_dev)) << 32 | minor(st.st_dev), uint64_t(st.st_ino),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, int64_t(st.st_mtim.tv_sec)};
  WriteFile(t / "A/late", "");
  ASSERT_EQ(ra.List(t / "A", li, fd, false, &opened), 0);
  EXPECT_EQ(ra.Figures().taken, 0u);
  ASSERT_EQ(li->entries.size(), 1u);
  EXPECT_EQ(li->entries[0].realName, "late");
}

TEST(ReadAhead, ListingChangedAfterItWasReadAheadIsReadAgain) {
  TempDir t;
  for (const char* d : {"A", "B", "C"}) mkdir((t / d).c_str(), 0755);
  WriteFile(t / "B/old", "");
  HostReadAhead ra(2, 1 << 20);
  auto readAll = [&](size_t n) {  // the workers are idle after
    for (int i = 0; i < 2000 && ra.Figures().read < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ra.Figures().read, n);
  };
  std::shared_ptr<const HostListing> li;
  ASSERT_EQ(ra.List(t.path, li), 0);
  readAll(3);
  WriteFile(t / "B/new", "");
  rmdir((t / "C").c_str());
  ASSERT_EQ(ra.List(t / "A", li), 0);
  EXPECT_EQ(ra.Figures().taken, 1u);  // unchanged: served
  ASSERT_EQ(ra.List(t / "B", li), 0);
  EXPECT_EQ(ra.Figures().taken, 1u);  // a file came: read again
  EXPECT_EQ(li->entries.size(), 2u);
  EXPECT_EQ(ra.List(t / "C", li), ENOENT);  // gone
  // After a reset nothing read before serves.
  ra.Reset();
  mkdir((t / "C").c_str(), 0755);
  ASSERT_EQ(ra.List(t.path, li), 0);
  readAll(6);
  ra.Reset();
  ASSERT_EQ(ra.List(t / "A", li), 0);
  EXPECT_EQ(ra.Figures().taken, 1u);
}

namespace {
// Reads as ListHostDir does, but a worker meets a read fault on "FLAKY".
std::thread::id gWalkThread;
std::atomic<int> gWorkerFaults{0};
int FlakyForWorkers(const std::string& path, HostListing& out, const ShareWork& share) {
  if (std::this_thread::get_id() != gWalkThread && path.size() >= 5 && path.substr(path.size() - 5) == "FLAKY") {
    ++gWorkerFaults;
    return EIO;
  }
  return ListHostDir(path, out, share);
}

// A tree of A, FLAKY and Z in which the workers' lister fails on FLAKY: the
// walk reads FLAKY itself, and what it reads is what it gets.
void WorkerFaultIsLeftToTheWalk(HostReadAhead::Lister lister) {
  TempDir t;
  for (const char* d : {"A", "FLAKY", "Z"}) mkdir((t / d).c_str(), 0755);
  WriteFile(t / "FLAKY/inside.txt", "x");
  gWalkThread = std::this_thread::get_id();
  gWorkerFaults = 0;
  HostReadAhead ra(2, 1 << 20, lister);
  std::shared_ptr<const HostListing> li;
  ASSERT_EQ(ra.List(t.path, li), 0);
  for (int i = 0; i < 2000 && ra.Figures().read < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gWorkerFaults.load(), 1);
  ASSERT_EQ(ra.List(t / "A", li), 0);
  ASSERT_EQ(ra.List(t / "FLAKY", li), 0);
  ASSERT_EQ(li->entries.size(), 1u);
  EXPECT_EQ(li->entries[0].realName, "inside.txt");
  EXPECT_EQ(ra.Figures().taken, 1u);  // A only
}
}  // namespace

TEST(ReadAhead, AFaultAWorkerMetIsLeftForTheWalkToMeet) { WorkerFaultIsLeftToTheWalk(FlakyForWorkers); }

namespace {
// A worker's listing of "FLAKY" fails once the directory's identity (and
// its times) were read: what it holds looks like the directory as it is.
int FailsAfterIdentityForWorkers(const std::string& path, HostListing& out, const ShareWork& share) {
  const int err = ListHostDir(path, out, share);
  if (err || std::this_thread::get_id() == gWalkThread || path.size() < 5 || path.substr(path.size() - 5) != "FLAKY")
    return err;
  ++gWorkerFaults;
  out.entries.clear();
  return EIO;
}
}  // namespace

TEST(ReadAhead, AListingThatFailedAfterTheIdentityIsReadByTheWalk) {
  WorkerFaultIsLeftToTheWalk(FailsAfterIdentityForWorkers);
}

namespace {
// Counts the listings read of each directory, by whichever thread.
std::mutex gCountMu;
std::map<std::string, int> gListed;
int CountingList(const std::string& path, HostListing& out, const ShareWork& share) {
  {
    std::lock_guard<std::mutex> lk(gCountMu);
    ++gListed[path];
  }
  return ListHostDir(path, out, share);
}
}  // namespace

// More subdirectories than the workers queue at once, and a budget that
// holds a few of their listings: each directory is still read once, by a
// worker or by the walk.
TEST(ReadAhead, EveryDirectoryIsReadOnceBeyondTheWindowAndTheBudget) {
  TempDir t;
  for (int d = 0; d < 150; ++d) {
    const std::string dir = t / ("Subdirectory " + std::to_string(d));
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < 40; ++f) WriteFile(dir + "/File number " + std::to_string(f) + ".text", "x");
  }
  for (size_t budget : {size_t(16 * 1024), size_t(64 * 1024), size_t(4 << 20)}) {
    for (int workers : {2, 4}) {
      SCOPED_TRACE("budget " + std::to_string(budget) + " workers " + std::to_string(workers));
      gListed.clear();
      Walked w;
      {
        HostReadAhead ra(workers, budget, CountingList);
        Walk(ra, t.path, w);
      }
      EXPECT_EQ(w.order.size(), 151u);
      EXPECT_EQ(w.mismatches, 0u);
      EXPECT_EQ(gListed.size(), 151u);
      for (const auto& [path, times] : gListed) EXPECT_EQ(times, 1) << path;
    }
  }
}

TEST(ReadAhead, DefaultJobsFollowTheCoresWithinBounds) {
  int n = DefaultReadAheadJobs();
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 8);
  cpu_set_t one, saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) { CPU_SET(c, &one); break; }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(DefaultReadAheadJobs(), 2);
  sched_setaffinity(0, sizeof saved, &saved);
}

TEST(ReadAhead, LargeDirectoryReadWithTheWorkersHelpIsTheSame) {
  TempDir t;
  mkdir((t / "big").c_str(), 0755);
  for (size_t i = 0; i < kShareFrom + 300; ++i)
    WriteFile(t / ("big/File number " + std::to_string(i) + (i % 3 ? ".text" : ".TXT")), "");
  mkdir((t / "big/Sub Dir").c_str(), 0755);
  HostListing plain;
  ASSERT_EQ(ListHostDir(t / "big", plain), 0);
  HostReadAhead ra(4, 1 << 20);
  std::shared_ptr<const HostListing> li;
  ASSERT_EQ(ra.List(t / "big", li), 0);
  EXPECT_EQ(li->entries.size(), kShareFrom + 301);
  EXPECT_EQ(Flat(*li), Flat(plain));
}
