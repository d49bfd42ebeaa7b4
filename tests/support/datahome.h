// XDG_DATA_HOME pointed at a fresh folder for one test (where the labels of
// host directories are kept), and put back afterwards.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

struct DataHome {
  std::string path, old;
  bool had = false;
  DataHome() {
    char tmpl[] = "/tmp/kivol-data-XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    path = p ? p : "";
    if (const char* o = std::getenv("XDG_DATA_HOME")) { had = true; old = o; }
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (had) setenv("XDG_DATA_HOME", old.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string LabelsFile() const { return path + "/kivol/labels"; }
};
