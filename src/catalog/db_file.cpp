/*
 * Opens a catalog database, decides whether it is one this program can read, and turns listing
 * entries into tree fields and facts. The check goes from version to application id to exact
 * schema to the generation count, and stops at the first that fails. The conversions prefer the
 * stored code page 437 comment and render the UTF-8 one only when there is none.
 */
#include "catalog/db_file.h"

#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "catalog/db_schema.h"
#include "catalog/db_store.h"
#include "catalog/facts.h"
#include "cp437/cp437.h"
#include "dos/heap.h"

namespace {

// The tables a catalog of this version has, by name, with the statement
// that made each as SQLite keeps it (the statements of kDbSchema as
// written); the name index's own tables go by their names alone, which its
// versions keep.
const std::vector<std::pair<std::string, std::string>>& ExpectedTables() {
  // Built on the first call and kept. The schema is cut at each semicolon, so no statement in it
  // may contain one.
  static const std::vector<std::pair<std::string, std::string>> tables = [] {
    std::vector<std::pair<std::string, std::string>> t;
    const std::string_view all = kDbSchema;
    for (size_t from = 0; from < all.size();) {
      size_t end = all.find(';', from);
      if (end == std::string_view::npos) end = all.size();
      std::string_view st = all.substr(from, end - from);
      from = end + 1;
      // Drops line breaks or other text before the statement, and skips pieces that create
      // nothing, such as what follows the last semicolon.
      const size_t create = st.find("CREATE");
      if (create == std::string_view::npos) continue;
      st = st.substr(create);
      while (!st.empty() && (st.back() == ' ' || st.back() == '\n')) st.remove_suffix(1);
      // Steps over TABLE and one space; the name ends at the next space or parenthesis, so a
      // virtual table's name is found too.
      std::string_view rest = st.substr(st.find("TABLE") + 6);
      const std::string name(rest.substr(0, rest.find_first_of(" (")));
      t.emplace_back(name, std::string(st));
    }
    // An empty statement means that only the type and name are compared.
    for (const char* shadow : {"dir_name_config", "dir_name_data", "dir_name_idx"}) t.emplace_back(shadow, "");
    // Must be the order of the query in SchemaIsOurs, which walks both lists in step.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return tables;
}

bool SchemaIsOurs(SqlDb& db) {
  const auto& want = ExpectedTables();
  SqlStmt st(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY name");
  size_t i = 0;
  while (st.Row()) {
    // One extra index, view, trigger or table is enough to fail, as is a statement that differs by
    // a single space.
    if (i >= want.size() || st.Bytes(0) != "table" || st.Bytes(1) != want[i].first || st.Bytes(2) != want[i].first ||
        (!want[i].second.empty() && st.Bytes(3) != want[i].second))
      return false;
    ++i;
  }
  // The count catches expected tables missing from the end of the list.
  return !st.failed && i == want.size();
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
  // Tested before the schema, which a newer version may have changed, so that such a file is not
  // reported as damaged.
  if (version > kDatabaseVersion) return DbCheck::Newer;
  if (version != kDatabaseVersion || db.Int("PRAGMA application_id", 0) != kDatabaseApplicationId)
    return DbCheck::Damaged;
  if (!SchemaIsOurs(db)) return DbCheck::Damaged;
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
    // The view points into v.rendered, so it holds only while v is alive and not refilled.
    v.rendered = CommentRendering(l.comment);
    v.comment = v.rendered;
  } else {
    // Cleared because a caller may fill the same v again for the next entry.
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


// e must already have its comment, as TreeFieldsOf sets it, since the full comment is compared
// with it.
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
