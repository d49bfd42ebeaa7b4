#include "catalog/db_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/db_file.h"
#include "catalog/db_schema.h"
#include "catalog/facts.h"
#include "catalog/name_match.h"
#include "catalog/real_names.h"
#include "catalog/text_store.h"
#include "cp437/cp437.h"
#include "dos/heap.h"
#include "files/fileops.h"
#include "files/textfile.h"
#include "report/reporter.h"

namespace {

// How long a reader or a writer waits for another run's lock.
constexpr int kWaitMs = 10000;

bool IdentityOf(const std::string& path, uint64_t& dev, uint64_t& ino) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  dev = static_cast<uint64_t>(st.st_dev);
  ino = static_cast<uint64_t>(st.st_ino);
  return true;
}

FileStamp DbStamp(const std::string& path, int64_t generation) {
  FileStamp s;
  s.known = true;
  s.hostPath = path;
  s.exists = IdentityOf(path, s.dev, s.ino);
  s.version = static_cast<uint64_t>(generation);
  return s;
}

// The write-ahead log of a file that is about to be replaced or made anew:
// a log left beside the name would be replayed into the new file.
void RemoveLogOf(const std::string& path) {
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

bool MakeSchema(SqlDb& db) {
  return db.Exec("PRAGMA page_size=16384") && db.Exec("PRAGMA application_id=1263944770") &&
         db.Exec("PRAGMA user_version=1") && db.Exec(kDbSchema) &&
         db.Exec("INSERT INTO meta(id, generation) VALUES(1, 0)");
}
static_assert(kDatabaseApplicationId == 1263944770 && kDatabaseVersion == 1);

// ---- The tree's entries as listings ----------------------------------------

// An entry as a listing keeps it, with the texts it points at.
struct Listed {
  ListedEntry l;
  std::string name, comment;
};

bool WholeBytes(double s) { return s >= 0 && s < 9.2e18 && s == std::trunc(s); }

// What a listing keeps of e: f its facts (or none), kind its kind.
void ListEntry(const CatalogState& cat, CatEntryPtr e, const EntryFacts* f, EntryKind kind, Listed& out) {
  ListedEntry& l = out.l;
  l = ListedEntry{};
  out.name = RealNameOf(cat, e);
  l.name = out.name;
  ChooseShortName(l, e->Name.sv());
  l.attr = e->Attr;
  l.kind = kind;
  const double s = e->Size;
  if (s == -1) {
    l.noSize = true;
  } else if (f && f->size >= 0 && static_cast<double>(f->size) == s) {
    l.size = f->size;
  } else if (WholeBytes(s)) {
    l.size = static_cast<int64_t>(s);
  } else {
    l.realSize = true;
    l.treeSize = s;
  }
  if (f && f->mtime != kNoTime) {
    l.hasTime = true;
    l.mtime = f->mtime;
  }
  // The date as the tree has it, so that a load needs no time zone.
  l.hasDate = e->Date != 0;
  l.date = e->Date;
  if (e->Comment) {
    out.comment = CommentUtf8(cat, e);
    l.hasComment = true;
    l.comment = out.comment;
    if (CommentRendering(out.comment) != e->Comment->sv()) {
      l.hasCommentBytes = true;
      l.commentBytes = e->Comment->sv();
    }
  }
}

std::string PackOne(const CatalogState& cat, CatEntryPtr e, EntryKind kind) {
  Listed x;
  ListEntry(cat, e, FactsOf(cat, e), kind, x);
  std::string out;
  int64_t prev = 0, prevDate = 0;
  PackEntry(out, x.l, prev, prevDate);
  return out;
}

// The real names of a listing as the name index holds them: folded, joined
// by "/" (which no name holds, so no trigram spans two names).
std::string IndexText(std::string_view listing) {
  std::string doc;
  ListingReader r(listing);
  ListedEntry l;
  while (r.Next(l)) {
    if (!doc.empty()) doc.push_back('/');
    doc += FoldNameUtf8(l.name);
  }
  return doc;
}

struct Folder {
  std::string path, shortPath, node;  // node: the node's own entry when it is not plain
  int kind = 1;
  std::string entries, hashes;
  int64_t n = 0, maxSize = -1, minTime = INT64_MAX, maxTime = INT64_MIN;
  bool anyHash = false;
  // Files, bytes (for the volume's totals).
  int64_t files = 0, bytes = 0;
  // Every entry is a leaf: a tree deeper than volumes, directory nodes and
  // their entries (a text catalog edited by hand) has no place here.
  bool fits = true;
};

bool PlainNode(const CatEntry& d) {
  return d.Name.len == 0 && d.Attr == 0 && d.Size == 0 && d.Date == 0 && d.Comment;
}

void PackFolder(const CatalogState& cat, RealPaths& paths, CatEntryPtr node, bool archive, Folder& out) {
  out = Folder{};
  const EntryFacts* nf = FactsOf(cat, node);
  if (nf) archive = nf->kind == EntryKind::Archive;
  out.path = nf ? nf->name : paths.Of(node);
  out.shortPath.assign(CommentText(*node));
  out.kind = static_cast<int>(archive ? EntryKind::Archive : EntryKind::Directory);
  if (!PlainNode(*node)) out.node = PackOne(cat, node, static_cast<EntryKind>(out.kind));
  int64_t prev = 0, prevDate = 0;
  Listed x;
  for (CatEntryPtr c = node->FirstChild; c; c = c->Next) {
    const EntryFacts* f = FactsOf(cat, c);
    const EntryKind kind = f ? f->kind
                           : archive                        ? EntryKind::Member
                           : (c->Attr & kAttrDirectory) ? EntryKind::Directory
                                                            : EntryKind::File;
    ListEntry(cat, c, f, kind, x);
    PackEntry(out.entries, x.l, prev, prevDate);
    const bool hashed = f && !f->hashes.empty();
    PackHashes(out.hashes, hashed ? f->hashes : std::vector<ContentHash>());
    out.anyHash = out.anyHash || hashed;
    if (!x.l.noSize && !x.l.realSize) out.maxSize = std::max(out.maxSize, x.l.size);
    if (const int64_t t = SearchTime(x.l.hasTime ? x.l.mtime : kNoTime, c->Date); t != kNoTime) {
      out.minTime = std::min(out.minTime, t);
      out.maxTime = std::max(out.maxTime, t);
    }
    if (c->FirstChild) out.fits = false;
    if (!(c->Attr & kAttrDirectory)) {
      ++out.files;
      const int64_t size = ExactSize(cat, c);
      if (size > 0) out.bytes += size;
    }
    ++out.n;
  }
}

// ---- Writing ----------------------------------------------------------------

// The statements of one write, on the connection that writes.
struct Writer {
  SqlDb& db;
  const CatalogState& cat;
  RealPaths paths{cat};
  SqlStmt putVolume{db, "INSERT OR REPLACE INTO volume(id, pos, entry, source, read_at, identity, files, dirs, bytes)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"};
  SqlStmt putDir{db, "INSERT OR REPLACE INTO dir(id, pos, path, short, kind, node, n, max_size, min_mtime, max_mtime)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"};
  SqlStmt putListing{db, "INSERT OR REPLACE INTO listing(id, entries) VALUES(?1, ?2)"};
  SqlStmt putHashes{db, "INSERT OR REPLACE INTO hashes(id, hashes) VALUES(?1, ?2)"};
  SqlStmt dropHashes{db, "DELETE FROM hashes WHERE id = ?1"};
  SqlStmt indexAdd{db, "INSERT INTO dir_name(rowid, names) VALUES(?1, ?2)"};
  SqlStmt indexDrop{db, "INSERT INTO dir_name(dir_name, rowid, names) VALUES('delete', ?1, ?2)"};
  SqlStmt dropDir{db, "DELETE FROM dir WHERE id = ?1"};
  SqlStmt dropListing{db, "DELETE FROM listing WHERE id = ?1"};
  SqlStmt setPos{db, "UPDATE dir SET pos = ?2 WHERE id = ?1"};
  bool ok = true;

  Writer(SqlDb& d, const CatalogState& c) : db(d), cat(c) {}

  bool Prepared() const {
    return putVolume.Ok() && putDir.Ok() && putListing.Ok() && putHashes.Ok() && dropHashes.Ok() && indexAdd.Ok() &&
           indexDrop.Ok() && dropDir.Ok() && dropListing.Ok() && setPos.Ok();
  }

  void Run(SqlStmt& s) { ok = s.Run() && ok; }

  // A folder's rows; oldDoc is what the index holds for it now, if anything.
  void PutFolder(int64_t key, int64_t pos, const Folder& f, const std::string* oldDoc) {
    ok = ok && f.fits;
    if (oldDoc && !oldDoc->empty()) Run(indexDrop.Bind(1, key).BindText(2, *oldDoc));
    putDir.Bind(1, key).Bind(2, pos).BindText(3, f.path).BindBlob(4, f.shortPath).Bind(5, f.kind);
    if (!f.node.empty()) putDir.BindBlob(6, f.node);
    putDir.Bind(7, f.n);
    if (f.maxSize >= 0) putDir.Bind(8, f.maxSize);
    if (f.minTime != INT64_MAX) putDir.Bind(9, f.minTime).Bind(10, f.maxTime);
    Run(putDir);
    Run(putListing.Bind(1, key).BindBlob(2, f.entries));
    if (f.anyHash) Run(putHashes.Bind(1, key).BindBlob(2, f.hashes));
    else Run(dropHashes.Bind(1, key));
    // The index's text of the folder, made only for a folder written.
    if (const std::string doc = IndexText(f.entries); !doc.empty()) Run(indexAdd.Bind(1, key).BindText(2, doc));
  }

  void DropFolder(int64_t key, const std::string& oldDoc) {
    if (!oldDoc.empty()) Run(indexDrop.Bind(1, key).BindText(2, oldDoc));
    Run(dropDir.Bind(1, key));
    Run(dropListing.Bind(1, key));
    Run(dropHashes.Bind(1, key));
  }

  void PutVolume(int64_t id, int64_t pos, CatEntryPtr v, int64_t files, int64_t dirs, int64_t bytes) {
    putVolume.Bind(1, id).Bind(2, pos).BindBlob(3, PackOne(cat, v, EntryKind::Volume));
    if (const VolumeFacts* vf = VolumeFactsOf(v)) {
      if (!vf->source.empty()) putVolume.BindText(4, vf->source);
      if (vf->readAt != kNoTime) putVolume.Bind(5, vf->readAt);
      if (!vf->identity.empty()) putVolume.BindBlob(6, vf->identity);
    }
    putVolume.Bind(7, files).Bind(8, dirs).Bind(9, bytes);
    Run(putVolume);
  }
};

// The keys a write gave, put on the tree once it is committed.
struct NewKeys {
  std::vector<std::pair<CatEntryPtr, int64_t>> keys;
  void Set() {
    for (auto& [e, k] : keys) SetStoreKey(e, static_cast<uint64_t>(k));
  }
};

// Totals of a volume as it is written.
struct Totals {
  int64_t files = 0, dirs = 0, bytes = 0;
  void Add(const Folder& f) {
    files += f.files;
    bytes += f.bytes;
    ++dirs;
  }
};

// A folder of the file, as a write compares the tree with it.
struct OldFolder {
  int64_t key, pos;
  std::string path, shortPath, node, entries, hashes;
  int kind;
  bool used = false;
};

std::vector<OldFolder> OldFolders(SqlDb& db, int64_t volume, bool& ok) {
  std::vector<OldFolder> old;
  SqlStmt q(db, "SELECT d.id, d.pos, d.path, d.short, d.kind, d.node, l.entries, h.hashes FROM dir d"
                " LEFT JOIN listing l ON l.id = d.id LEFT JOIN hashes h ON h.id = d.id"
                " WHERE d.id >= ?1 AND d.id < ?2 ORDER BY d.id");
  q.Bind(1, FolderKey(volume, 0)).Bind(2, FolderKey(volume + 1, 0));
  while (q.Row())
    old.push_back({q.Int(0), q.Int(1), std::string(q.Bytes(2)), std::string(q.Bytes(3)), std::string(q.Bytes(5)),
                   std::string(q.Bytes(6)), std::string(q.Bytes(7)), static_cast<int>(q.Int(4))});
  ok = ok && !q.failed;
  return old;
}

void DropVolume(Writer& w, int64_t id) {
  for (const OldFolder& o : OldFolders(w.db, id, w.ok)) w.DropFolder(o.key, IndexText(o.entries));
  SqlStmt del(w.db, "DELETE FROM volume WHERE id = ?1");
  w.Run(del.Bind(1, id));
}

// Writes every folder of v as new under volume key id.
void PutWholeVolume(Writer& w, int64_t id, int64_t pos, CatEntryPtr v, NewKeys& keys) {
  const std::unordered_set<uint32_t> archives = ArchiveNodes(v);
  Totals t;
  Folder f;
  int64_t n = 0;
  for (CatEntryPtr d = v->FirstChild; d && w.ok; d = d->Next, ++n) {
    PackFolder(w.cat, w.paths, d, archives.count(d.Index()) != 0, f);
    const int64_t key = FolderKey(id, n + 1);
    w.PutFolder(key, n, f, nullptr);
    keys.keys.emplace_back(d, key);
    t.Add(f);
  }
  w.PutVolume(id, pos, v, t.files, t.dirs, t.bytes);
  keys.keys.emplace_back(v, id);
}

// Writes v in place of the file's volume id (read again by an update): only
// the folders that differ, each matched to the old one of its real path.
void PutVolumeAgain(Writer& w, int64_t id, int64_t pos, CatEntryPtr v, NewKeys& keys) {
  std::vector<OldFolder> old = OldFolders(w.db, id, w.ok);
  std::unordered_map<std::string_view, size_t> byPath;
  int64_t next = 1;
  for (size_t i = 0; i < old.size(); ++i) {
    byPath.emplace(old[i].path, i);
    next = std::max(next, (old[i].key & ((int64_t{1} << kVolumeShift) - 1)) + 1);
  }
  const std::unordered_set<uint32_t> archives = ArchiveNodes(v);
  Totals t;
  Folder f;
  int64_t n = 0;
  for (CatEntryPtr d = v->FirstChild; d && w.ok; d = d->Next, ++n) {
    PackFolder(w.cat, w.paths, d, archives.count(d.Index()) != 0, f);
    t.Add(f);
    auto it = byPath.find(f.path);
    OldFolder* o = it == byPath.end() || old[it->second].used ? nullptr : &old[it->second];
    if (o) {
      o->used = true;
      keys.keys.emplace_back(d, o->key);
      const bool same = o->entries == f.entries && o->shortPath == f.shortPath && o->node == f.node &&
                        o->kind == f.kind && (f.anyHash ? o->hashes == f.hashes : o->hashes.empty());
      if (same) {
        if (o->pos != n) w.Run(w.setPos.Bind(1, o->key).Bind(2, n));
        continue;
      }
      const std::string doc = IndexText(o->entries);
      w.PutFolder(o->key, n, f, &doc);
      continue;
    }
    const int64_t key = FolderKey(id, next++);
    w.PutFolder(key, n, f, nullptr);
    keys.keys.emplace_back(d, key);
  }
  for (const OldFolder& o : old)
    if (!o.used) w.DropFolder(o.key, IndexText(o.entries));
  w.PutVolume(id, pos, v, t.files, t.dirs, t.bytes);
  keys.keys.emplace_back(v, id);
}

// The volumes the file holds: key, place, 8.3 name.
struct OldVolume {
  int64_t id, pos;
  std::string shortName;
  bool kept = false;
};

std::vector<OldVolume> OldVolumes(SqlDb& db, bool& ok) {
  std::vector<OldVolume> vols;
  SqlStmt q(db, "SELECT id, pos FROM volume");
  while (q.Row()) vols.push_back({q.Int(0), q.Int(1), {}});
  ok = ok && !q.failed;
  return vols;
}

// The 8.3 names of the volumes the tree no longer holds (the ones a volume
// read again may take the place of).
void NameGone(SqlDb& db, std::vector<OldVolume>& vols, bool& ok) {
  SqlStmt q(db, "SELECT entry FROM volume WHERE id = ?1");
  for (OldVolume& v : vols) {
    if (v.kept) continue;
    q.Bind(1, v.id);
    if (q.Row()) {
      ListingReader r(q.Bytes(0));
      ListedEntry l;
      char b[12];
      const size_t n = r.Next(l) ? ShortNameOf(l, b) : 0;
      v.shortName.assign(b, n);
    }
    ok = ok && !q.failed;
    q.Reset();
  }
}

// The folders of volume key id that the change set marks (and any the file
// does not know), in their places; the ones the tree no longer holds go.
// t gets the volume's totals.
void PutChangedFolders(Writer& w, int64_t id, CatEntryPtr v, Totals& t, NewKeys& keys) {
  const CatalogState& cat = w.cat;
  struct Stored {
    int64_t pos;
    bool kept = false;
  };
  std::unordered_map<int64_t, Stored> stored;
  int64_t next = 1;
  {
    SqlStmt q(w.db, "SELECT id, pos FROM dir WHERE id >= ?1 AND id < ?2");
    q.Bind(1, FolderKey(id, 0)).Bind(2, FolderKey(id + 1, 0));
    while (q.Row()) {
      stored[q.Int(0)] = {q.Int(1)};
      next = std::max(next, (q.Int(0) & ((int64_t{1} << kVolumeShift) - 1)) + 1);
    }
    w.ok = w.ok && !q.failed;
  }
  const std::unordered_set<uint32_t> archives = ArchiveNodes(v);
  SqlStmt listing(w.db, "SELECT entries FROM listing WHERE id = ?1");
  Folder f;
  int64_t n = 0;
  for (CatEntryPtr d = v->FirstChild; d && w.ok; d = d->Next, ++n) {
    int64_t key = static_cast<int64_t>(StoreKeyOf(d));
    auto s = key ? stored.find(key) : stored.end();
    if (s != stored.end()) s->second.kept = true;
    std::string old;
    if (s != stored.end()) {
      listing.Bind(1, key);
      if (listing.Row()) old.assign(listing.Bytes(0));
      listing.Reset();
    }
    if (s != stored.end() && !cat.Changes.folders.count(d.Index())) {
      // Unchanged: its totals as the file has them.
      ListingReader r(old);
      ListedEntry l;
      while (r.Next(l))
        if (!(l.attr & kAttrDirectory)) {
          ++t.files;
          if (!l.noSize && !l.realSize) t.bytes += l.size;
        }
      ++t.dirs;
      if (s->second.pos != n) w.Run(w.setPos.Bind(1, key).Bind(2, n));
      continue;
    }
    PackFolder(cat, w.paths, d, archives.count(d.Index()) != 0, f);
    t.Add(f);
    if (s == stored.end()) key = FolderKey(id, next++);
    const std::string doc = IndexText(old);
    w.PutFolder(key, n, f, &doc);
    keys.keys.emplace_back(d, key);
  }
  for (const auto& [key, s] : stored)
    if (!s.kept && w.ok) {
      listing.Bind(1, key);
      const std::string doc = listing.Row() ? IndexText(listing.Bytes(0)) : std::string();
      listing.Reset();
      w.DropFolder(key, doc);
    }
}

// The write of the tree into the file the catalog was read from, unchanged
// since by anyone else: the volumes and folders of the change set, the
// volumes that joined, were read again or left, and the places of the rest.
bool WriteChanges(SqlDb& db, CatalogState& cat, NewKeys& keys) {
  Writer w(db, cat);
  if (!w.Prepared()) return false;
  std::vector<OldVolume> old = OldVolumes(db, w.ok);
  std::unordered_map<int64_t, size_t> byId;
  std::unordered_map<std::string_view, size_t> gone;  // by 8.3 name, the ones the tree no longer holds
  int64_t nextId = 1;
  for (size_t i = 0; i < old.size(); ++i) {
    byId.emplace(old[i].id, i);
    nextId = std::max(nextId, old[i].id + 1);
  }
  for (CatEntryPtr v = cat.Root->FirstChild; v; v = v->Next)
    if (auto it = byId.find(static_cast<int64_t>(StoreKeyOf(v))); it != byId.end()) old[it->second].kept = true;
  NameGone(db, old, w.ok);
  for (size_t i = 0; i < old.size(); ++i)
    if (!old[i].kept) gone.emplace(old[i].shortName, i);

  SqlStmt setVolumePos(db, "UPDATE volume SET pos = ?2 WHERE id = ?1");
  int64_t pos = 0;
  for (CatEntryPtr v = cat.Root->FirstChild; v && w.ok; v = v->Next, ++pos) {
    const int64_t key = static_cast<int64_t>(StoreKeyOf(v));
    auto it = byId.find(key);
    if (key && it != byId.end()) {
      OldVolume& o = old[it->second];
      if (!cat.Changes.volumes.count(v.Index())) {
        if (o.pos != pos) w.Run(setVolumePos.Bind(1, key).Bind(2, pos));
        continue;
      }
      Totals t;
      // Comments or erased entries: the folders marked, and the volume's row.
      PutChangedFolders(w, key, v, t, keys);
      w.PutVolume(key, pos, v, t.files, t.dirs, t.bytes);
      continue;
    }
    // A volume read this session: in place of the one of its name that left
    // the catalog (an update), or new.
    auto g = gone.find(v->Name.sv());
    if (g != gone.end()) {
      const int64_t id = old[g->second].id;
      old[g->second].kept = true;
      gone.erase(g);
      PutVolumeAgain(w, id, pos, v, keys);
    } else {
      PutWholeVolume(w, nextId++, pos, v, keys);
    }
  }
  for (const OldVolume& o : old)
    if (!o.kept && w.ok) DropVolume(w, o.id);
  return w.ok;
}

// The whole tree into an empty file of the schema: folders that the catalog
// read from a database and did not change are copied from it as they are.
bool WriteWhole(SqlDb& db, CatalogState& cat, NewKeys& keys) {
  Writer w(db, cat);
  if (!w.Prepared()) return false;
  int64_t id = 1;
  for (CatEntryPtr v = cat.Root->FirstChild; v && w.ok; v = v->Next, ++id)
    PutWholeVolume(w, id, id - 1, v, keys);
  return w.ok;
}

bool EmptyFile(SqlDb& db) {
  return db.Exec("DELETE FROM dir; DELETE FROM listing; DELETE FROM hashes; DELETE FROM volume;"
                 "INSERT INTO dir_name(dir_name) VALUES('delete-all')");
}

// The write's count in the file, which tells other runs of it.
bool CountWrite(SqlDb& db) { return db.Exec("UPDATE meta SET generation = generation + 1 WHERE id = 1"); }

bool Finish(SqlDb& db, const CatalogState& cat) {
  if (cat.beforeCommit) cat.beforeCommit();
  return db.Exec("COMMIT");
}

bool Commit(SqlDb& db, const CatalogState& cat) { return CountWrite(db) && Finish(db, cat); }

// Takes the write lock of db, waiting up to wait; the file at path must
// still be the one db has open once it is held.
enum class Begun { Held, TimedOut, Failed, Replaced };
Begun BeginWrite(SqlDb& db, const std::string& path, uint64_t dev, uint64_t ino, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // SQLite's own wait for the lock, within what is left of this one.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db.h, static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), kWaitMs))));
    const bool begun = db.Exec("BEGIN IMMEDIATE");
    sqlite3_busy_timeout(db.h, kWaitMs);
    if (begun) break;
    const int rc = sqlite3_extended_errcode(db.h) & 0xFF;
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return Begun::Failed;
    if (std::chrono::steady_clock::now() >= until) return Begun::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  uint64_t d = 0, i = 0;
  if (!IdentityOf(path, d, i) || d != dev || i != ino) {
    db.Exec("ROLLBACK");
    return Begun::Replaced;  // replaced meanwhile: open it again
  }
  return Begun::Held;
}

// ---- Reading ----------------------------------------------------------------

struct DbBacking final : CatalogBacking {
  std::shared_ptr<SqlDb> db;
  std::string path;
  uint64_t dev = 0, ino = 0;
  int64_t generation = 0;
  std::unique_ptr<SqlStmt> factsQuery;  // LoadFacts's, on db (finalized before it closes)
  std::unique_ptr<SqlStmt> namesQuery;  // RealNames's, likewise

  bool LoadFacts(CatEntryPtr node) override;
  bool RealNames(CatEntryPtr node, NodeRealNames& out) override;
  // The file as it is now (after this run wrote it) from here on.
  void Renew() {
    db->Exec("COMMIT");
    db->Exec("BEGIN");
    generation = Generation(*db);
  }
  // Reading again after a write that did not happen: the tree is still what
  // the file held at generation, whatever it holds now.
  void Again() {
    db->Exec("ROLLBACK");
    db->Exec("BEGIN");
    (void)Generation(*db);  // the reading begins here
  }
  // Whether the file at dev/ino is this one, unwritten since it was read.
  bool Current(uint64_t d, uint64_t i) { return dev == d && ino == i && Generation(*db) == generation; }
};

DbBacking* BackingOf(const CatalogState& cat) { return dynamic_cast<DbBacking*>(cat.Backing.get()); }

// A kept query of the backing, prepared on first use and again after a step
// that failed, reset when done so that no reading stays open between two asks.
struct KeptQuery {
  SqlStmt& q;
  KeptQuery(std::unique_ptr<SqlStmt>& kept, SqlDb& db, const char* sql)
      : q(kept && !kept->failed ? *kept : *(kept = std::make_unique<SqlStmt>(db, sql))) {}
  ~KeptQuery() { q.Reset(); }
};

// Each entry of the listing with the entry of the tree below node it stands
// for, or none: the tree's entries are the listing's, less any erased since
// it was read (an erased one still in the tree bears the deleted marker).
template <class Each>
void PairListing(CatEntryPtr node, ListingReader& r, Each each) {
  ListedEntry l;
  CatEntryPtr c = node->FirstChild;
  while (c && r.Next(l)) {
    char b[12];
    const size_t n = ShortNameOf(l, b);
    if (c->Name.sv() != std::string_view(b, n) && !IsMarkedDeleted(*c)) {
      each(CatEntryPtr(), l);
      continue;
    }
    each(c, l);
    c = c->Next;
  }
}

bool DbBacking::LoadFacts(CatEntryPtr node) {
  const int64_t key = static_cast<int64_t>(StoreKeyOf(node));
  if (!key) return false;
  db->BoundSteps();
  // Asked of every directory node a level shows.
  KeptQuery kept(factsQuery, *db, "SELECT d.path, d.kind, l.entries, h.hashes FROM dir d LEFT JOIN"
                                  " listing l ON l.id = d.id LEFT JOIN hashes h ON h.id = d.id WHERE d.id = ?1");
  SqlStmt& q = kept.q;
  q.Bind(1, key);
  if (!q.Row()) return false;
  EntryFacts& nf = FactsFor(node);
  nf.kind = q.Int(1) == static_cast<int64_t>(EntryKind::Archive) ? EntryKind::Archive : EntryKind::Directory;
  nf.name.assign(q.Bytes(0));
  ListingReader r(q.Bytes(2)), h(q.Bytes(3));
  std::vector<ContentHash> hashes;
  PairListing(node, r, [&](CatEntryPtr c, const ListedEntry& l) {
    const bool hashed = NextHashes(h, hashes);
    if (!c) return;
    EntryFacts& f = FactsFor(c);
    FactsOfListed(l, *c, f);
    if (hashed) f.hashes = hashes;
  });
  return true;
}

// The listing alone, its names copied out: asked of every directory node of
// a level for its filter, where facts made for each entry would cost the
// first key several times what the search does.
bool DbBacking::RealNames(CatEntryPtr node, NodeRealNames& out) {
  const int64_t key = static_cast<int64_t>(StoreKeyOf(node));
  if (!key) return false;
  db->BoundSteps();
  KeptQuery kept(namesQuery, *db, "SELECT entries FROM listing WHERE id = ?1");
  SqlStmt& q = kept.q;
  q.Bind(1, key);
  if (!q.Row()) return false;
  const std::string_view listing = q.Bytes(0);
  out.text.reserve(listing.size());
  auto put = [&](std::string_view name) {
    out.text.append(name);
    out.ends.push_back(static_cast<uint32_t>(out.text.size()));
  };
  // As many entries in the tree as in the listing: none erased since it was
  // read, each the listing's in turn (its 8.3 name, made from the real name,
  // the dearest part of the decoding, not needed).
  ListingReader whole(listing);
  std::string_view name;
  CatEntryPtr c = node->FirstChild;
  for (; c && whole.NextName(name); c = c->Next) put(name);
  if (!c && !whole.damaged && whole.at == listing.size()) return true;
  out.text.clear();
  out.ends.clear();
  ListingReader r(listing);
  PairListing(node, r, [&](CatEntryPtr e, const ListedEntry& le) {
    if (e) put(le.name);
  });
  return true;
}

struct Loader {
  CatalogState& cat;
  Heap& heap;
  Reporter& rep;
  SqlDb& db;
  CatalogReadReport report;
  uint32_t made = 0;

  bool Damaged() {
    cat.CatalogIOError = true;
    return false;
  }
  bool Room() {
    if (MemAvail(heap) > kCatalogReadReserve) return true;
    cat.OutOfMemory = true;
    return false;
  }
  CatEntryPtr Make(CatEntryPtr parent, CatEntryPtr& last) {
    CatEntryPtr e = NewEntry(heap);
    e->Parent = parent;
    if (last) last->Next = e;
    else parent->FirstChild = e;
    last = e;
    if ((++made & 255) == 0 || MemAvail(heap) < kMemFreeExact) rep.MemFree();
    return e;
  }
  // The one entry of a volume's row or an odd node's.
  bool OneEntry(std::string_view blob, ListedEntry& l) {
    ListingReader r(blob);
    return r.Next(l) && r.at == blob.size();
  }

  bool Volumes(std::unordered_map<int64_t, CatEntryPtr>& vols) {
    SqlStmt q(db, "SELECT id, entry, source, read_at, identity FROM volume ORDER BY pos, id");
    CatEntryPtr last;
    ListedEntry l;
    while (q.Row()) {
      if (!Room()) return false;
      const int64_t id = q.Int(0);
      if (id <= 0 || id >= (int64_t{1} << 31) || q.Type(1) != SQLITE_BLOB || !OneEntry(q.Bytes(1), l))
        return Damaged();
      CatEntryPtr v = Make(cat.Root, last);
      TreeFieldsOf(l, *v, heap);
      FactsOfListed(l, *v, FactsFor(v));
      VolumeFacts& vf = VolumeFactsFor(v);
      vf.source.assign(q.Bytes(2));
      vf.readAt = q.Null(3) ? kNoTime : q.Int(3);
      vf.identity.assign(q.Bytes(4));
      SetStoreKey(v, static_cast<uint64_t>(id));
      vols.emplace(id, v);
      ++report.entries;
    }
    return q.failed ? Damaged() : true;
  }

  bool Folders(const std::unordered_map<int64_t, CatEntryPtr>& vols) {
    SqlStmt q(db, "SELECT d.id, d.pos, d.short, d.node, l.entries FROM dir d LEFT JOIN listing l ON l.id = d.id"
                  " ORDER BY d.id");
    struct Placed {
      int64_t pos, key;
      CatEntryPtr node;
    };
    std::vector<Placed> placed;
    CatEntryPtr volume, lastNode;
    int64_t current = -1;
    // A volume's nodes are read in key order and linked in their places.
    auto place = [&]() {
      if (!volume || placed.empty()) return;
      std::sort(placed.begin(), placed.end(),
                [](const Placed& a, const Placed& b) { return a.pos != b.pos ? a.pos < b.pos : a.key < b.key; });
      for (size_t i = 0; i < placed.size(); ++i)
        placed[i].node->Next = i + 1 < placed.size() ? placed[i + 1].node : CatEntryPtr();
      volume->FirstChild = placed.front().node;
      placed.clear();
    };
    ListedEntry l;
    bool ok = true;
    while (ok && q.Row()) {
      const int64_t key = q.Int(0), vol = VolumeOfFolder(key);
      if (vol != current) {
        place();
        auto it = vols.find(vol);
        if (it == vols.end() || it->second->FirstChild) {
          ok = Damaged();  // a folder of no volume, or out of its volume's range
          break;
        }
        volume = it->second;
        lastNode = nullptr;
        current = vol;
      }
      if (q.Null(4) || (q.Type(2) != SQLITE_BLOB && q.Type(2) != SQLITE_TEXT)) {
        ok = Damaged();
        break;
      }
      if (!Room()) break;
      CatEntryPtr node = Make(volume, lastNode);
      placed.push_back({q.Int(1), key, node});
      if (q.Null(3)) {
        node->Comment = NewComment(heap, q.Bytes(2));
      } else if (q.Type(3) == SQLITE_BLOB && OneEntry(q.Bytes(3), l)) {
        TreeFieldsOf(l, *node, heap);
      } else {
        ok = Damaged();
        break;
      }
      SetStoreKey(node, static_cast<uint64_t>(key));
      ++report.entries;
      ListingReader r(q.Bytes(4));
      CatEntryPtr last;
      while (r.Next(l)) {
        if (!Room()) {
          ok = false;
          break;
        }
        TreeFieldsOf(l, *Make(node, last), heap);
        ++report.entries;
      }
      if (r.damaged) ok = Damaged();
    }
    place();
    if (q.failed) Damaged();
    return ok && !cat.CatalogIOError;
  }
};

struct DbSource final : CatalogSource {
  std::shared_ptr<SqlDb> db;
  std::string path;
  FileStamp stamp;
  DbCheck check = DbCheck::Damaged;

  FileStamp Stamp() const override { return stamp; }

  CatalogReadReport Read(CatalogState& cat, Heap& heap, Reporter& rep) override {
    Loader ld{cat, heap, rep, *db, {}, 0};
    if (check != DbCheck::Ok) {
      cat.CatalogIOError = true;
      ld.report.newer = check == DbCheck::Newer;
      return ld.report;
    }
    db->BoundSteps();
    std::unordered_map<int64_t, CatEntryPtr> vols;
    if (ld.Volumes(vols)) ld.Folders(vols);
    if (db->interrupted) cat.CatalogIOError = true;
    if (cat.OutOfMemory) rep.Message(" NOT ENOUGH MEMORY TO READ THIS CATALOG ");
    rep.MemFree();
    if (!cat.CatalogIOError && !cat.OutOfMemory) {
      auto b = std::make_shared<DbBacking>();
      b->db = db;
      b->path = path;
      b->dev = stamp.dev;
      b->ino = stamp.ino;
      b->generation = static_cast<int64_t>(stamp.version);
      cat.Backing = b;
      cat.Changes.Clear();
    }
    return ld.report;
  }
};

// A source over db, which reads within a transaction already begun (the
// hold's) or begins one that lasts while the catalog is in memory.
std::unique_ptr<CatalogSource> SourceOver(std::shared_ptr<SqlDb> db, const std::string& path, bool begun) {
  auto src = std::make_unique<DbSource>();
  src->db = std::move(db);
  src->path = path;
  if (!begun) src->db->Exec("BEGIN");
  src->check = CheckCatalogDb(*src->db);
  src->stamp = src->check == DbCheck::Ok ? DbStamp(path, Generation(*src->db)) : StampOf(path);
  return src;
}

// The catalog file's lock file held, and the file's own write lock where
// there is a file that opens as a database; or the catalog's own reading of
// the file turned into writing.
struct DbHold final : CatalogHold {
  FileLock lock;
  std::shared_ptr<SqlDb> db;
  std::string path;
  bool wrote = false;
  // Set when the hold is the catalog's own reading of the file turned into
  // writing (db is its connection, the write already counted).
  std::shared_ptr<DbBacking> backing;
  std::unique_ptr<CatalogSource> Open() override {
    if (db) return SourceOver(db, path, true);
    return StampOf(path).exists ? DbStore().Open(path) : nullptr;  // a damaged file reads as damaged
  }
  FileStamp Stamp() override {
    // Held through the catalog's reading, the file is the one it read.
    if (backing && !wrote) return DbStamp(path, backing->generation);
    uint64_t d = 0, i = 0;
    if (!db || !IdentityOf(path, d, i) || d != db->dev || i != db->ino) return DbStore().Stamp(path);
    return CheckCatalogDb(*db) == DbCheck::Ok ? DbStamp(path, Generation(*db)) : StampOf(path);
  }
  ~DbHold() override {
    if (!db || wrote) return;
    if (backing) backing->Again();
    else db->Exec("ROLLBACK");
  }
};

// Writes the whole tree into a new file that then takes path's place.
bool WriteNewFile(const std::string& path, CatalogState& cat, FileOps& ops, NewKeys& keys,
                  std::shared_ptr<SqlDb>& written) {
  TextWriter temp;
  if (!CreateText(temp, path, ops)) return false;
  auto db = std::make_shared<SqlDb>();
  if (!db->Open(temp.tempPath, true, true, kWaitMs) || !db->Exec("PRAGMA journal_mode=OFF") ||
      !db->Exec("PRAGMA synchronous=OFF") || !MakeSchema(*db) || !db->Exec("BEGIN"))
    return false;
  if (!WriteWhole(*db, cat, keys) || !db->Exec("INSERT INTO dir_name(dir_name) VALUES('optimize')") ||
      !Commit(*db, cat) || !db->Exec("PRAGMA journal_mode=WAL"))
    return false;
  db->Close();
  RemoveLogOf(path);
  if (!CommitText(temp)) return false;
  written = OpenCatalogDb(path, kWaitMs);
  return written != nullptr;
}

}  // namespace

