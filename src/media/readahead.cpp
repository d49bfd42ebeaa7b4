#include "media/readahead.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "media/shortname.h"

std::string WalkKeyChild(const std::string& parentKey, const std::string& name) {
  if (parentKey.empty()) return name;
  std::string k;
  k.reserve(parentKey.size() + 1 + name.size());
  k += parentKey;
  k += '\x01';
  k += name;
  return k;
}

int CoresAllowed() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = int(std::thread::hardware_concurrency());
  return std::max(n, 1);
}

int DefaultReadAheadJobs() { return std::clamp(CoresAllowed(), 2, 8); }

namespace {

// Subdirectories of one directory are queued some at a time, so that a
// directory of thousands of them costs the queue only a window.
constexpr size_t kWindow = 64;
// A listing of fewer entries than this, read in less time than this, costs
// more to hand from a worker to the walk than to read in the walk.
constexpr size_t kQuickEntries = 8;
constexpr auto kQuickTime = std::chrono::microseconds(40);
// After this many such children in a row only one in kSample is read ahead.
constexpr unsigned kQuickRun = 32, kSample = 16;
// Entries of a large directory handed to a helper at a time.
constexpr size_t kShareRange = 256;

using DirId = std::pair<uint64_t, uint64_t>;  // device, inode

bool IsAncestorKey(const std::string& anc, const std::string& key) {
  if (anc.empty()) return !key.empty();
  return key.size() > anc.size() && key[anc.size()] == '\x01' && key.compare(0, anc.size(), anc) == 0;
}

// A host path without trailing slashes, as the read-ahead keeps paths.
std::string Norm(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Bytes a listing holds, roughly.
size_t BytesOf(const HostListing& li) {
  size_t b = sizeof li + li.entries.capacity() * sizeof(HostEntry);
  for (const HostEntry& e : li.entries) {
    if (e.realName.size() > 15) b += e.realName.capacity() + 1;
    if (e.name.size() > 15) b += e.name.capacity() + 1;
  }
  return b;
}

// Listings the workers read and the walk is done with, freed by a worker:
// the thread that allocated a listing's strings frees them at less cost,
// and off the walk's way. Once closed, a listing is freed where it is let go.
struct Graveyard {
  std::mutex mu;
  std::vector<const HostListing*> dead;
  bool open = true;
};

struct BuryListing {
  std::shared_ptr<Graveyard> g;
  void operator()(const HostListing* li) const {
    {
      std::lock_guard<std::mutex> lk(g->mu);
      // Never grows while a listing is let go: a full yard frees it here.
      if (g->open && g->dead.size() < g->dead.capacity()) {
        g->dead.push_back(li);
        return;
      }
    }
    delete li;
  }
};

constexpr size_t kGraves = 256;

}  // namespace

struct HostReadAhead::Impl {
  // A listed directory whose subdirectories are being read ahead.
  struct Record {
    std::string key, hostPath;
    std::shared_ptr<const HostListing> li;
    std::vector<uint32_t> subdirs;  // entries to read ahead, in the walk's order
    size_t next = 0;                // the first not yet queued
    std::vector<DirId> ancestry;    // this directory and those above it
    unsigned quick = 0;             // children in a row that were next to nothing to read
  };
  // A subdirectory to read: where it is and the entry that names it.
  struct Item {
    std::string hostPath;
    std::shared_ptr<Record> parent;
    uint32_t entry = 0;
  };
  struct Done {
    Item item;  // to queue it again if it has to make room
    std::shared_ptr<const HostListing> li;
    int err = 0;
    size_t bytes = 0;
  };

  // A large directory the walk is reading itself, whose entries idle
  // workers help to read, a range at a time.
  struct Shared {
    const std::function<void(size_t, size_t)>* read = nullptr;
    size_t n = 0, next = 0;  // entries, and the first not handed out
    size_t busy = 0;         // ranges being read
  };

  size_t budget;
  Lister list;
  mutable std::mutex mu;
  std::condition_variable work;   // the workers wait here
  std::condition_variable ready;  // the walk waits here
  // All by key, the walk's order.
  std::map<std::string, std::shared_ptr<Record>> records;
  std::map<std::string, Item> queue;
  std::map<std::string, Done> done;
  std::set<std::string> reading;
  // Host path to key, of what is queued, being read or done, and of records.
  std::unordered_map<std::string, std::string> keyAt, recordAt;
  size_t held = 0;
  uint64_t generation = 0;
  std::string walkAt;  // the key of the directory the walk last listed
  std::string awaited;  // the key the walk waits for, if it waits
  int idle = 0;         // workers waiting for work
  Shared* shared = nullptr;
  std::condition_variable sharedDone;
  bool full = false;    // the budget was reached and not yet half freed
  bool stop = false;
  Stats stats;
  std::vector<std::thread> threads;
  std::shared_ptr<Graveyard> graves = std::make_shared<Graveyard>();

