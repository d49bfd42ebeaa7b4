// UDF images written by the tests themselves, of revisions 1.02 to 2.60,
// since the tools at hand make no image with content past 1.02 and no
// kernel driver here mounts one to fill: a tree of folders and files
// (names in 8-bit or 16-bit OSTA compressed Unicode, sparse files of any
// size whose image stays sparse on disk) on a physical, sparable, virtual
// (allocation table) or metadata partition, with file entries or extended
// file entries, short, long or in-entry allocation descriptors, lists that
// go on in allocation extent descriptors, and entries reached through
// indirect entries. Where the structures landed comes back in a Layout, for
// tests that spoil them; Reseal puts a spoilt descriptor's tag right again.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace udf_writer {

struct Time {
  int year = 2001, month = 2, day = 3, hour = 4, minute = 5, second = 6;
  int offsetMinutes = 0;  // of the zone the time is written in, from UTC
};

// Bytes of a file at an offset; every other byte is zero.
struct Piece {
  uint64_t at = 0;
  std::string bytes;
};

struct Node {
  std::string name;  // UTF-8
  bool dir = false;
  std::string data;  // a file's bytes from its beginning
  uint64_t size = 0;  // a file's size, when more than data
  std::vector<Piece> pieces;
  // Block-aligned ranges of a file recorded as neither allocated nor
  // recorded (they read as zeros).
  std::vector<std::pair<uint64_t, uint64_t>> unrecorded;
  Time mtime;
  bool hidden = false;
  std::vector<Node> kids;

  static Node File(std::string name, std::string data, Time t = {}) {
    Node n;
    n.name = std::move(name);
    n.data = std::move(data);
    n.mtime = t;
    return n;
  }
  static Node Dir(std::string name, std::vector<Node> kids, Time t = {}) {
    Node n;
    n.name = std::move(name);
    n.dir = true;
    n.kids = std::move(kids);
    n.mtime = t;
    return n;
  }
  uint64_t Size() const { return std::max<uint64_t>(size, data.size()); }
};

enum class Map { Physical, Sparable, Virtual, Metadata };
enum class Ad { Short, Long };

struct Options {
  uint16_t revision = 0x0201;
  uint32_t blockSize = 2048;
  Map map = Map::Physical;
  Ad ad = Ad::Short;
  int extended = -1;  // extended file entries: -1 from revision 2.00 on
  bool inIcb = false;  // small files and directories inside their entries
  size_t adsPerEntry = 0;  // > 0: the list goes on in allocation extent descriptors after this many
  bool strategy4096 = false;  // each entry reached through an indirect entry after an older one
  bool spareFirstPacket = false;  // sparable: the first packet read from the spare area
  std::string volumeId = "KIVOL UDF", logicalVolumeId = "KIVOL UDF LV", fileSetId = "KIVOL FILES";
  std::string volumeSetId = "00C0FFEE00000001KIVOL SET";
  Time recorded;
};

// Where structures landed: byte offsets in the image.
struct Layout {
  uint32_t blockSize = 0;
  uint64_t sectors = 0;
  uint64_t anchor = 0, pvd = 0, lvd = 0, pd = 0, fsd = 0, vatEntry = 0, metadataFile = 0, metadataMirror = 0,
           sparingTable = 0;
  uint64_t partitionStart = 0;  // sector
  std::map<std::string, uint64_t> entry;  // "/", "/SUB", "/SUB/INNER.TXT": its file entry
  std::map<std::string, uint64_t> fid;    // the identifier naming it in its folder
  std::map<std::string, uint64_t> aed;    // the first allocation extent descriptor of its list
  std::map<std::string, uint64_t> data;   // the first recorded byte of its data
  std::map<std::string, uint64_t> indirect;  // the indirect entry that leads to its entry
};

namespace detail {

inline void P16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void P32(uint8_t* p, uint32_t v) { P16(p, v & 0xFFFF), P16(p + 2, v >> 16); }
inline void P64(uint8_t* p, uint64_t v) { P32(p, uint32_t(v)), P32(p + 4, uint32_t(v >> 32)); }

inline uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = uint16_t(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

inline void Checksum(uint8_t* d) {
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + d[i]);
  d[4] = sum;
}

// A descriptor tag over the len bytes of its descriptor.
inline void Tag(uint8_t* d, uint16_t id, uint16_t version, uint32_t location, size_t len) {
  P16(d, id);
  P16(d + 2, version);
  P16(d + 6, 1);
  P16(d + 10, uint32_t(len - 16));
  P16(d + 8, Crc(d + 16, len - 16));
  P32(d + 12, location);
  Checksum(d);
}

inline std::vector<char32_t> Decode(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += size_t(n);
  }
  return out;
}

