// The archive room: the member lists of archive files, read from their
// headers alone (never member data): the system's own reader of ARC and PAK
// archives, and today's formats (ZIP, LZH, 7z, RAR, CAB, tar with or without
// compression, ISO 9660) through libarchive, which is opened when the first
// such archive is read. It knows nothing of catalogs or screens; it uses the
// byte-file interface of the files room.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ByteFile;

// What a file's 8.3 name says it holds.
enum class ArchiveKind : uint8_t {
  None,
  Arc,       // ".ARC" anywhere in the name, or .PAK: the system's own reader
  Zip,       // .ZIP .JAR
  Lha,       // .LZH .LHA
  SevenZip,  // .7Z
  Rar,       // .RAR
  Cab,       // .CAB
  Tar,       // .TAR .TGZ .TBZ .TXZ .TZS
  Iso,       // .ISO
  MaybeTar,  // .GZ .BZ2 .XZ .ZST: an archive only when a tar is inside
};
ArchiveKind ArchiveKindOf(std::string_view name);

// Members listed at most from one archive.
constexpr size_t kMaxArchiveMembers = 65536;

// One member header as the archive records it.
struct ArchiveMember {
  std::string path;  // the real (long) names, folders separated by "/" or "\"
  int64_t size = 0;  // uncompressed
  int64_t mtime = 0;
  bool hasTime = false;
  bool isDir = false;
};

struct MemberList {
  bool isArchive = false;  // the file is an archive of its kind
  bool intact = false;     // every header read, nothing encrypted, no bound reached
  std::vector<ArchiveMember> members;
  int64_t bytesRead = 0;   // bytes taken from the file
};

// Reads the member headers of an archive, never member data: a compressed
// tar is the one kind whose headers lie inside the compressed stream.
MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, size_t maxMembers = kMaxArchiveMembers);

