// A UDF image (a DVD or Blu-ray disc, or the UDF side of a bridge disc) as
// a drive, as a CD-ROM drive reads one: 8.3 names made from the recorded
// names, which stay the real names; every file read-only; no free space;
// the label is the volume identifier and cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "media/medium.h"
#include "media/shortname.h"
#include "cp437/cp437.h"
#include "media/udf_image.h"

namespace {

int64_t MtimeNs(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

uint64_t RefOf(UdfAddr a) { return uint64_t(a.part) << 32 | a.block; }
UdfAddr AddrOf(uint64_t ref) { return {uint32_t(ref), uint16_t(ref >> 32)}; }

// File types that are no entries of a directory: stream directories and
// the files the volume keeps for itself (allocation table, metadata).
bool Listed(uint8_t fileType) { return fileType != 13 && fileType < 248; }

// A file's entry is read again, its allocation descriptors with it, at the
// first read: what they lack is a fault of reading the file's data.
struct UdfFile : MediumFile {
  std::shared_ptr<UdfVolume> v;
  UdfAddr addr;
  int64_t size = 0;
  bool loaded = false;
  UdfNode node;
  int64_t Size() const override { return size; }
  int64_t ReadAt(int64_t pos, void* buf, size_t n, MediumFault& f) override {
    if (pos < 0 || pos >= size) return 0;
    if (!loaded && !UdfReadNode(*v, addr, node, 3, f)) return -1;
    loaded = true;
    n = size_t(std::min<uint64_t>(n, uint64_t(size - pos)));
    return UdfReadData(*v, node, uint64_t(pos), buf, n, 3, f);
  }
};

class UdfMedium : public Medium {
 public:
  UdfMedium(std::shared_ptr<UdfVolume> v, const UdfNode& root, const struct stat& st)
      : v_(std::move(v)), dev_(st.st_dev), ino_(st.st_ino), size_(uint64_t(st.st_size)), mtimeNs_(MtimeNs(st)),
        rootIno_(root.sector) {
    dirs_[rootIno_] = {root.addr, UINT64_MAX, {}};
  }

  const UdfIdentity& Identity() const { return v_->id; }

  // A disc is known by its logical volume, its volume set and when it was
  // recorded.
  bool Identity(const DirRef&, MediumIdentity& id, MediumFault&) override {
    id = {};
    const UdfIdentity& u = v_->id;
    int64_t utc = INT64_MIN;
    if (!UdfUtcTime(u.recorded, utc)) utc = INT64_MIN;
    if (u.logicalVolumeId.empty() && u.volumeSetId.empty() && utc == INT64_MIN) return true;
    id.kind = "udf";
    id.label = u.logicalVolumeId;
    id.volumeSet = u.volumeSetId;
    id.created = utc;
    return true;
  }

  bool StillInserted(const struct stat& st) const override {
    return !S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_ &&
           uint64_t(st.st_size) == size_ && MtimeNs(st) == mtimeNs_;
  }

  DirRef Root() const override {
    DirRef r;
    r.ino = rootIno_;
    return r;
  }

  size_t MaxDepth() const override { return 64; }

  bool List(DirRef& dir, std::shared_ptr<const MediumListing>& out, MediumFault& f) override {
    auto known = dirs_.find(dir.ino);
    if (known == dirs_.end()) {
      f = {8, 2, false, 0};
      return false;
    }
    UdfNode node;
    std::vector<UdfName> names;
    if (!UdfReadNode(*v_, known->second.addr, node, 2, f) || !UdfReadDir(*v_, node, names, f)) return false;
    auto li = std::make_shared<MediumListing>();
    li->ino = dir.ino;
    UdfDosDateTime(node.modified, li->date, li->time);
    std::vector<MediumEntry> entries;
    entries.reserve(names.size());
    std::vector<uint8_t> hidden;
    for (const UdfName& n : names) {
      UdfNode child;
      if (!UdfReadNode(*v_, n.icb, child, 2, f, false)) return false;
      if (!Listed(child.fileType)) continue;
      MediumEntry e;
      e.realName = n.name;
      e.isDir = child.fileType == 4;
      e.attr = uint8_t((e.isDir ? 0x10 : 0x01) | (n.characteristics & 0x01 ? 0x02 : 0));
      UdfDosDateTime(child.modified, e.date, e.time);
      if (int64_t utc; UdfUtcTime(child.modified, utc)) e.mtime = utc;
      e.ino = child.sector;
      e.ref = RefOf(child.addr);
      if (e.isDir) {
        e.span = child.size;
        dirs_.try_emplace(e.ino, DirSeen{child.addr, dir.ino, n.name});
      } else {
        e.size = child.size;
      }
      entries.push_back(std::move(e));
    }
    std::vector<ShortNameInput> in(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) in[i] = {entries[i].realName, uint64_t(i)};
    std::vector<std::string> shorts = MakeShortNames(in);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = std::move(shorts[i]);
    li->entries = std::move(entries);
    dir.listing = li;
    out = std::move(li);
    return true;
  }

  // The name, else the name in any case; the image cannot change while it
  // is in the drive, so the last listing serves.
  bool Find(DirRef& dir, std::string_view name, MediumEntry& out, bool& found, MediumFault& f) override {
    found = false;
    if (!dir.listing) {
      std::shared_ptr<const MediumListing> li;
      if (!List(dir, li, f)) return false;
    }
    const MediumEntry* hit = FindByName(*dir.listing, NameKey::Name, name);
    if (!hit) hit = FindByName(*dir.listing, NameKey::NameNoCase, name);
    if (hit) {
      out = *hit;
      found = true;
    }
    return true;
  }

  // A directory belongs where it was first met: reached again from another
  // directory or under another name, it reads as empty, so that entries
  // that share directories cannot make the tree grow without end.
  bool Enter(const DirRef& dir, const MediumEntry& e, DirRef& child, bool& sealed, MediumFault&) override {
    auto [it, fresh] = dirs_.try_emplace(e.ino, DirSeen{AddrOf(e.ref), dir.ino, e.realName});
    if (!fresh && (it->second.parent != dir.ino || it->second.name != e.realName)) sealed = true;
    child.ino = e.ino;
    child.span = e.span;
    return true;
  }

  std::unique_ptr<MediumFile> Open(const DirRef&, const MediumEntry& e, MediumFault&) override {
    auto file = std::make_unique<UdfFile>();
    file->v = v_;
    file->addr = AddrOf(e.ref);
    file->size = int64_t(e.size);
    return file;
  }

  // The volume identifier, in code page 437 where it can be.
  bool Label(const DirRef&, std::string& label11, bool& found, MediumFault&) override {
    std::string id;
    for (size_t i = 0; i < v_->id.volumeId.size() && id.size() < 11;) {
      char32_t cp = 0;
      size_t n = NextUtf8(v_->id.volumeId, i, cp);
      if (n == 0) break;
      int b = cp < 0x80 ? int(cp) : UnicodeToCp437(cp);
      id += b < 0x20 ? '_' : char(b);
      i += n;
    }
    found = !id.empty();
    id.resize(11, ' ');
    label11 = id;
    return true;
  }

  bool Geometry(const DirRef&, uint64_t& spc, uint64_t& bps, MediumFault&) override {
    spc = 1;
    bps = v_->blockSize;
    return true;
  }

  bool FreeClusters(const DirRef&, uint64_t& n, MediumFault&) override {
    n = 0;
    return true;
  }

 private:
  struct DirSeen {
    UdfAddr addr;
    uint64_t parent;
    std::string name;
  };
  std::shared_ptr<UdfVolume> v_;
  dev_t dev_;
  ino_t ino_;
  uint64_t size_;
  int64_t mtimeNs_;
  uint64_t rootIno_;
  // Every directory met, by the sector of its entry.
  std::unordered_map<uint64_t, DirSeen> dirs_;
};

}  // namespace

std::unique_ptr<Medium> OpenUdfMedium(const std::string& path, const struct stat& st, MediumFault& f,
                                      bool& recognised) {
  recognised = false;
  {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    recognised = IsUdfImage(fd);
    close(fd);
  }
  if (!recognised) return nullptr;
  auto v = std::make_shared<UdfVolume>();
  UdfNode root;
  if (!OpenUdfVolume(path, *v, f) || !UdfReadNode(*v, v->root, root, 2, f)) return nullptr;
  if (root.fileType != 4) {
    f = {7, 0, false, 0};
    return nullptr;
  }
  return std::make_unique<UdfMedium>(std::move(v), root, st);
}

const UdfIdentity* UdfMediumIdentity(const Medium& m) {
  auto* u = dynamic_cast<const UdfMedium*>(&m);
  return u ? &u->Identity() : nullptr;
}
