// Which kind of medium a drive source holds.
#include "platform/medium.h"

std::unique_ptr<Medium> OpenMedium(const std::string& path, const struct stat& st,
                                   MediumFault& f) {
  if (S_ISDIR(st.st_mode)) return OpenHostMedium(path, st);
  bool cd = false;
  if (std::unique_ptr<Medium> m = OpenIsoMedium(path, st, f, cd); m || cd) return m;
  return OpenFatMedium(path, st, f);
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}
