#include "diskread/archive_formats.h"

#include <locale.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "diskread/archive.h"
#include "diskread/longnames.h"
#include "diskread/walk.h"
#include "dos/dos.h"
#include "media/host_listing.h"
#include "dos/heap.h"
#include "archive/libarchive_api.h"
#include "media/shortname.h"
#include "run/kivol.h"
#include "cp437/text.h"
#include "ui/primitives.h"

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
  if (name.find(".ARC") != std::string_view::npos) return ArchiveKind::Arc;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ArchiveKind::None;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 2 || ext.size() > 3) return ArchiveKind::None;
  static constexpr struct {
    uint32_t ext;
    ArchiveKind kind;
  } kTable[] = {
      {ExtKey("PAK"), ArchiveKind::Arc},      {ExtKey("ZIP"), ArchiveKind::Zip},
      {ExtKey("JAR"), ArchiveKind::Zip},      {ExtKey("LZH"), ArchiveKind::Lha},
      {ExtKey("LHA"), ArchiveKind::Lha},      {ExtKey("7Z"), ArchiveKind::SevenZip},
      {ExtKey("RAR"), ArchiveKind::Rar},      {ExtKey("CAB"), ArchiveKind::Cab},
      {ExtKey("TAR"), ArchiveKind::Tar},      {ExtKey("TGZ"), ArchiveKind::Tar},
      {ExtKey("TBZ"), ArchiveKind::Tar},      {ExtKey("TXZ"), ArchiveKind::Tar},
      {ExtKey("TZS"), ArchiveKind::Tar},      {ExtKey("ISO"), ArchiveKind::Iso},
      {ExtKey("GZ"), ArchiveKind::MaybeTar},  {ExtKey("BZ2"), ArchiveKind::MaybeTar},
      {ExtKey("XZ"), ArchiveKind::MaybeTar},  {ExtKey("ZST"), ArchiveKind::MaybeTar},
  };
  const uint32_t key = ExtKey(ext);
  for (const auto& t : kTable)
    if (t.ext == key) return t.kind;
  return ArchiveKind::None;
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
  int64_t bytesRead = 0;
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
  s.bytesRead += got;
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

