// Which kind of medium a drive source holds.
#include "platform/medium.h"

std::unique_ptr<Medium> OpenMedium(const std::string& path, const struct stat& st,
                                   MediumFault& f) {
  if (S_ISDIR(st.st_mode)) return OpenHostMedium(path, st);
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    f = {2, 0, false, 0};  // a FIFO, socket or character device: no medium, and never waited on
    return nullptr;
  }
  bool cd = false;
  if (std::unique_ptr<Medium> m = OpenIsoMedium(path, st, f, cd); m || cd) return m;
  return OpenFatMedium(path, st, f);
}

const char* SourceKindProblem(const struct stat& st) {
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  return "no file a drive can hold";
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}
