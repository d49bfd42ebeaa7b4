#include "catalog/db_query.h"

#include <algorithm>
#include <unordered_map>

#include "catalog/db_file.h"

namespace {

constexpr int kWaitMs = 10000;
// At most this many trigrams go to the index: a long pattern narrows no
// further than its first few, and the rest are checked name by name.
constexpr size_t kMaxTrigrams = 12;

struct Volume {
  int64_t pos;
  std::string shortName, name, entry;
};

// The index query for trigrams: each one a quoted term, all of them.
std::string MatchQuery(const std::vector<std::string>& grams) {
  std::string q;
  for (size_t i = 0; i < grams.size() && i < kMaxTrigrams; ++i) {
    if (!q.empty()) q += " AND ";
    q += '"';
    for (char c : grams[i]) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    q += '"';
  }
  return q;
}

struct Searcher {
  SqlDb& db;
  const DbSearch& s;
  const std::function<void(const DbEntryView&)>& each;
  std::unordered_map<int64_t, Volume> vols;
  bool damaged = false;

  bool Volumes() {
    SqlStmt q(db, "SELECT id, pos, entry FROM volume");
    ListedEntry l;
    TreeView t;
    while (q.Row()) {
      ListingReader r(q.Bytes(2));
      if (!r.Next(l) || r.at != r.data.size()) return false;
      TreeViewOf(l, t);
      vols[q.Int(0)] = {q.Int(1), std::string(t.Name()), std::string(l.name), std::string(q.Bytes(2))};
    }
    return !q.failed;
  }

  void EmitVolume(const Volume& vol) {
    if (!s.volumes) return;
    ListingReader r(vol.entry);
    ListedEntry l;
    TreeView t;
    if (!r.Next(l)) return;
    TreeViewOf(l, t);
    DbEntryView v;
    v.order = {vol.pos, -1, 0};
    v.kind = EntryKind::Volume;
    Fill(v, l, t);
    v.volumeShort = vol.shortName;
    v.volumeName = vol.name;
    each(v);
  }

  // Each volume and then its folders, in their places.
  bool InOrder() {
    std::vector<std::pair<int64_t, int64_t>> order;  // place, key
    for (const auto& [id, vol] : vols) order.emplace_back(vol.pos, id);
    std::sort(order.begin(), order.end());
    SqlStmt keys(db, "SELECT id FROM dir WHERE id >= ?1 AND id < ?2 ORDER BY pos, id");
    SqlStmt q(db, "SELECT d.pos, d.short, d.path, d.n, d.max_size, d.min_mtime, d.max_mtime, l.entries, h.hashes"
                  " FROM dir d LEFT JOIN listing l ON l.id = d.id LEFT JOIN hashes h ON h.id = d.id WHERE d.id = ?1");
    std::vector<int64_t> folders;
    for (const auto& [pos, id] : order) {
      EmitVolume(vols[id]);
      if (!s.entries) continue;
      folders.clear();
      keys.Bind(1, FolderKey(id, 0)).Bind(2, FolderKey(id + 1, 0));
      while (keys.Row()) folders.push_back(keys.Int(0));
      if (keys.failed) return false;
      keys.Reset();
      for (int64_t key : folders) {
        q.Bind(1, key);
        if (!q.Row()) return false;
        if (Within(q, 3, 4, 5, 6) && PathWanted(q.Bytes(2)) && !FolderAt(key, q)) return false;
        q.Reset();
      }
    }
    return true;
  }

  static void Fill(DbEntryView& v, const ListedEntry& l, const TreeView& t) {
    v.shortName = t.Name();
    v.attr = t.attr;
    v.treeSize = t.size;
    v.date = t.date;
    v.hasComment = t.hasComment;
    v.comment = t.comment;
    v.realName = l.name;
    v.commentUtf8 = l.comment;
    v.size = l.noSize || l.realSize ? kNoSize : l.size;
    v.mtime = l.hasTime ? l.mtime : kNoTime;
  }

  // Whether a folder's bounds may hold an entry the search wants.
  bool Within(SqlStmt& q, int n, int maxSize, int minTime, int maxTime) const {
    if (q.Int(n) <= 0) return false;
    if (s.minSize >= 0 && (q.Null(maxSize) || q.Int(maxSize) < s.minSize)) return false;
    if (s.newer != kNoTime && (q.Null(maxTime) || q.Int(maxTime) <= s.newer)) return false;
    if (s.older != kNoTime && (q.Null(minTime) || q.Int(minTime) >= s.older)) return false;
    return true;
  }

