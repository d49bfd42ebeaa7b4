// How a catalog is kept in a file. Each format is one implementation of this
// interface in a file of its own (text_store.h: the text catalog; db_store.h:
// the database catalog); every caller (the Read and Write boxes, the
// recovery file, the commands) goes through the functions at the end, which
// choose the store: by the file's content where there is one, else by its
// name.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "files/filelock.h"

struct CatalogBacking;
struct CatalogState;
struct FileOps;
struct Heap;
struct Reporter;

// What a read found, beside CatalogIOError and OutOfMemory: for telling the
// user that a file did not read cleanly.
struct CatalogReadReport {
  uint32_t entries = 0;   // entries read well
  bool cutShort = false;  // the file ended where it promised more
  // A catalog of a newer version of the program: not read, and never to be
  // written over (CatalogIOError is set too).
  bool newer = false;
};

// A catalog file opened for reading.
struct CatalogSource {
  virtual ~CatalogSource() = default;
  // The file as it was when it was opened (its changed-on-disk stamp).
  virtual FileStamp Stamp() const = 0;
  // Reads the catalog into cat, an empty catalog; a read that fails sets
  // cat.CatalogIOError or cat.OutOfMemory and leaves what was read. The
  // free-memory figure and a shortage go to rep. A store that keeps its
  // file open for what the tree does not hold sets cat.Backing.
  virtual CatalogReadReport Read(CatalogState& cat, Heap& heap, Reporter& rep) = 0;
};

// A catalog file held by one run from before it is read until it is
// written (or given up), so that runs in parallel each change what the run
// before them wrote; let go when destroyed.
struct CatalogHold {
  virtual ~CatalogHold() = default;
  bool created = false;  // there was no file when it was held: the write makes a new catalog
  // The held file, opened for reading; nullptr when it cannot be read.
  virtual std::unique_ptr<CatalogSource> Open() = 0;
  // The held file's changed-on-disk stamp, as it is now.
  virtual FileStamp Stamp() = 0;
};

struct CatalogStore {
  virtual ~CatalogStore() = default;
  // The catalog kept at hostPath, opened; nullptr when it cannot be opened.
  virtual std::unique_ptr<CatalogSource> Open(const std::string& hostPath) = 0;
  // Writes cat in place of the file at hostPath through ops, never
  // destroying the old file when the write fails: false then, with
  // cat.CatalogIOError set. hold, when given, is this run's hold of that
  // file. A store may write only what changed since cat was read from that
  // file (cat.Changes); after a write, cat is as read from the file.
  virtual bool Write(const std::string& hostPath, CatalogState& cat, FileOps& ops,
                     CatalogHold* hold) = 0;
  // What tells whether another run wrote the file at hostPath since.
  virtual FileStamp Stamp(const std::string& hostPath) { return StampOf(hostPath); }
  // Holds the file at hostPath, waiting up to wait for another run that
  // holds it; with create, for a file that is not there yet. The catalog
  // file is never made before its content is written: a run ended while it
  // holds one leaves no empty catalog. nullptr when the file is not held
  // (result says why). backing, when given, is what the catalog read from
  // hostPath keeps open of it (which a store may hold the file through).
  virtual std::unique_ptr<CatalogHold> Hold(const std::string& hostPath, bool create,
                                            std::chrono::milliseconds wait, LockResult& result,
                                            const std::shared_ptr<CatalogBacking>& backing) = 0;
  // Whether the format keeps facts (facts.h), which reading fills for it.
  virtual bool KeepsFacts() const { return false; }
};

// The store of the catalog at hostPath: by the file's content where there
// is one (a database begins with the SQLite header), else by its name (a
// name ending in .KDB, or the recovery file of one, is a database).
std::unique_ptr<CatalogStore> StoreFor(const std::string& hostPath);

std::unique_ptr<CatalogSource> OpenCatalogFile(const std::string& hostPath);
bool WriteCatalogFile(const std::string& hostPath, CatalogState& cat, FileOps& ops,
                      CatalogHold* hold = nullptr);
// The stamp of the catalog file at hostPath, and whether a file is there
// that is not the one stamped (false when nothing was stamped for that path,
// and when no file is there: one removed since loses nothing); asked of
// hold, this run's hold of that file, when given.
FileStamp CatalogFileStamp(const std::string& hostPath);
bool CatalogChangedSince(const FileStamp& stamp, const std::string& hostPath, CatalogHold* hold = nullptr);
std::unique_ptr<CatalogHold> HoldCatalogFile(const std::string& hostPath, bool create,
                                             std::chrono::milliseconds wait, LockResult& result,
                                             const std::shared_ptr<CatalogBacking>& backing = nullptr);
// Whether the catalog at hostPath keeps facts.
bool CatalogKeepsFacts(const std::string& hostPath);
