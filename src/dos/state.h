#pragma once
// State of the DOS services layer: the drive table, the current drive and
// the current directory of every drive.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/deverr.h"
#include "files/fileops.h"
#include "media/host_listing.h"
#include "media/medium.h"

// One directory on the way from a drive's root to its current directory.
struct DirLevel {
  std::string name;        // the DOS name; empty for the root
  std::string host;        // the host name (host-directory drives)
  DirRef dir;              // where the medium finds it
  bool sealed = false;     // reads as empty: another file system, a link, a loop
  // The DOS name is looked up when first asked for: a level of the host's
  // current directory, found by its path alone.
  bool namePending = false;
};

struct DriveSlot {
  // Host directories or image files; several are diskettes inserted in turn.
  std::vector<std::string> sources;
  size_t inserted = 0;            // the source in the drive; sources.size(): empty
  std::vector<DirLevel> cwd;      // the root first; empty until first used
  bool startInHostCwd = false;    // begin in the host's current directory
  // The medium last seen in the drive: another one resets the directory.
  bool mounted = false;
  std::shared_ptr<Medium> medium;
  uint64_t checkedIn = 0;  // the service call that last found the medium there
  // Directories entered by name since the last absolute change, by identity,
  // with the parent and name they were entered from: another way into one
  // of them is a loop and reads as empty.
  // Keyed by (device, inode) or (0, first cluster).
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, std::string>> entered;
};

struct DosState {
  bool ready = false;     // the default table is set up on first use
  uint64_t call = 0;      // service calls so far
  int currentDrive = 2;   // 0 = A; C: by default
  std::array<DriveSlot, 26> drives;
  bool printerFromCommandLine = false;  // --printer beats the configuration file
  // Readers of listings during a volume read (1: the walk alone); 0: as
  // many as the cores, 2 to 8.
  int jobs = 0;
  std::shared_ptr<Medium> walking;  // the medium a volume read walks
  // Directories not entered, or read as empty, for lying deeper than their
  // drive reaches (a count that only grows).
  size_t tooDeep = 0;
  // What looking up the names the user gives and the current directory's
  // cost so far (a test counts it).
  HostLookupCost hostLookups;
  // The calls through which the catalog and defaults files are written.
  FileOps* files = &SystemFileOps();
  // Every device error of a disk, file or printer operation goes here.
  DeviceErrorHook deviceError;
};
