// A FAT12, FAT16 or FAT32 file system in a raw disk image (a diskette image
// or a hard-disk image whose MBR names a FAT partition), parsed in place.
// Every read is bounds-checked; what the image cannot supply is reported
// as a failure with the DOS error code and disk area it happened in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  std::vector<uint8_t> fat;  // the first FAT, read on first use
  bool fatLoaded = false;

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
// The clusters of a chain, cut off where it loops or leaves the cluster range.
bool FatChain(FatVolume& v, uint32_t first, std::vector<uint32_t>& chain, FatFault& f);
uint64_t ClusterOffset(const FatVolume& v, uint32_t cluster);
inline uint64_t ClusterBytes(const FatVolume& v) {
  return uint64_t(v.bytesPerSector) * v.sectorsPerCluster;
}
// The entries of a directory (cluster 0: the root), up to the end marker;
// deleted and long-name entries skipped (the long names kept with the
// entries they belong to), volume labels included.
bool FatReadDir(FatVolume& v, uint32_t cluster, std::vector<FatDirEntry>& out, FatFault& f);
bool FatFreeClusters(FatVolume& v, uint64_t& freeClusters, FatFault& f);
// The root directory's volume label (attribute 08h), if any.
bool FatFindLabel(FatVolume& v, bool& found, FatDirEntry& label, FatFault& f);
// Creates or renames the label entry and sets the boot sector's label field.
// An image without write permission bits, or that cannot be opened for
// writing, is write protected (code 0).
bool FatWriteLabel(FatVolume& v, std::string_view label11, uint16_t dosTime, uint16_t dosDate,
                   FatFault& f);
