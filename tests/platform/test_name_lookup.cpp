// Names looked up in a listing through its sorted views: the same entry a
// scan from the first entry would find.
#include <gtest/gtest.h>

#include "platform/medium.h"

namespace {

MediumListing Listing() {
  MediumListing li;
  struct E { const char* real; const char* name; uint8_t attr; } es[] = {
      {"README.TXT", "README.TXT", 0x20}, {"ReadMe.txt", "README~1.TXT", 0x20},
      {"readme.txt", "README~2.TXT", 0x20}, {"Sub Dir", "SUBDIR~1", 0x10},
      {"LABEL", "LABEL", 0x08},            {"label", "LABEL~1", 0x20},
      {"zeta", "ZETA", 0x20},              {"Zeta", "ZETA~1", 0x20},
  };
  for (const E& e : es) {
    MediumEntry m;
    m.realName = e.real;
    m.name = e.name;
    m.attr = e.attr;
    li.entries.push_back(m);
  }
  return li;
}

// The first entry in listing order whose key matches, as a scan finds it.
const MediumEntry* Scan(const MediumListing& li, NameKey key, std::string_view name) {
  auto up = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    return s;
  };
  for (const MediumEntry& e : li.entries) {
    if (e.attr & 0x08) continue;
    const std::string& n = (key == NameKey::RealName || key == NameKey::RealNameNoCase) ? e.realName : e.name;
    bool fold = key == NameKey::RealNameNoCase || key == NameKey::NameNoCase;
    if (fold ? up(n) == up(std::string(name)) : n == name) return &e;
  }
  return nullptr;
}

}  // namespace

TEST(NameLookup, FindsWhatAScanFindsFirstLabelsLeftOut) {
  MediumListing li = Listing();
  struct Case { NameKey key; const char* name; const char* wantReal; } cases[] = {
      {NameKey::RealName, "ReadMe.txt", "ReadMe.txt"},
      {NameKey::RealName, "README.txt", nullptr},
      {NameKey::RealNameNoCase, "readme.TXT", "README.TXT"},  // the first of three
      {NameKey::RealNameNoCase, "ZETA", "zeta"},
      {NameKey::RealNameNoCase, "label", "label"},            // not the label entry
      {NameKey::Name, "LABEL", nullptr},                      // a label is no name
      {NameKey::Name, "README~2.TXT", "readme.txt"},
      {NameKey::NameNoCase, "subdir~1", "Sub Dir"},
      {NameKey::NameNoCase, "SUBDIR~", nullptr},
      {NameKey::NameNoCase, "", nullptr},
  };
  for (const Case& c : cases) {
    const MediumEntry* hit = FindByName(li, c.key, c.name);
    EXPECT_EQ(hit, Scan(li, c.key, c.name)) << c.name;
    if (c.wantReal) {
      ASSERT_NE(hit, nullptr) << c.name;
      EXPECT_EQ(hit->realName, c.wantReal) << c.name;
    } else {
      EXPECT_EQ(hit, nullptr) << c.name;
    }
  }
}
