// Placeholder until the drive table lands: no drives, files by host path.
#include <algorithm>

#include "platform/dos.h"
#include "shell/kivol.h"

// Answers the DOS services with fixed results: searches, directory changes and label calls return
// an error code and leave their output arguments untouched, so callers must test the result first.
int FindFirst(Kivol&, std::string_view, uint8_t, SearchRec&) { return DosErr::NotReady; }
int FindNext(Kivol&, SearchRec&) { return DosErr::NoMoreFiles; }
int ChangeDir(Kivol&, std::string_view) { return DosErr::InvalidDrive; }
std::string GetCurrentDir(Kivol&) { return "C:\\"; }
int CurrentDrive(const Kivol& k) { return k.dos.currentDrive; }
int LabelSearch(Kivol&, std::string&) { return DosErr::FileNotFound; }
int LabelCreate(Kivol&, std::string_view) { return DosErr::WriteProtected; }
int LabelRename(Kivol&, std::string_view) { return DosErr::WriteProtected; }
int GetAllocInfo(Kivol&, uint64_t& s, uint64_t& b) { s = 1; b = 512; return 0; }
// With GetAllocInfo's figures, free space works out as 1 * 512 * 0 = 0 bytes, and both calls
// report success.
int GetFreeClusters(Kivol&, uint64_t& f) { f = 0; return 0; }
std::unique_ptr<ByteFile> OpenByteFile(Kivol&, std::string_view) { return nullptr; }
bool UserFileHostPath(Kivol&, std::string_view name, bool, std::string& hostPath) {
  hostPath.assign(name);
  // DATA\X.CAT becomes DATA/X.CAT; letter case and any drive prefix stay as given.
  std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
  // Only an empty name fails; the disk is not consulted.
  return !hostPath.empty();
}
void VolumeJoined(Kivol&, int) {}
