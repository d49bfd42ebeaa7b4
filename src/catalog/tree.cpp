#include "catalog/tree.h"

#include <memory>
#include <vector>

#include "run/kivol.h"
#include "ui/primitives.h"

namespace {

// Pooled storage for entries and comment buffers. Slot 0 is the "none"
// reference; freed slots are kept on a free list and handed out again.
template <class T, unsigned kShift, T** ArenaChunks::*kTable>
struct Pool {
  static constexpr uint32_t kChunk = 1u << kShift;
  std::vector<std::unique_ptr<T[]>> chunks;
  std::vector<T*> table;  // what the inline dereference reads
  std::vector<uint32_t> freeList;
  uint32_t next = 1;  // next never-used slot
  size_t live = 0;

  T* at(uint32_t i) { return &chunks[i >> kShift][i & (kChunk - 1)]; }
  uint32_t take() {
    ++live;
    if (!freeList.empty()) {
      uint32_t i = freeList.back();
      freeList.pop_back();
      return i;
    }
    uint32_t i = next++;
    if ((i >> kShift) >= chunks.size()) {
      chunks.emplace_back(new T[kChunk]);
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

CatEntryPtr NewEntry(Kivol& k) {
  HeapTake(k.heap, kEntryBytes);
  uint32_t i = Entries().take();
  *Entries().at(i) = CatEntry{};
  return CatEntryPtr::FromIndex(i);
}

CommentPtr NewComment(Kivol& k, std::string_view text) {
  HeapTake(k.heap, kCommentBytes);
  uint32_t i = Comments().take();
  Comments().at(i)->assign(text);
  return CommentPtr::FromIndex(i);
}

void FreeComment(Kivol& k, CommentPtr c) {
  if (!c) return;
  Comments().give(c.Index());
  HeapGive(k.heap, kCommentBytes);
}

void FreeEntry(Kivol& k, CatEntryPtr e) {
  if (!e) return;
  FreeComment(k, e->Comment);
  e->Comment = nullptr;
  Entries().give(e.Index());
  HeapGive(k.heap, kEntryBytes);
}

void SetComment(Kivol& k, CatEntry& e, std::string_view text) {
  if (!e.Comment) {
    CommentPtr c = NewComment(k, text);
    e.Comment = c;
  } else {
    e.Comment->assign(text);
  }
}

void ClearComment(Kivol& k, CatEntry& e) {
  FreeComment(k, e.Comment);
  e.Comment = nullptr;
}

void InsertSorted(Kivol& k, CatEntryPtr entry, CatEntryPtr parent) {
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

void FreeSubtree(Kivol& k, CatEntryPtr entry) {
  if (!entry) return;
  // Children are freed without unlinking one by one: the whole list goes.
  // (Iterative over siblings; the tree is four levels deep.)
  CatEntryPtr child = entry->FirstChild;
  entry->FirstChild = nullptr;
  while (child) {
    CatEntryPtr next = child->Next;
    child->Parent = nullptr;
    FreeSubtree(k, child);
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
  FreeEntry(k, entry);
}

CatEntryPtr FindChild(Kivol& k, std::string_view name, CatEntryPtr parent) {
  if (!parent) return nullptr;
  if (name.size() > 80) name = name.substr(0, 80);
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next)
    if (c->Name.sv() == name) return c;
  return nullptr;
}

CatEntryPtr FindDirectory(Kivol& k, std::string_view path) {
  if (path.size() > 80) path = path.substr(0, 80);
  size_t first = path.find(':');
  std::string_view volume;
  if (first != std::string_view::npos) {
    size_t second = path.find(':', first + 1);
    volume = path.substr(0, (second != std::string_view::npos ? second : first) + 1);
  }
  CatEntryPtr vol = FindChild(k, volume, k.cat.Root);
  if (!vol) return nullptr;
  for (CatEntryPtr c = vol->FirstChild; c; c = c->Next)
    if (c->Comment && c->Comment->sv() == path) return c;
  return nullptr;
}

void NewCatalog(Kivol& k) {
  WriteMenuLine(k, 1, 23, "");
  WriteMenuLine(k, 1, 24, "");
  WriteMenuLine(k, 30, 23, "...one moment please...");
  PresentThrottled(k.term);
  if (k.cat.Root) FreeSubtree(k, k.cat.Root);
  CatEntryPtr root = NewEntry(k);
  root->Name.assign("root");
  root->Comment = NewComment(k, "");
  k.cat.Root = root;
  k.cat.CatalogFileName = k.set.def.DefaultCatalog;
  k.cat.CatalogChanged = false;
  k.cat.OutOfMemory = false;
}
