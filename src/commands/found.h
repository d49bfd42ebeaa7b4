// What find, export and duplicates give: the entries of a catalog in memory,
// or of a database catalog straight from its file (catalog/db_query.h),
// tested by one test and written by one writer, so that both ways give the
// same lines. A catalog that keeps facts names each entry by its real path
// (VOLUME:/DIR/NAME) with its exact size and full comment; a text catalog
// by its 8.3 path as it always has.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/search.h"
#include "catalog/db_query.h"
#include "catalog/facts.h"
#include "catalog/name_match.h"
#include "commands/cmdline.h"
#include "commands/entries.h"

// The tests of a find: the screen's Find options, then the real-name ones.
struct FindQuery {
  std::string type = "all";  // all, file, dir, volume
  std::vector<std::string> nameTexts, volumeTexts;
  std::vector<SearchMask> names, volumes;  // over the texts above
  bool byComment = false;
  std::string commentText;   // code page 437, upper-cased (a text catalog)
  // A catalog that keeps facts: the comment in full holds this (folded).
  bool realComments = false;
  std::u32string commentFolded;
  std::optional<SearchMask> comment;
  bool bySpace = false;
  double wanted = 0;

  std::optional<NameGlob> real, path;
  int64_t minSize = -1, maxSize = -1;
  int64_t newer = kNoTime, older = kNoTime;
  bool byExt = false;
  std::u32string ext;  // folded, without its dot
  std::string sort;    // name, size, date, path, volume; empty: catalog order
  bool reverse = false;
  int64_t limit = -1;

  FindQuery() = default;
  FindQuery(const FindQuery&) = delete;
  FindQuery& operator=(const FindQuery&) = delete;
  // The masks made over the texts, once they are all in place.
  void MakeMasks();
  // Whether a test or the order needs the entries' facts.
  bool NeedsFacts() const;
};

// An entry as the test sees it.
struct FindItem {
  EntryKind kind = EntryKind::File;
  std::string_view shortName, volumeShort;  // code page 437
  uint8_t attr = 0;
  double treeSize = 0;
  bool hasComment = false;
  std::string_view comment;  // code page 437
  std::string_view commentUtf8;  // in full (a catalog that keeps facts)
  std::string_view realName;
  std::string_view dirPath;  // real, below the volume ("" at the top)
  int64_t size = kNoSize;
  int64_t time = kNoTime;    // its time, or the start of its date
};
bool Passes(const FindQuery& q, const FindItem& it);

// Every entry of the catalog in memory in catalog order, to each (its
// test view and a way to keep it); withFacts: the view has the entry's
// real name and path, full comment, exact size and time too. Given first,
// only the entries that pass its tests of what the tree holds are seen.
struct TreeEntry {
  const FindItem& item;
  const EntryRef& ref;
  CatalogOrder order;
};
void ForEachTreeEntry(const Kivol& k, bool withFacts, const FindQuery* first,
                      const std::function<void(const TreeEntry&)>& each);
// real: with the full comment (a catalog that keeps facts).
Found FoundOf(const Kivol& k, const TreeEntry& t, bool real);
Found FoundOf(const DbEntryView& v);
FindItem ItemOf(const DbEntryView& v);

// Into the query's order (catalog order without one), at most its limit.
void SortFound(std::vector<Found>& found, const FindQuery& q);

// A choice among words ("tsv", "csv", ...), and masks as Find takes them
// (upper-cased, in the catalog's code page); false with a message.
bool ChoiceOf(Session& s, const CommandLine& cl, std::string_view option, std::initializer_list<const char*> words,
              std::string& value);
bool MasksOf(Session& s, const CommandLine& cl, std::string_view option, std::vector<std::string>& out);
// The query find's options give (all but --format and --utf8); database: the
// catalog is a database, whose comments are searched in full.
bool FindQueryOf(Session& s, const CommandLine& cl, bool database, FindQuery& q);
// What find finds in the database catalog at host, not in catalog order.
DbSearchResult FindInDatabase(const std::string& host, const FindQuery& q, std::vector<Found>& found);
// What find finds in the catalog in memory, in catalog order; real: it
// keeps facts. entries, when given, gets each one's entry.
void FindInMemory(const Kivol& k, const FindQuery& q, bool real, std::vector<Found>& found,
                  std::vector<std::pair<CatalogOrder, CatEntryPtr>>* entries = nullptr);
// Whether a search of a database catalog's file went through; false with
// the reason said.
bool SearchDone(Session& s, DbSearchResult r);

// Sizes as typed: a whole number of bytes with K, M, G or T (binary
// multiples); false when not such a size.
bool ParseSize(std::string_view text, int64_t& bytes);
// A date as typed, in local time: YYYY-MM-DD, with HH:MM or HH:MM:SS after
// a blank or a "T"; false when not such a date.
bool ParseDate(std::string_view text, int64_t& time);
