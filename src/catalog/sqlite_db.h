// A connection to an SQLite database and its prepared statements, each
// closed with its owner; failures are results, never exceptions. A file
// may be hostile: connections open it defensively (no triggers, views or
// untrusted schema functions, lengths bounded, corrupt cells looked for)
// and every statement run counts against a budget of steps, so that no
// file can make a read or a search run without end.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

struct SqlDb {
  sqlite3* h = nullptr;
  uint64_t dev = 0, ino = 0;  // the file opened
  // Steps of the virtual machine (in thousands) that the current work may
  // still take; 0: no bound.
  int64_t budget = 0;
  bool interrupted = false;  // the budget ran out
  // The file's pages as BoundSteps last counted them, and the file's data
  // version then: counted again only when the file has changed since (it
  // is asked before every node's facts or names).
  int64_t pages = -1;
  unsigned dataVersion = 0;

  SqlDb() = default;
  SqlDb(const SqlDb&) = delete;
  SqlDb& operator=(const SqlDb&) = delete;
  ~SqlDb() { Close(); }

  // Opens the file at path; with write the file may be written, with create
  // made when it is not there. waitMs is how long a statement waits for
  // another connection's lock.
  bool Open(const std::string& path, bool write, bool create, int waitMs);
  void Close();
  bool Exec(const char* sql);
  // The first column of the first row of sql as an integer; fallback when
  // there is none or it fails.
  int64_t Int(const char* sql, int64_t fallback = -1);
  std::string Error() const { return h ? sqlite3_errmsg(h) : "no database"; }
  // Bounds the steps of the work that follows by the size of the file.
  void BoundSteps();
};

// Whether this process has the file dev/ino open as a database. The
// system lets go of all of a process's locks on a file when any descriptor
// of it is closed, which would let another run fold the log into the file
// and remove it under this one: such a file is never opened apart from the
// database.
bool OpenAsDatabase(uint64_t dev, uint64_t ino);

struct SqlStmt {
  sqlite3_stmt* s = nullptr;
  bool failed = false;  // a step failed (the statement is then done)

  SqlStmt(SqlDb& db, std::string_view sql);
  SqlStmt(const SqlStmt&) = delete;
  SqlStmt& operator=(const SqlStmt&) = delete;
  ~SqlStmt() { sqlite3_finalize(s); }

  bool Ok() const { return s != nullptr && !failed; }
  // The next row: true while there is one; false at the end or on a failure
  // (then failed is set).
  bool Row();
  // Runs the statement to its end and resets it: false on a failure.
  bool Run();
  void Reset() {
    if (s) sqlite3_reset(s);
    if (s) sqlite3_clear_bindings(s);
  }

  SqlStmt& Bind(int i, int64_t v) {
    if (s) sqlite3_bind_int64(s, i, v);
    return *this;
  }
  SqlStmt& BindReal(int i, double v) {
    if (s) sqlite3_bind_double(s, i, v);
    return *this;
  }
  SqlStmt& BindText(int i, std::string_view t) {
    if (s) sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  SqlStmt& BindBlob(int i, std::string_view b) {
    if (s) sqlite3_bind_blob64(s, i, b.data(), b.size(), SQLITE_TRANSIENT);
    return *this;
  }
  SqlStmt& BindNull(int i) {
    if (s) sqlite3_bind_null(s, i);
    return *this;
  }

  int Type(int c) const { return sqlite3_column_type(s, c); }
  bool Null(int c) const { return Type(c) == SQLITE_NULL; }
  int64_t Int(int c) const { return sqlite3_column_int64(s, c); }
  double Real(int c) const { return sqlite3_column_double(s, c); }
  // Text or blob bytes of a column, valid until the next step.
  std::string_view Bytes(int c) const {
    const void* p = Type(c) == SQLITE_BLOB ? sqlite3_column_blob(s, c) : sqlite3_column_text(s, c);
    const int n = sqlite3_column_bytes(s, c);
    return p && n > 0 ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
  }
};

// Runs sql in a transaction-less way on db; for statements without rows.
inline bool RunSql(SqlDb& db, std::string_view sql) {
  SqlStmt st(db, sql);
  return st.Run();
}
