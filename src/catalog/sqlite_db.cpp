/*
 * Opens SQLite connections with restrictive settings, runs statements on them and cuts off work
 * that takes too many steps. BoundSteps sets a budget from the file's page count; while a
 * statement runs, SQLite calls OnProgress, which counts it down. A table under one lock counts
 * this process's connections by file, for OpenAsDatabase to consult.
 */
#include "catalog/sqlite_db.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

namespace {

// Longest text or blob a value may be: a folder's packed listing of a few
// hundred thousand entries fits; a hostile file's giant value does not.
constexpr int kMaxValueBytes = 1 << 28;
// Steps between two looks at the budget.
constexpr int kStepsPerLook = 1000;

std::mutex g_openLock;
std::map<std::pair<uint64_t, uint64_t>, int> g_open;  // connections by file

// A nonzero return makes SQLite abort the running statement, which Row then records as failed.
// With a budget of 2, the first look leaves 1 and goes on, the second leaves 0 and stops.
int OnProgress(void* p) {
  SqlDb& db = *static_cast<SqlDb*>(p);
  if (db.budget <= 0) return 0;
  if (--db.budget > 0) return 0;
  db.interrupted = true;
  return 1;
}

}  // namespace

bool SqlDb::Open(const std::string& path, bool write, bool create, int waitMs) {
  Close();
  int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  if (write && create) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &h, flags, nullptr) != SQLITE_OK) {
    // SQLite can leave a handle even when opening fails; dev and ino are still 0 here, so Close
    // frees it without touching g_open.
    Close();
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    dev = st.st_dev;
    ino = st.st_ino;
    std::lock_guard<std::mutex> g(g_openLock);
    ++g_open[{dev, ino}];
  }
  sqlite3_extended_result_codes(h, 1);
  sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(h, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
  sqlite3_busy_timeout(h, waitMs);
  // SQLite keeps this pointer, so the object must stay at its address while open.
  sqlite3_progress_handler(h, kStepsPerLook, OnProgress, this);
  Exec("PRAGMA cell_size_check=ON");
  return true;
}

void SqlDb::Close() {
  if (!h) return;
  pages = -1;
  sqlite3_close_v2(h);
  h = nullptr;
  if (ino) {
    std::lock_guard<std::mutex> g(g_openLock);
    // With two connections to one file, the first close leaves a count of 1 and the entry stays;
    // the second erases it.
    if (auto it = g_open.find({dev, ino}); it != g_open.end() && --it->second <= 0) g_open.erase(it);
  }
  dev = ino = 0;
}

bool OpenAsDatabase(uint64_t dev, uint64_t ino) {
  std::lock_guard<std::mutex> g(g_openLock);
  return g_open.count({dev, ino}) != 0;
}

bool SqlDb::Exec(const char* sql) {
  if (!h) return false;
  return sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t SqlDb::Int(const char* sql, int64_t fallback) {
  SqlStmt st(*this, sql);
  // The type check keeps a NULL or text value from being converted to a number.
  if (!st.Row() || st.Type(0) != SQLITE_INTEGER) return fallback;
  return st.Int(0);
}

void SqlDb::BoundSteps() {
  interrupted = false;
  // Zero lifts the bound, so that a remnant of the last budget cannot cut off the page count
  // below.
  budget = 0;
  unsigned version = 0;
  const bool versioned = h && sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
  int64_t count = pages;
  if (!versioned || count < 0 || version != dataVersion) {
    count = Int("PRAGMA page_count", 0);
    // Without a data version a change would go unseen, so -1 forces a new count next time.
    pages = versioned ? count : -1;
    dataVersion = version;
  }
  // Each page a search or a read passes costs a few thousand steps at most;
  // a thousand times as many bounds what no catalog needs.
  budget = (count < 0 ? 0 : count) * 4000 + 100000;
}

SqlStmt::SqlStmt(SqlDb& db, std::string_view sql) {
  if (!db.h || sqlite3_prepare_v3(db.h, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                                  nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    s = nullptr;
    failed = true;
  }
}

bool SqlStmt::Row() {
  if (!Ok()) return false;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed = true;
  return false;
}

// Reset clears the bindings but not failed: bind values again before each run, and a statement
// that failed once stays done.
bool SqlStmt::Run() {
  while (Row()) {
  }
  const bool ok = !failed;
  Reset();
  return ok;
}
