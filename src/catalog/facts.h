// What a catalog may know of its entries beyond the 8.3 records of the tree
// (tree.h): the name an entry has on its medium, its exact size and time,
// its kind, its comment in full, the hashes of its content; of a directory
// node its real path; of a volume where and when it was read and what
// identifies its medium. A database catalog keeps them; a text catalog
// keeps none.
//
// They are held beside the tree, only for the entries that have them: the
// ones read this session (the reading code fills them when the catalog
// keeps facts, see KeepsFacts in store.h) and the ones loaded from the
// catalog's file on demand, a directory node with its entries at a time, so
// that a catalog loaded from a database holds no more than its tree until
// facts are asked for. An entry's facts are freed with the entry. They are
// not charged to the heap budget, which stands for the tree the screens hold.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/tree.h"

enum class EntryKind : uint8_t { Volume, Directory, File, Archive, Member };

inline constexpr int64_t kNoTime = INT64_MIN;  // no time known
inline constexpr int64_t kNoSize = -1;         // no size (a directory)

// A hash of a file's content.
struct ContentHash {
  std::string algorithm;  // as the tools name it: "xxh128", "sha256"
  std::string digest;     // its bytes (not hex)
  bool operator==(const ContentHash&) const = default;
};

struct EntryFacts {
  // A file, a subdirectory, an archive (a file whose members the catalog
  // lists), or a member of an archive at any depth. A directory node is a
  // Directory, or an Archive when it holds an archive's members or one of
  // its folders.
  EntryKind kind = EntryKind::File;
  // UTF-8, as the medium has it: a host name, a FAT long name, a CD's Rock
  // Ridge or Joliet name, an archive member's name. For a directory node its
  // real path below the volume, names joined by "/" and no length limit (""
  // for the volume's starting directory); for a volume its name as the
  // medium gives it (its label, or the path it was read from).
  std::string name;
  int64_t size = kNoSize;   // bytes, exact to 2^63
  int64_t mtime = kNoTime;  // last modified, seconds since 1970 UTC
  // The comment in UTF-8 when it holds what the tree's comment (80 code page
  // 437 characters) cannot. It stands while the tree's comment is still its
  // rendering (CommentRendering); a comment edited in the tree replaces it.
  std::string comment;
  std::vector<ContentHash> hashes;  // of a file's content, any number of algorithms
  bool operator==(const EntryFacts&) const = default;
};

struct VolumeFacts {
  std::string source;        // what it was read from: "A:", a host path, an image file
  int64_t readAt = kNoTime;  // when, seconds since 1970 UTC
  // What identifies the medium, in the encoding of the code that reads it;
  // the catalog keeps it as it is given.
  std::string identity;
  bool operator==(const VolumeFacts&) const = default;
};

// The real names of a directory node's entries in one block, one per entry
// in the tree's order from its first child: entry i's is
// text[i ? ends[i - 1] : 0, ends[i]) ("" for one the file names not); the
// entries past the last end have none.
struct NodeRealNames {
  std::string text;
  std::vector<uint32_t> ends;
  std::string_view Name(size_t i) const {
    return i < ends.size() ? std::string_view(text).substr(i ? ends[i - 1] : 0, ends[i] - (i ? ends[i - 1] : 0))
                           : std::string_view();
  }
};

// The file a catalog was read from, kept open while the catalog is in
// memory, for what the tree does not hold (CatalogState::Backing).
struct CatalogBacking {
  virtual ~CatalogBacking() = default;
  // Puts the facts the file keeps for a directory node of the tree and for
  // its entries in memory; false when it keeps none for that node.
  virtual bool LoadFacts(CatEntryPtr dirNode) = 0;
  // The real names the file keeps for the entries of a directory node, into
  // out, nothing kept in memory: for a search through the names of many
  // nodes at once, which facts made for every entry would slow. False when
  // it keeps none for that node.
  virtual bool RealNames(CatEntryPtr dirNode, NodeRealNames& out) {
    (void)dirNode;
    (void)out;
    return false;
  }
};

// The facts of e: in memory, else loaded from the catalog's file (the whole
// directory node of e at once); nullptr when the catalog knows none.
const EntryFacts* FactsOf(const CatalogState& cat, CatEntryPtr e);
// The facts of e in memory, nothing loaded; nullptr when there are none.
const EntryFacts* FactsInMemory(CatEntryPtr e);
// The real names of the entries of a directory node from the catalog's
// file, as FactsOf would give them, into out; false when they are to be
// asked of FactsOf entry by entry (the node's facts are in memory already,
// or the file keeps none). An entry with facts in memory has them there.
bool RealNamesOfNode(const CatalogState& cat, CatEntryPtr dirNode, NodeRealNames& out);
// The facts of e to fill in, made empty (a file with no size or time) when
// it has none.
EntryFacts& FactsFor(CatEntryPtr e);
void DropFacts(CatEntryPtr e);

const VolumeFacts* VolumeFactsOf(CatEntryPtr volume);
VolumeFacts& VolumeFactsFor(CatEntryPtr volume);

// Where the catalog's file keeps a volume or a directory node, in the
// store's own terms; 0 for none (read this session). Set by the store that
// loaded or wrote it; gone with the entry.
uint64_t StoreKeyOf(CatEntryPtr e);
void SetStoreKey(CatEntryPtr e, uint64_t key);

// Marks what holds e as changed: a volume entry itself, a directory node
// and its volume, or the node and volume of an entry. Every change to the
// tree of a loaded catalog (a comment, an erase) is noted here before it is
// made; a volume that joins the catalog, replaces one or leaves it needs no
// note, the store tells those from the keys it gave.
void NoteChanged(CatalogState& cat, CatEntryPtr e);

// The tree's comment for a UTF-8 comment: code page 437, "?" for what the
// code page lacks (and for control characters), cut to 80.
std::string CommentRendering(std::string_view utf8);
// The comment of e in UTF-8: its facts' comment while the tree's comment
// is its rendering, else the tree's comment (empty for none).
std::string CommentUtf8(const CatalogState& cat, CatEntryPtr e);
// The size of e in bytes, exact: its facts' size while the tree's size is
// that number, else the tree's (-1 for a directory).
int64_t ExactSize(const CatalogState& cat, CatEntryPtr e);
// The same of an entry of tree size treeSize and facts f (nullptr: none).
int64_t ExactSize(const EntryFacts* f, double treeSize);
// The tree's size as whole bytes: -1 for none, the largest for what is beyond.
int64_t WholeSize(double treeSize);
// The time a search by time takes for an entry: its time, else the start of
// its date word (local time); kNoTime for neither.
int64_t SearchTime(int64_t mtime, int16_t date);

// Entries that have facts in memory (for memory figures and tests).
size_t FactsInMemoryCount();
