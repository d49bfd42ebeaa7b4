/*
 * Tells a drive letter from a path and sets k.rd up for either, and turns times and volume names
 * into text for messages.
 */
#include "commands/reading.h"

#include <ctime>

#include "cp437/text.h"
#include "diskread/volume.h"
#include "run/kivol.h"

namespace {

bool IsDriveSource(std::string_view s) {
  return s.size() == 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

bool TakeVolumeSource(Session& s, const std::string& given, std::string& source) {
  Kivol& k = s.k;
  k.rd.PathMode = !IsDriveSource(given);
  if (!k.rd.PathMode) {
    // A drive goes on as its capital letter alone, so "c:" gives "C".
    source = UpperCase(given.substr(0, 1));
    return true;
  }
  std::string typed;
  if (!ArgumentText(s, "the path", given, typed)) return false;
  source = TypedVolumePath(typed);
  // VolumePath keeps at most 12 bytes, while source carries the path uncut.
  k.rd.VolumePath = Cut(source, 12);
  return true;
}

std::string DateText(int64_t t) {
  // INT64_MIN marks an unknown time.
  if (t == INT64_MIN) return "at a time unknown";
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  char buf[16];
  if (!localtime_r(&tt, &tm) || !strftime(buf, sizeof buf, "%Y-%m-%d", &tm)) return "at a time unknown";
  return buf;
}

std::string_view WithoutColon(std::string_view name) {
  return name.ends_with(':') ? name.substr(0, name.size() - 1) : name;
}
