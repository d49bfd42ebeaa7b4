// An ISO 9660 CD image parsed in place: the primary volume descriptor, the
// directory records of the primary tree, and the long names of Rock Ridge
// (in the same records) or of the Joliet tree. Every read is bounds-checked;
// what the image cannot supply is a failure with the DOS error code and the
// disk area (0 descriptors, 2 directory, 3 data).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/medium.h"

constexpr uint64_t kIsoSector = 2048;
// The most records a directory may hold, and the most bytes of it read: a
// longer one is cut off there.
constexpr size_t kIsoMaxDirEntries = 65536;
constexpr uint64_t kIsoMaxDirBytes = 32u << 20;

struct IsoImage {
  int fd = -1;
  std::string path;
  uint64_t fileSize = 0;
  uint32_t blockSize = 2048;
  std::string volumeId;  // as recorded, trailing blanks dropped
  std::string volumeSet;  // the volume set identifier, the same way
  int64_t created = INT64_MIN;  // the volume's creation, seconds since 1970 UTC; INT64_MIN unset
  uint32_t rootExtent = 0;
  uint64_t rootSize = 0;
  uint32_t jolietExtent = 0;  // 0: no Joliet tree
  uint64_t jolietSize = 0;
  bool rockRidge = false;
  uint8_t suspSkip = 0;  // bytes before the entries in every system use area

  IsoImage() = default;
  IsoImage(const IsoImage&) = delete;
  IsoImage& operator=(const IsoImage&) = delete;
  ~IsoImage();
};

// One directory record, or one file recorded in several extents.
struct IsoRecord {
  std::string id;      // the file identifier (Joliet: in UTF-8); "\0" self, "\1" parent
  std::string rrName;  // the Rock Ridge name, if any
  uint8_t flags = 0;   // 02h directory, 04h associated file, 80h more extents follow
  uint8_t when[7] = {};  // the recording date and time as stored
  uint32_t extent = 0;   // first block of the data
  uint64_t size = 0;     // bytes, all extents together
  uint64_t offset = 0;   // where the record is in the image
  std::vector<std::pair<uint32_t, uint32_t>> more;  // further extents: block, bytes
};

// Whether the file holds a volume descriptor ("CD001") at sector 16.
bool IsIsoImage(int fd);
// Opens and checks the image: false with the fault (7, unknown media, for a
// CD whose primary descriptor is missing or impossible).
bool OpenIsoImage(const std::string& path, IsoImage& img, MediumFault& f);
// Bytes at an offset of the image; past the end is "sector not found", an
// I/O error a read fault, in the area given.
bool IsoRead(const IsoImage& img, uint64_t off, void* buf, size_t n, int area, MediumFault& f);
// The records of the directory at extent, size bytes long, of the primary
// tree (with Rock Ridge names when the image has them) or of the Joliet tree.
bool IsoReadDir(const IsoImage& img, uint32_t extent, uint64_t size, bool joliet,
                std::vector<IsoRecord>& out, MediumFault& f);
// The DOS date and time words of a recorded date, its time zone offset
// applied, in local time; an unset or impossible date gives 1980-01-01.
void IsoDosDateTime(const uint8_t when[7], uint16_t& date, uint16_t& time);
// A recorded date as seconds since 1970 UTC; INT64_MIN when unset or impossible.
int64_t IsoUtcTime(const uint8_t when[7]);
// A volume descriptor's date ("YYYYMMDDHHMMSScc" and the zone's offset in
// 15-minute steps) the same way.
int64_t IsoDescriptorTime(const uint8_t when[17]);
