// The catalog room: the model every screen and command works on, and how it
// is kept in files. The tree (this header): root entry, volume entries,
// directory nodes and their file, subdirectory and archive-member entries,
// in a pooled arena charged to the heap budget; lists of entries
// (entry_list.h); the store interface (store.h) with one file per format
// (text_store.h). It uses the DOS room's heap, the files room and the
// reporter interface; never the screen.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "files/filelock.h"

struct Heap;
struct CatEntry;
struct CatalogBacking;

// Entries live in a pooled arena and link through 32-bit references, which
// keeps a million-entry catalog small; the reference behaves like a pointer.
class CatEntryPtr {
 public:
  CatEntryPtr() = default;
  CatEntryPtr(std::nullptr_t) {}
  static CatEntryPtr FromIndex(uint32_t i) { CatEntryPtr p; p.idx_ = i; return p; }
  uint32_t Index() const { return idx_; }
  CatEntry* get() const;
  // Dereferencing the none reference is a fault that stops the program at
  // once, as a null pointer would; so no access ever follows a none.
  CatEntry* operator->() const { if (!idx_) __builtin_trap(); return get(); }
  CatEntry& operator*() const { return *operator->(); }
  explicit operator bool() const { return idx_ != 0; }
  bool operator==(const CatEntryPtr&) const = default;
  bool operator==(std::nullptr_t) const { return idx_ == 0; }

 private:
  uint32_t idx_ = 0;
};

// A text of up to 80 characters in an 81-byte buffer (a comment or a path).
struct Text80 {
  uint8_t len = 0;
  char s[80];
  std::string_view sv() const { return {s, len}; }
  void assign(std::string_view t) {
    len = static_cast<uint8_t>(t.size() > 80 ? 80 : t.size());
    // Byte by byte, not memcpy: an empty text may have no data at all.
    for (uint8_t i = 0; i < len; ++i) s[i] = t[i];
  }
};

class CommentPtr {
 public:
  CommentPtr() = default;
  CommentPtr(std::nullptr_t) {}
  static CommentPtr FromIndex(uint32_t i) { CommentPtr p; p.idx_ = i; return p; }
  uint32_t Index() const { return idx_; }
  Text80* get() const;
  Text80* operator->() const { if (!idx_) __builtin_trap(); return get(); }  // as CatEntryPtr
  Text80& operator*() const { return *operator->(); }
  explicit operator bool() const { return idx_ != 0; }
  bool operator==(const CommentPtr&) const = default;
  bool operator==(std::nullptr_t) const { return idx_ == 0; }

 private:
  uint32_t idx_ = 0;
};

// A name of up to 12 characters, stored in place.
struct Name12 {
  uint8_t len = 0;
  char s[12];
  std::string_view sv() const { return {s, len}; }
  void assign(std::string_view t) {
    len = static_cast<uint8_t>(t.size() > 12 ? 12 : t.size());
    for (uint8_t i = 0; i < len; ++i) s[i] = t[i];
  }
  bool operator==(std::string_view t) const { return sv() == t; }
};

struct CatEntry {
  double Size = 0;          // whole bytes, exact beyond 2^32
  CatEntryPtr Next;
  CatEntryPtr FirstChild;
  CatEntryPtr Parent;
  CommentPtr Comment;
  int16_t Date = 0;         // DOS date word
  uint8_t Attr = 0;
  Name12 Name;
};

// The arena's chunk tables, read by every dereference (inline: lists of a
// million entries are walked through these references).
struct ArenaChunks {
  CatEntry** entry = nullptr;
  Text80** comment = nullptr;
};
extern ArenaChunks g_arenaChunks;
constexpr unsigned kEntryChunkShift = 16, kCommentChunkShift = 12;
inline CatEntry* CatEntryPtr::get() const {
  return idx_ ? &g_arenaChunks.entry[idx_ >> kEntryChunkShift][idx_ & ((1u << kEntryChunkShift) - 1)]
              : nullptr;
}
inline Text80* CommentPtr::get() const {
  return idx_ ? &g_arenaChunks.comment[idx_ >> kCommentChunkShift][idx_ & ((1u << kCommentChunkShift) - 1)]
              : nullptr;
}

