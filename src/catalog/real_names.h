// The real names of a catalog's entries as the catalog knows them: from
// their facts (facts.h) where it keeps them, else from the comments that the
// long-name setting records (a text catalog), else the 8.3 names themselves.
// What the modern screen, its Find and Sort, and Print show.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "catalog/tree.h"

// Whether a comment reads as a real name recorded for shortName (rather
// than the user's own words): it is not the 8.3 name itself, it has the
// same extension, and its letters and digits begin with those of the
// name's stem up to a "~".
bool LooksLikeRealName(std::string_view comment, std::string_view shortName);

// The real name of e, UTF-8: its facts' name; else its comment where that
// reads as its real name; else its 8.3 name (a volume's without its ":").
// An entry marked deleted is the marker.
std::string RealNameOf(const CatalogState& cat, CatEntryPtr e);
// The same where the catalog keeps no facts for e: the code page 437 text
// in the tree that stands for its real name.
std::string_view RealNameInTree(const CatEntry& e);

// The directory nodes of a volume that hold an archive's members, at any
// depth of its folders: by their facts where the catalog has them, else a
// node whose last path part names a file (not a subdirectory) in the node
// above, and every node below such a node.
std::unordered_set<uint32_t> ArchiveNodes(CatEntryPtr volume);

// The real paths of directory nodes below their volume ("/" between names,
// "" for the starting directory): a node's facts' name, else its 8.3 path
// with each directory on the way by its real name. Paths found are kept, a volume at a time.
struct RealPaths {
  const CatalogState& cat;
  explicit RealPaths(const CatalogState& c) : cat(c) {}
  std::string Of(CatEntryPtr node);

 private:
  CatEntryPtr volume_;
  std::unordered_map<std::string_view, CatEntryPtr> byPath_;  // the volume's nodes by 8.3 path
  std::unordered_map<uint32_t, std::string> found_;
};
