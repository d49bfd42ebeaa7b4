// What the listing tests share: a listing's entries by path, with a check
// that the depth-first order holds (every entry right below its folder).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "import/listing.h"

inline std::map<std::string, const ImportedEntry*> ByPath(const Listing& l) {
  std::map<std::string, const ImportedEntry*> out;
  const std::vector<std::string> paths = ListingPaths(l);
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const ImportedEntry& e = l.entries[i];
    const uint32_t deepest = i == 0 ? 0 : l.entries[i - 1].depth + (l.entries[i - 1].isDir ? 1 : 0);
    EXPECT_LE(e.depth, deepest) << paths[i];
    EXPECT_TRUE(out.emplace(paths[i], &e).second) << "twice: " << paths[i];
  }
  return out;
}

// The first fault of a refused listing, or a failure when it was taken.
inline ListingError FirstError(const Listing& l) {
  EXPECT_FALSE(l.ok()) << "the listing was taken";
  EXPECT_TRUE(l.entries.empty()) << "a refused listing holds entries";
  return l.errors.empty() ? ListingError{} : l.errors[0];
}
