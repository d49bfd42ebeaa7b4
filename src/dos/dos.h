// The DOS room: the services through which the system reaches drives,
// directories, volume labels and files, as DOS gave them: the drive table
// (state.h), paths and wildcards, the loop check, the one device-error hook
// (deverr.h) that the critical-error dialogue or a command answers, the heap
// budget (heap.h), run-time errors and the time zone. Drive letters map to
// host directories, FAT disk images or CD images; names are the 8.3 short
// names DOS would show. It takes the DOS state and heap it works on, never
// the whole run; it uses the media and files rooms.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/bytefile.h"

struct DosState;
struct DirRef;
struct MediumIdentity;
class Medium;

// DOS error codes the services return (0 = success).
namespace DosErr {
constexpr int Ok = 0, FileNotFound = 2, PathNotFound = 3, AccessDenied = 5,
              InvalidDrive = 15, NoMoreFiles = 18, WriteProtected = 19,
              NotReady = 21, UnknownMedia = 26, SectorNotFound = 27, WriteFault = 29,
              ReadFault = 30, GeneralFailure = 31;
}

// One entry found by a directory search (the disk transfer area's fields).
struct SearchRec {
  uint8_t attr = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint64_t size = 0;      // real size, 4 GiB and beyond
  int64_t mtime = INT64_MIN;  // last modified, seconds since 1970 UTC, where the medium records it
  std::string name;       // 8.3 short name, upper case, up to 12 characters
  // The name the medium itself keeps, UTF-8: the host name, the long name
  // of a FAT image, the Rock Ridge or Joliet name of a CD; else the 8.3 name.
  std::string realName;
  // Whether the search fills realName: a caller that never reads it clears
  // this before FindFirst and spares the search a copy per entry.
  bool wantRealName = true;
  // The search in progress (owned by the services).
  std::shared_ptr<void> state;
};

// Search of the current directory of the current drive. attrMask as DOS:
// normal files always; hidden (02h), system (04h), directories (10h) only
// when in the mask; the volume label never. Returns 0, 18 at the end (or 2
// when nothing at all matched), or another DOS error code.
int FindFirst(DosState& dos, std::string_view pattern, uint8_t attrMask, SearchRec& r);
int FindNext(DosState& dos, SearchRec& r);

// Changes the current directory: a bare name, "..", "\" paths, and "X:..."
// which selects drive X first. Returns 0 or a DOS error code (3 path not
// found, 15 no such drive, 21 drive not ready after the device-error hook).
int ChangeDir(DosState& dos, std::string_view path);
// The current drive and directory as a full DOS path, e.g. C:\HOME\USER.
std::string GetCurrentDir(DosState& dos);
int CurrentDrive(const DosState& dos);  // 0 = A

// The volume label of the current drive (11 bytes, blank-padded).
// 0 when a label exists.
int LabelSearch(DosState& dos, std::string& label11);
int LabelCreate(DosState& dos, std::string_view label11);  // 0 or a DOS error code
int LabelRename(DosState& dos, std::string_view label11);
// Allocation figures of the current drive: free bytes = spc * bps * free.
int GetAllocInfo(DosState& dos, uint64_t& sectorsPerCluster, uint64_t& bytesPerSector);
int GetFreeClusters(DosState& dos, uint64_t& freeClusters);

// What identifies the medium in the current drive, as seen from the
// current directory (medium.h). 0, or a DOS error code after the
// device-error hook.
int VolumeIdentity(DosState& dos, MediumIdentity& id);
// The medium in the current drive and its current directory, for reading
// whole files by their paths below it (media/content.h) outside the DOS
// services: 0, or a DOS error code.
int CurrentMedium(DosState& dos, std::shared_ptr<Medium>& medium, DirRef& at);

// A file of the current directory read byte by byte (archives), buffered.
std::unique_ptr<ByteFile> OpenByteFile(DosState& dos, std::string_view name);

// The host path of a file the user names (catalog, defaults, listing): "\"
// and "/" separate, a leading "X:" goes through the drive table, each
// component matches exactly or else case-insensitively (or as a short
// name). A component that is there as named costs one lookup whatever its
// folder holds. Found: hostPath is the file; New: there is none, and
// hostPath is where one is made (under the name as given); None: the name
// cannot be a host file (a drive that is an image, a missing folder).
enum class UserFile { Found, New, None };
UserFile FindUserFile(DosState& dos, std::string_view name, std::string& hostPath);
// The same as a yes or no: Found, or with forCreate New too.
bool UserFileHostPath(DosState& dos, std::string_view name, bool forCreate, std::string& hostPath);

// A volume is read from the current directory of the current drive from
// now until EndVolumeRead: the listings of the directories the walk will
// enter may be read ahead of it, by up to the set number of readers
// (DosState::jobs). Searches outside a volume read see each directory as
// it is at that moment.
void BeginVolumeRead(DosState& dos);
void EndVolumeRead(DosState& dos);
struct VolumeReadScope {
  DosState& dos;
  explicit VolumeReadScope(DosState& d) : dos(d) { BeginVolumeRead(dos); }
  ~VolumeReadScope() { EndVolumeRead(dos); }
  VolumeReadScope(const VolumeReadScope&) = delete;
  VolumeReadScope& operator=(const VolumeReadScope&) = delete;
};

// A volume read from drive (0 = A) has joined the catalog: a drive of
// several diskette images now holds the next one.
void VolumeJoined(DosState& dos, int drive);
// For a drive (0 = A) of several diskette images: the file name of the one
// in it, its number from 1, and how many there are; number is count + 1
// once the last has been read. false for any other drive.
bool DisketteInDrive(DosState& dos, int drive, std::string& name, size_t& number, size_t& count);

// Maps drive letter to its sources: a host directory, a FAT image or a CD image;
// several are diskettes inserted in turn. Relative paths are taken from the
// host's current directory. false with a message for a bad letter or a
// source that can be no drive (a FIFO, a socket, a character device); a
// source not there yet is a drive not ready until it appears.
bool MapDrive(DosState& dos, char letter, std::vector<std::string> sources, std::string& err);
// Removes every drive, C: included (a drive table built from nothing).
void UnmapDrives(DosState& dos);
