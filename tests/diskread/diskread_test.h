// Helpers of the disk-reading tests: archives in memory, temporary folders,
// commands run through the shell, and a look at the catalog tree.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/tree.h"
#include "dos/dos.h"
#include "run/kivol.h"

// A file held in memory, read byte by byte; counts the bytes read.
struct MemFile : ByteFile {
  std::string bytes;
  int64_t pos = 0;
  int64_t reads = 0;
  explicit MemFile(std::string b) : bytes(std::move(b)) {}
  int64_t Size() override { return static_cast<int64_t>(bytes.size()); }
  bool Seek(int64_t p) override { pos = p; return p >= 0; }
  int ReadByte() override {
    ++reads;
    if (pos < 0 || pos >= Size()) return -1;
    return static_cast<uint8_t>(bytes[pos++]);
  }
};

inline std::string ReadHostFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteHostFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// Gives the owner back every right on dir and the folders below it (not
// through links), so that folders a test closed can be removed.
inline void OpenForOwner(const std::filesystem::path& dir) {
  if (chmod(dir.c_str(), S_IRWXU) != 0) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) OpenForOwner(it->path());
}

// A fresh folder under the system's temporary directory, removed at the end
// with all it holds, folders closed by chmod 0 too.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kivol-diskread-XXXXXX").string();
    if (!mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp";
    path = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec) return;
    OpenForOwner(path);
    std::filesystem::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
};

// Runs a shell command; returns its standard output, and its exit status in rc.
inline std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) { if (rc) *rc = -1; return out; }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (rc) *rc = WEXITSTATUS(st);
  return out;
}
inline bool HaveTool(const std::string& tool) {
  int rc = 0;
  Shell("command -v " + tool + " >/dev/null 2>&1", &rc);
  return rc == 0;
}

// The helpers below fail the test, rather than crash it, when the entry
// they are given is missing.
inline std::vector<CatEntryPtr> Children(CatEntryPtr parent) {
  std::vector<CatEntryPtr> v;
  if (!parent) {
    ADD_FAILURE() << "no such entry";
    return v;
  }
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next) v.push_back(c);
  return v;
}
inline std::vector<std::string> ChildNames(CatEntryPtr parent) {
  std::vector<std::string> v;
  if (!parent) {
    ADD_FAILURE() << "no such entry";
    return v;
  }
  for (CatEntryPtr c = parent->FirstChild; c; c = c->Next) v.emplace_back(c->Name.sv());
  return v;
}
inline std::vector<std::string> DirPaths(CatEntryPtr volume) {
  std::vector<std::string> v;
  if (!volume) {
    ADD_FAILURE() << "no such volume";
    return v;
  }
  for (CatEntryPtr c = volume->FirstChild; c; c = c->Next) v.emplace_back(CommentText(*c));
  return v;
}
inline CatEntryPtr AddChild(Kivol& k, CatEntryPtr parent, std::string_view name,
                            std::string_view comment = {}, double size = 0) {
  CatEntryPtr e = NewEntry(k.heap);
  e->Name.assign(name);
  e->Size = size;
  if (!comment.empty()) e->Comment = NewComment(k.heap, comment);
  InsertSorted(e, parent);
  return e;
}
inline int16_t DosDate(int y, int m, int d) { return static_cast<int16_t>(((y - 1980) << 9) | (m << 5) | d); }

// A tar of one member, written by hand: 512-byte header, data, end blocks.
inline std::string TarOf(const std::string& name, const std::string& data) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  h.replace(108, 7, "0000000");
  h.replace(116, 7, "0000000");
  char num[16];
  snprintf(num, sizeof num, "%011o", unsigned(data.size()));
  h.replace(124, 11, num);
  h.replace(136, 11, "06000000000");
  h[156] = '0';
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  snprintf(num, sizeof num, "%06o", sum);
  h.replace(148, 7, std::string(num, 6) + '\0');
  std::string body = data + std::string((512 - data.size() % 512) % 512, '\0');
  return h + body + std::string(1024, '\0');
}