// OSTA compressed Unicode: 8 bits a character where every one fits, else
// 16 (UTF-16, big-endian).
inline std::string Cs0(const std::string& utf8) {
  std::vector<char32_t> cps = Decode(utf8);
  const bool wide = std::any_of(cps.begin(), cps.end(), [](char32_t c) { return c > 0xFF; });
  std::string out(1, char(wide ? 16 : 8));
  for (char32_t c : cps) {
    if (!wide) {
      out += char(c);
      continue;
    }
    auto unit = [&](uint32_t u) { out += char(u >> 8), out += char(u & 0xFF); };
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

inline void DString(uint8_t* p, size_t n, const std::string& utf8) {
  if (utf8.empty()) return;
  std::string s = Cs0(utf8).substr(0, n - 1);
  std::memcpy(p, s.data(), s.size());
  p[n - 1] = uint8_t(s.size());
}

inline void Stamp(uint8_t* p, const Time& t) {
  P16(p, (1u << 12) | (uint32_t(t.offsetMinutes) & 0x0FFF));
  P16(p + 2, uint32_t(t.year));
  p[4] = uint8_t(t.month), p[5] = uint8_t(t.day), p[6] = uint8_t(t.hour);
  p[7] = uint8_t(t.minute), p[8] = uint8_t(t.second);
}

// A regid: its identifier, and a UDF revision as its suffix (0: none).
inline void Regid(uint8_t* p, const char* id, uint16_t revision = 0) {
  std::memcpy(p + 1, id, std::strlen(id));
  if (revision) P16(p + 24, revision);
}

inline void Charspec(uint8_t* p) { std::memcpy(p + 1, "OSTA Compressed Unicode", 23); }

struct Extent {
  uint64_t length;
  uint32_t lbn;
  uint16_t part;
  bool recorded;
};

struct Item {
  const Node* n = nullptr;
  std::string path;
  int parent = -1;
  std::vector<int> kids;
  uint32_t fe = 0, feOld = 0;  // entries in the metadata space
  std::string dirData;
  uint32_t dirLbn = 0;
  bool inIcb = false;
  std::vector<Extent> exts;
  std::vector<uint32_t> aeds;
  size_t inEntry = 0, perAed = 0;  // descriptors in the entry and in each extent descriptor
  uint64_t uniqueId = 0;
  // Where identifiers find it: the older entry, when an indirect one follows.
  uint32_t Icb() const { return feOld ? feOld : fe; }
};

class Writer {
 public:
  Writer(const Node& root, const Options& o) : o_(o), B(o.blockSize) {
    ext_ = o.extended < 0 ? o.revision >= 0x0200 : o.extended != 0;
    tagVersion_ = o.revision >= 0x0200 ? 3 : 2;
    Flatten(root, "/", -1);
  }

  bool Write(const std::string& path, Layout* layout) {
    Plan();
    fd_ = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    ok_ = ftruncate(fd_, off_t(sectors_ * B)) == 0;
    Render();
    if (layout) *layout = lay_;
    ok_ = close(fd_) == 0 && ok_;
    return ok_;
  }

 private:
  // The descriptor area and the partition, in sectors.
  uint32_t Vds() const { return 65536 / B; }
  uint32_t Rvds() const { return Vds() + 16; }
  uint32_t Lvid() const { return Vds() + 32; }
  uint32_t SparingSector(int copy) const { return Vds() + 40 + uint32_t(copy) * 8; }
  static constexpr uint32_t kPacket = 32;

  bool SplitSpace() const { return o_.map == Map::Virtual || o_.map == Map::Metadata; }
  uint16_t MetaPart() const { return SplitSpace() ? 1 : 0; }
  size_t EntryBase() const { return ext_ ? 216 : 176; }
  size_t AdSize(bool dataLong) const { return dataLong ? 16 : 8; }
  // Files of a split space are read through long descriptors into the
  // physical partition; directories and everything else as the options say.
  bool LongAds(const Item& it) const { return o_.ad == Ad::Long || (SplitSpace() && !it.n->dir); }

  void Flatten(const Node& n, const std::string& path, int parent) {
    const int me = int(items_.size());
    items_.push_back({});
    items_[size_t(me)].n = &n;
    items_[size_t(me)].path = path;
    items_[size_t(me)].parent = parent;
    items_[size_t(me)].uniqueId = me == 0 ? 0 : 15 + uint64_t(me);
    if (parent >= 0) items_[size_t(parent)].kids.push_back(me);
    for (const Node& k : n.kids) Flatten(k, (path == "/" ? "/" : path + "/") + k.name, me);
  }

  static size_t FidLen(size_t nameBytes) { return (38 + nameBytes + 3) & ~size_t(3); }

  void Plan() {
    // The metadata space: file set, its terminator, entries, directories,
    // allocation extent descriptors.
    uint32_t meta = 2;
    for (Item& it : items_) {
      if (o_.strategy4096) {
        it.feOld = meta;
        meta += 2;  // the older entry and the indirect entry after it
      }
      it.fe = meta++;
    }
    const size_t room = B - EntryBase();
    for (Item& it : items_) {
      if (!it.n->dir) continue;
      size_t len = FidLen(0);
      for (int k : it.kids) len += FidLen(Cs0(items_[size_t(k)].n->name).size());
      it.dirData.assign(len, '\0');
      it.inIcb = o_.inIcb && len <= room;
      if (!it.inIcb) {
        it.dirLbn = meta;
        meta += uint32_t((len + B - 1) / B);
        it.exts.push_back({len, it.dirLbn, MetaPart(), true});
      }
    }
    metaBlocks_ = meta;
    // File data, in the physical partition (in the same space unless
    // split), counted from 0 until the metadata space is known.
    uint32_t data = 0;
    const uint64_t maxExtent = 0x3FFFFFFFull / B * B;
    for (Item& it : items_) {
      if (it.n->dir) continue;
      const uint64_t size = it.n->Size();
      it.inIcb = o_.inIcb && size <= room && it.n->pieces.empty() && it.n->unrecorded.empty();
      if (it.inIcb || size == 0) continue;
      std::vector<std::pair<uint64_t, uint64_t>> holes = it.n->unrecorded;
      std::sort(holes.begin(), holes.end());
      uint64_t at = 0;
      auto add = [&](uint64_t end, bool recorded) {
        while (at < end) {
          uint64_t len = std::min(end - at, maxExtent);
          const uint64_t blocks = (len + B - 1) / B;
          it.exts.push_back({len, recorded ? data : 0, 0, recorded});
          if (recorded) data += uint32_t(blocks);
          at += len;
        }
      };
      for (auto [from, to] : holes) {
        add(from, true);
        add(to, false);
      }
      add(size, true);
    }
    // The list of an entry goes on in descriptors of the metadata space,
    // each with one to the next after its own.
    for (Item& it : items_) {
      if (it.inIcb) continue;
      const size_t ad = AdSize(LongAds(it)), perBlock = (B - 24) / ad - 1;
      const bool goesOn = o_.adsPerEntry ? it.exts.size() > o_.adsPerEntry : it.exts.size() * ad > room;
      it.inEntry = it.exts.size();
      if (!goesOn) continue;
      it.inEntry = o_.adsPerEntry ? o_.adsPerEntry : room / ad - 1;
      it.perAed = o_.adsPerEntry ? std::min(o_.adsPerEntry, perBlock) : perBlock;
      for (size_t left = it.exts.size() - it.inEntry; left > 0; left -= std::min(left, it.perAed))
        it.aeds.push_back(meta++);
    }
    metaBlocks_ = meta;
    if (o_.map == Map::Metadata) metaA_ = (metaBlocks_ + 1) / 2;
    const uint32_t dataBase = o_.map == Map::Metadata ? 2 + metaA_ : SplitSpace() ? 0 : meta;
    for (Item& it : items_)
      if (!it.n->dir)
        for (Extent& e : it.exts)
          if (e.recorded) e.lbn += dataBase;
    data += dataBase;
    // Where the partition lies and what follows the data.
    if (o_.map == Map::Sparable) {
      spare_ = 257;
      start_ = 257 + kPacket;
    } else {
      start_ = 257;
    }
    uint32_t end = SplitSpace() ? data : meta;
    if (o_.map == Map::Physical || o_.map == Map::Sparable) end = std::max(meta, data);
    if (o_.map == Map::Metadata) {
      metaB_ = std::max(end, 2 + metaA_);
      mirror_ = metaB_ + (metaBlocks_ - metaA_);
      end = mirror_ + metaBlocks_;
    }
    if (o_.map == Map::Virtual) {
      vbase_ = end;
      end = vbase_ + metaBlocks_;
      vatBytes_ = o_.revision >= 0x0200 ? 152 + 4 * metaBlocks_ : 4 * metaBlocks_ + 36;
      vatInIcb_ = vatBytes_ <= room;
      if (!vatInIcb_) {
        vatData_ = end;
        end += uint32_t((vatBytes_ + B - 1) / B);
      }
      vatFe_ = end++;
      sectors_ = start_ + end;
      partLength_ = end + 1024;  // written once, in part
    } else {
      sectors_ = uint64_t(start_) + end + 1;  // the last sector holds the second anchor
      partLength_ = end;
    }
  }

  // The sector of a block of the metadata space, and of the physical partition.
  uint64_t MetaSector(uint32_t m) const {
    switch (o_.map) {
      case Map::Metadata:
        return start_ + (m < metaA_ ? 2 + m : metaB_ + (m - metaA_));
      case Map::Virtual:
        return start_ + vbase_ + (metaBlocks_ - 1 - m);
      default:
        return PhysSector(m);
    }
  }
  uint64_t PhysSector(uint32_t lbn) const {
    if (o_.map == Map::Sparable && o_.spareFirstPacket && lbn < kPacket) return spare_ + lbn;
    return start_ + uint64_t(lbn);
  }

  void Put(uint64_t sector, const std::vector<uint8_t>& b) {
    ok_ = ok_ && pwrite(fd_, b.data(), b.size(), off_t(sector * B)) == ssize_t(b.size());
  }
  void PutBytes(uint64_t off, const std::string& s) {
    ok_ = ok_ && pwrite(fd_, s.data(), s.size(), off_t(off)) == ssize_t(s.size());
  }
  // A block of the metadata space, and its copy in the mirror.
  void PutMeta(uint32_t m, const std::vector<uint8_t>& b) {
    Put(MetaSector(m), b);
    if (o_.map == Map::Metadata) Put(start_ + mirror_ + m, b);
  }
  std::vector<uint8_t> Block() const { return std::vector<uint8_t>(B, 0); }

  void LongAd(uint8_t* p, uint64_t len, uint32_t lbn, uint16_t part, uint32_t type = 0) {
    P32(p, uint32_t(len) | (type << 30));
    P32(p + 4, lbn);
    P16(p + 8, part);
  }

  // A file entry (or extended one); its allocation descriptors or data given.
  std::vector<uint8_t> Entry(uint32_t loc, uint8_t fileType, uint64_t size, uint64_t recordedBlocks, const Time& t,
                             uint64_t uid, uint16_t links, int adType, const std::string& ads, uint16_t strategy) {
    std::vector<uint8_t> b = Block();
    uint8_t* p = b.data();
    P16(p + 20, strategy);
    P16(p + 24, 1);
    p[27] = fileType;
    P16(p + 34, uint32_t(adType));
    P32(p + 36, 0xFFFFFFFF);
    P32(p + 40, 0xFFFFFFFF);
    P32(p + 44, fileType == 4 ? 0x14A5 : 0x1084);
    P16(p + 48, links);
    P64(p + 56, size);
    const size_t base = EntryBase();
    if (ext_) {
      P64(p + 64, size);
      P64(p + 72, recordedBlocks);
      for (int at : {80, 92, 104, 116}) Stamp(p + at, t);
      P32(p + 128, 1);
      Regid(p + 168, "*KIVOL TESTS");
      P64(p + 200, uid);
      P32(p + 212, uint32_t(ads.size()));
    } else {
      P64(p + 64, recordedBlocks);
      for (int at : {72, 84, 96}) Stamp(p + at, t);
      P32(p + 108, 1);
      Regid(p + 128, "*KIVOL TESTS");
      P64(p + 160, uid);
      P32(p + 172, uint32_t(ads.size()));
    }
    std::memcpy(p + base, ads.data(), ads.size());
    Tag(p, ext_ ? 266 : 261, tagVersion_, loc, base + ads.size());
    return b;
  }

  std::string Ads(const std::vector<Extent>& exts, size_t from, size_t to, bool longAds) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
      uint8_t a[16] = {};
      const Extent& e = exts[i];
      const uint32_t type = e.recorded ? 0 : 2;
      if (longAds) {
        LongAd(a, e.length, e.lbn, e.part, type);
      } else {
        P32(a, uint32_t(e.length) | (type << 30));
        P32(a + 4, e.lbn);
      }
      s.append(reinterpret_cast<char*>(a), longAds ? 16 : 8);
    }
    return s;
  }
  std::string Continuation(uint32_t lbn, bool longAds) {
    uint8_t a[16] = {};
    if (longAds) LongAd(a, B, lbn, MetaPart(), 3);
    else P32(a, B | (3u << 30)), P32(a + 4, lbn);
    return std::string(reinterpret_cast<char*>(a), longAds ? 16 : 8);
  }

  void Render() {
    lay_.blockSize = B;
    lay_.sectors = sectors_;
    lay_.partitionStart = start_;
    RenderVolume();
    // Directories: their identifiers, once every entry has its place.
    for (Item& it : items_) {
      if (!it.n->dir) continue;
      std::string& d = it.dirData;
      size_t pos = 0;
      auto fid = [&](const Item& target, uint8_t ch, const std::string& name) {
        const size_t len = FidLen(name.size());
        uint8_t* p = reinterpret_cast<uint8_t*>(d.data()) + pos;
        P16(p + 16, 1);
        p[18] = ch;
        p[19] = uint8_t(name.size());
        LongAd(p + 20, B, target.Icb(), MetaPart());
        P32(p + 20 + 12, uint32_t(target.uniqueId));
        std::memcpy(p + 38, name.data(), name.size());
        const uint32_t loc = it.inIcb ? it.fe : it.dirLbn + uint32_t(pos / B);
        Tag(p, 257, tagVersion_, loc, len);
        pos += len;
      };
      fid(items_[size_t(it.parent < 0 ? 0 : it.parent)], 0x0A, "");
      for (int k : it.kids) {
        const Item& c = items_[size_t(k)];
        const uint64_t at = pos;
        fid(c, uint8_t((c.n->dir ? 0x02 : 0) | (c.n->hidden ? 0x01 : 0)), Cs0(c.n->name));
        lay_.fid[c.path] = it.inIcb ? MetaSector(it.fe) * B + EntryBase() + at : MetaSector(it.dirLbn + uint32_t(at / B)) * B + at % B;
      }
      if (!it.inIcb)
        for (size_t off = 0; off < d.size(); off += B) {
          std::vector<uint8_t> b = Block();
          std::memcpy(b.data(), d.data() + off, std::min<size_t>(B, d.size() - off));
          PutMeta(it.dirLbn + uint32_t(off / B), b);
        }
    }
    // Entries, their lists and the files' data.
    for (Item& it : items_) {
      const bool longAds = LongAds(it);
      const int adType = it.inIcb ? 3 : longAds ? 1 : 0;
      std::string ads;
      uint64_t recorded = 0;
      for (const Extent& e : it.exts)
        if (e.recorded) recorded += (e.length + B - 1) / B;
      if (it.inIcb) {
        ads = it.n->dir ? it.dirData : it.n->data;
      } else if (it.aeds.empty()) {
        ads = Ads(it.exts, 0, it.exts.size(), longAds);
      } else {
        ads = Ads(it.exts, 0, it.inEntry, longAds) + Continuation(it.aeds[0], longAds);
        size_t from = it.inEntry;
        for (size_t a = 0; a < it.aeds.size(); ++a) {
          const size_t to = std::min(it.exts.size(), from + it.perAed);
          std::string list = Ads(it.exts, from, to, longAds);
          if (a + 1 < it.aeds.size()) list += Continuation(it.aeds[a + 1], longAds);
          std::vector<uint8_t> b = Block();
          P32(b.data() + 20, uint32_t(list.size()));
          std::memcpy(b.data() + 24, list.data(), list.size());
          Tag(b.data(), 258, tagVersion_, it.aeds[a], 24 + list.size());
          PutMeta(it.aeds[a], b);
          if (a == 0) lay_.aed[it.path] = MetaSector(it.aeds[a]) * B;
          from = to;
        }
      }
      uint16_t links = 1;
      if (it.n->dir)
        for (int k : it.kids) links = uint16_t(links + (items_[size_t(k)].n->dir ? 1 : 0));
      const uint8_t type = it.n->dir ? 4 : 5;
      const uint64_t size = it.n->dir ? it.dirData.size() : it.n->Size();
      PutMeta(it.fe, Entry(it.fe, type, size, recorded, it.n->mtime, it.uniqueId, links, adType, ads,
                           o_.strategy4096 ? 4096 : 4));
      lay_.entry[it.path] = MetaSector(it.fe) * B;
      if (o_.strategy4096) {
        // The older entry claims a size of its own; the indirect entry after
        // it leads to the one above.
        PutMeta(it.feOld, Entry(it.feOld, type, size + 1, recorded, it.n->mtime, it.uniqueId, links, adType, ads, 4096));
        std::vector<uint8_t> ie = Block();
        P16(ie.data() + 20, 4096);
        P16(ie.data() + 24, 1);
        ie[27] = 3;
        LongAd(ie.data() + 36, B, it.fe, MetaPart());
        Tag(ie.data(), 259, tagVersion_, it.feOld + 1, 52);
        PutMeta(it.feOld + 1, ie);
        lay_.indirect[it.path] = MetaSector(it.feOld + 1) * B;
      }
      if (!it.n->dir && !it.inIcb) {
        std::vector<Piece> pieces = it.n->pieces;
        if (!it.n->data.empty()) pieces.insert(pieces.begin(), Piece{0, it.n->data});
        for (const Piece& pc : pieces) PutData(it, pc);
      }
    }
  }

  // A file's bytes at their place, block by block.
  void PutData(Item& it, const Piece& pc) {
    for (uint64_t i = 0; i < pc.bytes.size();) {
      const uint64_t at = pc.at + i;
      uint64_t start = 0;
      size_t x = 0;
      while (x < it.exts.size() && at >= start + it.exts[x].length) start += it.exts[x++].length;
      if (x == it.exts.size()) return;  // past the file's end
      const Extent& e = it.exts[x];
      const uint64_t off = at - start;
      const size_t take = size_t(std::min<uint64_t>({pc.bytes.size() - i, B - off % B, e.length - off}));
      if (e.recorded) {
        const uint64_t sector = PhysSector(uint32_t(e.lbn + off / B));
        if (!lay_.data.count(it.path)) lay_.data[it.path] = sector * B + off % B;
        PutBytes(sector * B + off % B, pc.bytes.substr(size_t(i), take));
      }
      i += take;
    }
  }

  void RenderVolume() {
    const uint16_t rev = o_.revision;
    const bool nsr3 = rev >= 0x0200;
    // The volume recognition sequence.
    const uint64_t stride = std::max<uint32_t>(2048, B);
    const char* vrs[] = {"BEA01", nsr3 ? "NSR03" : "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
      std::string s(2048, '\0');
      s[1] = vrs[i][0], s[2] = vrs[i][1], s[3] = vrs[i][2], s[4] = vrs[i][3], s[5] = vrs[i][4];
      s[6] = 1;
      PutBytes(32768 + uint64_t(i) * stride, s);
    }
    // Primary, implementation use, partition, logical volume, unallocated
    // space and terminating descriptors, in the main and the reserve sequence.
    for (uint32_t seqStart : {Vds(), Rvds()}) {
      uint32_t s = seqStart;
      std::vector<uint8_t> b = Block();
      uint8_t* p = b.data();
      P32(p + 16, 1);
      DString(p + 24, 32, o_.volumeId);
      P16(p + 56, 1), P16(p + 58, 1), P16(p + 60, 2), P16(p + 62, 2), P32(p + 64, 1), P32(p + 68, 1);
      DString(p + 72, 128, o_.volumeSetId);
      Charspec(p + 200), Charspec(p + 264);
      Regid(p + 344, "*KIVOL TESTS");
      Stamp(p + 376, o_.recorded);
      Regid(p + 388, "*KIVOL TESTS");
      Tag(p, 1, tagVersion_, s, 512);
      if (seqStart == Vds()) lay_.pvd = uint64_t(s) * B;
      Put(s++, b);

      b = Block(), p = b.data();
      P32(p + 16, 2);
      Regid(p + 20, "*UDF LV Info", rev);
      Charspec(p + 52);
      DString(p + 116, 128, o_.logicalVolumeId);
      Regid(p + 352, "*KIVOL TESTS");
      Tag(p, 4, tagVersion_, s, 512);
      Put(s++, b);

      b = Block(), p = b.data();
      P32(p + 16, 3);
      P16(p + 20, 1);
      P16(p + 22, 0);
      Regid(p + 24, nsr3 ? "+NSR03" : "+NSR02");
      P32(p + 184, o_.map == Map::Virtual ? 2 : o_.map == Map::Sparable ? 3 : 1);
      P32(p + 188, start_);
      P32(p + 192, uint32_t(partLength_));
      Regid(p + 196, "*KIVOL TESTS");
      Tag(p, 5, tagVersion_, s, 512);
      if (seqStart == Vds()) lay_.pd = uint64_t(s) * B;
      Put(s++, b);

      b = Block(), p = b.data();
      P32(p + 16, 4);
      Charspec(p + 20);
      DString(p + 84, 128, o_.logicalVolumeId);
      P32(p + 212, B);
      Regid(p + 216, "*OSTA UDF Compliant", rev);
      LongAd(p + 248, B, 0, MetaPart());
      Regid(p + 272, "*KIVOL TESTS");
      P32(p + 432, B), P32(p + 436, Lvid());
      size_t mtl = 0;
      uint8_t* m = p + 440;
      auto type1 = [&] {
        m[0] = 1, m[1] = 6;
        P16(m + 2, 1), P16(m + 4, 0);
        m += 6, mtl += 6;
      };
      auto type2 = [&](const char* id) {
        m[0] = 2, m[1] = 64;
        Regid(m + 4, id, rev);
        P16(m + 36, 1), P16(m + 38, 0);
      };
      size_t maps = 1;
      if (o_.map == Map::Physical) {
        type1();
      } else if (o_.map == Map::Sparable) {
        type2("*UDF Sparable Partition");
        P16(m + 40, kPacket);
        m[42] = 2;
        P32(m + 44, 56 + 8 * 4);
        P32(m + 48, SparingSector(0)), P32(m + 52, SparingSector(1));
        mtl += 64;
      } else {
        type1();
        type2(o_.map == Map::Virtual ? "*UDF Virtual Partition" : "*UDF Metadata Partition");
        if (o_.map == Map::Metadata) {
          P32(m + 40, 0), P32(m + 44, 1), P32(m + 48, 0xFFFFFFFF), P32(m + 52, 32), P16(m + 56, 1);
          m[58] = 1;  // the mirror is a copy of its own
        }
        mtl += 64;
        maps = 2;
      }
      P32(p + 264, uint32_t(mtl));
      P32(p + 268, uint32_t(maps));
      Tag(p, 6, tagVersion_, s, 440 + mtl);
      if (seqStart == Vds()) lay_.lvd = uint64_t(s) * B;
      Put(s++, b);

      b = Block(), p = b.data();
      P32(p + 16, 5);
      Tag(p, 7, tagVersion_, s, 24);
      Put(s++, b);

      b = Block();
      Tag(b.data(), 8, tagVersion_, s, 512);
      Put(s++, b);
    }
    // The integrity descriptor: closed.
    {
      std::vector<uint8_t> b = Block();
      uint8_t* p = b.data();
      Stamp(p + 16, o_.recorded);
      P32(p + 28, 1);
      P64(p + 40, items_.size() + 16);
      const uint32_t parts = o_.map == Map::Physical || o_.map == Map::Sparable ? 1 : 2;
      P32(p + 72, parts);
      P32(p + 76, 46);
      uint8_t* iu = p + 80 + 8 * parts;
      for (uint32_t i = 0; i < parts; ++i) P32(p + 80 + 4 * parts + 4 * i, uint32_t(partLength_));
      Regid(iu, "*KIVOL TESTS");
      uint32_t files = 0, dirs = 0;
      for (const Item& it : items_) (it.n->dir ? dirs : files)++;
      P32(iu + 32, files), P32(iu + 36, dirs);
      P16(iu + 40, o_.revision), P16(iu + 42, o_.revision), P16(iu + 44, o_.revision);
      Tag(p, 9, tagVersion_, Lvid(), 80 + 8 * parts + 46);
      Put(Lvid(), b);
    }
    // Anchors: at 256, and in the last sector unless written once.
    for (uint64_t at : {uint64_t(256), sectors_ - 1}) {
      if (at != 256 && o_.map == Map::Virtual) continue;
      std::vector<uint8_t> b = Block();
      P32(b.data() + 16, 16 * B), P32(b.data() + 20, Vds());
      P32(b.data() + 24, 16 * B), P32(b.data() + 28, Rvds());
      Tag(b.data(), 2, tagVersion_, uint32_t(at), 512);
      Put(at, b);
    }
    lay_.anchor = 256 * uint64_t(B);
    // The file set descriptor and its terminator.
    {
      std::vector<uint8_t> b = Block();
      uint8_t* p = b.data();
      Stamp(p + 16, o_.recorded);
      P16(p + 28, 3), P16(p + 30, 3), P32(p + 32, 1), P32(p + 36, 1);
      Charspec(p + 48);
      DString(p + 112, 128, o_.logicalVolumeId);
      Charspec(p + 240);
      DString(p + 304, 32, o_.fileSetId);
      LongAd(p + 400, B, items_[0].Icb(), MetaPart());
      Regid(p + 416, "*OSTA UDF Compliant", o_.revision);
      Tag(p, 256, tagVersion_, 0, 512);
      PutMeta(0, b);
      lay_.fsd = MetaSector(0) * B;
      b = Block();
      Tag(b.data(), 8, tagVersion_, 1, 512);
      PutMeta(1, b);
    }
    if (o_.map == Map::Sparable) {
      // Two copies of the table; the first packet moved when asked.
      for (int copy = 0; copy < 2; ++copy) {
        std::vector<uint8_t> b = Block();
        uint8_t* p = b.data();
        Regid(p + 16, "*UDF Sparing Table", o_.revision);
        P16(p + 48, 4);
        P32(p + 52, 1);
        for (int i = 0; i < 4; ++i) {
          const bool used = i == 0 && o_.spareFirstPacket;
          P32(p + 56 + 8 * i, used ? 0 : 0xFFFFFFFF);
          P32(p + 60 + 8 * i, spare_ + uint32_t(i) * kPacket);
        }
        Tag(p, 0, tagVersion_, SparingSector(copy), 56 + 8 * 4);
        Put(SparingSector(copy), b);
      }
      lay_.sparingTable = uint64_t(SparingSector(0)) * B;
    }
    if (o_.map == Map::Metadata) {
      // The metadata file in two extents, and its mirror in one.
      std::vector<Extent> main = {{uint64_t(metaA_) * B, 2, 0, true},
                                  {uint64_t(metaBlocks_ - metaA_) * B, metaB_, 0, true}};
      if (metaBlocks_ == metaA_) main.pop_back();
      std::vector<Extent> mirror = {{uint64_t(metaBlocks_) * B, mirror_, 0, true}};
      Put(start_ + 0, Entry(0, 250, uint64_t(metaBlocks_) * B, metaBlocks_, o_.recorded, 0, 1, 0,
                            Ads(main, 0, main.size(), false), 4));
      Put(start_ + 1, Entry(1, 251, uint64_t(metaBlocks_) * B, metaBlocks_, o_.recorded, 0, 1, 0,
                            Ads(mirror, 0, 1, false), 4));
      lay_.metadataFile = uint64_t(start_) * B;
      lay_.metadataMirror = uint64_t(start_ + 1) * B;
    }
    if (o_.map == Map::Virtual) {
      std::string vat;
      auto p32 = [&](uint32_t v) {
        uint8_t b[4];
        P32(b, v);
        vat.append(reinterpret_cast<char*>(b), 4);
      };
      if (o_.revision >= 0x0200) {
        std::vector<uint8_t> h(152, 0);
        P16(h.data(), 152);
        DString(h.data() + 4, 128, o_.logicalVolumeId);
        P32(h.data() + 132, 0xFFFFFFFF);
        uint32_t files = 0, dirs = 0;
        for (const Item& it : items_) (it.n->dir ? dirs : files)++;
        P32(h.data() + 136, files), P32(h.data() + 140, dirs);
        P16(h.data() + 144, o_.revision), P16(h.data() + 146, o_.revision), P16(h.data() + 148, o_.revision);
        vat.assign(reinterpret_cast<char*>(h.data()), h.size());
      }
      for (uint32_t v = 0; v < metaBlocks_; ++v) p32(vbase_ + (metaBlocks_ - 1 - v));
      if (o_.revision < 0x0200) {
        std::string id(32, '\0');
        std::memcpy(&id[1], "*UDF Virtual Alloc Tbl", 22);
        id[24] = char(o_.revision & 0xFF), id[25] = char(o_.revision >> 8);
        vat += id;
        p32(0xFFFFFFFF);
      }
      const uint8_t type = o_.revision >= 0x0200 ? 248 : 0;
      std::string ads = vat;
      int adType = 3;
      if (!vatInIcb_) {
        std::vector<Extent> e = {{vat.size(), vatData_, 0, true}};
        ads = Ads(e, 0, 1, false);
        adType = 0;
        PutBytes((uint64_t(start_) + vatData_) * B, vat);
      }
      Put(start_ + vatFe_, Entry(vatFe_, type, vat.size(), vatInIcb_ ? 0 : (vat.size() + B - 1) / B, o_.recorded,
                                 0, 1, adType, ads, 4));
      lay_.vatEntry = (uint64_t(start_) + vatFe_) * B;
    }
  }

  Options o_;
  uint32_t B;
  bool ext_ = false;
  uint16_t tagVersion_ = 2;
  std::vector<Item> items_;
  uint32_t metaBlocks_ = 0, metaA_ = 0, metaB_ = 0, mirror_ = 0, vbase_ = 0;
  uint32_t start_ = 257, spare_ = 0, vatFe_ = 0, vatData_ = 0;
  uint64_t vatBytes_ = 0;
  bool vatInIcb_ = true;
  uint64_t sectors_ = 0, partLength_ = 0;
  int fd_ = -1;
  bool ok_ = true;
  Layout lay_;
};

}  // namespace detail

