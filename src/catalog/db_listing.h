// The entries of one folder as a database catalog packs them into one value
// (a folder's listing), and the one entry of a volume or an odd directory
// node: one after another, in the tree's order, each
//
//   varint length, real name (UTF-8)     attr byte     varint flags
//   [varint length, 8.3 name]            flag Short: the name as it is
//   [varint tail]                        flag Tail: basis of the real name ~tail
//                                        (neither: the real name upper-cased)
//   [varint size]                        unless NoSize (a directory: -1) or
//   [8 bytes, the tree's size]           RealSize (not a whole number of bytes)
//   [zigzag varint, time - previous]     flag Time: seconds since 1970 UTC
//   [zigzag varint, date - previous]     flag Date: the tree's date word (none:
//                                        the date 0)
//   [varint length, UTF-8 comment]       flag Comment
//   [varint length, code page 437]       flag CommentBytes: the tree's comment
//                                        when the UTF-8 one does not render as it
//
// and the kind in bits 4 to 6 of the flags. The reader checks every length
// and number against the bytes there are: a listing that does not decode
// whole is damage.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/facts.h"

// What an entry of a listing holds.
struct ListedEntry {
  std::string_view name;       // real name
  bool shortKept = false;      // the 8.3 name is kept as it is:
  std::string_view shortText;
  uint64_t tail = 0;           // else the numeric tail of the real name's basis
  uint8_t attr = 0;
  EntryKind kind = EntryKind::File;
  bool noSize = false;      // the tree's size is -1 and there is no exact one
  bool realSize = false;    // the tree's size is treeSize, not a whole number of bytes
  int64_t size = 0;         // exact bytes (neither flag)
  double treeSize = 0;
  bool hasTime = false;
  int64_t mtime = 0;
  bool hasDate = false;
  int16_t date = 0;
  bool hasComment = false;
  std::string_view comment;       // UTF-8
  bool hasCommentBytes = false;
  std::string_view commentBytes;  // the tree's, code page 437
};

// Bounds a damaged or hostile file cannot pass.
constexpr size_t kMaxNameBytes = 4096, kMaxCommentBytes = 1 << 16;

// Appends e to a listing; prevTime and prevDate are the time and date of the
// entry before it (0 at the start) and are moved on.
void PackEntry(std::string& out, const ListedEntry& e, int64_t& prevTime, int64_t& prevDate);

struct ListingReader {
  std::string_view data;
  size_t at = 0;
  int64_t prevTime = 0, prevDate = 0;
  bool damaged = false;
  explicit ListingReader(std::string_view listing) : data(listing) {}
  // The next entry into e (its texts point into the listing); false at the
  // end, or with damaged set when what follows is not a whole entry.
  bool Next(ListedEntry& e);
  // The next entry's real name alone, the rest passed over (times and dates
  // not followed: Next is not to be called after it).
  bool NextName(std::string_view& name);
};

// The hashes of a folder's entries, one value beside its listing: for each
// entry in listing order a varint count, then each hash's algorithm and
// digest as texts.
void PackHashes(std::string& out, const std::vector<ContentHash>& hashes);
// The next entry's hashes; false with damaged set when they do not decode,
// false and nothing when the value has ended.
bool NextHashes(ListingReader& r, std::vector<ContentHash>& hashes);

// The 8.3 name an entry has in the tree, into out (12 bytes): its length.
size_t ShortNameOf(const ListedEntry& e, char* out);
// How the 8.3 name is kept for an entry of that real name: nothing when it
// is the real name upper-cased, the tail when it is the real name's basis
// with a numeric tail, else the name itself.
void ChooseShortName(ListedEntry& e, std::string_view shortName);
