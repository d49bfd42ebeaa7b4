#include "archive/member_list.h"

#include <locale.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "archive/gzip_peek.h"
#include "archive/libarchive_api.h"
#include "archive/rar5.h"
#include "archive/zip_directory.h"
#include "files/bytefile.h"

namespace {

// An extension of two or three bytes as one number, its length on top, so
// that the walk tells every file's kind in a few integer compares.
constexpr uint32_t ExtKey(std::string_view ext) {
  uint32_t key = 0;
  for (char c : ext) key = key << 8 | uint8_t(c);
  return key | uint32_t(ext.size()) << 24;
}

}  // namespace

ArchiveKind ArchiveKindOf(std::string_view name) {
  // One pass over the name: ".ARC" anywhere in it makes it an ARC archive,
  // else its last extension decides.
  if (name.empty()) return ArchiveKind::None;
  size_t dot = std::string_view::npos;
  const char* const end = name.data() + name.size();
  for (const char* p = name.data(); const void* hit = std::memchr(p, '.', size_t(end - p));) {
    const size_t i = size_t(static_cast<const char*>(hit) - name.data());
    if (name.substr(i + 1, 3) == "ARC") return ArchiveKind::Arc;
    dot = i;
    p = name.data() + i + 1;
  }
  if (dot == std::string_view::npos) return ArchiveKind::None;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 2 || ext.size() > 3) return ArchiveKind::None;
  switch (ExtKey(ext)) {
    case ExtKey("PAK"): return ArchiveKind::Arc;
    case ExtKey("ZIP"): case ExtKey("JAR"): return ArchiveKind::Zip;
    case ExtKey("LZH"): case ExtKey("LHA"): return ArchiveKind::Lha;
    case ExtKey("7Z"): return ArchiveKind::SevenZip;
    case ExtKey("RAR"): return ArchiveKind::Rar;
    case ExtKey("CAB"): return ArchiveKind::Cab;
    case ExtKey("TAR"): case ExtKey("TGZ"): case ExtKey("TBZ"): case ExtKey("TXZ"): case ExtKey("TZS"):
      return ArchiveKind::Tar;
    case ExtKey("ISO"): return ArchiveKind::Iso;
    case ExtKey("GZ"): case ExtKey("BZ2"): case ExtKey("XZ"): case ExtKey("ZST"): return ArchiveKind::MaybeTar;
    default: return ArchiveKind::None;
  }
}

namespace {

// The archive file as libarchive's client sees it. Reads start small after
// every seek (most formats want one header there) and grow while reading
// goes on in sequence (a compressed tar is read through).
constexpr int64_t kFirstBlock = 1024, kLargestBlock = 64 * 1024;

struct Source {
  const LibArchive& la;
  ByteFile& file;
  int64_t size;
  int64_t pos = 0;      // the position libarchive takes the file to be at
  int64_t filePos = -1;  // where the file's next byte comes from (-1: not known)
  int64_t block = kFirstBlock;
  bool pastEnd = false;  // a member's data was to run past the end of the file
  std::vector<uint8_t> buf = std::vector<uint8_t>(kLargestBlock);
};

la_ssize_t ReadBlock(struct archive* a, void* data, const void** out) {
  Source& s = *static_cast<Source*>(data);
  const LibArchive& la = s.la;
  if (s.pos >= s.size) return 0;
  if (s.pos != s.filePos) {
    s.block = kFirstBlock;
    if (!s.file.Seek(s.pos)) {
      la.archive_set_error(a, EIO, "seek failed");
      return ARCHIVE_FATAL;
    }
    s.filePos = s.pos;
  } else if (s.block < kLargestBlock) {
    s.block *= 2;
  }
  int64_t want = std::min(s.block, s.size - s.pos);
  int64_t got = s.file.Read(s.buf.data(), want);
  s.filePos += got;
  s.pos += got;
  // Fewer bytes than the size promises: a read fault, or a file cut short.
  if (got <= 0) {
    la.archive_set_error(a, EIO, "read failed");
    return ARCHIVE_FATAL;
  }
  *out = s.buf.data();
  return got;
}

la_int64_t SkipBytes(struct archive*, void* data, la_int64_t request) {
  Source& s = *static_cast<Source*>(data);
  int64_t left = std::max<int64_t>(0, s.size - s.pos);
  if (request > left) s.pastEnd = true;
  int64_t n = std::clamp<int64_t>(request, 0, left);
  s.pos += n;
  return n;
}

la_int64_t SeekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  Source& s = *static_cast<Source*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.pos : s.size;
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return ARCHIVE_FATAL;
  s.pos = base + offset;
  if (s.pos > s.size) s.pastEnd = true;
  return s.pos;
}

