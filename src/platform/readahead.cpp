#include "platform/readahead.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

std::string WalkKeyChild(const std::string& parentKey, const std::string& name) {
  if (parentKey.empty()) return name;
  std::string k;
  k.reserve(parentKey.size() + 1 + name.size());
  k += parentKey;
  k += '\x01';
  k += name;
  return k;
}

int DefaultReadAheadJobs() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = int(std::thread::hardware_concurrency());
  return std::clamp(n, 2, 8);
}

namespace {

// Subdirectories of one directory are queued a few at a time, so that a
// directory of thousands of them costs the queue only a window.
constexpr size_t kWindow = 16;

using DirId = std::pair<uint64_t, uint64_t>;  // device, inode

bool IsAncestorKey(const std::string& anc, const std::string& key) {
  if (anc.empty()) return !key.empty();
  return key.size() > anc.size() && key[anc.size()] == '\x01' && key.compare(0, anc.size(), anc) == 0;
}

// Bytes a listing holds, roughly.
size_t BytesOf(const HostListing& li) {
  size_t b = sizeof li + li.entries.capacity() * sizeof(HostEntry);
  for (const HostEntry& e : li.entries) {
    if (e.host.size() > 15) b += e.host.capacity() + 1;
    if (e.name.size() > 15) b += e.name.capacity() + 1;
  }
  return b;
}

}  // namespace

struct HostReadAhead::Impl {
  // A listed directory whose subdirectories are being read ahead.
  struct Record {
    std::string key, hostPath;
    std::shared_ptr<const HostListing> li;
    std::vector<uint32_t> subdirs;  // entries to read ahead, in the walk's order
    size_t next = 0;                // the first not yet queued
    std::vector<DirId> ancestry;    // this directory and those above it
  };
  struct Queued {
    std::shared_ptr<Record> parent;
    uint32_t entry = 0;
  };
  struct Done {
    std::string hostPath;
    std::shared_ptr<HostListing> li;
    int err = 0;
    size_t bytes = 0;
    Queued from;  // to queue it again if it has to make room
  };

  size_t budget;
  mutable std::mutex mu;
  std::condition_variable work;   // the workers wait here
  std::condition_variable ready;  // the walk waits here
  std::map<std::string, std::shared_ptr<Record>> records;
  std::map<std::string, Queued> queue;
  std::map<std::string, Done> done;
  std::set<std::string> reading;
  size_t held = 0;
  uint64_t generation = 0;
  std::string walkAt;  // the key the walk last took
  bool stop = false;
  Stats stats;
  std::vector<std::thread> threads;

  explicit Impl(size_t b) : budget(b) {}

  void Clear() {
    records.clear();
    queue.clear();
    done.clear();
    held = 0;
    walkAt.clear();
    ++generation;
  }

  // Queues the parent's next subdirectories, up to the window.
  void QueueMore(const std::shared_ptr<Record>& r, size_t upTo) {
    while (r->next < r->subdirs.size() && upTo > 0) {
      uint32_t idx = r->subdirs[r->next++];
      std::string key = WalkKeyChild(r->key, r->li->entries[idx].name);
      if (key <= walkAt && !walkAt.empty()) continue;  // the walk is past it
      if (done.count(key) || reading.count(key) || queue.count(key)) continue;
      queue.emplace(std::move(key), Queued{r, idx});
      --upTo;
    }
  }

  std::shared_ptr<Record> MakeRecord(const std::string& key, const std::string& hostPath,
                                     std::shared_ptr<const HostListing> li,
                                     const std::vector<DirId>& above) {
    auto r = std::make_shared<Record>();
    r->key = key;
    r->hostPath = hostPath;
    r->ancestry = above;
    r->ancestry.push_back({li->dev, li->ino});
    for (uint32_t i = 0; i < li->entries.size(); ++i) {
      const HostEntry& e = li->entries[i];
      // Only what the walk enters: not links, other file systems, system
      // directories (its search leaves them out), or a way back up.
      if (!e.isDir || e.link || e.mountPoint || (e.attr & 0x04)) continue;
      if (std::find(r->ancestry.begin(), r->ancestry.end(), DirId{e.dev, e.ino}) != r->ancestry.end())
        continue;
      r->subdirs.push_back(i);
    }
    std::sort(r->subdirs.begin(), r->subdirs.end(),
              [&](uint32_t a, uint32_t b) { return li->entries[a].name < li->entries[b].name; });
    r->li = std::move(li);
    return r;
  }

  void Register(std::shared_ptr<Record> r) {
    if (r->subdirs.empty()) return;
    records[r->key] = r;
    QueueMore(r, kWindow);
    work.notify_all();
  }

