#pragma once
#include <cstdint>
#include <chrono>
#include <string>

struct DiskReadState {
  std::string LastVolumeRead = "<none>";
  std::string SearchPattern = "*.*";
  bool PathMode = false;
  std::string VolumePath;      // up to 12 characters
  // The walk lost its place in the directory tree (".." could not be
  // left): it stops, and the volume is not taken into the catalog.
  bool WalkBroken = false;
  // Entries the walk has made: Mem Free is shown every 256 of them.
  uint32_t EntriesRead = 0;
  // The user answered Y to the stop question: the walk ends, and the
  // volume is not taken into the catalog.
  bool ReadStopped = false;
  std::chrono::steady_clock::time_point stopLooked{};  // keys last looked at for Esc
};
