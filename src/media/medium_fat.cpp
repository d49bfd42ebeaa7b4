// A FAT disk image as a drive, on the parser of fat_image.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cp437/cp437.h"

#include "media/host_listing.h"
#include "media/fat_image.h"
#include "media/medium.h"

namespace {

MediumFault FromFat(const FatFault& ff) { return {ff.code, ff.area, ff.write, 0}; }

int64_t MtimeNs(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A file of the image, read along its cluster chain.
struct FatFile : MediumFile {
  std::shared_ptr<FatVolume> v;
  uint32_t first;
  int64_t size;
  FatCursor chain;
  bool haveChain = false;
  FatFile(std::shared_ptr<FatVolume> vol, uint32_t c, int64_t s) : v(std::move(vol)), first(c), size(s) {}
  int64_t Size() const override { return size; }
  int64_t ReadAt(int64_t pos, void* buf, size_t n, MediumFault& f) override {
    if (pos >= size || n == 0) return 0;
    FatFault ff{8, 3, false};
    const uint64_t cb = ClusterBytes(*v);
    if (!haveChain) {
      if (!FatOpenChain(*v, first, (uint64_t(size) + cb - 1) / cb, chain, ff)) {
        f = FromFat(ff);
        return -1;
      }
      haveChain = true;
    }
    uint64_t idx = uint64_t(pos) / cb;
    uint32_t c = 0;
    if (idx >= chain.length) {
      f = {8, 3, false, 0};  // the chain ends before the file does
      return -1;
    }
    if (!FatClusterAt(*v, chain, idx, c, ff)) {
      f = FromFat(ff);
      return -1;
    }
    // From pos to the end of its cluster and on through the clusters that
    // follow it on disk, within n and the file.
    uint64_t within = uint64_t(pos) % cb;
    uint64_t len = cb - within;
    for (uint32_t prev = c, next = 0; len < n && idx + 1 < chain.length; prev = next, len += cb) {
      if (!FatClusterAt(*v, chain, ++idx, next, ff) || next != prev + 1) break;
    }
    len = std::min<uint64_t>({len, n, uint64_t(size - pos)});
    if (!FatRead(*v, ClusterOffset(*v, c) + within, buf, len, 3, ff)) {
      f = FromFat(ff);
      return -1;
    }
    return int64_t(len);
  }
};

class FatMedium : public Medium {
 public:
  FatMedium(std::shared_ptr<FatVolume> v, const struct stat& st) : v_(std::move(v)) { Stamp(st); }

  bool StillInserted(const struct stat& st) const override {
    return !S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_ &&
           uint64_t(st.st_size) == size_ && MtimeNs(st) == mtimeNs_;
  }

  DirRef Root() const override {
    DirRef r;
    r.ino = v_->fatType == 32 ? v_->rootCluster : 0;
    return r;
  }

  size_t MaxDepth() const override { return 64; }

  void BeginWalk(int) override { FatHoldDirBlocks(*v_, true); }
  void EndWalk() override { FatHoldDirBlocks(*v_, false); }

  bool List(DirRef& dir, std::shared_ptr<const MediumListing>& out, MediumFault& f) override {
    auto li = std::make_shared<MediumListing>();
    if (!Read(dir, *li, f)) return false;
    dir.listing = li;
    out = std::move(li);
    return true;
  }

  // The stored name, else the name in any case; labels are no names. The
  // last listing serves while the image is the one it was read from (a
  // changed image is another medium) and no label was written since.
  bool Find(DirRef& dir, std::string_view name, MediumEntry& out, bool& found,
            MediumFault& f) override {
    found = false;
    if (!dir.listing || dir.listing->writes != writes_) {
      std::shared_ptr<const MediumListing> li;
      if (!List(dir, li, f)) return false;
    }
    const MediumListing& li = *dir.listing;
    const MediumEntry* hit = FindByName(li, NameKey::Name, name);
    if (!hit) hit = FindByName(li, NameKey::NameNoCase, name);
    if (hit) {
      out = *hit;
      found = true;
    }
    return true;
  }

  bool Enter(const DirRef&, const MediumEntry& e, DirRef& child, bool& sealed,
             MediumFault&) override {
    child.ino = e.ino;
    if (e.ino < 2 || e.ino > uint64_t(v_->clusterCount) + 1) sealed = true;
    return true;
  }

  std::unique_ptr<MediumFile> Open(const DirRef&, const MediumEntry& e, MediumFault&) override {
    return std::make_unique<FatFile>(v_, uint32_t(e.ino), int64_t(e.size));
  }

  bool Label(const DirRef&, std::string& label11, bool& found, MediumFault& f) override {
    FatDirEntry e;
    FatFault ff;
    if (!FatFindLabel(*v_, found, e, ff)) {
      f = FromFat(ff);
      return false;
    }
    if (found) label11.assign(reinterpret_cast<const char*>(e.raw), 11);
    return true;
  }

  // The serial number format gave the file system, and its label; a file
  // system of before serial numbers tells nothing.
  bool Identity(const DirRef& at, MediumIdentity& id, MediumFault& f) override {
    id = {};
    if (!v_->hasSerial) return true;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X-%04X", unsigned(v_->serial >> 16), unsigned(v_->serial & 0xFFFF));
    std::string label11;
    bool found = false;
    if (!Label(at, label11, found, f)) return false;
    id.kind = "fat";
    id.serial = serial;
    if (found) {
      while (!label11.empty() && static_cast<unsigned char>(label11.back()) <= ' ') label11.pop_back();
      AppendCp437AsUtf8(id.label, label11);
    }
    return true;
  }

  bool Geometry(const DirRef&, uint64_t& spc, uint64_t& bps, MediumFault&) override {
    spc = v_->sectorsPerCluster;
    bps = v_->bytesPerSector;
    return true;
  }

  bool FreeClusters(const DirRef&, uint64_t& n, MediumFault& f) override {
    FatFault ff;
    if (FatFreeClusters(*v_, n, ff)) return true;
    f = FromFat(ff);
    return false;
  }

  bool WriteLabel(const DirRef&, std::string_view label11, MediumFault& f) override {
    uint16_t date = 0, tm = 0;
    DosDateTime(time(nullptr), date, tm);
    std::string name(label11.substr(0, 11));
    name.resize(11, ' ');
    FatFault ff;
    ++writes_;  // the listings read before may hold the old label entry
    bool ok = FatWriteLabel(*v_, name, tm, date, ff);
    // After our own write the image is still the same diskette.
    struct stat st;
    if (stat(v_->path.c_str(), &st) == 0) Stamp(st);
    if (ok) return true;
    f = FromFat(ff);
    if (ff.code < 0) f.dosErr = 5;  // no room for the label: DOS refuses the name
    return false;
  }

 private:
  bool Read(const DirRef& dir, MediumListing& li, MediumFault& f) {
    std::vector<FatDirEntry> ents;
    FatFault ff;
    if (!FatReadDir(*v_, uint32_t(dir.ino), ents, ff)) {
      f = FromFat(ff);
      return false;
    }
    li.ino = dir.ino;
    li.writes = writes_;
    li.listsDots = true;  // a subdirectory holds its own "." and ".."
    li.entries.reserve(ents.size());
    for (FatDirEntry& d : ents) {
      MediumEntry e;
      e.name = std::move(d.name);
      e.attr = d.attr;
      e.time = d.time;
      e.date = d.date;
      e.mtime = DosWordsToTime(d.date, d.time);
      e.size = d.size;
      e.ino = d.cluster;
      e.ref = d.offset;
      e.realName = std::move(d.realName);
      e.isDir = d.attr & 0x10;
      li.entries.push_back(std::move(e));
    }
    return true;
  }

  void Stamp(const struct stat& st) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = uint64_t(st.st_size);
    mtimeNs_ = MtimeNs(st);
  }

  std::shared_ptr<FatVolume> v_;
  uint64_t writes_ = 0;  // labels written through this medium
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  uint64_t size_ = 0;
  int64_t mtimeNs_ = 0;
};

}  // namespace

std::unique_ptr<Medium> OpenFatMedium(const std::string& path, const struct stat& st,
                                      MediumFault& f) {
  auto v = std::make_shared<FatVolume>();
  FatFault ff;
  if (!OpenFatVolume(path, *v, ff)) {
    f = FromFat(ff);
    return nullptr;
  }
  return std::make_unique<FatMedium>(std::move(v), st);
}
