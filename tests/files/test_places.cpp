// The user's folders: the XDG variable when it names one, else its default
// under the home folder; an empty variable names none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "files/places.h"

namespace {

// Sets (or, with nullopt, unsets) a variable for one scope.
struct Env {
  std::string name;
  std::optional<std::string> old;
  Env(const char* n, std::optional<std::string> v) : name(n) {
    if (const char* o = std::getenv(n)) old = o;
    if (v) setenv(n, v->c_str(), 1);
    else unsetenv(n);
  }
  ~Env() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

TEST(Places, EachFolderFromItsVariableElseUnderHome) {
  struct Folder {
    const char* variable;
    std::string (*dir)();
    const char* underHome;
  } folders[] = {{"XDG_CONFIG_HOME", ConfigDir, "/.config"},
                 {"XDG_DATA_HOME", DataDir, "/.local/share"},
                 {"XDG_STATE_HOME", StateDir, "/.local/state"}};
  struct Case {
    std::optional<std::string> variable, home;
    const char* want;  // "~" stands for the home folder's default
  } cases[] = {
      {"/x", "/h", "/x/kivol"},  {"", "/h", "~"},       {std::nullopt, "/h", "~"},
      {"", std::nullopt, ""},    {"", "", ""},          {"/x", std::nullopt, "/x/kivol"},
  };
  for (const Folder& f : folders) {
    for (const Case& c : cases) {
      Env var(f.variable, c.variable), home("HOME", c.home);
      const std::string want = std::string(c.want) == "~" ? "/h" + std::string(f.underHome) + "/kivol" : c.want;
      EXPECT_EQ(f.dir(), want) << f.variable << "=" << c.variable.value_or("(unset)")
                               << " HOME=" << c.home.value_or("(unset)");
    }
  }
}
