/*
 * Holds facts, volume facts and store keys in process-wide tables addressed by entry index, beside
 * a bitmap that lets lookups of unmarked entries skip the tables. Whatever puts something in a
 * table marks the index first, since readers trust a clear bit to mean there is nothing. FactsOf
 * looks in memory, then has the catalog's backing load a whole directory node, at most once while
 * that node stays in the asked set. An index must be forgotten before another entry uses it, or
 * the new entry inherits the old facts.
 */
#include "catalog/facts.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "catalog/facts_table.h"
#include "cp437/cp437.h"
#include "media/host_listing.h"

std::vector<uint64_t> g_factBits;

namespace {

bool g_anyFacts = false;  // set once any entry had facts or a key

void Mark(uint32_t index) {
  g_anyFacts = true;
  const size_t w = index >> 6;
  // Grows by half as much again to keep resizes rare: index 6400 is word 100, which makes 151
  // words, the new ones zero.
  if (w >= g_factBits.size()) g_factBits.resize(w + 1 + w / 2);
  g_factBits[w] |= uint64_t{1} << (index & 63);
}

bool Marked(uint32_t index) {
  const size_t w = index >> 6;
  return w < g_factBits.size() && (g_factBits[w] >> (index & 63) & 1);
}

// The store's keys of folders and volumes by entry index, in one flat
// table probed in place: a catalog of millions of entries loads hundreds of
// thousands of them, and a node per key would cost the load a tenth.
class KeyTable {
 public:
  uint64_t Get(uint32_t index) const {
    if (slots_.empty()) return 0;
    for (size_t p = Home(index);; p = (p + 1) & Mask()) {
      if (slots_[p].index == index) return slots_[p].key;
      if (slots_[p].index == kEmpty) return 0;
    }
  }
  void Set(uint32_t index, uint64_t key) {
    // Keeps the table at most three quarters full, so a probe always meets an empty slot and ends.
    // With 64 slots the 49th key triggers growth, as 49 * 4 > 64 * 3.
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    size_t p = Home(index);
    for (; slots_[p].index != kEmpty; p = (p + 1) & Mask())
      if (slots_[p].index == index) {
        slots_[p].key = key;
        return;
      }
    slots_[p] = {index, key};
    ++used_;
  }
  void Erase(uint32_t index) {
    if (slots_.empty()) return;
    size_t p = Home(index);
    for (; slots_[p].index != index; p = (p + 1) & Mask())
      if (slots_[p].index == kEmpty) return;
    // Later slots of the run move back where their home allows, so that
    // no search stops short at the hole.
    for (size_t q = (p + 1) & Mask(); slots_[q].index != kEmpty; q = (q + 1) & Mask()) {
      const size_t h = Home(slots_[q].index);
      // True when the home lies in the circular range after the hole p up to q, so a search never
      // crosses the hole. In 64 slots with p = 62 and q = 1, an item of home 63 stays, while one
      // of home 62 must move.
      const bool stays = p <= q ? (h > p && h <= q) : (h > p || h <= q);
      if (stays) continue;
      slots_[p] = slots_[q];
      p = q;
    }
    slots_[p].index = kEmpty;
    --used_;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t index = kEmpty;
    uint64_t key = 0;
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;
  unsigned shift_ = 64;
  size_t Mask() const { return slots_.size() - 1; }
  // Takes the top bits of the product. A shift of 64 would be undefined, so Get and Erase return
  // early on an empty table and Set grows it first.
  size_t Home(uint32_t index) const { return size_t((uint64_t(index) * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.assign(size, Slot{});
    // For 64 slots the shift is 58, leaving 6 bits, so homes run from 0 to 63.
    shift_ = 64 - unsigned(__builtin_ctzll(size));
    used_ = 0;
    for (const Slot& s : old)
      if (s.index != kEmpty) Set(s.index, s.key);
  }
};

struct Tables {
  std::unordered_map<uint32_t, EntryFacts> entries;
  std::unordered_map<uint32_t, VolumeFacts> volumes;
  KeyTable keys;
  // Directory nodes whose facts were asked of the catalog's file.
  std::unordered_set<uint32_t> asked;
};

Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

// The index must lie within the bitmap, as a marked one does; there is no bounds check here.
void ForgetFactsSlow(uint32_t index) {
  g_factBits[index >> 6] &= ~(uint64_t{1} << (index & 63));
  Tables& t = T();
  t.entries.erase(index);
  t.volumes.erase(index);
  t.keys.Erase(index);
  t.asked.erase(index);
}

const EntryFacts* FactsInMemory(CatEntryPtr e) {
  if (!e || !Marked(e.Index())) return nullptr;
  auto it = T().entries.find(e.Index());
  return it == T().entries.end() ? nullptr : &it->second;
}

const EntryFacts* FactsOf(const CatalogState& cat, CatEntryPtr e) {
  if (const EntryFacts* f = FactsInMemory(e)) return f;
  if (!e || !cat.Backing || !cat.Root || !e->Parent || e->Parent == cat.Root) return nullptr;
  // A directory node is a child of a volume; an entry is a child of a node.
  const CatEntryPtr node = e->Parent->Parent == cat.Root ? e : e->Parent;
  if (!node->Parent || node->Parent->Parent != cat.Root) return nullptr;
  // The mark makes the asked record visible to RealNamesOfNode even if the load brings no facts.
  Mark(node.Index());
  if (!T().asked.insert(node.Index()).second) return nullptr;  // asked before: the file has none
  // The result is not needed: the lookup below finds e's facts if the load stored them. The node
  // was entered in the asked set beforehand, so a failed load is not repeated.
  cat.Backing->LoadFacts(node);
  return FactsInMemory(e);
}

bool RealNamesOfNode(const CatalogState& cat, CatEntryPtr node, NodeRealNames& out) {
  out.text.clear();
  out.ends.clear();
  if (!node || !cat.Backing || !cat.Root || !node->Parent || node->Parent->Parent != cat.Root) return false;
  // Once the node was asked, its facts in memory count, not the file's names, so the caller has to
  // go through FactsOf.
  if (Marked(node.Index()) && T().asked.count(node.Index())) return false;
  return cat.Backing->RealNames(node, out);
}

// The reference survives later insertions, as unordered_map never moves its elements; it ends when
// these facts are erased.
EntryFacts& FactsFor(CatEntryPtr e) {
  Mark(e.Index());
  return T().entries[e.Index()];
}

// Leaves the mark, the store key and the asked record, so facts dropped from a node already asked
// are not loaded again.
void DropFacts(CatEntryPtr e) {
  if (e && g_anyFacts) T().entries.erase(e.Index());
}

const VolumeFacts* VolumeFactsOf(CatEntryPtr volume) {
  if (!volume || !Marked(volume.Index())) return nullptr;
  auto it = T().volumes.find(volume.Index());
  return it == T().volumes.end() ? nullptr : &it->second;
}

VolumeFacts& VolumeFactsFor(CatEntryPtr volume) {
  Mark(volume.Index());
  return T().volumes[volume.Index()];
}

uint64_t StoreKeyOf(CatEntryPtr e) {
  if (!e || !Marked(e.Index())) return 0;
  return T().keys.Get(e.Index());
}

void SetStoreKey(CatEntryPtr e, uint64_t key) {
  Mark(e.Index());
  // Key 0 stands for none, so it is removed rather than stored.
  if (key) T().keys.Set(e.Index(), key);
  else T().keys.Erase(e.Index());
}

void NoteChanged(CatalogState& cat, CatEntryPtr e) {
  if (!e || !cat.Root || e == cat.Root) return;
  CatEntryPtr volume = e, node;
  // Climbs to the child of the root, with node trailing one level below. From a file, node ends as
  // its directory node; from a volume the loop does not run and only the volume is noted.
  while (volume->Parent && volume->Parent != cat.Root) {
    node = volume;
    volume = volume->Parent;
  }
  if (volume->Parent != cat.Root) return;  // not in the catalog (yet)
  cat.Changes.volumes.insert(volume.Index());
  if (node) cat.Changes.folders.insert(node.Index());
}

std::string CommentRendering(std::string_view utf8) {
  std::string r = Cp437Rendering(utf8);
  if (r.size() > 80) r.resize(80);
  return r;
}

std::string CommentUtf8(const CatalogState& cat, CatEntryPtr e) {
  if (!e || !e->Comment) return {};
  const std::string_view tree = e->Comment->sv();
  const EntryFacts* f = FactsOf(cat, e);
  // A comment edited in the tree no longer matches the rendering, so the stale long text is passed
  // over.
  if (f && !f->comment.empty() && CommentRendering(f->comment) == tree) return f->comment;
  std::string out;
  AppendCp437AsUtf8(out, tree);
  return out;
}

int64_t ExactSize(const CatalogState& cat, CatEntryPtr e) { return ExactSize(FactsOf(cat, e), e->Size); }

int64_t ExactSize(const EntryFacts* f, double treeSize) {
  // The tree's double cannot hold every large size: 9007199254740993 is rounded to
  // 9007199254740992 there. Comparing after the same rounding still accepts the exact figure.
  if (f && f->size >= 0 && static_cast<double>(f->size) == treeSize) return f->size;
  return WholeSize(treeSize);
}

int64_t WholeSize(double s) {
  // Written as a negation so that NaN gives -1 too, like a negative size.
  if (!(s >= 0)) return -1;
  // Stops short of 2^63, about 9.223e18, from where the cast would be undefined.
  if (s >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(s);
}

size_t FactsInMemoryCount() { return g_anyFacts ? T().entries.size() : 0; }

int64_t SearchTime(int64_t mtime, int16_t date) {
  if (mtime != kNoTime) return mtime;
  if (date == 0) return kNoTime;
  // A time word of 0 is midnight, the start of that day.
  const int64_t t = DosWordsToTime(static_cast<uint16_t>(date), 0);
  return t == INT64_MIN ? kNoTime : t;
}