// One pass over the headers with one set of readers.
MemberList ReadPass(ByteFile& file, ArchiveKind kind, bool zipStreaming, size_t maxMembers) {
  MemberList out;
  const LibArchive* lib = TheLibArchive();
  if (!lib) {  // read as a file that cannot be read: no tar is seen in a .GZ
    out.isArchive = kind != ArchiveKind::MaybeTar;
    return out;
  }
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
  bool encrypted = false, bounded = false;
  while (!fault) {
    struct archive_entry* e = nullptr;
    int r = la.archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {  // a header that cannot be read ends the list
      fault = true;
      break;
    }
    if (out.members.size() >= maxMembers) {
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
    out.members.push_back(std::move(m));
  }
  out.isArchive = kind != ArchiveKind::MaybeTar || !out.members.empty();
  out.intact = !fault && !encrypted && !bounded && !src.pastEnd;
  out.bytesRead = src.bytesRead;
  return out;
}

// The names of a member's folders and its own, without empty, "." and ".."
// parts.
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

struct Folder {
  std::string_view name;  // the real name
  uint64_t age = 0;       // the member that first named it
  int16_t date = 0;
  std::vector<uint32_t> files;    // members
  std::vector<uint32_t> folders;  // sub-folders
  std::unordered_map<std::string_view, uint32_t> byName;
};

int16_t DateOf(const ArchiveMember& m) {
  if (!m.hasTime) return 0;
  uint16_t date = 0, time = 0;
  DosDateTime(static_cast<time_t>(m.mtime), date, time);
  return static_cast<int16_t>(date);
}

std::vector<std::string_view> RealNames(const std::vector<ShortNameInput>& in) {
  std::vector<std::string_view> v;
  v.reserve(in.size());
  for (const ShortNameInput& i : in) v.push_back(i.host);
  return v;
}

// A folder of a host directory never holds one name twice; an archive may
// (a tar appended to, a file and a folder of one name). The later ones, by
// age, go to the generator with blanks after them, which the short name
// drops: so each gets a numeric tail of the same basis, oldest first.
void TellEqualNamesApart(std::vector<ShortNameInput>& in, std::vector<std::string>& padded) {
  std::unordered_map<std::string_view, std::vector<size_t>> at;
  bool twice = false;
  for (size_t i = 0; i < in.size(); ++i) {
    std::vector<size_t>& v = at[in[i].host];
    v.push_back(i);
    twice = twice || v.size() > 1;
  }
  if (!twice) return;
  padded.reserve(in.size());
  for (auto& [name, where] : at) {
    if (where.size() < 2) continue;
    std::sort(where.begin(), where.end(), [&](size_t a, size_t b) { return in[a].age < in[b].age; });
    for (size_t n = 1; n < where.size(); ++n) {
      padded.push_back(std::string(name) + std::string(n, ' '));
      in[where[n]].host = padded.back();
    }
  }
}

struct Cataloguer {
  Kivol& k;
  CatEntryPtr volume;
  const MemberList& list;
  std::vector<Folder> folders;
  std::vector<std::string_view> leafName;  // per member

  bool Reserved() {
    if (MemAvail(k.heap) > kReadReserve) return true;
    k.cat.OutOfMemory = true;
    return false;
  }

  // The entry of one member or folder, with its real name as its comment
  // where the long-name setting asks for it.
  CatEntryPtr NewMemberEntry(std::string_view shortName, std::string_view realName, uint8_t attr,
                             double size, int16_t date) {
    CatEntryPtr e = NewEntry(k.heap);
    e->Name.assign(shortName);
    e->Attr = attr;
    e->Size = size;
    e->Date = date;
    NoteRealName(k, e, realName);
    ShowMemFree(k);
    return e;
  }

  // The entries of folder f under node, then its folders' nodes, each in
  // ascending name order as the directory walk enters subdirectories.
  void Fill(uint32_t fi, CatEntryPtr node) {
    const Folder& f = folders[fi];
    std::vector<ShortNameInput> in;
    in.reserve(f.files.size() + f.folders.size());
    for (uint32_t m : f.files) in.push_back({leafName[m], m});
    for (uint32_t s : f.folders) in.push_back({folders[s].name, folders[s].age});
    const std::vector<std::string_view> real = RealNames(in);
    std::vector<std::string> padded;
    TellEqualNamesApart(in, padded);
    std::vector<std::string> shorts = MakeShortNames(in);

    std::vector<std::pair<std::string, uint32_t>> subs;
    {
      std::vector<CatEntryPtr> found;
      LinkOnExit link{k, found, node};
      for (size_t i = 0; i < in.size(); ++i) {
        if (!Reserved()) return;
        if (i < f.files.size()) {
          const ArchiveMember& m = list.members[f.files[i]];
          if (!PassesMasks(k, shorts[i])) continue;
          found.push_back(NewMemberEntry(shorts[i], real[i], kAttrArchive,
                                         static_cast<double>(m.size), DateOf(m)));
        } else {
          uint32_t s = f.folders[i - f.files.size()];
          found.push_back(NewMemberEntry(shorts[i], real[i], kAttrDirectory, -1.0,
                                         folders[s].date));
          subs.emplace_back(shorts[i], s);
        }
      }
    }
    std::sort(subs.begin(), subs.end(),
              [](const auto& a, const auto& b) { return CompareNames(a.first, b.first) < 0; });
    std::string here(CommentText(*node));
    for (const auto& [name, s] : subs) {
      if (!Reserved()) return;
      CatEntryPtr sub = NewEntry(k.heap);
      sub->Comment = NewComment(k.heap, Cut(here + "\\" + name, 80));
      InsertSorted(sub, volume);
      Fill(s, sub);
    }
  }
};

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

MemberList ReadMemberList(ByteFile& file, ArchiveKind kind, size_t maxMembers) {
  MemberList list = ReadPass(file, kind, false, maxMembers);
  if ((kind == ArchiveKind::Cab || kind == ArchiveKind::Iso) && list.intact && CutShort(file, kind))
    list.intact = false;
  // Without its central directory a ZIP is still a chain of local headers:
  // the members before the break are read from those.
  if (kind == ArchiveKind::Zip && !list.intact) {
    MemberList streamed = ReadPass(file, kind, true, maxMembers);
    streamed.bytesRead += list.bytesRead;
    if (streamed.members.size() > list.members.size()) {
      streamed.intact = false;
      list = std::move(streamed);
    } else {
      list.bytesRead = streamed.bytesRead;
    }
  }
  return list;
}

bool AddArchiveMembers(Kivol& k, CatEntryPtr volume, CatEntryPtr dirNode, const MemberList& list) {
  Cataloguer c{k, volume, list, {}, {}};
  c.folders.emplace_back();
  c.leafName.resize(list.members.size());
  bool complete = true;
  for (uint32_t i = 0; i < list.members.size(); ++i) {
    const ArchiveMember& m = list.members[i];
    std::vector<std::string_view> parts = PathParts(m.path);
    if (parts.empty()) continue;
    size_t depth = m.isDir ? parts.size() : parts.size() - 1;
    if (depth > static_cast<size_t>(kMaxArchiveDepth)) {
      complete = false;
      continue;
    }
    uint32_t f = 0;
    for (size_t p = 0; p < depth; ++p) {
      auto it = c.folders[f].byName.find(parts[p]);
      if (it != c.folders[f].byName.end()) {
        f = it->second;
        continue;
      }
      uint32_t n = static_cast<uint32_t>(c.folders.size());
      c.folders.emplace_back();
      c.folders[n].name = parts[p];
      c.folders[n].age = i;
      c.folders[f].byName.emplace(parts[p], n);
      c.folders[f].folders.push_back(n);
      f = n;
    }
    if (m.isDir) {
      c.folders[f].date = DateOf(m);
    } else {
      c.leafName[i] = parts.back();
      c.folders[f].files.push_back(i);
    }
  }
  c.Fill(0, dirNode);
  return complete;
}

void ReadFormatArchive(Kivol& k, CatEntryPtr volume, std::string_view path, CatEntryPtr archive,
                       ArchiveKind kind) {
  std::string name(archive->Name.sv());
  std::string nodePath = Cut(std::string(path) + "\\" + name, 80);
  ShowWalkPath(k, nodePath);
  MemberList list;
  if (std::unique_ptr<ByteFile> f = OpenByteFile(k.dos, name)) {
    list = ReadMemberList(*f, kind);
  } else {
    // An archive that cannot be opened is as unreadable as a broken one; a
    // compressed file that cannot be looked into stays a plain file.
    list.isArchive = kind != ArchiveKind::MaybeTar;
  }
  if (!list.isArchive) return;
  CatEntryPtr node = NewEntry(k.heap);
  node->Comment = NewComment(k.heap, nodePath);
  InsertSorted(node, volume);
  bool complete = AddArchiveMembers(k, volume, node, list);
  // A read that ran out of memory loses the volume: no mark is needed.
  if (!k.cat.OutOfMemory && (!list.intact || !complete)) SetComment(k.heap, *archive, kCorruptedArchive);
}
