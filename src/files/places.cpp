/*
 * Composes each folder's path from the environment anew at every call, neither creating nor
 * checking it: with only HOME=/h set, DataDir gives /h/.local/share/kivol.
 */
#include "files/places.h"

#include <cstdlib>

namespace {

std::string UserDir(const char* variable, const char* underHome) {
  const char* x = std::getenv(variable);
  if (x && *x) return std::string(x) + "/kivol";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + underHome + "/kivol";
  return "";
}

}  // namespace

std::string ConfigDir() { return UserDir("XDG_CONFIG_HOME", "/.config"); }
std::string DataDir() { return UserDir("XDG_DATA_HOME", "/.local/share"); }
std::string StateDir() { return UserDir("XDG_STATE_HOME", "/.local/state"); }
