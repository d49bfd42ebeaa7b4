// Shared helpers of the drive tests: temporary trees, shell commands, and a
// device-error hook that records what it was asked and answers as told.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "run/kivol.h"

struct TempDir {
  std::string path;
  TempDir() {
    // A name that is a valid 8.3 name already keeps its short name whatever
    // else comes and goes in /tmp while tests run side by side.
    char t[] = "/tmp/KDXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    (void)std::system(cmd.c_str());
  }
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

inline int Sh(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
inline std::string ShOut(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
inline bool HaveTool(const std::string& t) { return Sh("command -v " + t + " >/dev/null 2>&1") == 0; }
inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of the current directory of the current drive.
inline std::map<std::string, SearchRec> ListCurrent(Kivol& k, uint8_t mask = 0x16, int* rcOut = nullptr) {
  std::map<std::string, SearchRec> m;
  SearchRec r;
  int rc = FindFirst(k.dos, "*.*", mask, r);
  if (rcOut) *rcOut = rc;
  while (rc == 0) {
    m[r.name] = r;
    rc = FindNext(k.dos, r);
  }
  if (rcOut && *rcOut == 0) *rcOut = rc;
  return m;
}

// Records every device error and answers from a list (the last answer repeats).
struct HookRecorder {
  std::vector<DeviceError> seen;
  std::vector<DevAnswer> answers{DevAnswer::Fail};
  std::function<void()> onCall;
  void Install(Kivol& k) {
    k.err.criticalHandler = [this](Kivol&, const DeviceError& e) {
      seen.push_back(e);
      if (onCall) onCall();
      size_t i = std::min(seen.size() - 1, answers.size() - 1);
      return answers[i];
    };
  }
};

inline uint16_t DosDateOf(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