  Impl(size_t b, Lister l) : budget(b), list(l) { graves->dead.reserve(kGraves); }

  // Frees the listings the walk let go; mine comes back empty.
  void Bury(std::vector<const HostListing*>& mine) {
    {
      std::lock_guard<std::mutex> lk(graves->mu);
      if (graves->dead.empty()) return;
      mine.swap(graves->dead);
      if (graves->dead.capacity() < kGraves) graves->dead.reserve(kGraves);
    }
    for (const HostListing* li : mine) delete li;
    mine.clear();
  }

  void Clear() {
    records.clear();
    queue.clear();
    done.clear();
    keyAt.clear();
    recordAt.clear();
    held = 0;
    full = false;
    walkAt.clear();
    ++generation;  // what is being read now is dropped when it comes
  }

  std::shared_ptr<Record> RecordAt(const std::string& hostPath) const {
    auto it = recordAt.find(hostPath);
    if (it == recordAt.end()) return nullptr;
    auto r = records.find(it->second);
    return r == records.end() ? nullptr : r->second;
  }

  void Forget(const std::string& hostPath, const std::string& key) {
    auto it = keyAt.find(hostPath);
    if (it != keyAt.end() && it->second == key) keyAt.erase(it);
  }

  // Queues the directory's next subdirectories, up to n of them.
  void QueueMore(const std::shared_ptr<Record>& r, size_t n) {
    while (r->next < r->subdirs.size() && n > 0) {
      // Children that are quicker to read than to hand over (a few entries,
      // in the cache) are left to the walk, but for one in kSample, which
      // tells when they stop being so.
      const bool sample = r->next % kSample == 0;
      uint32_t idx = r->subdirs[r->next++];
      if (r->quick >= kQuickRun && !sample) continue;
      const HostEntry& e = r->li->entries[idx];
      std::string key = WalkKeyChild(r->key, e.name);
      if (key <= walkAt) continue;  // the walk is there or past it
      if (done.count(key) || reading.count(key) || queue.count(key)) continue;
      std::string path = r->hostPath;
      if (path.back() != '/') path += '/';
      path += e.realName;
      keyAt[path] = key;
      queue.emplace(std::move(key), Item{std::move(path), r, idx});
      --n;
    }
  }

  static std::shared_ptr<Record> MakeRecord(const std::string& key, const std::string& hostPath,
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
    // In the walk's order: by short name, through keys of the names (every
    // short name fits one), unless a name is longer.
    bool keyed = true;
    for (uint32_t i : r->subdirs) keyed = keyed && li->entries[i].name.size() <= 12;
    if (keyed) {
      std::vector<std::pair<NameOrderKey, uint32_t>> keys;
      keys.reserve(r->subdirs.size());
      for (uint32_t i : r->subdirs) keys.push_back({NameOrderKeyOf(li->entries[i].name), i});
      std::sort(keys.begin(), keys.end());
      for (size_t j = 0; j < keys.size(); ++j) r->subdirs[j] = keys[j].second;
    } else {
      std::sort(r->subdirs.begin(), r->subdirs.end(),
                [&](uint32_t a, uint32_t b) { return li->entries[a].name < li->entries[b].name; });
    }
    r->li = std::move(li);
    return r;
  }

  void Register(std::shared_ptr<Record> r) {
    auto old = records.find(r->key);
    if (old != records.end()) {
      recordAt.erase(old->second->hostPath);
      records.erase(old);
    }
    if (r->subdirs.empty()) return;
    recordAt[r->hostPath] = r->key;
    records[r->key] = r;
    QueueMore(r, kWindow);
    Wake();
  }

  // Wakes as many idle workers as there is work for.
  void Wake() {
    if (!idle || !MayStart()) return;
    if (idle > 1 && queue.size() > 1) work.notify_all();
    else work.notify_one();
  }

