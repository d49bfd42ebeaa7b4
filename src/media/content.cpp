/*
 * Reads and hashes files on several threads while the calling thread waits and ticks. The readers
 * share one counter that hands out jobs and one stop flag; each result goes into its own job.
 * ReadContents keeps the shared state on its stack, so it joins every reader before it returns.
 */
#include "media/content.h"

#include "media/readahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kChunk = 1 << 17;  // bytes a reader asks for at once: hashed while still in the cache

struct Shared {
  Shared(Medium& medium, const DirRef& at, std::vector<ContentJob>& j, const ContentRead& h)
      : m(medium), start(at), jobs(j), how(h) {}
  Medium& m;
  const DirRef& start;
  std::vector<ContentJob>& jobs;
  const ContentRead& how;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};

// Ends in one of three ways: done with digests, failed with a fault, or, when stopped, neither
// flag set and no digests.
void ReadOne(Shared& s, ContentJob& job, PathCache& cache, std::vector<uint8_t>& buf) {
  std::unique_ptr<MediumFile> file = s.m.OpenPath(s.start, job.path, cache, job.fault);
  if (!file) {
    job.failed = true;
    return;
  }
  std::vector<std::unique_ptr<Digester>> hashes;
  for (HashAlgorithm a : s.how.algorithms) hashes.push_back(std::make_unique<Digester>(a));
  int64_t pos = 0;
  for (;;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    const int64_t got = file->ReadAt(pos, buf.data(), buf.size(), job.fault);
    if (got < 0) {
      job.failed = true;
      job.bytesRead = pos;
      return;
    }
    // The end is where the medium says it is; the catalog's size is not consulted.
    if (got == 0) break;
    for (auto& h : hashes) h->Update(buf.data(), size_t(got));
    pos += got;
    if (s.how.progress) s.how.progress->bytes.fetch_add(uint64_t(got), std::memory_order_relaxed);
  }
  job.bytesRead = pos;
  for (auto& h : hashes) job.digests.push_back(h->Final());
  job.done = true;
}

void Reader(Shared& s) {
  PathCache cache;
  std::vector<uint8_t> buf(kChunk);
  for (;;) {
    if (s.stop.load(std::memory_order_relaxed)) break;
    // Each index goes to one reader, so jobs need no lock. The vector must not be resized
    // meanwhile.
    const size_t i = s.next.fetch_add(1);
    if (i >= s.jobs.size()) break;
    ReadOne(s, s.jobs[i], cache, buf);
    if (s.how.progress) s.how.progress->files.fetch_add(1, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> lock(s.mu);
  // Changed under the lock, so the waiting thread cannot miss the wake-up.
  --s.running;
  s.cv.notify_all();
}

}  // namespace

int DefaultContentReaders() { return std::min(CoresAllowed(), 32); }

bool ReadContents(Medium& m, const DirRef& start, std::vector<ContentJob>& jobs, const ContentRead& how) {
  if (how.onTick && !how.onTick()) return jobs.empty();  // stopped before it began
  Shared s{m, start, jobs, how};
  const int allowed = !m.ReadsSideBySide() ? 1 : how.readersGiven ? how.readers : std::max(1, m.ParallelReaders(start));
  // Never more readers than jobs, but at least one: 8 asked, 4 allowed and 3 jobs give 3.
  const int n = int(std::clamp<size_t>(size_t(std::min(std::max(how.readers, 1), allowed)), 1,
                                       std::max<size_t>(jobs.size(), 1)));
  // Set before any thread starts, since each reader counts itself out.
  s.running = n;
  std::vector<std::thread> readers;
  readers.reserve(size_t(n));
  for (int i = 0; i < n; ++i) readers.emplace_back(Reader, std::ref(s));
  {
    std::unique_lock<std::mutex> lock(s.mu);
    while (s.running > 0) {
      s.cv.wait_for(lock, std::chrono::milliseconds(how.tickMs), [&] { return s.running == 0; });
      if (s.running == 0) break;
      // Unlocked during the callback, so a slow one does not hold up readers that are finishing.
      lock.unlock();
      const bool goOn = !how.onTick || how.onTick();
      lock.lock();
      // Stop is never cleared, and the wait goes on until the readers have left.
      if (!goOn) s.stop = true;
    }
  }
  for (std::thread& t : readers) t.join();
  if (how.onTick) how.onTick();  // the figures as they ended
  if (!s.stop) return true;
  // A stop may come after the last file was read; only a job neither done nor failed makes the
  // result false.
  for (const ContentJob& j : jobs)
    if (!j.done && !j.failed) return false;
  return true;
}
