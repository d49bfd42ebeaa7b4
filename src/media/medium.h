// The media room: what can be in a drive and how each kind is read. The
// medium interface below, one file per kind (medium_host, medium_fat,
// medium_iso) with the image parsers behind them (fat_image, iso_image),
// host listings and the readers that read them ahead of a walk (the only
// threads of the program), 8.3 short names, and the labels remembered for
// host directories. Device errors leave it as MediumFaults; the DOS rules
// (paths, wildcards, loops, the device-error dialogue) stay above, in dos/.
// It uses the code page and files rooms.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One directory entry as a medium lists it.
struct MediumEntry {
  std::string name;      // the 8.3 short name DOS shows, upper case
  std::string realName;  // the medium's own name, UTF-8: the host name, a long name
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  uint64_t size = 0;
  // Last modified, seconds since 1970 UTC; INT64_MIN where the medium
  // records none.
  int64_t mtime = INT64_MIN;
  // Identity: (device, inode) on a host; (0, first cluster or sector) in an image.
  uint64_t dev = 0, ino = 0;
  uint64_t span = 0;  // bytes of a directory's extent, where the medium records it
  uint64_t ref = 0;   // where the medium finds the entry again (its own use)
  bool isDir = false;
  bool mountPoint = false;  // another file system is mounted here
  bool link = false;        // a symbolic link to a directory: never entered
};

// Hash tables of a listing's entries by a name, for lookups without a
// scan: made on first use, on the drive layer's own thread only. A copy of
// a listing starts without them.
struct ListingLookups {
  ListingLookups() = default;
  ListingLookups(const ListingLookups&) {}
  ListingLookups& operator=(const ListingLookups&) {
    *this = ListingLookups();
    return *this;
  }
  ListingLookups(ListingLookups&&) = default;
  ListingLookups& operator=(ListingLookups&&) = default;
  std::vector<uint32_t> byKey[4];  // 1 + the entry's index, 0 for a free slot
  bool made[4] = {};
};

struct MediumListing {
  uint64_t dev = 0, ino = 0;        // of the directory itself
  int64_t mtimeNs = 0, ctimeNs = 0; // host directories: its state when listed
  uint16_t date = 0, time = 0;      // of the directory itself, for "." and ".."
  bool listsDots = false;           // "." and ".." are among the entries
  uint64_t writes = 0;              // images: the medium's own writes when listed
  std::vector<MediumEntry> entries;
  mutable ListingLookups lookups;
};

// The names a lookup compares: the medium's own or the 8.3 name, exactly or
// in any case (ASCII letters).
enum class NameKey { RealName, RealNameNoCase, Name, NameNoCase };
// The first entry, in listing order, whose name is `name`; volume labels
// are no names. nullptr when there is none.
const MediumEntry* FindByName(const MediumListing& li, NameKey key, std::string_view name);

// A directory's identity and times, as a medium saw them (host directories).
struct DirState {
  uint64_t dev = 0, ino = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  int64_t mtime = 0;  // seconds
};

// A directory opened by a medium, closed with the last reference to it;
// with its state as it was opened, where the medium looked.
struct OpenDir {
  int fd = -1;
  bool stated = false;
  DirState state;
  explicit OpenDir(int f) : fd(f) {}
  ~OpenDir();
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
};

// A directory of a medium as the drive layer holds it on its path.
struct DirRef {
  std::string hostPath;       // host directories: where it is
  uint64_t dev = 0, ino = 0;  // identity, as MediumEntry's
  uint64_t span = 0;          // bytes of its extent, where recorded
  // The last listing read, which a medium may reuse to look names up.
  std::shared_ptr<const MediumListing> listing;
  uint64_t walk = 0;  // the volume read that read `listing` (0: none)
  // Host directories: opened as the walk entered it, for the listing that
  // follows (taken by it); and held open while the walk is in it, so that
  // its subdirectories are entered from it, not by a path.
  std::shared_ptr<OpenDir> opened, held;
};

// Why an operation failed: a device error (the critical-error code and the
// disk area, 0 boot, 1 FAT, 2 directory, 3 data) for the dialogue, or, with
// dosErr set, a plain DOS error that needs no dialogue.
struct MediumFault {
  int code = 12;
  int area = 0;
  bool write = false;
  int dosErr = 0;
  bool tooDeep = false;  // the directory lies deeper than the medium can reach
};

// What identifies a medium, as the medium records it (media/identity.h
// has its text form and what recognition compares). A medium that records
// none leaves kind empty.
struct MediumIdentity {
  // "fat" a FAT file system by its volume serial number; "cd" a CD by its
  // volume identifier, volume set and creation date; "udf" a UDF disc the
  // same way (logical volume identifier, volume set, recording time); "fs"
  // a mounted file system by its UUID; "dir" a host directory by its
  // device, inode and birth time.
  std::string kind;
  // fat: "1A2B-3C4D"; fs: the UUID; dir: "DEVICE:INODE:BIRTH" (birth in ns,
  // 0 where the file system keeps none).
  std::string serial;
  std::string label;      // the name the medium gives itself, UTF-8
  std::string volumeSet;  // cd, udf
  int64_t created = INT64_MIN;  // cd, udf: seconds since 1970 UTC
  std::string fsType;     // fs: as libblkid names it ("ext4", "vfat")
  bool operator==(const MediumIdentity&) const = default;
};