  bool PathWanted(std::string_view path) const {
    if (!s.path) return true;
    std::string p = "/";
    p += path;
    return s.path->Matches(p);
  }

  // The entries of the folder of row q, its columns from first on: place,
  // 8.3 path, path, listing, hashes.
  bool Folder(int64_t key, SqlStmt& q, int first) {
    auto vol = vols.find(VolumeOfFolder(key));
    // A folder of no volume, without its listing, or with a path that is none.
    if (vol == vols.end() || q.Null(first + 3) ||
        (q.Type(first + 1) != SQLITE_BLOB && q.Type(first + 1) != SQLITE_TEXT))
      return false;
    return Entries(vol->second, q.Int(first), q.Bytes(first + 1), q.Bytes(first + 2), q.Bytes(first + 3),
                   q.Bytes(first + 4));
  }

  // The entries of one folder.
  bool Entries(const Volume& vol, int64_t pos, std::string_view shortPath, std::string_view path,
               std::string_view listing, std::string_view hashes) {
    ListingReader r(listing), h(hashes);
    ListedEntry l;
    TreeView t;
    DbEntryView v;
    std::vector<ContentHash> hs;
    int64_t i = 0;
    while (r.Next(l)) {
      const bool hashed = s.hashes && NextHashes(h, hs);
      ++i;
      // The search's own tests first, on what the listing holds as it is:
      // most entries of a folder the index named are not what was asked.
      if (s.real && !s.real->Matches(l.name)) continue;
      if ((s.minSize >= 0 || s.maxSize >= 0) &&
          (l.noSize || l.realSize || l.size < s.minSize || (s.maxSize >= 0 && l.size > s.maxSize)))
        continue;
      TreeViewOf(l, t);
      v = DbEntryView{};
      v.order = {vol.pos, pos, i - 1};
      v.kind = l.kind;
      Fill(v, l, t);
      if (hashed) v.hashes = hs;
      v.volumeShort = vol.shortName;
      v.volumeName = vol.name;
      v.dirShort = shortPath;
      v.dirPath = path;
      each(v);
    }
    return !r.damaged && !h.damaged;
  }

  // A folder of a row of place, 8.3 path, path, n, bounds, listing, hashes.
  bool FolderAt(int64_t key, SqlStmt& q) {
    // Place, 8.3 path, path are columns 0 to 2; listing and hashes 7 and 8.
    auto vol = vols.find(VolumeOfFolder(key));
    if (vol == vols.end() || q.Null(7) || (q.Type(1) != SQLITE_BLOB && q.Type(1) != SQLITE_TEXT)) return false;
    return Entries(vol->second, q.Int(0), q.Bytes(1), q.Bytes(2), q.Bytes(7), q.Bytes(8));
  }

  // The folders the index names for the pattern's trigrams.
  bool ByIndex(const std::vector<std::string>& grams) {
    std::vector<int64_t> keys;
    {
      SqlStmt q(db, "SELECT rowid FROM dir_name WHERE dir_name MATCH ?1 ORDER BY rowid");
      q.BindText(1, MatchQuery(grams));
      while (q.Row()) keys.push_back(q.Int(0));
      if (q.failed) return false;
    }
    SqlStmt q(db, s.hashes ? "SELECT d.pos, d.short, d.path, d.n, d.max_size, d.min_mtime, d.max_mtime, l.entries,"
                             " h.hashes FROM dir d LEFT JOIN listing l ON l.id = d.id LEFT JOIN hashes h ON h.id = d.id"
                             " WHERE d.id = ?1"
                           : "SELECT d.pos, d.short, d.path, d.n, d.max_size, d.min_mtime, d.max_mtime, l.entries, NULL"
                             " FROM dir d LEFT JOIN listing l ON l.id = d.id WHERE d.id = ?1");
    for (int64_t key : keys) {
      q.Bind(1, key);
      if (!q.Row()) return false;  // the index names a folder there is none of
      if (Within(q, 3, 4, 5, 6) && PathWanted(q.Bytes(2)) && !FolderAt(key, q)) return false;
      q.Reset();
    }
    return true;
  }