  // Everything the walk has passed (walkAt is where it is now): it never
  // comes back to it.
  void DropPassed(const std::string& key) {
    for (auto it = queue.begin(); it != queue.end() && it->first < key;) {
      Forget(it->second.hostPath, it->first);
      std::shared_ptr<Record> parent = it->second.parent;
      it = queue.erase(it);
      QueueMore(parent, 1);  // only after where the walk is
    }
    for (auto it = done.begin(); it != done.end() && it->first < key;) {
      Forget(it->second.item.hostPath, it->first);
      held -= it->second.bytes;
      it = done.erase(it);
    }
    for (auto it = records.begin(); it != records.end() && it->first < key;) {
      if (IsAncestorKey(it->first, key)) {
        ++it;
      } else {
        recordAt.erase(it->second->hostPath);
        it = records.erase(it);
      }
    }
  }

  // The most urgent queued directory comes before one already held.
  bool MoreUrgentThanHeld() const {
    return !queue.empty() && !done.empty() && queue.begin()->first < std::prev(done.end())->first;
  }

  // Whether there is room for another listing. Once the budget is full
  // the workers wait until the walk has taken half of it, so that they
  // work in runs rather than one wake-up per listing taken.
  bool Room() {
    if (full && held < budget / 2) full = false;
    if (!full && held >= budget) full = true;
    return !full;
  }

  // A worker may start when there is something queued and room for it, or
  // when what is queued first is more urgent than something held: that is
  // given back to the queue to make room.
  bool MayStart() { return stop || (!queue.empty() && (Room() || MoreUrgentThanHeld())); }

  bool HelpWanted() const { return shared && shared->next < shared->n; }

  // Reads one range of the shared directory, the lock held on entry and exit.
  void HelpOnce(std::unique_lock<std::mutex>& lk) {
    Shared& sh = *shared;
    size_t from = sh.next, to = std::min(sh.n, from + kShareRange);
    sh.next = to;
    ++sh.busy;
    lk.unlock();
    (*sh.read)(from, to);
    lk.lock();
    if (--sh.busy == 0 && sh.next >= sh.n) sharedDone.notify_all();
  }

  // The walk reads a large directory with the idle workers' help.
  void Share(size_t n, const std::function<void(size_t, size_t)>& read) {
    std::unique_lock<std::mutex> lk(mu);
    Shared sh{&read, n, 0, 0};
    shared = &sh;
    if (idle) work.notify_all();
    while (HelpWanted()) HelpOnce(lk);
    sharedDone.wait(lk, [&] { return sh.busy == 0; });
    shared = nullptr;
  }

  void Worker() {
    std::vector<const HostListing*> mine;
    mine.reserve(kGraves);
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      ++idle;
      work.wait(lk, [&] { return HelpWanted() || MayStart(); });
      --idle;
      if (stop) return;
      if (HelpWanted()) {
        HelpOnce(lk);
        continue;
      }
      while (full && MoreUrgentThanHeld()) {
        auto last = std::prev(done.end());
        held -= last->second.bytes;
        queue.emplace(last->first, std::move(last->second.item));
        done.erase(last);
      }
      auto q = queue.begin();
      std::string key = q->first;
      Item item = std::move(q->second);
      queue.erase(q);
      QueueMore(item.parent, 1);
      const uint64_t gen = generation;
      reading.insert(key);
      Wake();
      lk.unlock();

      Bury(mine);
      std::shared_ptr<HostListing> li(new HostListing, BuryListing{graves});
      auto t0 = std::chrono::steady_clock::now();
      int err = list(item.hostPath, *li, {});
      const bool quick = li->entries.size() < kQuickEntries &&
                         std::chrono::steady_clock::now() - t0 < kQuickTime;
      size_t bytes = BytesOf(*li);
      std::shared_ptr<Record> rec;
      if (err == 0) rec = MakeRecord(key, item.hostPath, li, item.parent->ancestry);

      lk.lock();
      reading.erase(key);
      ++stats.read;
      item.parent->quick = quick ? item.parent->quick + 1 : 0;
      if (gen == generation && !(key < walkAt)) {
        done[key] = Done{item, li, err, bytes};
        held += bytes;
        stats.heldPeak = std::max(stats.heldPeak, held);
        if (rec) Register(std::move(rec));
      } else if (gen == generation) {
        Forget(item.hostPath, key);
      }
      if (awaited == key) ready.notify_one();
    }
  }
};

HostReadAhead::HostReadAhead(int workers, size_t budgetBytes, Lister list)
    : impl_(std::make_unique<Impl>(budgetBytes, list)) {
  for (int i = 0; i < workers; ++i) impl_->threads.emplace_back([this] { impl_->Worker(); });
}

