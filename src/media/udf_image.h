// A UDF file system (a DVD or Blu-ray image, the UDF side of a bridge disc)
// parsed in place, read only: the volume recognition sequence, the anchor,
// the volume descriptor sequence, the partition maps (physical, sparable,
// virtual through the allocation table, metadata), the file set, file
// entries and extended file entries with their allocation descriptors, and
// the file identifiers of directories. Revisions 1.02 to 2.60.
//
// Every read is bounds-checked against the image and goes through a small
// cache of image blocks; what the image cannot supply, or a structure that
// cannot be what it claims, is a failure with the DOS critical-error code
// (4 data error for a descriptor whose checksum or CRC is wrong, 7 unknown
// media, 8 sector not found, 11 read fault) and the disk area (0 the
// volume's descriptors, 2 directory, 3 data).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/medium.h"

// The most entries a directory may hold, and the most bytes of it read: a
// longer one is cut off there.
constexpr size_t kUdfMaxDirEntries = 65536;
constexpr uint64_t kUdfMaxDirBytes = 32u << 20;
// The most extents a file may be recorded in, and the most allocation
// extent descriptors its list may run through.
constexpr size_t kUdfMaxExtents = 1u << 18;
constexpr size_t kUdfMaxAllocationExtents = 4096;

// A recorded time as stored (ECMA-167 timestamp).
struct UdfTime {
  int year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int centiseconds = 0;
  int offsetMinutes = 0;  // from UTC
  bool offsetKnown = false;
};

// What tells one recording of a volume from another.
struct UdfIdentity {
  std::string volumeId;         // the primary volume descriptor's, UTF-8
  std::string volumeSetId;      // the primary volume descriptor's, UTF-8
  std::string logicalVolumeId;  // the logical volume's (the allocation table's, when it has one)
  std::string fileSetId;
  UdfTime recorded;             // the primary volume descriptor's recording time
  uint16_t revision = 0;        // the UDF revision, 0x0102 to 0x0260
};

// A logical block: its number in the partition that a partition map names.
struct UdfAddr {
  uint32_t block = 0;
  uint16_t part = 0;
  bool operator==(const UdfAddr&) const = default;
};

// One extent of a file: recorded, or allocated or not but unrecorded
// (reads as zeros).
struct UdfExtent {
  uint64_t length = 0;  // bytes
  UdfAddr at;
  bool recorded = true;
};

// A file entry or extended file entry, as far as reading needs it.
struct UdfNode {
  uint8_t fileType = 0;  // 4 directory, 5 file, 12 symbolic link, ...
  uint64_t size = 0;     // the information length
  UdfTime modified;
  uint64_t sector = 0;   // where the entry lies in the image
  UdfAddr addr;          // the entry's own logical block
  bool inIcb = false;    // the data lie in the entry itself
  std::string inlineData;
  std::vector<UdfExtent> extents;
  std::vector<uint64_t> starts;  // byte offset of each extent in the data
  uint32_t dataOffset = 0;       // where in its block the entry's own data begin (in-ICB)
};

// One file identifier of a directory.
struct UdfName {
  std::string name;          // UTF-8
  uint8_t characteristics = 0;  // 01h hidden, 02h directory, 04h deleted, 08h parent
  UdfAddr icb;
  uint64_t offset = 0;  // of the identifier in the directory's data
};

// Blocks of the image held for the small reads of descriptors, entries and
// directories.
struct UdfBlockCache {
  static constexpr size_t kLineBytes = 64 * 1024, kLines = 64;
  struct Line {
    uint64_t no = UINT64_MAX;
    uint64_t used = 0;
    size_t valid = 0;  // bytes that could be read
    std::vector<uint8_t> bytes;
  };
  std::mutex mu;
  std::vector<Line> lines;
  uint64_t clock = 0;
};

struct UdfPartitionMap {
  enum Kind { Physical, Sparable, Virtual, Metadata } kind = Physical;
  uint16_t number = 0;          // the partition it lies in
  uint64_t start = 0, length = 0;  // of that partition, in blocks
  // Sparable: packets moved elsewhere, sorted by their first block.
  uint32_t packet = 0;
  std::vector<std::pair<uint32_t, uint32_t>> spared;  // packet's first block -> sector
  // Virtual: the allocation table, virtual block -> block of the partition.
  std::vector<uint32_t> vat;
  // Metadata: the metadata file's extents (in the partition's own blocks).
  std::vector<UdfExtent> meta;
  std::vector<uint64_t> metaStarts;  // byte offset of each extent in the file
};

struct UdfVolume {
  int fd = -1;
  std::string path;
  uint64_t fileSize = 0;
  uint32_t blockSize = 2048;
  UdfIdentity id;
  std::vector<UdfPartitionMap> maps;  // by partition reference number
  UdfAddr fileSet, root;
  mutable UdfBlockCache cache;

  UdfVolume() = default;
  UdfVolume(const UdfVolume&) = delete;
  UdfVolume& operator=(const UdfVolume&) = delete;
  ~UdfVolume();
};

// Whether the image holds a volume recognition sequence with a UDF
// descriptor (NSR02 or NSR03) after its beginning (BEA01).
bool IsUdfImage(int fd);
// Opens the image: anchor, descriptors, partition maps, file set. false
// with the fault (7, unknown media, where no UDF volume can be made out).
bool OpenUdfVolume(const std::string& path, UdfVolume& v, MediumFault& f);
// The sector of the image a logical block lies in.
bool UdfSector(const UdfVolume& v, UdfAddr a, uint64_t& sector, int area, MediumFault& f);
// The entry at an ICB, through indirect entries (strategy 4096), with its
// allocation descriptors gathered unless only its kind, size and time are
// wanted (a listing: a file's list is followed when it is opened).
bool UdfReadNode(const UdfVolume& v, UdfAddr icb, UdfNode& out, int area, MediumFault& f,
                 bool allocation = true);
// Bytes of a node's data at pos: the count read (0 at the end), -1 with the
// fault. Data the entry claims but does not record are sector not found.
int64_t UdfReadData(const UdfVolume& v, const UdfNode& n, uint64_t pos, void* buf, size_t len,
                    int area, MediumFault& f);
// Where a byte of a node's data lies in the image.
bool UdfDataOffset(const UdfVolume& v, const UdfNode& n, uint64_t pos, uint64_t& imageOffset, MediumFault& f);
// The file identifiers of a directory, the deleted and the parent left out.
bool UdfReadDir(const UdfVolume& v, const UdfNode& dir, std::vector<UdfName>& out, MediumFault& f);
// A recorded time as seconds since 1970 UTC, its offset applied; false for
// an unset or impossible time.
bool UdfUtcTime(const UdfTime& t, int64_t& utc);
// The DOS date and time words of a recorded time in local time; an unset
// or impossible time gives 1980-01-01.
void UdfDosDateTime(const UdfTime& t, uint16_t& date, uint16_t& time);
// An OSTA compressed Unicode string (compression ID 8 or 16 first) as
// UTF-8; a d-string's own length byte is the caller's to apply.
std::string UdfCs0ToUtf8(const uint8_t* p, size_t n);

// The identity of the volume in a drive whose medium is a UDF image, else nullptr.
const UdfIdentity* UdfMediumIdentity(const Medium& m);
