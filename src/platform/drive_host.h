// A host directory seen as a DOS directory: entries with 8.3 short names,
// DOS attributes, sizes and DOS dates.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct HostEntry {
  std::string host;   // the name in the host directory
  std::string name;   // the 8.3 short name DOS shows
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  uint64_t size = 0;
  uint64_t dev = 0, ino = 0;
  bool isDir = false;
  bool mountPoint = false;  // another file system is mounted here
  bool link = false;        // a symbolic link to a directory: never entered
};

struct HostListing {
  uint64_t dev = 0, ino = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  uint16_t date = 0, time = 0;   // of the directory itself, for "." and ".."
  std::vector<HostEntry> entries;  // in byte order of the host names
};

// Reads a host directory. 0, or the errno that stopped it.
int ListHostDir(const std::string& hostPath, HostListing& out);
// Whether the directory at hostPath is still the one that was listed, unchanged.
bool HostListingCurrent(const std::string& hostPath, const HostListing& l);

// DOS date and time words of a host time, in local time, kept within
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
void DosDateTime(time_t t, uint16_t& date, uint16_t& time);

// The read-only, hidden, system and archive bits a file's user.DOSATTRIB
// holds (the value begins with the attribute in hex, "0x20"); -1 if none.
int ParseDosAttrib(const char* value, size_t len);

// The file system label of the device mounted on dir, when dir is a mount
// point: found among udev's links by label, readable without privileges.
bool HostMountLabel(const std::string& dir, std::string& label,
                    const char* byLabel = "/dev/disk/by-label");
