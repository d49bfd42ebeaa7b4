// A scratch directory for tests that touch files, removed with its contents.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct TempDir {
  std::string path;
  std::string oldCwd;
  TempDir() {
    // A name that is an 8.3 name already keeps its short name whatever else
    // comes and goes in /tmp while tests run side by side: a drive's way
    // back to its current directory, by short names, finds this one.
    char tmpl[] = "/tmp/KTXXXXXX";
    const char* p = ::mkdtemp(tmpl);
    path = p ? p : "";
  }
  ~TempDir() {
    if (!oldCwd.empty()) { int r = ::chdir(oldCwd.c_str()); (void)r; }
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  // Makes the directory current, so that names resolve in it (undone at the end).
  void Enter() {
    oldCwd = std::filesystem::current_path().string();
    int r = ::chdir(path.c_str());
    (void)r;
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream o(file, std::ios::binary | std::ios::trunc);
  o << bytes;
}

inline std::string ReadBytes(const std::string& file) {
  std::ifstream i(file, std::ios::binary);
  std::ostringstream s;
  s << i.rdbuf();
  return s.str();
}
