/*
 * Picks the storage format for a catalog path and forwards each operation to it. StoreFor makes a
 * new store object on every call, so the format is decided again from the file as it then stands.
 * The name counts only while the file is missing or empty.
 */
#include "catalog/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalog/db_store.h"
#include "catalog/sqlite_db.h"
#include "catalog/text_store.h"

namespace {

enum class Content { None, Database, Other };
// Whether the file at hostPath begins with the SQLite header; None for no
// file or an empty one, which a new catalog's name decides.
Content ContentOf(const std::string& hostPath) {
  struct stat st;
  // Asked before the open below: under POSIX, closing any descriptor of a file drops the fcntl
  // locks the process holds on it, and SQLite locks with those.
  if (::stat(hostPath.c_str(), &st) == 0 && OpenAsDatabase(st.st_dev, st.st_ino)) return Content::Database;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // A file that exists but cannot be opened is Other, so it goes to TextStore even when named
  // .KDB.
  if (fd < 0) return errno == ENOENT ? Content::None : Content::Other;
  char head[16];
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n == 0) return Content::None;
  // A failed read (-1) or a file of 1 to 15 bytes also ends as Other.
  return n == 16 && std::memcmp(head, kDatabaseHeader, 16) == 0 ? Content::Database : Content::Other;
}

bool EndsWithNoCase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    // Only s is folded, so tail must be given in capitals.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tail[i]) return false;
  }
  return true;
}

// A new file's format by its name: NAME.KDB, and its recovery files
// NAME.KDB.RECOVER and NAME.KDB.RECOVERn.
bool DatabaseName(std::string name) {
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
  // A.KDB.RECOVER12 has lost its digits by now; dropping these 8 characters leaves A.KDB.
  if (EndsWithNoCase(name, ".RECOVER")) name.resize(name.size() - 8);
  return EndsWithNoCase(name, ".KDB");
}

}  // namespace

std::unique_ptr<CatalogStore> StoreFor(const std::string& hostPath) {
  const Content c = ContentOf(hostPath);
  if (c == Content::Database || (c == Content::None && DatabaseName(hostPath))) return std::make_unique<DbStore>();
  return std::make_unique<TextStore>();
}

std::unique_ptr<CatalogSource> OpenCatalogFile(const std::string& hostPath) {
  // The store is destroyed as this returns, so the source must not refer back to it.
  return StoreFor(hostPath)->Open(hostPath);
}

bool WriteCatalogFile(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold* hold) {
  return StoreFor(hostPath)->Write(hostPath, cat, ops, hold);
}

FileStamp CatalogFileStamp(const std::string& hostPath) { return StoreFor(hostPath)->Stamp(hostPath); }

bool CatalogChangedSince(const FileStamp& stamp, const std::string& hostPath, CatalogHold* hold) {
  if (!stamp.known || stamp.hostPath != hostPath) return false;
  const FileStamp now = hold ? hold->Stamp() : CatalogFileStamp(hostPath);
  return now.exists && !SameStamp(stamp, now);
}

std::unique_ptr<CatalogHold> HoldCatalogFile(const std::string& hostPath, bool create,
                                             std::chrono::milliseconds wait, LockResult& result,
                                             const std::shared_ptr<CatalogBacking>& backing) {
  return StoreFor(hostPath)->Hold(hostPath, create, wait, result, backing);
}

bool CatalogKeepsFacts(const std::string& hostPath) { return StoreFor(hostPath)->KeepsFacts(); }