// The parts of a DOS date word, read as the unsigned word it is: years 1980
// to 2107, months and days as the bits hold them (0 where there is none).
struct DateParts {
  int year, month, day;
};
inline DateParts SplitDate(int16_t word) {
  const unsigned d = static_cast<uint16_t>(word);
  return {static_cast<int>(1980 + (d >> 9)), static_cast<int>((d >> 5) & 15), static_cast<int>(d & 31)};
}

// Attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                  kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;

// The deleted marker an erased entry carries as its name.
inline constexpr char kDeletedMarker[] = "\xAF" "DELETED" "\xAE";
inline bool IsMarkedDeleted(const CatEntry& e) {
  return e.Name.len > 0 && static_cast<uint8_t>(e.Name.s[0]) == 0xAF;
}

// The volumes and directory nodes changed since the catalog was read, for a
// store that writes only what changed (NoteChanged in facts.h).
struct ChangeSet {
  std::unordered_set<uint32_t> volumes, folders;  // entry references
  bool Has(CatEntryPtr e) const { return volumes.count(e.Index()) || folders.count(e.Index()); }
  void Clear() {
    volumes.clear();
    folders.clear();
  }
};

struct CatalogState {
  CatEntryPtr Root;
  std::string CatalogFileName;  // up to 80 characters
  bool CatalogChanged = false;
  bool OutOfMemory = false;
  bool CatalogIOError = false;
  // What the catalog file was when it was read (or found missing), so that
  // a write does not replace another run's file unasked.
  FileStamp ReadStamp;
  // A catalog file that did not read cleanly, as it was then: replacing it
  // is asked first.
  FileStamp DamagedFile;
  // The file the catalog was read from, when its store keeps it open for
  // what the tree does not hold (facts.h); none for a text catalog.
  std::shared_ptr<CatalogBacking> Backing;
  // What changed since the catalog was read or written (facts.h).
  ChangeSet Changes;
  // Called by a store with a write's transaction open, just before it
  // commits: where a test stops a run in the middle of a write. Empty in a
  // real run.
  std::function<void()> beforeCommit;
};

// Allocation, charged against the heap budget (38 bytes an entry, 81 a
// comment buffer). NewEntry gives a zeroed entry with no links.
CatEntryPtr NewEntry(Heap& heap);
void FreeEntry(Heap& heap, CatEntryPtr e);  // the entry alone (its comment too)
CommentPtr NewComment(Heap& heap, std::string_view text = {});
void FreeComment(Heap& heap, CommentPtr c);
// Sets, replaces or (with nullptr semantics via clear) removes a comment.
void SetComment(Heap& heap, CatEntry& e, std::string_view text);
void ClearComment(Heap& heap, CatEntry& e);
inline std::string_view CommentText(const CatEntry& e) {
  return e.Comment ? e.Comment->sv() : std::string_view{};
}

// Byte-wise name order of the catalog: unsigned bytes, shorter first on a tie.
inline int CompareNames(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares unsigned
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The path text of the subdirectory (or archive) `name` of the directory
// whose path text is `parent`: parent, "\" and name, when that fits in the
// 80 characters a path text holds. A longer one keeps its first 62
// characters, then "\\" (an empty part, which no path has) and 16 hex
// digits of a hash of the whole: folders whose paths are cut stay apart,
// and each text is found again from its parent's and its name alone.
std::string ChildPathText(std::string_view parent, std::string_view name);
// Whether a path text is one so cut.
bool IsCutPathText(std::string_view text);

void InsertSorted(CatEntryPtr entry, CatEntryPtr parent);
void FreeSubtree(Heap& heap, CatEntryPtr entry);
CatEntryPtr FindChild(std::string_view name, CatEntryPtr parent);
CatEntryPtr FindDirectory(const CatalogState& cat, std::string_view path);
// Frees the catalog in memory and begins an empty one (a root and no
// volumes) to be kept in fileName.
void ResetCatalog(CatalogState& cat, Heap& heap, std::string_view fileName);

// Live entries and comments in the process-wide arena (for memory figures).
size_t ArenaLiveEntries();
size_t ArenaBytesReserved();
