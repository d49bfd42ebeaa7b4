// An ISO 9660 CD image as a drive, as a CD-ROM looks to DOS: the primary
// tree's names without their version, upper case and 8.3; every file
// read-only; no free space; the label is the volume identifier and cannot
// be written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "media/iso_image.h"
#include "media/medium.h"
#include "media/shortname.h"

namespace {

int64_t MtimeNs(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// The name an identifier stands for: the version (";1") and a trailing dot
// of a name without extension dropped.
std::string PlainName(const std::string& id) {
  std::string s = id.substr(0, id.find(';'));
  if (s.size() > 1 && s.back() == '.') s.pop_back();
  return s;
}

// The version of an identifier: 2 for "V.TXT;2", 0 for none.
unsigned VersionOf(const std::string& id) {
  const size_t semi = id.find(';');
  unsigned v = 0;
  if (semi == std::string::npos) return v;
  for (size_t i = semi + 1; i < id.size() && id[i] >= '0' && id[i] <= '9' && v < 100000; ++i)
    v = v * 10 + unsigned(id[i] - '0');
  return v;
}

// Of the versions of one file ("V.TXT;1", "V.TXT;2") only the highest
// stands, as CD drivers show them: two entries of one name in a directory
// would be one name that finds only the first.
void KeepHighestVersions(std::vector<IsoRecord*>& kept) {
  std::unordered_map<std::string, size_t> highest;  // the name without version: its index in kept
  std::vector<char> older(kept.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->flags & 0x02) continue;
    auto [it, first] = highest.emplace(PlainName(kept[i]->id), i);
    if (first) continue;
    size_t& best = it->second;
    if (VersionOf(kept[i]->id) > VersionOf(kept[best]->id)) {
      older[best] = 1;
      best = i;
    } else {
      older[i] = 1;
    }
  }
  size_t n = 0;
  for (size_t i = 0; i < kept.size(); ++i)
    if (!older[i]) kept[n++] = kept[i];
  kept.resize(n);
}

// A Joliet name as the primary tree's name for it would begin: upper case,
// the characters ISO names lack as "_".
std::string AsIsoName(const std::string& s) {
  std::string r;
  for (char c : s) {
    char u = Upper(c);
    r += (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ? u : '_';
  }
  return r;
}

// ".EXT" of a name, or nothing.
std::string ExtensionOf(const std::string& s) {
  size_t dot = s.rfind('.');
  return dot == std::string::npos ? std::string() : s.substr(dot);
}

// The parts of a file: block and bytes of each extent.
using Extents = std::vector<std::pair<uint32_t, uint64_t>>;

struct IsoFile : MediumFile {
  std::shared_ptr<IsoImage> img;
  Extents parts;
  int64_t size = 0;
  int64_t Size() const override { return size; }
  int64_t ReadAt(int64_t pos, void* buf, size_t n, MediumFault& f) override {
    if (pos >= size || n == 0) return 0;
    uint64_t at = uint64_t(pos);
    for (const auto& [block, bytes] : parts) {
      if (at >= bytes) {
        at -= bytes;
        continue;
      }
      size_t len = size_t(std::min<uint64_t>(n, bytes - at));
      if (!IsoRead(*img, uint64_t(block) * img->blockSize + at, buf, len, 3, f)) return -1;
      return int64_t(len);
    }
    return 0;
  }
};

class IsoMedium : public Medium {
 public:
  IsoMedium(std::shared_ptr<IsoImage> img, const struct stat& st)
      : img_(std::move(img)), dev_(st.st_dev), ino_(st.st_ino), size_(uint64_t(st.st_size)),
        mtimeNs_(MtimeNs(st)) {
    if (img_->jolietExtent && !img_->rockRidge)
      joliet_[img_->rootExtent] = {img_->jolietExtent, img_->jolietSize};
  }

  bool StillInserted(const struct stat& st) const override {
    return !S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_ &&
           uint64_t(st.st_size) == size_ && MtimeNs(st) == mtimeNs_;
  }

  DirRef Root() const override {
    DirRef r;
    r.ino = img_->rootExtent;
    r.span = img_->rootSize;
    return r;
  }

  size_t MaxDepth() const override { return 64; }

  bool List(DirRef& dir, std::shared_ptr<const MediumListing>& out, MediumFault& f) override {
    std::vector<IsoRecord> recs;
    if (!IsoReadDir(*img_, uint32_t(dir.ino), dir.span, false, recs, f)) return false;
    auto li = std::make_shared<MediumListing>();
    li->ino = dir.ino;
    std::vector<IsoRecord*> kept;
    kept.reserve(recs.size());
    for (IsoRecord& r : recs) {
      if (r.id.size() == 1 && r.id[0] == 0) {
        IsoDosDateTime(r.when, li->date, li->time);  // the directory's own record
        continue;
      }
      if ((r.id.size() == 1 && r.id[0] == 1) || (r.flags & 0x04)) continue;  // parent, associated file
      kept.push_back(&r);
    }
    KeepHighestVersions(kept);
    std::vector<std::string> plain(kept.size());
    std::vector<ShortNameInput> in(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      plain[i] = PlainName(kept[i]->id);
      in[i] = {plain[i], uint64_t(i)};
    }
    std::vector<std::string> shorts = MakeShortNames(in);
    std::vector<std::string> longNames(kept.size());
    auto jd = joliet_.find(dir.ino);
    if (jd != joliet_.end()) JolietNames(kept, plain, jd->second, longNames);
    li->entries.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const IsoRecord& r = *kept[i];
      MediumEntry e;
      e.name = std::move(shorts[i]);
      e.realName = !r.rrName.empty() ? r.rrName : !longNames[i].empty() ? longNames[i] : plain[i];
      e.isDir = r.flags & 0x02;
      e.attr = e.isDir ? 0x10 : 0x01;
      IsoDosDateTime(r.when, e.date, e.time);
      e.mtime = IsoUtcTime(r.when);
      e.ino = r.extent;
      if (e.isDir) {
        e.span = r.size;
      } else {
        e.size = r.size;
        e.ref = r.offset;
        if (!r.more.empty()) {
          // The first extent holds what the others leave.
          Extents parts{{r.extent, r.size}};
          for (auto& [block, bytes] : r.more) {
            parts.emplace_back(block, bytes);
            parts[0].second -= bytes;
          }
          multi_[r.offset] = std::move(parts);
        }
      }
      li->entries.push_back(std::move(e));
    }
    dir.listing = li;
    out = std::move(li);
    return true;
  }

  // The name, else the name in any case; the image cannot change while it
  // is in the drive, so the last listing serves.
  bool Find(DirRef& dir, std::string_view name, MediumEntry& out, bool& found,
            MediumFault& f) override {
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

  bool Enter(const DirRef&, const MediumEntry& e, DirRef& child, bool&, MediumFault&) override {
    child.ino = e.ino;
    child.span = e.span;
    return true;
  }

  std::unique_ptr<MediumFile> Open(const DirRef&, const MediumEntry& e, MediumFault&) override {
    auto file = std::make_unique<IsoFile>();
    file->img = img_;
    file->size = int64_t(e.size);
    auto m = multi_.find(e.ref);
    if (m != multi_.end())
      file->parts = m->second;
    else
      file->parts = {{uint32_t(e.ino), e.size}};
    return file;
  }

  bool Label(const DirRef&, std::string& label11, bool& found, MediumFault&) override {
    std::string id = img_->volumeId.substr(0, 11);
    found = !id.empty();
    id.resize(11, ' ');
    label11 = id;
    return true;
  }

  // A disc is known by what its primary descriptor records of it.
  bool Identity(const DirRef&, MediumIdentity& id, MediumFault&) override {
    id = {};
    if (img_->volumeId.empty() && img_->volumeSet.empty() && img_->created == INT64_MIN) return true;
    id.kind = "cd";
    id.label = img_->volumeId;
    id.volumeSet = img_->volumeSet;
    id.created = img_->created;
    return true;
  }

  bool Geometry(const DirRef&, uint64_t& spc, uint64_t& bps, MediumFault&) override {
    spc = 1;
    bps = img_->blockSize;
    return true;
  }

  bool FreeClusters(const DirRef&, uint64_t& n, MediumFault&) override {
    n = 0;
    return true;
  }

 private:
  // Long names from the Joliet directory that mirrors this one: files by the
  // data they share, the rest by a name that fits, or as the one left.
  void JolietNames(const std::vector<IsoRecord*>& kept, const std::vector<std::string>& plain,
                   std::pair<uint32_t, uint64_t> jdir, std::vector<std::string>& names) {
    std::vector<IsoRecord> jrecs;
    MediumFault quiet;
    if (!IsoReadDir(*img_, jdir.first, jdir.second, true, jrecs, quiet)) return;
    std::vector<IsoRecord*> js;
    for (IsoRecord& r : jrecs)
      if (!(r.id.size() == 1 && uint8_t(r.id[0]) <= 1) && !(r.flags & 0x04)) js.push_back(&r);
    std::vector<char> used(js.size(), 0);
    std::vector<std::string> jplain(js.size());
    for (size_t j = 0; j < js.size(); ++j) jplain[j] = PlainName(js[j]->id);
    auto take = [&](size_t i, size_t j) {
      names[i] = jplain[j];
      used[j] = 1;
      if (kept[i]->flags & 0x02) joliet_[kept[i]->extent] = {js[j]->extent, js[j]->size};
    };
    // Files with data: the same extent, when no other file has it.
    std::unordered_map<uint32_t, size_t> byExtent;
    for (size_t j = 0; j < js.size(); ++j) {
      if ((js[j]->flags & 0x02) || js[j]->size == 0) continue;
      auto [it, fresh] = byExtent.emplace(js[j]->extent, j);
      if (!fresh) it->second = SIZE_MAX;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
      if ((kept[i]->flags & 0x02) || kept[i]->size == 0) continue;
      auto it = byExtent.find(kept[i]->extent);
      if (it != byExtent.end() && it->second != SIZE_MAX && !used[it->second]) take(i, it->second);
    }
    // The rest by name: the same name, else one that begins as the ISO name
    // does (before a numeric tail) with the same extension.
    auto kind = [](const IsoRecord* r) { return (r->flags & 0x02) != 0; };
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < kept.size(); ++i) {
        if (!names[i].empty()) continue;
        const std::string& p = plain[i];
        size_t pdot = p.rfind('.');
        std::string pbase = p.substr(0, pdot), pext = pdot == std::string::npos ? "" : p.substr(pdot);
        while (pass == 1 && !pbase.empty() && ((pbase.back() >= '0' && pbase.back() <= '9') ||
                                                pbase.back() == '_' || pbase.back() == '~'))
          pbase.pop_back();
        size_t hit = SIZE_MAX, count = 0;
        for (size_t j = 0; j < js.size(); ++j) {
          if (used[j] || kind(js[j]) != kind(kept[i])) continue;
          std::string m = AsIsoName(jplain[j]);
          bool fits = pass == 0 ? m == p
                                : !pbase.empty() && m.rfind(pbase, 0) == 0 &&
                                      ExtensionOf(m).substr(0, pext.size()) == pext &&
                                      ExtensionOf(m).empty() == pext.empty();
          if (fits) {
            hit = j;
            ++count;
          }
        }
        if (count == 1) take(i, hit);
      }
    }
    // One of a kind left on each side belongs together.
    for (int dirs = 0; dirs < 2; ++dirs) {
      size_t li = SIZE_MAX, lj = SIZE_MAX, ni = 0, nj = 0;
      for (size_t i = 0; i < kept.size(); ++i)
        if (names[i].empty() && kind(kept[i]) == bool(dirs)) li = i, ++ni;
      for (size_t j = 0; j < js.size(); ++j)
        if (!used[j] && kind(js[j]) == bool(dirs)) lj = j, ++nj;
      if (ni == 1 && nj == 1) take(li, lj);
    }
  }

  std::shared_ptr<IsoImage> img_;
  dev_t dev_;
  ino_t ino_;
  uint64_t size_;
  int64_t mtimeNs_;
  // The Joliet directory of each primary directory met, by extent.
  std::unordered_map<uint64_t, std::pair<uint32_t, uint64_t>> joliet_;
  // Files recorded in several extents, by the position of their record.
  std::map<uint64_t, Extents> multi_;
};

}  // namespace

std::unique_ptr<Medium> OpenIsoMedium(const std::string& path, const struct stat& st,
                                      MediumFault& f, bool& recognised) {
  recognised = false;
  {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    recognised = IsIsoImage(fd);
    close(fd);
  }
  if (!recognised) return nullptr;
  auto img = std::make_shared<IsoImage>();
  if (!OpenIsoImage(path, *img, f)) return nullptr;
  return std::make_unique<IsoMedium>(std::move(img), st);
}
