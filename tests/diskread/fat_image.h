// FAT diskette images made with mkfs.fat and mtools, and what mdir lists.
#pragma once
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diskread_test.h"

inline bool HaveFatTools() { return HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mdir"); }

// Runs mtools commands (one a line, "::" paths) on an image.
inline void Mtools(const std::string& img, const std::string& script) {
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t sp = line.find(' ');
    int rc = 0;
    std::string out = Shell("MTOOLS_SKIP_CHECK=1 " + line.substr(0, sp) + " -i '" + img + "'" + line.substr(sp) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << line << "\n" << out;
  }
}

// A 1.44 MB image, labelled unless label is empty.
inline void MakeImage(const std::string& img, const std::string& label) {
  int rc = 0;
  std::string out = Shell("mkfs.fat -C " + (label.empty() ? std::string() : "-n '" + label + "' ") + "'" + img + "' 1440 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out;
}

struct MdirEntry {
  std::string name;
  double size;  // -1 for a directory
  int16_t date;
  bool operator==(const MdirEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const MdirEntry& e) {
  return o << e.name << " " << e.size << " " << e.date;
}

struct MdirListing {
  std::map<std::string, std::vector<MdirEntry>> dirs;  // "" for the root, "\SUB" below
  double bytesFree = -1;
};

// What `mdir -a -/` lists, "." and ".." left out, in name order.
inline MdirListing Mdir(const std::string& img) {
  MdirListing l;
  int rc = 0;
  std::string out = Shell("MTOOLS_SKIP_CHECK=1 mdir -a -/ -i '" + img + "' :: 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  std::istringstream in(out);
  std::string line, dir;
  while (std::getline(in, line)) {
    if (line.rfind("Directory for ::/", 0) == 0) {
      dir = line.substr(16);
      for (char& c : dir) if (c == '/') c = '\\';
      if (dir == "\\") dir.clear();
      l.dirs[dir];
      continue;
    }
    if (line.find("bytes free") != std::string::npos) {
      std::string digits;
      for (char c : line.substr(0, line.find("bytes"))) if (c >= '0' && c <= '9') digits += c;
      l.bytesFree = std::stod(digits);
      continue;
    }
    if (line.size() < 13 || line[0] == ' ' || line[0] == '.') continue;
    auto trim = [](std::string s) { s.erase(s.find_last_not_of(' ') + 1); return s; };
    std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
    std::istringstream rest(line.substr(12));
    std::string size, date;
    rest >> size >> date;
    if (date.size() != 10) continue;
    MdirEntry e{ext.empty() ? name : name + "." + ext, size == "<DIR>" ? -1 : std::stod(size),
                DosDate(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2)))};
    l.dirs[dir].push_back(e);
  }
  for (auto& [d, v] : l.dirs)
    std::sort(v.begin(), v.end(), [](const MdirEntry& a, const MdirEntry& b) { return a.name < b.name; });
  return l;
}

// The same view of a volume read into the catalog (paths relative or
// prefixed with prefix).
inline std::map<std::string, std::vector<MdirEntry>> CatalogView(CatEntryPtr vol, const std::string& prefix = "") {
  std::map<std::string, std::vector<MdirEntry>> m;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) {
    std::string path(CommentText(*d).substr(prefix.size()));
    auto& v = m[path];
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) v.push_back({std::string(e->Name.sv()), e->Size, e->Date});
  }
  return m;
}
