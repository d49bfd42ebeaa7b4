#include "catalog/tree.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include <xxhash.h>

#include "catalog/facts_table.h"
#include "dos/heap.h"

namespace {

// Pooled storage for entries and comment buffers. Slot 0 is the "none"
// reference; freed slots are kept on a free list and handed out again.
// Chunks are taken from the allocator unwritten: a slot is made when it is
// handed out (both kinds are trivially copyable), so that a run that makes a
// handful of entries, as most commands do, touches no more of a chunk's pages.
struct FreeChunk {
  void operator()(void* p) const { std::free(p); }
};

template <class T, unsigned kShift, T** ArenaChunks::*kTable>
struct Pool {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static constexpr uint32_t kChunk = 1u << kShift;
  std::vector<std::unique_ptr<T, FreeChunk>> chunks;
  std::vector<T*> table;  // what the inline dereference reads
  std::vector<uint32_t> freeList;
  uint32_t next = 1;  // next never-used slot
  size_t live = 0;

  T* at(uint32_t i) { return chunks[i >> kShift].get() + (i & (kChunk - 1)); }
  uint32_t take() {
    ++live;
    if (!freeList.empty()) {
      uint32_t i = freeList.back();
      freeList.pop_back();
      return i;
    }
    uint32_t i = next++;
    if ((i >> kShift) >= chunks.size()) {
      T* chunk = static_cast<T*>(std::malloc(sizeof(T) * kChunk));
      if (!chunk) throw std::bad_alloc();
      chunks.emplace_back(chunk);
      table.push_back(chunks.back().get());
      g_arenaChunks.*kTable = table.data();
    }
    return i;
  }
  void give(uint32_t i) {
    --live;
    freeList.push_back(i);
  }
};

Pool<CatEntry, kEntryChunkShift, &ArenaChunks::entry>& Entries() {
  static Pool<CatEntry, kEntryChunkShift, &ArenaChunks::entry> p;
  return p;
}
Pool<Text80, kCommentChunkShift, &ArenaChunks::comment>& Comments() {
  static Pool<Text80, kCommentChunkShift, &ArenaChunks::comment> p;
  return p;
}

}  // namespace

ArenaChunks g_arenaChunks;

size_t ArenaLiveEntries() { return Entries().live; }
size_t ArenaBytesReserved() {
  return Entries().chunks.size() * sizeof(CatEntry) * Entries().kChunk +
         Comments().chunks.size() * sizeof(Text80) * Comments().kChunk;
}

CatEntryPtr NewEntry(Heap& heap) {
  HeapTake(heap, kEntryBytes);
  uint32_t i = Entries().take();
  new (Entries().at(i)) CatEntry{};
  return CatEntryPtr::FromIndex(i);
}

CommentPtr NewComment(Heap& heap, std::string_view text) {
  HeapTake(heap, kCommentBytes);
  uint32_t i = Comments().take();
  (new (Comments().at(i)) Text80{})->assign(text);
  return CommentPtr::FromIndex(i);
}

void FreeComment(Heap& heap, CommentPtr c) {
  if (!c) return;
  Comments().give(c.Index());
  HeapGive(heap, kCommentBytes);
}

void FreeEntry(Heap& heap, CatEntryPtr e) {
  if (!e) return;
  ForgetFacts(e.Index());
  FreeComment(heap, e->Comment);
  e->Comment = nullptr;
  Entries().give(e.Index());
  HeapGive(heap, kEntryBytes);
}

void SetComment(Heap& heap, CatEntry& e, std::string_view text) {
  if (!e.Comment) {
    CommentPtr c = NewComment(heap, text);
    e.Comment = c;
  } else {
    e.Comment->assign(text);
  }
}

void ClearComment(Heap& heap, CatEntry& e) {
  FreeComment(heap, e.Comment);
  e.Comment = nullptr;
}

namespace {

constexpr size_t kCutMark = 80 - 18;  // where "\\" and the hash begin

}  // namespace

std::string ChildPathText(std::string_view parent, std::string_view name) {
  std::string whole;
  whole.reserve(parent.size() + 1 + name.size());
  whole.append(parent).append(1, '\\').append(name);
  if (whole.size() <= 80) return whole;
  // The hash is of the parent's text (itself whole or cut so) and the name:
  // what a directory's text is depends on nothing but where it is.
  uint64_t h = XXH3_64bits(whole.data(), whole.size());
  whole.resize(kCutMark);
  whole += "\\\\";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 60; shift >= 0; shift -= 4) whole += kHex[(h >> shift) & 15];
  return whole;
}

bool IsCutPathText(std::string_view text) {
  return text.size() == 80 && text.substr(kCutMark, 2) == "\\\\";
}

void InsertSorted(CatEntryPtr entry, CatEntryPtr parent) {
  entry->Parent = parent;
  std::string_view name = entry->Name.sv();
  CatEntryPtr passed;
  CatEntryPtr cur = parent->FirstChild;
  while (cur && CompareNames(cur->Name.sv(), name) < 0) {
    passed = cur;
    cur = cur->Next;
  }
  if (!passed) {
    entry->Next = parent->FirstChild;
    parent->FirstChild = entry;
  } else {
    entry->Next = passed->Next;
    passed->Next = entry;
  }
}

void FreeSubtree(Heap& heap, CatEntryPtr entry) {
  if (!entry) return;
  // Children are freed without unlinking one by one: the whole list goes.
  // (Iterative over siblings; the tree is four levels deep.)
  CatEntryPtr child = entry->FirstChild;
  entry->FirstChild = nullptr;
  while (child) {
    CatEntryPtr next = child->Next;
    child->Parent = nullptr;
    FreeSubtree(heap, child);
    child = next;
  }
  if (CatEntryPtr parent = entry->Parent) {
    CatEntryPtr before;
    CatEntryPtr cur = parent->FirstChild;
    while (cur && cur != entry) {
      before = cur;
      cur = cur->Next;
    }
    if (cur == entry) {
      if (!before) parent->FirstChild = entry->Next;
      else before->Next = entry->Next;
    }
  }
  FreeEntry(heap, entry);
}

CatEntryPtr FindChild(std::string_view name, CatEntryPtr parent) {
  if (!parent) return nullptr;
  if (name.size() > 80) name = name.substr(0, 80);
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next)
    if (c->Name.sv() == name) return c;
  return nullptr;
}

CatEntryPtr FindDirectory(const CatalogState& cat, std::string_view path) {
  if (path.size() > 80) path = path.substr(0, 80);
  size_t first = path.find(':');
  std::string_view volume;
  if (first != std::string_view::npos) {
    size_t second = path.find(':', first + 1);
    volume = path.substr(0, (second != std::string_view::npos ? second : first) + 1);
  }
  CatEntryPtr vol = FindChild(volume, cat.Root);
  if (!vol) return nullptr;
  for (CatEntryPtr c = vol->FirstChild; c; c = c->Next)
    if (c->Comment && c->Comment->sv() == path) return c;
  return nullptr;
}

void ResetCatalog(CatalogState& cat, Heap& heap, std::string_view fileName) {
  if (cat.Root) FreeSubtree(heap, cat.Root);
  CatEntryPtr root = NewEntry(heap);
  root->Name.assign("root");
  root->Comment = NewComment(heap, "");
  cat.Root = root;
  cat.CatalogFileName = fileName;
  cat.CatalogChanged = false;
  cat.OutOfMemory = false;
  cat.Backing.reset();
  cat.Changes.Clear();
}
