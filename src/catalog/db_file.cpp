#include "catalog/db_file.h"

#include <unistd.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "catalog/db_schema.h"
#include "catalog/db_store.h"
#include "catalog/facts.h"
#include "cp437/cp437.h"
#include "dos/heap.h"

namespace {

using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<SchemaRow> SchemaRows(SqlDb& db) {
  std::vector<SchemaRow> rows;
  SqlStmt st(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY name");
  while (st.Row())
    rows.emplace_back(std::string(st.Bytes(0)), std::string(st.Bytes(1)), std::string(st.Bytes(2)),
                      std::string(st.Bytes(3)));
  if (st.failed) rows.clear();
  return rows;
}

// The schema a catalog of this version has, as SQLite keeps it: made once
// in memory from the same statements a new file is made with.
const std::vector<SchemaRow>& ExpectedSchema() {
  static const std::vector<SchemaRow> rows = [] {
    SqlDb mem;
    if (!mem.Open(":memory:", true, true, 0) || !mem.Exec(kDbSchema)) return std::vector<SchemaRow>();
    return SchemaRows(mem);
  }();
  return rows;
}

}  // namespace

std::shared_ptr<SqlDb> OpenCatalogDb(const std::string& path, int waitMs) {
  auto db = std::make_shared<SqlDb>();
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  if (!db->Open(path, writable, false, waitMs)) return nullptr;
  return db;
}

DbCheck CheckCatalogDb(SqlDb& db) {
  const int64_t version = db.Int("PRAGMA user_version", -1);
  if (version > kDatabaseVersion) return DbCheck::Newer;
  if (version != kDatabaseVersion || db.Int("PRAGMA application_id", 0) != kDatabaseApplicationId)
    return DbCheck::Damaged;
  const std::vector<SchemaRow>& want = ExpectedSchema();
  if (want.empty() || SchemaRows(db) != want) return DbCheck::Damaged;
  return Generation(db) < 0 ? DbCheck::Damaged : DbCheck::Ok;
}

int64_t Generation(SqlDb& db) {
  const int64_t g = db.Int("SELECT generation FROM meta WHERE id = 1", -1);
  return g < 0 ? -1 : g;
}

void TreeViewOf(const ListedEntry& l, TreeView& v) {
  v.nameLen = ShortNameOf(l, v.name);
  v.attr = l.attr;
  v.size = l.noSize ? -1.0 : l.realSize ? l.treeSize : static_cast<double>(l.size);
  v.date = l.hasDate ? l.date : 0;
  v.hasComment = l.hasComment || l.hasCommentBytes;
  if (l.hasCommentBytes) {
    v.comment = l.commentBytes;
  } else if (l.hasComment) {
    v.rendered = CommentRendering(l.comment);
    v.comment = v.rendered;
  } else {
    v.comment = {};
  }
}

void TreeFieldsOf(const ListedEntry& l, CatEntry& e, Heap& heap) {
  e.Name.len = static_cast<uint8_t>(ShortNameOf(l, e.Name.s));
  e.Attr = l.attr;
  e.Size = l.noSize ? -1.0 : l.realSize ? l.treeSize : static_cast<double>(l.size);
  e.Date = l.hasDate ? l.date : 0;
  if (l.hasCommentBytes) e.Comment = NewComment(heap, l.commentBytes);
  else if (l.hasComment) e.Comment = NewComment(heap, CommentRendering(l.comment));
}


void FactsOfListed(const ListedEntry& l, const CatEntry& e, EntryFacts& f) {
  f.kind = l.kind;
  f.name.assign(l.name);
  f.size = l.noSize || l.realSize ? kNoSize : l.size;
  f.mtime = l.hasTime ? l.mtime : kNoTime;
  f.comment.clear();
  if (l.hasComment && e.Comment) {
    // Kept only where it holds more than the tree's comment shows.
    std::string shown;
    AppendCp437AsUtf8(shown, e.Comment->sv());
    if (shown != l.comment) f.comment.assign(l.comment);
  }
}
