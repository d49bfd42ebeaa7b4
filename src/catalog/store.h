// How a catalog is kept in a file. Each format is one implementation of this
// interface in a file of its own (text_store.h: the text catalog); every
// caller (the Read and Write boxes, the recovery file, the commands) goes
// through ReadCatalogFile and WriteCatalogFile, which choose the store.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "files/filelock.h"

struct CatalogState;
struct FileOps;
struct Heap;
struct Reporter;

// What a read found, beside CatalogIOError and OutOfMemory: for telling the
// user that a file did not read cleanly.
struct CatalogReadReport {
  uint32_t entries = 0;   // entries read well
  bool cutShort = false;  // the file ended where it promised more
};

// A catalog file opened for reading.
struct CatalogSource {
  virtual ~CatalogSource() = default;
  // The file as it was when it was opened.
  virtual FileStamp Stamp() const = 0;
  // Reads the catalog into cat, an empty catalog; a read that fails sets
  // cat.CatalogIOError or cat.OutOfMemory and leaves what was read. The
  // free-memory figure and a shortage go to rep.
  virtual CatalogReadReport Read(CatalogState& cat, Heap& heap, Reporter& rep) = 0;
};

struct CatalogStore {
  virtual ~CatalogStore() = default;
  // The catalog kept at hostPath, opened; nullptr when it cannot be opened.
  virtual std::unique_ptr<CatalogSource> Open(const std::string& hostPath) = 0;
  // Writes cat whole in place of the file at hostPath through ops, never
  // destroying the old file when the write fails: false then, with
  // cat.CatalogIOError set.
  virtual bool Write(const std::string& hostPath, CatalogState& cat, FileOps& ops) = 0;
};

// The store of the catalog at hostPath: chosen by the file's content where
// there is one, else by its name.
std::unique_ptr<CatalogStore> StoreFor(const std::string& hostPath);

std::unique_ptr<CatalogSource> OpenCatalogFile(const std::string& hostPath);
bool WriteCatalogFile(const std::string& hostPath, CatalogState& cat, FileOps& ops);