std::unique_ptr<CatalogSource> DbStore::Open(const std::string& hostPath) {
  std::shared_ptr<SqlDb> db = OpenCatalogDb(hostPath, kWaitMs);
  if (!db) return nullptr;
  return SourceOver(std::move(db), hostPath, false);
}

FileStamp DbStore::Stamp(const std::string& hostPath) {
  std::shared_ptr<SqlDb> db = OpenCatalogDb(hostPath, kWaitMs);
  if (!db || CheckCatalogDb(*db) != DbCheck::Ok) return StampOf(hostPath);
  return DbStamp(hostPath, Generation(*db));
}

std::unique_ptr<CatalogHold> DbStore::Hold(const std::string& hostPath, bool, std::chrono::milliseconds wait,
                                           LockResult& result, const std::shared_ptr<CatalogBacking>& backing) {
  // The catalog's own reading of the file, when no one wrote it since, turns
  // into writing: no other connection, and the write needs no other look.
  if (auto b = std::dynamic_pointer_cast<DbBacking>(backing)) {
    uint64_t dev = 0, ino = 0;
    if (IdentityOf(hostPath, dev, ino) && b->path == hostPath && b->Current(dev, ino) && CountWrite(*b->db)) {
      auto h = std::make_unique<DbHold>();
      h->path = hostPath;
      h->db = b->db;
      h->backing = b;
      result = LockResult::Held;
      return h;
    }
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  auto h = std::make_unique<DbHold>();
  h->path = hostPath;
  result = LockFile(h->lock, hostPath, wait);
  if (result != LockResult::Held) return nullptr;
  for (;;) {
    uint64_t dev = 0, ino = 0;
    if (!IdentityOf(hostPath, dev, ino)) {
      h->created = true;  // the write makes the file
      return h;
    }
    h->db = OpenCatalogDb(hostPath, kWaitMs);
    if (!h->db) return h;  // read as it reads, written anew
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const Begun begun = BeginWrite(*h->db, hostPath, dev, ino, std::max(left, std::chrono::milliseconds(0)));
    if (begun == Begun::Held) return h;
    h->db = nullptr;
    // A file that is no database (a damaged one) has the lock file alone.
    if (begun == Begun::Failed) return h;
    if (begun == Begun::TimedOut || std::chrono::steady_clock::now() >= until) {
      result = LockResult::TimedOut;
      return nullptr;
    }
  }
}

bool DbStore::Write(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold* hold) {
  DbHold* held = dynamic_cast<DbHold*>(hold);
  if (held && held->path != hostPath) held = nullptr;
  NewKeys keys;
  auto fail = [&]() {
    cat.CatalogIOError = true;
    return false;
  };
  DbBacking* backing = BackingOf(cat);
  uint64_t dev = 0, ino = 0;
  const bool exists = IdentityOf(hostPath, dev, ino);
  // The file the catalog was read from, written by no one since: the write
  // goes on the connection that read it, its reading turned into writing
  // (which SQLite refuses when another run wrote since) and counted, and
  // only what changed is written.
  auto onBacking = [&]() {
    if (!WriteChanges(*backing->db, cat, keys) || !Finish(*backing->db, cat)) {
      backing->Again();
      return fail();
    }
    cat.CatalogIOError = false;
    keys.Set();
    cat.Changes.Clear();
    backing->Renew();
    return true;
  };
  if (held && held->backing && held->backing.get() == backing && !held->wrote) {
    held->wrote = true;
    return onBacking();
  }
  if (!held && exists && backing && backing->Current(dev, ino) && CountWrite(*backing->db)) return onBacking();
  if (held && held->backing) held = nullptr;  // another catalog's reading: not this write's
  const bool locked = held && held->db;  // the file's write lock is this run's already
  std::shared_ptr<SqlDb> db;
  if (exists) {
    db = locked ? held->db : OpenCatalogDb(hostPath, kWaitMs);
    const DbCheck check = db ? CheckCatalogDb(*db) : DbCheck::Damaged;
    if (check == DbCheck::Newer) return fail();  // never written over
    if (check != DbCheck::Ok) db = nullptr;      // damaged: replaced whole below
  }
  if (db) {
    if (!locked && BeginWrite(*db, hostPath, dev, ino, std::chrono::milliseconds(kWaitMs)) != Begun::Held)
      return fail();
    // Only what changed, when the tree is what this file held at its last
    // count of writes; else the whole tree in place of all it holds.
    const bool same = backing && backing->dev == dev && backing->ino == ino &&
                      Generation(*db) == backing->generation;
    bool ok = same ? WriteChanges(*db, cat, keys) : EmptyFile(*db) && WriteWhole(*db, cat, keys);
    ok = ok && Commit(*db, cat);
    if (!ok) {
      db->Exec("ROLLBACK");
      if (held) held->wrote = true;
      return fail();
    }
    if (held) held->wrote = true;
  } else {
    if (!WriteNewFile(hostPath, cat, ops, keys, db) || !IdentityOf(hostPath, dev, ino)) return fail();
  }
  cat.CatalogIOError = false;
  // The tree is now what the file holds: its keys, no changes, and the file
  // as it is now behind it.
  keys.Set();
  cat.Changes.Clear();
  if (!backing || backing->db != db) {
    auto b = std::make_shared<DbBacking>();
    b->db = db;
    b->path = hostPath;
    b->dev = dev;
    b->ino = ino;
    b->Renew();
    cat.Backing = b;
  } else {
    backing->Renew();
  }
  return true;
}