// The directory a reader of files by path found last, kept by the reader
// (one each) so that the files of one directory find it once.
struct PathCache {
  std::string dir;  // its real path below the directory the paths start at
  DirRef ref;
  bool valid = false;
};

// An open file of a medium, read at any position.
struct MediumFile {
  virtual ~MediumFile() = default;
  virtual int64_t Size() const = 0;
  // Up to n bytes at pos: the count read, 0 at the end (or where the file
  // was cut short under us), -1 with the fault.
  virtual int64_t ReadAt(int64_t pos, void* buf, size_t n, MediumFault& f) = 0;
};

class Medium {
 public:
  virtual ~Medium() = default;
  // Whether the source, as stat sees it now, still holds this medium.
  virtual bool StillInserted(const struct stat& st) const = 0;
  virtual DirRef Root() const = 0;
  // Directories nested deeper than this read as empty.
  virtual size_t MaxDepth() const { return SIZE_MAX; }
  // The directory as it is now.
  virtual bool List(DirRef& dir, std::shared_ptr<const MediumListing>& out, MediumFault& f) = 0;
  // A name in the directory; found false when there is none.
  virtual bool Find(DirRef& dir, std::string_view name, MediumEntry& out, bool& found,
                    MediumFault& f) = 0;
  // The subdirectory an entry names, or sealed set when it cannot be one
  // (it reads as empty). false with a plain DOS error when it may not be entered.
  virtual bool Enter(const DirRef& dir, const MediumEntry& e, DirRef& child, bool& sealed,
                     MediumFault& f) = 0;
  virtual std::unique_ptr<MediumFile> Open(const DirRef& dir, const MediumEntry& e,
                                           MediumFault& f) = 0;
  // The volume label as seen from a directory (11 bytes, blank-padded).
  virtual bool Label(const DirRef& at, std::string& label11, bool& found, MediumFault& f) = 0;
  virtual bool Geometry(const DirRef& at, uint64_t& sectorsPerCluster, uint64_t& bytesPerSector,
                        MediumFault& f) = 0;
  virtual bool FreeClusters(const DirRef& at, uint64_t& freeClusters, MediumFault& f) = 0;
  // A volume read walks the medium from here until EndWalk, with up to
  // `jobs` readers of listings (1: the walk alone): a medium may read the
  // listings of the directories the walk will enter ahead of it. Outside a
  // walk every listing is read as the directory is then.
  virtual void BeginWalk(int jobs) {}
  virtual void EndWalk() {}
  // What identifies the medium, as seen from a directory (a host directory
  // is its own medium unless a file system is mounted there); id.kind
  // empty when the medium records nothing that tells it apart.
  virtual bool Identity(const DirRef& at, MediumIdentity& id, MediumFault& f) {
    id = {};
    return true;
  }
  // How many files the medium reads well at once: 1 for an image or a
  // drive that seeks (a diskette, a CD, a spinning disk), more where
  // readers side by side gain (an SSD, a tree on several disks).
  virtual int ParallelReaders(const DirRef& at) const { return 1; }
  // Whether files may be read from several threads at once at all (a host
  // directory); an image is read by one reader whatever is asked.
  virtual bool ReadsSideBySide() const { return false; }
  // A file by its real path below directory `at` ("/" between the medium's
  // own names), for reading its content; nullptr with the fault. A medium
  // with ParallelReaders above 1 opens files from several threads at once.
  virtual std::unique_ptr<MediumFile> OpenPath(const DirRef& at, std::string_view realPath,
                                               struct PathCache& cache, MediumFault& f);
  // Sets the label, as seen from a directory; a medium that takes none is
  // write protected.
  virtual bool WriteLabel(const DirRef& at, std::string_view label11, MediumFault& f) {
    f = {0, 2, true, 0};
    return false;
  }
};

// The kinds, tried in order on a source: a directory is a host directory;
// a file or block device whose content is a UDF volume, a CD image or a FAT
// file system is that (a bridge disc reads through its UDF side). nullptr
// with the fault when none recognises it.
std::unique_ptr<Medium> OpenHostMedium(const std::string& path, const struct stat& st);
std::unique_ptr<Medium> OpenFatMedium(const std::string& path, const struct stat& st,
                                      MediumFault& f);
// recognised: the source is a CD image, whether or not it could be opened.
std::unique_ptr<Medium> OpenIsoMedium(const std::string& path, const struct stat& st,
                                      MediumFault& f, bool& recognised);
// recognised: the source holds a UDF volume, whether or not it could be opened.
std::unique_ptr<Medium> OpenUdfMedium(const std::string& path, const struct stat& st,
                                      MediumFault& f, bool& recognised);
std::unique_ptr<Medium> OpenMedium(const std::string& path, const struct stat& st,
                                   MediumFault& f);

// What a source is when it can be no medium (a FIFO, a socket, a character
// device), or nullptr for a directory, a regular file or a block device.
const char* SourceKindProblem(const struct stat& st);

// The case-blind comparison of ASCII names that DOS lookups use.
bool SameNameNoCase(std::string_view a, std::string_view b);