  // Everything the walk has passed: it never comes back to it.
  void DropPassed(const std::string& key) {
    for (auto it = queue.begin(); it != queue.end() && it->first < key;) it = queue.erase(it);
    for (auto it = done.begin(); it != done.end() && it->first < key;) {
      held -= it->second.bytes;
      it = done.erase(it);
    }
    for (auto it = records.begin(); it != records.end() && it->first < key;) {
      if (IsAncestorKey(it->first, key)) ++it;
      else it = records.erase(it);
    }
  }

  // A worker may start when there is something queued and room for it, or
  // when the most urgent queued directory comes before one already held:
  // that one is dropped (queued again) to make room.
  bool MayStart() const {
    if (stop) return true;
    if (queue.empty()) return false;
    if (held < budget) return true;
    return !done.empty() && queue.begin()->first < std::prev(done.end())->first;
  }

  void Worker() {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      work.wait(lk, [&] { return MayStart(); });
      if (stop) return;
      while (held >= budget && !done.empty() && queue.begin()->first < std::prev(done.end())->first) {
        auto last = std::prev(done.end());
        held -= last->second.bytes;
        queue.emplace(last->first, last->second.from);
        done.erase(last);
      }
      auto q = queue.begin();
      std::string key = q->first;
      Queued from = q->second;
      queue.erase(q);
      QueueMore(from.parent, 1);
      const HostEntry& e = from.parent->li->entries[from.entry];
      std::string path = from.parent->hostPath;
      if (path.empty() || path.back() != '/') path += '/';
      path += e.host;
      const uint64_t gen = generation;
      reading.insert(key);
      lk.unlock();

      auto li = std::make_shared<HostListing>();
      int err = ListHostDir(path, *li);
      size_t bytes = BytesOf(*li);
      std::shared_ptr<Record> rec;
      if (err == 0) rec = MakeRecord(key, path, li, from.parent->ancestry);

      lk.lock();
      reading.erase(key);
      ++stats.read;
      if (gen == generation && !(key < walkAt)) {
        done[key] = Done{path, li, err, bytes, from};
        held += bytes;
        stats.heldPeak = std::max(stats.heldPeak, held);
        if (rec) Register(std::move(rec));
      }
      ready.notify_all();
    }
  }
};

HostReadAhead::HostReadAhead(int workers, size_t budgetBytes)
    : impl_(std::make_unique<Impl>(budgetBytes)) {
  for (int i = 0; i < workers; ++i) impl_->threads.emplace_back([this] { impl_->Worker(); });
}

HostReadAhead::~HostReadAhead() {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->stop = true;
  }
  impl_->work.notify_all();
  for (std::thread& t : impl_->threads) t.join();
}

void HostReadAhead::Reset() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->Clear();
}

std::shared_ptr<HostListing> HostReadAhead::Take(const std::string& key, const std::string& hostPath) {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lk(m.mu);
  // A walk goes forward only; one that went back is another walk.
  if (key < m.walkAt) m.Clear();
  m.DropPassed(key);
  m.walkAt = key;
  m.work.notify_all();  // room may have been made
  if (m.reading.count(key)) {
    ++m.stats.waited;
    m.ready.wait(lk, [&] { return !m.reading.count(key); });
  }
  m.queue.erase(key);  // not started: the walk reads it itself
  auto it = m.done.find(key);
  if (it == m.done.end()) return nullptr;
  Impl::Done d = std::move(it->second);
  m.held -= d.bytes;
  m.done.erase(it);
  m.work.notify_all();
  lk.unlock();
  if (d.err || d.hostPath != hostPath || !HostListingCurrent(hostPath, *d.li)) return nullptr;
  lk.lock();
  ++m.stats.taken;
  return d.li;
}

void HostReadAhead::Listed(const std::string& key, const std::string& hostPath,
                           std::shared_ptr<const HostListing> li) {
  Impl& m = *impl_;
  std::vector<DirId> above;
  {
    std::lock_guard<std::mutex> lk(m.mu);
    auto it = m.records.find(key);
    if (it != m.records.end() && it->second->li == li) return;  // read ahead, and known
    size_t cut = key.rfind('\x01');
    std::string parentKey = cut == std::string::npos ? std::string() : key.substr(0, cut);
    auto p = key.empty() ? m.records.end() : m.records.find(parentKey);
    if (p != m.records.end()) above = p->second->ancestry;
  }
  auto r = m.MakeRecord(key, hostPath, std::move(li), above);
  std::lock_guard<std::mutex> lk(m.mu);
  m.Register(std::move(r));
}

HostReadAhead::Stats HostReadAhead::Figures() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->stats;
}
