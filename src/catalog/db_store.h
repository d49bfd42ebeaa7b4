// The database catalog: an SQLite file (Debian's libsqlite3) that keeps,
// beside what the text catalog keeps, every fact of facts.h, with no limit
// of length, and answers searches from an index without the whole catalog
// being read (db_query.h).
//
// One row a volume, one a folder (a directory node) with its entries packed
// in one value (db_listing.h), and an index of the trigrams of each folder's
// real names (db_schema.h has the tables). A write is one transaction and
// writes only what changed since the catalog was read from the same file:
// the folders and volumes of the change set, the volumes that joined or left
// the catalog, and of a volume read again only the folders that differ.
// Another run's writes are told by a count of writes that the file keeps
// (the stamp's version); runs in parallel take turns through SQLite's own
// locks (a write-ahead log, a wait for the lock). While a catalog read from
// a database is in memory, its file stays open at the state it was read in,
// so that facts loaded on demand (facts.h) are always the ones of the tree.
//
// A file of a newer schema is refused and never written; a damaged or
// hostile one (a schema not this one, rows that point nowhere, values that
// do not decode, absurd lengths) reads as a damaged catalog, never as a
// crash or a hang.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/store.h"

// The first 16 bytes of every SQLite database.
inline constexpr char kDatabaseHeader[] = "SQLite format 3";

// The schema version this program writes; a file of a higher one is refused.
constexpr int kDatabaseVersion = 1;
// The file's application id ("KVDB"): an SQLite file without it is no catalog.
constexpr int64_t kDatabaseApplicationId = 0x4B564442;

struct DbStore final : CatalogStore {
  std::unique_ptr<CatalogSource> Open(const std::string& hostPath) override;
  bool Write(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold* hold) override;
  FileStamp Stamp(const std::string& hostPath) override;
  std::unique_ptr<CatalogHold> Hold(const std::string& hostPath, bool create, std::chrono::milliseconds wait,
                                    LockResult& result, const std::shared_ptr<CatalogBacking>& backing) override;
  bool KeepsFacts() const override { return true; }
};
