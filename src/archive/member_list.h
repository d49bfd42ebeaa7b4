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

// How far one listing may go: members, and the bytes a compressor may
// expand to (a compressed tar is read through; a small file that expands
// without end must not hold the read).
struct ListBounds {
  size_t maxMembers = SIZE_MAX;
  int64_t maxExpanded = INT64_MAX;
};
// The bound on the expanded bytes of an archive file of this size: far
// beyond what real compressed tars reach (their data, not zeros), far
// below what a few kilobytes of a compressed bomb give.
int64_t ExpansionBound(int64_t fileSize);

// What watches a listing while it runs: whether to give it up (looked at
// often), and how far it has come.
struct ListWatch {
  virtual ~ListWatch() = default;
  virtual bool GiveUp() { return false; }
  virtual void Progress(int percent) {}
};

// One pass of libarchive over an archive's headers.
struct PassResult {
  bool opened = false;   // libarchive took the file for an archive of its kind
  bool intact = false;   // every header read cleanly, nothing encrypted, no bound reached
  bool died = false;     // the listing's process ended or was ended before the pass did
};

// Where libarchive runs: in this process, or in a helper of its own.
struct MemberLister {
  virtual ~MemberLister() = default;
  // Appends the members of one pass to out.
  virtual PassResult Pass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds,
                          std::vector<ArchiveMember>& out) = 0;
};

// What a pass hands its members to, and tells how much it has expanded.
struct PassSink {
  virtual ~PassSink() = default;
  virtual void Member(ArchiveMember&& m) = 0;
  // While a compressor's data is read through: the bytes it has given and
  // the bytes of the file it has taken for them.
  virtual void Expanded(int64_t expanded, int64_t taken) {}
};

// One pass in this process. A fault of libarchive's (an end of the process,
// memory without bound) is this process's: the helper runs it.
PassResult ReadPass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds, PassSink& sink);

struct InProcessLister final : MemberLister {
  PassResult Pass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds,
                  std::vector<ArchiveMember>& out) override;
};

// Reads the member headers of an archive, never member data: a compressed
// tar is the one kind whose headers lie inside the compressed stream. A ZIP
// whose central directory reads cleanly is listed from it here; the rest
// goes through libarchive by the lister.
MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, MemberLister& lister, const ListBounds& bounds,
                          ListWatch& watch);
// The same in this process, unwatched.
MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, size_t maxMembers = SIZE_MAX);