// Writes the image of root (a folder: the root directory); false if the
// file cannot be written.
inline bool Write(const std::string& path, const Node& root, const Options& o, Layout* layout = nullptr) {
  return detail::Writer(root, o).Write(path, layout);
}

// The tag of the descriptor at an offset of the image made whole again
// after a test changed its bytes: checksum and CRC, over the length its
// tag gives.
inline bool Reseal(const std::string& path, uint64_t offset) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[16];
  bool ok = pread(fd, head, 16, off_t(offset)) == 16;
  const size_t len = size_t(head[10] | head[11] << 8);
  std::vector<uint8_t> d(16 + len);
  ok = ok && pread(fd, d.data(), d.size(), off_t(offset)) == ssize_t(d.size());
  if (ok) {
    detail::P16(d.data() + 8, detail::Crc(d.data() + 16, len));
    detail::Checksum(d.data());
    ok = pwrite(fd, d.data(), 16, off_t(offset)) == 16;
  }
  close(fd);
  return ok;
}

// Bytes written over the image at an offset.
inline bool Poke(const std::string& path, uint64_t offset, const std::string& bytes) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  close(fd);
  return ok;
}

// The tree of a host directory, names in byte order, times as their
// modification times in the local zone.
inline Node FromHost(const std::string& dir) {
  Node n;
  n.dir = true;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    Node k = S_ISDIR(st.st_mode) ? FromHost(path) : Node();
    k.name = name;
    if (!S_ISDIR(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      k.data.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    k.mtime = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(t.tm_gmtoff / 60)};
    n.kids.push_back(std::move(k));
  }
  return n;
}

inline std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

}  // namespace udf_writer