HostReadAhead::~HostReadAhead() {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->stop = true;
  }
  impl_->work.notify_all();
  for (std::thread& t : impl_->threads) t.join();
  std::vector<const HostListing*> rest;
  {
    std::lock_guard<std::mutex> lk(impl_->graves->mu);
    impl_->graves->open = false;
    rest.swap(impl_->graves->dead);
  }
  for (const HostListing* li : rest) delete li;
}

void HostReadAhead::Reset() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->Clear();
}

int HostReadAhead::List(const std::string& hostPath, std::shared_ptr<const HostListing>& out,
                        int openFd, bool keepOpen, const DirState* known) {
  OpenDir opened(openFd);
  struct Keep {  // a descriptor the caller keeps is not closed here
    OpenDir& d;
    bool keep;
    ~Keep() {
      if (keep) d.fd = -1;
    }
  } kept{opened, keepOpen};
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lk(m.mu);
  // Where the walk is: a directory read ahead or queued, one listed before
  // (the walk lists the directory it is in again), a subdirectory of one
  // listed before, or else the start of a walk.
  std::string key;
  std::shared_ptr<Impl::Record> parent;
  const std::string at = Norm(hostPath);
  if (auto it = m.keyAt.find(at); it != m.keyAt.end()) {
    key = it->second;
  } else if (auto r = m.recordAt.find(at); r != m.recordAt.end()) {
    key = r->second;
  } else if (size_t cut = at.rfind('/'); cut != std::string::npos &&
             (parent = m.RecordAt(Norm(at.substr(0, cut ? cut : 1))))) {
    const auto& es = parent->li->entries;
    std::string_view base = std::string_view(at).substr(cut + 1);
    auto e = std::lower_bound(es.begin(), es.end(), base,
                              [](const HostEntry& x, std::string_view n) { return x.realName < n; });
    if (e != es.end() && e->realName == base) key = WalkKeyChild(parent->key, e->name);
    else m.Clear();
  } else {
    m.Clear();
  }
  // A walk goes forward only; it lists a directory above it again when a
  // name there is looked up after the directory changed. Anything else
  // that goes back is another walk.
  const bool above = IsAncestorKey(key, m.walkAt);
  if (key < m.walkAt && !above) m.Clear();
  if (!above) {
    m.walkAt = key;
    m.DropPassed(key);
  }
  if (m.reading.count(key)) {
    ++m.stats.waited;
    m.awaited = key;
    m.ready.wait(lk, [&] { return !m.reading.count(key); });
    m.awaited.clear();
  }
  if (auto q = m.queue.find(key); q != m.queue.end()) {  // not started: read here
    std::shared_ptr<Impl::Record> from = q->second.parent;
    m.Forget(at, key);
    m.queue.erase(q);
    m.QueueMore(from, 1);
  }
  std::shared_ptr<const HostListing> got;
  std::vector<DirId> ancestry;
  if (auto it = m.done.find(key); it != m.done.end()) {
    if (it->second.err == 0) got = it->second.li;
    ancestry = it->second.item.parent->ancestry;
    m.held -= it->second.bytes;
    m.Forget(at, key);
    m.done.erase(it);
  } else if (!key.empty()) {
    size_t cut = key.rfind('\x01');
    auto p = m.records.find(cut == std::string::npos ? std::string() : key.substr(0, cut));
    if (p != m.records.end()) ancestry = p->second->ancestry;
  }
  const uint64_t gen = m.generation;
  m.Wake();  // room may have been made
  lk.unlock();

  // A listing read ahead serves if the directory is as it was then now,
  // as the walk searches it (not as it was entered: it may have changed
  // since, and the walk reading it itself would see that).
  if (got && (opened.fd >= 0 ? HostListingCurrentFd(opened.fd, *got) : HostListingCurrent(hostPath, *got))) {
    out = got;
    lk.lock();
    ++m.stats.taken;
    return 0;
  }
  auto li = std::make_shared<HostListing>();
  ShareWork share = [&m](size_t n, const std::function<void(size_t, size_t)>& read) { m.Share(n, read); };
  int err = 0;
  if (opened.fd >= 0 && m.list == ListHostDir) {
    err = ListHostDirFd(opened.fd, hostPath, *li, share, keepOpen, known);
    opened.fd = -1;
  } else {
    err = m.list(hostPath, *li, share);
  }
  if (err) return err;
  out = li;
  auto rec = Impl::MakeRecord(key, at, std::move(li), ancestry);
  lk.lock();
  if (gen == m.generation) m.Register(std::move(rec));
  return 0;
}

HostReadAhead::Stats HostReadAhead::Figures() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->stats;
}
