// The catalog file: the tree written depth first, one line an entry, then
// the entry's comment line when it has one. No header, count or end marker:
// the has-next and has-children flags of each line tell what follows.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/tree.h"

struct Kivol;
struct TextReader;
struct TextWriter;

// Free memory at or below this ends a catalog read.
constexpr int64_t kReadReserve = 322;
// Levels of has-children the reader follows below the root entry; a real
// catalog has three (volume, directory node, file). Deeper nesting is not a
// catalog and counts as a read error.
constexpr int kMaxCatalogDepth = 32;

// Writes every child of entry, with their subtrees, to the open file. Sets
// CatalogIOError when a write fails; once it is set nothing more is written.
void WriteEntries(Kivol& k, TextWriter& f, CatEntryPtr entry);
// WriteEntries applied to Root. The caller clears CatalogIOError first.
void WriteCatalog(Kivol& k, TextWriter& f);
// What a read found, beside CatalogIOError and OutOfMemory: for telling the
// user that a file did not read cleanly.
struct CatalogReadReport {
  uint32_t entries = 0;   // entry lines read well
  bool cutShort = false;  // the file ended where its flags promised more
};
// Reads one child list, with the subtrees of its members, and attaches it to
// parent. Reports through CatalogIOError and OutOfMemory (and report).
void ReadEntries(Kivol& k, TextReader& f, CatEntryPtr parent, CatalogReadReport* report = nullptr);
// ReadEntries applied to Root of a new, empty catalog; anything but blank
// lines after the catalog's last list is a read error too. The caller clears
// CatalogIOError and OutOfMemory first.
void ReadCatalog(Kivol& k, TextReader& f, CatalogReadReport* report = nullptr);

// Writes the whole catalog to a host file, never destroying an existing file
// when the write fails. false on failure (CatalogIOError is then set).
bool WriteCatalogFile(Kivol& k, const std::string& hostPath);