struct ArchiveFree {
  const LibArchive* la;
  void operator()(struct archive* a) const { la->archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveFree>;

// The readers for a kind; compressed tars only through the libraries linked
// in, never through an outside program.
void Configure(const LibArchive& la, struct archive* a, ArchiveKind kind, bool zipStreaming) {
  switch (kind) {
    case ArchiveKind::Zip:
      if (zipStreaming) la.archive_read_support_format_zip_streamable(a);
      else la.archive_read_support_format_zip_seekable(a);
      break;
    case ArchiveKind::Lha: la.archive_read_support_format_lha(a); break;
    case ArchiveKind::SevenZip: la.archive_read_support_format_7zip(a); break;
    case ArchiveKind::Rar:
      la.archive_read_support_format_rar(a);
      la.archive_read_support_format_rar5(a);
      break;
    case ArchiveKind::Cab: la.archive_read_support_format_cab(a); break;
    case ArchiveKind::Iso: la.archive_read_support_format_iso9660(a); break;
    case ArchiveKind::Tar:
    case ArchiveKind::MaybeTar:
      la.archive_read_support_format_tar(a);
      if (la.archive_zlib_version()) la.archive_read_support_filter_gzip(a);
      if (la.archive_bzlib_version()) la.archive_read_support_filter_bzip2(a);
      if (la.archive_liblzma_version()) la.archive_read_support_filter_xz(a);
      if (la.archive_libzstd_version()) la.archive_read_support_filter_zstd(a);
      break;
    case ArchiveKind::None:
    case ArchiveKind::Arc: break;
  }
}

// Names come in UTF-8 whatever the program's locale: libarchive converts
// the names an archive keeps in Unicode (7z, Joliet, RAR) to the locale's
// character set, so the listing runs in a UTF-8 locale of its own.
struct Utf8Names {
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(0);
  Utf8Names() = default;
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  ~Utf8Names() {
    if (!loc) return;
    uselocale(old);
    freelocale(loc);
  }
};

// The member's name as recorded, in UTF-8 (the listing's locale), or the
// bytes as they stand where the archive does not say their character set.
std::string PathOf(const LibArchive& la, struct archive_entry* e) {
  const char* p = la.archive_entry_pathname(e);
  if (!p) p = la.archive_entry_pathname_utf8(e);
  return p ? p : "";
}

// Reads the data of the member the headers stand at, when only a
// compressor lies between libarchive and the file: it is expanded either way
// (skipping it expands it), and read here the expansion can be counted and
// bounded. False when the bound is passed or the data is damaged.
bool ReadThroughData(const LibArchive& la, struct archive* a, const ListBounds& bounds, PassSink& sink,
                     bool& damaged) {
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = la.archive_read_data_block(a, &buf, &size, &offset);
    const int64_t expanded = la.archive_filter_bytes(a, 0);
    sink.Expanded(expanded, la.archive_filter_bytes(a, -1));
    if (expanded > bounds.maxExpanded) return false;
    if (r == ARCHIVE_EOF) return true;
    if (r == ARCHIVE_WARN || r == ARCHIVE_RETRY) {
      damaged = true;
      continue;
    }
    if (r != ARCHIVE_OK) {
      damaged = true;
      return false;
    }
  }
}

}  // namespace

