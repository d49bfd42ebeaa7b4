// The digests a hashing tool (xxhsum -H2, sha256sum) prints for the files
// of a folder, by file name.
#pragma once
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

inline std::map<std::string, std::string> ToolDigests(const std::string& tool, const std::string& dir) {
  std::string out;
  if (FILE* p = popen(("cd '" + dir + "' && " + tool + " -- * 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::map<std::string, std::string> r;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t sp = line.find("  ");
    if (sp == std::string::npos) continue;
    std::string name = line.substr(sp + 2);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    r[name] = line.substr(0, sp);
  }
  return r;
}
