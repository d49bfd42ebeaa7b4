// A FAT12, FAT16 or FAT32 file system in a raw disk image (a diskette image
// or a hard-disk image whose MBR names a FAT partition), parsed in place.
// Every read is bounds-checked; what the image cannot supply is reported
// as a failure with the DOS error code and disk area it happened in.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/fileops.h"

// Where and how a read or write of the image failed: DOS critical-error
// code (0 write protected, 2 not ready, 7 unknown media, 8 sector not
// found, 10 write fault, 11 read fault) and disk area (0 boot, 1 FAT,
// 2 directory, 3 data). Code -1: no device error but a full root
// directory, which has no room for a label entry.
struct FatFault {
  int code = 12;
  int area = 0;
  bool write = false;
};

// One 32-byte directory entry as stored.
struct FatDirEntry {
  std::string name;      // "BASE.EXT" with the blanks removed
  uint8_t raw[11] = {};  // the name field as stored
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
  uint32_t cluster = 0;  // first cluster
  uint64_t offset = 0;   // position of the entry in the image file
  // The name as the system that wrote it knows it, UTF-8: the VFAT long
  // name when its entries before this one are sound, else the 8.3 name in
  // the case its lower-case flags give.
  std::string realName;
};

struct FatVolume {
  FileOps* ops = &SystemFileOps();  // the calls through which a label is written
  int fd = -1;
  std::string path;
  uint64_t fileSize = 0;   // bytes in the image file
  uint64_t base = 0;       // start of the file system in the file
  int fatType = 0;         // 12, 16 or 32
  uint32_t bytesPerSector = 0, sectorsPerCluster = 0, numFats = 0;
  uint32_t rootEntries = 0, rootCluster = 0, clusterCount = 0;
  uint64_t fatStart = 0, fatBytes = 0, rootStart = 0, dataStart = 0;
  uint64_t bootLabelOffset = 0;  // 0: the boot sector has no label field
  uint64_t backupLabelOffset = 0;  // the FAT32 backup boot sector's, if a true copy
  // The volume serial number of the boot sector (mkfs.fat -i), where the
  // extended boot signature says there is one.
  bool hasSerial = false;
  uint32_t serial = 0;
  // The first FAT: whole for FAT12 and FAT16 (128 KiB at most), read on
  // first use; for FAT32 pages of it in a cache of fixed size.
  std::vector<uint8_t> fat;
  bool fatLoaded = false;
  struct FatPage {
    uint64_t no = UINT64_MAX;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<FatPage> pages;
  uint64_t clock = 0;
  // During a volume read, directories are read through blocks of the image
  // held here (a walk of many small directories reads each block once);
  // off otherwise, and emptied by a write.
  struct DirBlock {
    uint64_t start = 0, used = 0;
    std::vector<uint8_t> bytes;  // what could be read of the block
  };
  bool dirBlocksOn = false;
  std::vector<DirBlock> dirBlocks;

  FatVolume() = default;
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  ~FatVolume();
};

// The most entries a directory may hold; a longer one is cut off there.
constexpr size_t kFatMaxDirEntries = 65536;

// Opens and checks the image. false with the fault on failure.
bool OpenFatVolume(const std::string& path, FatVolume& v, FatFault& f);
// Bytes at an offset of the file system; a read past the image's end is
// "sector not found", an I/O error a read fault.
bool FatRead(FatVolume& v, uint64_t off, void* buf, size_t n, int area, FatFault& f);
// Bytes of FAT32 pages held at most, whatever the size of the FAT.
constexpr size_t kFatPageBytes = 64 * 1024, kFatCachePages = 64;
// Directory blocks held during a volume read.
constexpr size_t kDirBlockBytes = 32 * 1024, kDirBlocks = 32;
// Holds directory blocks (a volume read begins) or drops them (it ends).
void FatHoldDirBlocks(FatVolume& v, bool on);

// The clusters of a directory's chain, cut off where it loops, leaves the
// cluster range or holds more than the most entries a directory may have.
bool FatChain(FatVolume& v, uint32_t first, std::vector<uint32_t>& chain, FatFault& f);

// A file's chain walked on demand in memory of fixed size: the clusters the
// file's size needs, cut off where the chain loops or ends.
struct FatCursor {
  uint64_t length = 0;          // clusters that can be read
  uint64_t stride = 1;          // a mark every stride clusters
  std::vector<uint32_t> marks;  // the cluster at index i * stride
  uint64_t idx = 0;             // where the walk stands
  uint32_t cluster = 0;
};
bool FatOpenChain(FatVolume& v, uint32_t first, uint64_t needed, FatCursor& c, FatFault& f);
// The cluster at index idx (< c.length) of the chain.
bool FatClusterAt(FatVolume& v, FatCursor& c, uint64_t idx, uint32_t& cluster, FatFault& f);
uint64_t ClusterOffset(const FatVolume& v, uint32_t cluster);
inline uint64_t ClusterBytes(const FatVolume& v) {
  return uint64_t(v.bytesPerSector) * v.sectorsPerCluster;
}
// The entries of a directory (cluster 0: the root), up to the end marker;
// deleted and long-name entries skipped (the long names kept with the
// entries they belong to), volume labels included.
bool FatReadDir(FatVolume& v, uint32_t cluster, std::vector<FatDirEntry>& out, FatFault& f);
// Counts the free clusters by streaming the FAT; holes of a sparse image
// file are free clusters that need no reading.
bool FatFreeClusters(FatVolume& v, uint64_t& freeClusters, FatFault& f);
// The root directory's volume label (attribute 08h), if any.
bool FatFindLabel(FatVolume& v, bool& found, FatDirEntry& label, FatFault& f);
// Creates or renames the label entry and sets the boot sector's label field.
// An image without write permission bits, or that cannot be opened for
// writing, is write protected (code 0).
bool FatWriteLabel(FatVolume& v, std::string_view label11, uint16_t dosTime, uint16_t dosDate,
                   FatFault& f);