int64_t ExpansionBound(int64_t fileSize) {
  constexpr int64_t kFloor = 64LL << 20, kRatio = 1024;
  if (fileSize > (INT64_MAX - kFloor) / kRatio) return INT64_MAX;
  return kFloor + kRatio * std::max<int64_t>(fileSize, 0);
}

PassResult ReadPass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds, PassSink& sink) {
  PassResult out;
  const LibArchive* lib = TheLibArchive();
  if (!lib) return out;  // read as a file that cannot be read
  const LibArchive& la = *lib;
  Utf8Names utf8;
  Source src{la, file, file.Size()};
  ArchiveHandle a(la.archive_read_new(), ArchiveFree{lib});
  bool fault = !a;
  if (a) {
    Configure(la, a.get(), kind, zipStreaming);
    la.archive_read_set_callback_data(a.get(), &src);
    la.archive_read_set_read_callback(a.get(), ReadBlock);
    la.archive_read_set_skip_callback(a.get(), SkipBytes);
    la.archive_read_set_seek_callback(a.get(), SeekTo);
    fault = la.archive_read_open1(a.get()) != ARCHIVE_OK;
  }
  out.opened = !fault;
  // A compressor between the tar and the file: its data is read through.
  const bool expands = !fault && la.archive_filter_count(a.get()) > 1;
  bool encrypted = false, bounded = false, damaged = false;
  size_t listed = 0;
  // A header that libarchive asks to be tried again, or that failed, was
  // passed over; a long run of them without a good one between is a stream
  // that gives none.
  int retries = 0;
  while (!fault) {
    struct archive_entry* e = nullptr;
    int r = la.archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY) {
      damaged = true;
      if (++retries > 1000) fault = true;
      continue;
    }
    // The entry cannot be used, but the ones after it can: as bsdtar lists
    // them, so are they.
    if (r == ARCHIVE_FAILED) {
      damaged = true;
      if (++retries > 1000) fault = true;
      continue;
    }
    if (r < ARCHIVE_WARN) {  // a header that cannot be read ends the list
      fault = true;
      break;
    }
    retries = 0;
    // A warning is damage the archive's own reader saw (a directory beyond
    // the end of the medium, attributes it had to ignore): the member stays.
    if (r == ARCHIVE_WARN) damaged = true;
    if (listed >= bounds.maxMembers) {
      bounded = true;
      break;
    }
    ArchiveMember m;
    m.isDir = la.archive_entry_filetype(e) == AE_IFDIR;
    // A streamed member whose sizes follow its data could only be passed by
    // unpacking it.
    if (zipStreaming && !m.isDir && !la.archive_entry_size_is_set(e)) {
      fault = true;
      break;
    }
    m.path = PathOf(la, e);
    m.size = la.archive_entry_size_is_set(e) ? std::max<int64_t>(0, la.archive_entry_size(e)) : 0;
    m.hasTime = la.archive_entry_mtime_is_set(e);
    m.mtime = m.hasTime ? la.archive_entry_mtime(e) : 0;
    if (la.archive_entry_is_encrypted(e)) encrypted = true;
    ++listed;
    sink.Member(std::move(m));
    if (expands && !ReadThroughData(la, a.get(), bounds, sink, damaged)) {
      bounded = true;
      break;
    }
  }
  out.intact = !fault && !encrypted && !bounded && !damaged && !src.pastEnd;
  return out;
}

namespace {

struct VectorSink final : PassSink {
  std::vector<ArchiveMember>& out;
  explicit VectorSink(std::vector<ArchiveMember>& o) : out(o) {}
  void Member(ArchiveMember&& m) override { out.push_back(std::move(m)); }
};

// Counts what a lister takes from the file.
struct CountingFile final : ByteFile {
  ByteFile& file;
  int64_t bytes = 0;
  explicit CountingFile(ByteFile& f) : file(f) {}
  int64_t Size() override { return file.Size(); }
  bool Seek(int64_t pos) override { return file.Seek(pos); }
  int ReadByte() override {
    int b = file.ReadByte();
    if (b >= 0) ++bytes;
    return b;
  }
  int64_t Read(void* buf, int64_t n) override {
    int64_t got = file.Read(buf, n);
    if (got > 0) bytes += got;
    return got;
  }
};

}  // namespace

