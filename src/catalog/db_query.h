// Searches of a database catalog answered from the file, without the tree
// being read: the name index narrows a search by real name to the folders
// that hold the pattern's trigrams, the folders' paths a search by path,
// their largest sizes and time spans a search by size or time; only the
// listings of the folders left are read. The caller's test decides each
// entry (the same test that the tree's entries get), so that both give the
// same entries.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/db_listing.h"
#include "catalog/facts.h"
#include "catalog/name_match.h"

// Where an entry stands in the catalog: its volume's place, its directory
// node's place in the volume (-1 for the volume entry itself), its place
// in the node.
struct CatalogOrder {
  int64_t volume = 0, folder = -1, entry = 0;
  auto operator<=>(const CatalogOrder&) const = default;
};

// One entry of a database catalog as a search sees it, valid during the call.
struct DbEntryView {
  CatalogOrder order;
  EntryKind kind = EntryKind::File;
  // The tree's fields.
  std::string_view shortName;  // code page 437
  uint8_t attr = 0;
  double treeSize = 0;
  int16_t date = 0;
  bool hasComment = false;
  std::string_view comment;  // code page 437
  // Its facts.
  std::string_view realName, commentUtf8;
  int64_t size = kNoSize, mtime = kNoTime;
  std::vector<ContentHash> hashes;
  // Where it is.
  std::string_view volumeShort;  // "PHOTOS:"
  std::string_view volumeName;   // the volume's real name
  std::string_view dirShort;     // the node's 8.3 path ("PHOTOS:\DCIM"); empty for a volume
  std::string_view dirPath;      // its real path below the volume ("DCIM"; "" at the top)
};

// The real-name pattern and the size bounds are tests the caller's test
// makes again: entries that fail them are not given to it.
struct DbSearch {
  const NameGlob* real = nullptr;  // the real name: narrows by the name index
  const NameGlob* path = nullptr;  // "/" and the directory's real path: narrows by folders
  int64_t minSize = -1, maxSize = -1;         // narrow by the folders' largest sizes
  int64_t newer = kNoTime, older = kNoTime;   // narrow by the folders' time spans
  bool volumes = true;   // volume entries are wanted
  bool entries = true;   // the entries of directory nodes are wanted
  bool hashes = false;   // the hashes of files are wanted
  // Catalog order: each volume, then its folders in their places (every
  // folder the bounds let through; the name index is not used).
  bool inOrder = false;
};

enum class DbSearchResult { Done, Missing, Newer, Damaged };

// Calls each for every entry of the database catalog at path that the
// search's bounds let through, folder by folder (in catalog order only with
// inOrder: the views carry their order).
DbSearchResult SearchDatabase(const std::string& path, const DbSearch& s,
                              const std::function<void(const DbEntryView&)>& each);

// One volume of a database catalog as its row keeps it.
struct DbVolumeRow {
  std::string shortName, name, comment, source, identity;
  int64_t readAt = kNoTime;
  double freeSpace = 0;
  int64_t files = 0, dirs = 0, bytes = 0;
};
DbSearchResult DatabaseVolumes(const std::string& path, std::vector<DbVolumeRow>& out);
