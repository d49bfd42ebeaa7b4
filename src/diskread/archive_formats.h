// The member lists of today's archive formats (ZIP, LZH, 7z, RAR, CAB, tar
// with or without compression, ISO 9660), read from their headers through
// libarchive and catalogued the way ARC members are, folders as directories.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tree.h"

struct Kivol;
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

// Bounds on the work one archive may cause.
constexpr size_t kMaxArchiveMembers = 65536;
constexpr int kMaxArchiveDepth = 32;  // folders above a member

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

// Catalogues a member list under the archive's directory node: members in
// the archive's root as its entries, each folder as a subdirectory entry with
// a directory node of its own under the volume (path text: the node's, "\"
// and the folder's short name). Long names get 8.3 short names, unique per
// folder. false when the listing is incomplete (a member beyond the folder
// depth, or memory ran short).
bool AddArchiveMembers(Kivol& k, CatEntryPtr volume, CatEntryPtr dirNode, const MemberList& list);

// ReadArchive for the kinds above other than ARC.
void ReadFormatArchive(Kivol& k, CatEntryPtr volume, std::string_view path, CatEntryPtr archive,
                       ArchiveKind kind);