PassResult InProcessLister::Pass(ByteFile& file, ArchiveKind kind, bool zipStreaming, const ListBounds& bounds,
                                 std::vector<ArchiveMember>& out) {
  VectorSink sink(out);
  return ReadPass(file, kind, zipStreaming, bounds, sink);
}

namespace {

// A cabinet and a CD image list all their files before the data, so a cut
// in the data shows only in the size they declare for themselves.
bool CutShort(ByteFile& file, ArchiveKind kind) {
  uint8_t h[132];
  if (kind == ArchiveKind::Cab) {
    if (!file.Seek(0) || file.Read(h, 12) != 12) return true;
    uint64_t declared = h[8] | (h[9] << 8) | (h[10] << 16) | (static_cast<uint64_t>(h[11]) << 24);
    return std::string_view(reinterpret_cast<char*>(h), 4) == "MSCF" && declared > uint64_t(file.Size());
  }
  // The primary volume descriptor: blocks in the volume and the block size.
  if (!file.Seek(16 * 2048) || file.Read(h, sizeof h) != sizeof h) return true;
  uint64_t blocks = h[80] | (h[81] << 8) | (h[82] << 16) | (static_cast<uint64_t>(h[83]) << 24);
  uint64_t blockSize = h[128] | (h[129] << 8);
  return h[0] == 1 && std::string_view(reinterpret_cast<char*>(h + 1), 5) == "CD001" &&
         blocks * blockSize > uint64_t(file.Size());
}

}  // namespace

MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, MemberLister& lister, const ListBounds& bounds,
                          ListWatch& watch) {
  MemberList list;
  CountingFile counted(file);
  ZipDirectory zip = ZipDirectory::NotWhole;
  if (kind == ArchiveKind::Zip) {
    // The central directory, read here in large blocks: the members and
    // nothing else, and libarchive only for a directory that is not whole.
    zip = ReadZipDirectory(counted, bounds.maxMembers, watch, list.members);
    if (zip == ZipDirectory::Whole || zip == ZipDirectory::Marked) {
      list.isArchive = true;
      list.intact = zip == ZipDirectory::Whole;
      list.bytesRead = counted.bytes;
      return list;
    }
    list.members.clear();
  }
  // A compressed file that can hold no tar is a plain file: no listing.
  if (kind == ArchiveKind::MaybeTar && GzipHoldsNoTar(counted)) {
    list.bytesRead = counted.bytes;
    return list;
  }
  PassResult pass = lister.Pass(counted, kind, false, bounds, list.members);
  // A directory that contradicts its end records is damage, whatever
  // libarchive makes of it.
  list.intact = pass.intact && zip != ZipDirectory::Damaged;
  // libarchive sees a tar only where it is one; any other kind is an
  // archive whether it could be read or not.
  list.isArchive = kind != ArchiveKind::MaybeTar || !list.members.empty();
  if ((kind == ArchiveKind::Cab || kind == ArchiveKind::Iso) && list.intact && CutShort(counted, kind))
    list.intact = false;
  if (kind == ArchiveKind::Rar && list.intact && Rar5FileEncrypted(counted)) list.intact = false;
  // Without its central directory a ZIP is still a chain of local headers:
  // the members before the break are read from those.
  if (kind == ArchiveKind::Zip && !list.intact && !pass.died && !watch.GiveUp()) {
    std::vector<ArchiveMember> streamed;
    lister.Pass(counted, kind, true, bounds, streamed);
    if (streamed.size() > list.members.size()) list.members = std::move(streamed);
  }
  list.bytesRead = counted.bytes;
  return list;
}

MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, size_t maxMembers) {
  InProcessLister lister;
  ListWatch unwatched;
  ListBounds bounds;
  bounds.maxMembers = maxMembers;
  bounds.maxExpanded = ExpansionBound(file.Size());
  return ReadMemberList(file, kind, lister, bounds, unwatched);
}
