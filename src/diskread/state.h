#pragma once
#include <string>

struct DiskReadState {
  std::string LastVolumeRead = "<none>";
  std::string SearchPattern = "*.*";
  bool PathMode = false;
  std::string VolumePath;      // up to 12 characters
};