  // The folders whose real paths the pattern matches, then their entries.
  bool ByPath() {
    std::vector<int64_t> keys;
    {
      SqlStmt q(db, "SELECT id, path, n, max_size, min_mtime, max_mtime FROM dir ORDER BY id");
      while (q.Row())
        if (Within(q, 2, 3, 4, 5) && PathWanted(q.Bytes(1))) keys.push_back(q.Int(0));
      if (q.failed) return false;
    }
    SqlStmt q(db, "SELECT d.pos, d.short, d.path, l.entries, h.hashes FROM dir d LEFT JOIN listing l ON l.id = d.id"
                  " LEFT JOIN hashes h ON h.id = d.id WHERE d.id = ?1");
    for (int64_t key : keys) {
      q.Bind(1, key);
      if (!q.Row() || !Folder(key, q, 0)) return false;
      q.Reset();
    }
    return true;
  }

  // Every folder within the size and time bounds.
  bool All() {
    std::string sql =
        "SELECT d.id, d.pos, d.short, d.path, l.entries, h.hashes FROM dir d LEFT JOIN listing l ON l.id = d.id"
        " LEFT JOIN hashes h ON h.id = d.id WHERE d.n > 0";
    if (s.minSize >= 0) sql += " AND d.max_size >= ?1";
    if (s.newer != kNoTime) sql += " AND d.max_mtime > ?2";
    if (s.older != kNoTime) sql += " AND d.min_mtime < ?3";
    sql += " ORDER BY d.id";
    SqlStmt q(db, sql);
    if (s.minSize >= 0) q.Bind(1, s.minSize);
    if (s.newer != kNoTime) q.Bind(2, s.newer);
    if (s.older != kNoTime) q.Bind(3, s.older);
    while (q.Row())
      if (!Folder(q.Int(0), q, 1)) return false;
    return !q.failed;
  }
};

// The file at path opened for a search, at one state, and checked.
DbSearchResult OpenForSearch(const std::string& path, std::shared_ptr<SqlDb>& db) {
  db = OpenCatalogDb(path, kWaitMs);
  if (!db) return DbSearchResult::Missing;
  db->Exec("BEGIN");
  switch (CheckCatalogDb(*db)) {
    case DbCheck::Ok: break;
    case DbCheck::Newer: return DbSearchResult::Newer;
    case DbCheck::Damaged: return DbSearchResult::Damaged;
  }
  db->BoundSteps();
  return DbSearchResult::Done;
}

}  // namespace

DbSearchResult SearchDatabase(const std::string& path, const DbSearch& s,
                              const std::function<void(const DbEntryView&)>& each) {
  std::shared_ptr<SqlDb> db;
  if (DbSearchResult r = OpenForSearch(path, db); r != DbSearchResult::Done) return r;
  Searcher sr{*db, s, each, {}, false};
  bool ok = sr.Volumes();
  if (ok && s.inOrder) {
    ok = sr.InOrder();
  } else if (ok) {
    for (const auto& [id, vol] : sr.vols) sr.EmitVolume(vol);
    if (s.entries) {
      const std::vector<std::string> grams = s.real ? s.real->Trigrams() : std::vector<std::string>();
      ok = !grams.empty() ? sr.ByIndex(grams) : s.path ? sr.ByPath() : sr.All();
    }
  }
  return ok && !db->interrupted ? DbSearchResult::Done : DbSearchResult::Damaged;
}

DbSearchResult DatabaseVolumes(const std::string& path, std::vector<DbVolumeRow>& out) {
  std::shared_ptr<SqlDb> db;
  if (DbSearchResult r = OpenForSearch(path, db); r != DbSearchResult::Done) return r;
  SqlStmt q(*db, "SELECT entry, source, read_at, identity, files, dirs, bytes FROM volume ORDER BY pos, id");
  ListedEntry l;
  TreeView t;
  while (q.Row()) {
    ListingReader r(q.Bytes(0));
    if (!r.Next(l) || r.at != r.data.size()) return DbSearchResult::Damaged;
    TreeViewOf(l, t);
    DbVolumeRow v;
    v.shortName.assign(t.Name());
    v.name.assign(l.name);
    v.comment.assign(l.hasComment ? l.comment : std::string_view());
    v.source.assign(q.Bytes(1));
    v.readAt = q.Null(2) ? kNoTime : q.Int(2);
    v.identity.assign(q.Bytes(3));
    v.freeSpace = t.size;
    v.files = q.Int(4);
    v.dirs = q.Int(5);
    v.bytes = q.Int(6);
    out.push_back(std::move(v));
  }
  return q.failed || db->interrupted ? DbSearchResult::Damaged : DbSearchResult::Done;
}
