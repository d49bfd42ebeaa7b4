#include "media/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "cp437/cp437.h"
#include "cp437/text.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool PreadAll(int fd, uint64_t off, void* buf, size_t n, int& err, size_t& got) {
  got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(off + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  err = 0;
  return got == n;
}

bool IsPow2(uint32_t x) { return x && !(x & (x - 1)); }

// Checks a boot sector's parameter block and fills in the layout.
bool ParseBpb(FatVolume& v, const uint8_t* b, uint64_t base) {
  uint32_t bps = Le16(b + 11), spc = b[13], rsvd = Le16(b + 14), nfats = b[16];
  uint32_t rootEnt = Le16(b + 17), tot16 = Le16(b + 19), fat16 = Le16(b + 22);
  uint32_t tot32 = Le32(b + 32), fat32 = Le32(b + 36);
  if (bps < 128 || bps > 4096 || !IsPow2(bps)) return false;
  if (!IsPow2(spc) || rsvd == 0 || nfats == 0 || nfats > 4) return false;
  uint64_t tot = tot16 ? tot16 : tot32;
  uint64_t fatSz = fat16 ? fat16 : fat32;
  if (tot == 0 || fatSz == 0) return false;
  uint64_t rootSecs = (uint64_t(rootEnt) * 32 + bps - 1) / bps;
  uint64_t meta = rsvd + nfats * fatSz + rootSecs;
  if (meta >= tot) return false;
  uint64_t cc = (tot - meta) / spc;
  if (cc == 0 || cc > 0x0FFFFFF5) return false;
  // The FAT32 layout (no fixed root, a 32-bit FAT size) decides before the
  // cluster count, which alone separates FAT12 from FAT16.
  int type = (fat16 == 0 && rootEnt == 0) ? 32 : cc < 4085 ? 12 : 16;
  if (type == 16 && cc > 65524) cc = 65524;  // what 16-bit entries can address
  if (type != 32 && rootEnt == 0) return false;
  uint64_t need = type == 12 ? (cc + 2) * 3 / 2 + 1 : (cc + 2) * (type / 8);
  if (need > fatSz * bps) return false;
  v.base = base;
  v.fatType = type;
  v.bytesPerSector = bps;
  v.sectorsPerCluster = spc;
  v.numFats = nfats;
  v.rootEntries = rootEnt;
  v.clusterCount = static_cast<uint32_t>(cc);
  v.fatStart = uint64_t(rsvd) * bps;
  v.fatBytes = need;
  v.rootStart = (rsvd + nfats * fatSz) * bps;
  v.dataStart = meta * bps;
  v.rootCluster = type == 32 ? Le32(b + 44) : 0;
  // The label field exists when the extended boot signature is there.
  size_t sigAt = type == 32 ? 66 : 38;
  v.bootLabelOffset = b[sigAt] == 0x29 ? base + sigAt + 5 : 0;
  // The serial number that format gave the file system stands beside it.
  v.hasSerial = b[sigAt] == 0x29;
  v.serial = v.hasSerial ? Le32(b + sigAt + 1) : 0;
  return true;
}

// Diskettes formatted before parameter blocks existed: known by their size
// and the media byte at the start of the FAT.
bool ParseOldDiskette(FatVolume& v, const uint8_t* fat0) {
  struct Geo { uint64_t size; uint8_t media; uint32_t spc, rootEnt, fatSecs; };
  static const Geo kGeo[] = {{163840, 0xFE, 1, 64, 1}, {184320, 0xFC, 1, 64, 2},
                             {327680, 0xFF, 2, 112, 1}, {368640, 0xFD, 2, 112, 2}};
  for (const Geo& g : kGeo) {
    if (v.fileSize != g.size || fat0[0] != g.media || fat0[1] != 0xFF || fat0[2] != 0xFF) continue;
    uint8_t b[512] = {};
    b[11] = 0; b[12] = 2;  // 512 bytes per sector
    b[13] = static_cast<uint8_t>(g.spc);
    b[14] = 1;
    b[16] = 2;
    b[17] = static_cast<uint8_t>(g.rootEnt);
    uint32_t tot = static_cast<uint32_t>(g.size / 512);
    b[19] = tot & 0xFF; b[20] = static_cast<uint8_t>(tot >> 8);
    b[22] = static_cast<uint8_t>(g.fatSecs);
    if (ParseBpb(v, b, 0)) return true;
  }
  return false;
}

bool LoadFat(FatVolume& v, FatFault& f) {
  if (v.fatLoaded) return true;
  std::vector<uint8_t> fat(v.fatBytes + 1, 0);
  if (!FatRead(v, v.fatStart, fat.data(), v.fatBytes, 1, f)) return false;
  v.fat = std::move(fat);
  v.fatLoaded = true;
  return true;
}

// The FAT32 page that holds byte off of the FAT, read into the cache (the
// page used longest ago makes room).
const uint8_t* FatPageAt(FatVolume& v, uint64_t off, FatFault& f) {
  const uint64_t no = off / kFatPageBytes;
  FatVolume::FatPage* slot = nullptr;
  for (FatVolume::FatPage& p : v.pages) {
    if (p.no == no) {
      p.used = ++v.clock;
      return p.bytes.data() + (off - no * kFatPageBytes);
    }
    if (!slot || p.used < slot->used) slot = &p;
  }
  if (v.pages.size() < kFatCachePages) {
    v.pages.emplace_back();
    slot = &v.pages.back();
  }
  const uint64_t start = no * kFatPageBytes;
  const size_t n = size_t(std::min<uint64_t>(kFatPageBytes, v.fatBytes - start));
  slot->no = UINT64_MAX;
  slot->bytes.assign(n, 0);
  if (!FatRead(v, v.fatStart + start, slot->bytes.data(), n, 1, f)) return nullptr;
  slot->no = no;
  slot->used = ++v.clock;
  return slot->bytes.data() + (off - start);
}

// The FAT's entry for cluster c (in range).
bool FatEntry(FatVolume& v, uint32_t c, uint32_t& next, FatFault& f) {
  if (v.fatType == 32) {
    const uint8_t* p = FatPageAt(v, uint64_t(c) * 4, f);
    if (!p) return false;
    next = Le32(p) & 0x0FFFFFFF;
    return true;
  }
  if (!LoadFat(v, f)) return false;
  const uint8_t* t = v.fat.data();
  if (v.fatType == 12) {
    uint16_t w = Le16(t + uint64_t(c) * 3 / 2);
    next = (c & 1) ? (w >> 4) : (w & 0xFFF);
  } else {
    next = Le16(t + uint64_t(c) * 2);
  }
  return true;
}

bool InRange(const FatVolume& v, uint32_t c) { return c >= 2 && c <= v.clusterCount + 1; }

// The cluster after c in its chain: false at the end (ok stays true) or on
// a read failure (ok false).
bool NextCluster(FatVolume& v, uint32_t c, uint32_t& next, bool& ok, FatFault& f) {
  ok = FatEntry(v, c, next, f);
  return ok && InRange(v, next);
}

void ParseEntry(const uint8_t* e, uint64_t off, int fatType, FatDirEntry& d) {
  std::memcpy(d.raw, e, 11);
  if (d.raw[0] == 0x05) d.raw[0] = 0xE5;
  std::string base(reinterpret_cast<const char*>(d.raw), 8);
  std::string ext(reinterpret_cast<const char*>(d.raw + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  d.name = ext.empty() ? base : base + "." + ext;
  // No path syntax in a name: the walk enters a directory by its name, and
  // a hostile image's "\" or ":" would send it elsewhere (to the root and
  // round again for ever, or to another drive).
  for (char& c : d.name)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  ControlBytesAsUnderscores(d.name);
  d.attr = e[11];
  d.time = Le16(e + 22);
  d.date = Le16(e + 24);
  d.size = Le32(e + 28);
  d.cluster = Le16(e + 26) | (fatType == 32 ? uint32_t(Le16(e + 20)) << 16 : 0);
  d.offset = off;
}

// A VFAT long name gathered from the entries before a short entry: they
// come last part first (the first flagged 40h), each numbered one less
// than the one before down to 1, all with the checksum of the short name
// that follows; 13 UTF-16 units each, ended by 0000h and padded with FFFFh.
struct LongName {
  std::u16string units;
  int next = 0;  // the number the next entry must have; 0: none is being gathered
  uint8_t sum = 0;

  void Reset() { next = 0; }

  void Add(const uint8_t* e) {
    const int ord = e[0] & 0x1F;
    if (e[0] & 0x40) {
      next = ord;
      sum = e[13];
      units.assign(size_t(ord) * 13, u'\0');
    }
    if (ord == 0 || ord != next || e[13] != sum || e[12] != 0 || Le16(e + 26) != 0) {
      next = 0;  // out of order or of another name: the chain is broken
      return;
    }
    static const int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) units[size_t(ord - 1) * 13 + i] = char16_t(Le16(e + kAt[i]));
    --next;
    if (next == 0) next = -1;  // complete: the short entry comes next
  }

  // The long name for the short entry e, if the chain before it is whole
  // and belongs to it.
  bool Finish(const uint8_t* e, std::string& name) {
    const bool whole = next == -1;
    next = 0;
    if (!whole) return false;
    uint8_t s = 0;
    for (int i = 0; i < 11; ++i) s = uint8_t(((s & 1) << 7) + (s >> 1) + e[i]);
    if (s != sum) return false;
    size_t n = units.find(u'\0');
    if (n == 0) return false;
    if (n == std::u16string::npos) n = units.size();
    name.clear();
    for (size_t i = 0; i < n; ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      else if (c >= 0xD800 && c < 0xE000)
        return false;  // half a pair
      AppendUtf8(name, c);
    }
    return true;
  }
};

// The 8.3 name in the case the entry's flags give (08h: base in lower
// case, 10h: extension in lower case), as the systems that set them show it.
std::string CasedName(const uint8_t* e, const std::string& name) {
  std::string r = name;
  size_t dot = r.find('.');
  for (size_t i = 0; i < r.size(); ++i) {
    bool ext = dot != std::string::npos && i > dot;
    if ((e[12] & (ext ? 0x10 : 0x08)) && r[i] >= 'A' && r[i] <= 'Z') r[i] = char(r[i] + 32);
  }
  return r;
}

// Bytes of a directory: through the blocks held during a volume read, or
// else, and whenever a block cannot be read whole, as FatRead reads them.
bool ReadDirBytes(FatVolume& v, uint64_t off, uint8_t* buf, size_t n, FatFault& f) {
  const uint64_t at = v.base + off;
  if (!v.dirBlocksOn || at < v.base || at > v.fileSize || n > v.fileSize - at)
    return FatRead(v, off, buf, n, 2, f);
  for (size_t done = 0; done < n;) {
    const uint64_t pos = at + done, start = pos - pos % kDirBlockBytes;
    FatVolume::DirBlock* hit = nullptr;
    FatVolume::DirBlock* slot = nullptr;
    for (FatVolume::DirBlock& b : v.dirBlocks) {
      if (b.start == start && !b.bytes.empty()) {
        hit = &b;
        break;
      }
      if (!slot || b.used < slot->used) slot = &b;
    }
    if (!hit) {
      if (v.dirBlocks.size() < kDirBlocks) slot = &v.dirBlocks.emplace_back();
      const size_t len = size_t(std::min<uint64_t>(kDirBlockBytes, v.fileSize - start));
      slot->bytes.resize(len);
      int err = 0;
      size_t got = 0;
      PreadAll(v.fd, start, slot->bytes.data(), len, err, got);
      slot->bytes.resize(err ? 0 : got);
      slot->start = start;
      hit = slot;
    }
    hit->used = ++v.clock;
    const uint64_t in = pos - start;
    if (in >= hit->bytes.size()) return FatRead(v, off, buf, n, 2, f);  // as it fails
    const size_t m = size_t(std::min<uint64_t>(n - done, hit->bytes.size() - in));
    std::memcpy(buf + done, hit->bytes.data() + in, m);
    done += m;
  }
  return true;
}

// Visits the 32-byte slots of a directory until the end marker; fn returns
// false to stop early.
template <typename Fn>
bool ForEachSlot(FatVolume& v, uint32_t cluster, FatFault& f, Fn fn) {
  std::vector<uint8_t> buf;
  size_t slots = 0;
  auto scan = [&](uint64_t off, size_t n, bool& more) {
    buf.resize(n);
    if (!ReadDirBytes(v, off, buf.data(), n, f)) return false;
    for (size_t i = 0; i + 32 <= n; i += 32) {
      if (buf[i] == 0 || ++slots > kFatMaxDirEntries || !fn(&buf[i], v.base + off + i)) {
        more = false;
        return true;
      }
    }
    return true;
  };
  bool more = true;
  if (cluster == 0 && v.fatType != 32) return scan(v.rootStart, size_t(v.rootEntries) * 32, more);
  if (cluster == 0) cluster = v.rootCluster;
  std::vector<uint32_t> chain;
  if (!FatChain(v, cluster, chain, f)) return false;
  for (uint32_t c : chain) {
    if (!scan(ClusterOffset(v, c), ClusterBytes(v), more)) return false;
    if (!more) break;
  }
  return true;
}

}  // namespace

FatVolume::~FatVolume() {
  if (fd >= 0) close(fd);
}

void FatHoldDirBlocks(FatVolume& v, bool on) {
  v.dirBlocksOn = on;
  v.dirBlocks.clear();
  v.dirBlocks.shrink_to_fit();
}

bool FatRead(FatVolume& v, uint64_t off, void* buf, size_t n, int area, FatFault& f) {
  uint64_t at = v.base + off;
  if (at < v.base || at > v.fileSize || n > v.fileSize - at) {
    f = {8, area, false};
    return false;
  }
  int err = 0;
  size_t got = 0;
  if (!PreadAll(v.fd, at, buf, n, err, got)) {
    // The file shrank under us or the medium failed.
    f = {err ? 11 : 8, area, false};
    return false;
  }
  return true;
}

bool OpenFatVolume(const std::string& path, FatVolume& v, FatFault& f) {
  v.path = path;
  v.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // never waits on a FIFO
  if (v.fd < 0) {
    f = {errno == ENOENT || errno == ENXIO || errno == ENOMEDIUM ? 2 : 12, 0, false};
    if (errno == EIO) f.code = 11;
    return false;
  }
  struct stat st;
  if (fstat(v.fd, &st) != 0) {
    f = {12, 0, false};
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    f = {2, 0, false};  // a FIFO, socket or character device holds no diskette
    return false;
  }
  v.fileSize = static_cast<uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    off_t end = lseek(v.fd, 0, SEEK_END);
    v.fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  if (v.fileSize == 0) {
    f = {2, 0, false};  // an empty image holds no diskette
    return false;
  }
  uint8_t b[512] = {};
  int err = 0;
  size_t got = 0;
  if (!PreadAll(v.fd, 0, b, sizeof b, err, got)) {
    if (err) { f = {11, 0, false}; return false; }
  }
  if (got == 512 && ParseBpb(v, b, 0)) {
  } else if (got == 512 && b[510] == 0x55 && b[511] == 0xAA) {
    // A partition table: the first FAT partition is the drive.
    bool ok = false;
    for (int i = 0; i < 4 && !ok; ++i) {
      const uint8_t* pe = b + 446 + 16 * i;
      uint8_t type = pe[4];
      if (type != 0x01 && type != 0x04 && type != 0x06 && type != 0x0B && type != 0x0C &&
          type != 0x0E && type != 0x11 && type != 0x14 && type != 0x16 && type != 0x1B &&
          type != 0x1C && type != 0x1E)
        continue;
      uint64_t lba = Le32(pe + 8);
      if (lba == 0 || lba * 512 + 512 > v.fileSize) continue;
      uint8_t pb[512];
      if (!PreadAll(v.fd, lba * 512, pb, sizeof pb, err, got)) continue;
      ok = ParseBpb(v, pb, lba * 512);
    }
    if (!ok) { f = {7, 0, false}; return false; }
  } else {
    uint8_t fat0[3] = {};
    if (!(PreadAll(v.fd, 512, fat0, 3, err, got) && ParseOldDiskette(v, fat0))) {
      f = {7, 0, false};
      return false;
    }
  }
  if (v.fatType == 32 && v.bootLabelOffset) {
    // Keep the backup boot sector's label in step only when it is a true copy.
    uint8_t b0[512], b6[512];
    uint32_t backup = 0;
    if (FatRead(v, 0, b0, 512, 0, f)) backup = Le16(b0 + 50);
    if (backup && backup != 0xFFFF &&
        FatRead(v, uint64_t(backup) * v.bytesPerSector, b6, 512, 0, f) &&
        std::memcmp(b0, b6, 512) == 0)
      v.backupLabelOffset = v.bootLabelOffset + uint64_t(backup) * v.bytesPerSector;
  }
  return true;
}

uint64_t ClusterOffset(const FatVolume& v, uint32_t cluster) {
  return v.dataStart + uint64_t(cluster - 2) * ClusterBytes(v);
}

bool FatChain(FatVolume& v, uint32_t first, std::vector<uint32_t>& chain, FatFault& f) {
  chain.clear();
  if (!InRange(v, first)) return true;
  // A chain holds each cluster once: a cluster met again means it loops.
  const uint64_t most = (uint64_t(kFatMaxDirEntries) * 32 + ClusterBytes(v) - 1) / ClusterBytes(v);
  std::unordered_set<uint32_t> seen;
  bool ok = true;
  for (uint32_t c = first;;) {
    if (chain.size() < 64) {
      for (uint32_t x : chain)
        if (x == c) return true;
    } else {
      if (seen.empty()) seen.insert(chain.begin(), chain.end());
      if (!seen.insert(c).second) return true;
    }
    chain.push_back(c);
    if (chain.size() >= most) return true;
    uint32_t n = 0;
    if (!NextCluster(v, c, n, ok, f)) return ok;
    c = n;
  }
}

bool FatOpenChain(FatVolume& v, uint32_t first, uint64_t needed, FatCursor& cur, FatFault& f) {
  cur = FatCursor{};
  if (!InRange(v, first) || needed == 0) return true;
  cur.stride = std::max<uint64_t>(1, (needed + 4095) / 4096);
  cur.marks.push_back(first);
  cur.cluster = first;
  // Brent's cycle search: a chain that loops within the clusters the file
  // needs is found within three times as many steps, in fixed memory.
  const uint64_t limit = 3 * needed + 4;
  uint64_t power = 1, lam = 1, idx = 1;
  uint32_t tortoise = first, hare = 0;
  bool ok = true;
  if (!NextCluster(v, first, hare, ok, f)) {
    cur.length = 1;
    return ok;
  }
  auto mark = [&](uint64_t i, uint32_t c) {
    if (i < needed && i % cur.stride == 0) cur.marks.push_back(c);
  };
  mark(1, hare);
  while (tortoise != hare) {
    if (idx >= limit) {
      cur.length = needed;  // no loop among the clusters it needs
      return true;
    }
    if (power == lam) {
      tortoise = hare;
      power *= 2;
      lam = 0;
    }
    uint32_t n = 0;
    if (!NextCluster(v, hare, n, ok, f)) {
      if (!ok) return false;
      cur.length = std::min(needed, idx + 1);  // the chain ends
      return true;
    }
    hare = n;
    ++idx;
    ++lam;
    mark(idx, hare);
  }
  // A loop of lam clusters: it begins mu clusters in, so mu + lam differ.
  uint32_t a = first, b = first, n = 0;
  for (uint64_t i = 0; i < lam; ++i) {
    if (!NextCluster(v, b, n, ok, f)) return ok;
    b = n;
  }
  uint64_t mu = 0;
  while (a != b) {
    if (!NextCluster(v, a, n, ok, f)) return ok;
    a = n;
    if (!NextCluster(v, b, n, ok, f)) return ok;
    b = n;
    ++mu;
  }
  cur.length = std::min(needed, mu + lam);
  return true;
}

bool FatClusterAt(FatVolume& v, FatCursor& cur, uint64_t idx, uint32_t& cluster, FatFault& f) {
  if (idx < cur.idx || idx - cur.idx >= cur.stride) {
    const uint64_t m = std::min<uint64_t>(idx / cur.stride, cur.marks.size() - 1);
    cur.idx = m * cur.stride;
    cur.cluster = cur.marks[size_t(m)];
  }
  bool ok = true;
  while (cur.idx < idx) {
    uint32_t n = 0;
    if (!NextCluster(v, cur.cluster, n, ok, f)) {
      if (ok) f = {8, 3, false};  // cannot be: the length was measured
      return false;
    }
    cur.cluster = n;
    ++cur.idx;
  }
  cluster = cur.cluster;
  return true;
}

bool FatReadDir(FatVolume& v, uint32_t cluster, std::vector<FatDirEntry>& out, FatFault& f) {
  out.clear();
  LongName lfn;
  return ForEachSlot(v, cluster, f, [&](const uint8_t* e, uint64_t off) {
    if (e[0] == 0xE5) {
      lfn.Reset();
      return true;
    }
    if ((e[11] & 0x3F) == 0x0F) {
      lfn.Add(e);
      return true;
    }
    FatDirEntry d;
    ParseEntry(e, off, v.fatType, d);
    if (!lfn.Finish(e, d.realName)) d.realName = CasedName(e, d.name);
    if (d.raw[0] == ' ') return true;  // no name at all
    out.push_back(std::move(d));
    return true;
  });
}

bool FatFreeClusters(FatVolume& v, uint64_t& freeClusters, FatFault& f) {
  uint64_t n = 0;
  // The highest cluster the image holds whole: a cut image has no room for
  // the clusters past its end, whatever its FAT says of them (and the FAT
  // sectors past the end, which read as nothing, say nothing at all).
  const uint64_t clusterBytes = uint64_t(v.bytesPerSector) * v.sectorsPerCluster;
  const uint64_t dataAt = v.base + v.dataStart;
  const uint64_t held = v.fileSize > dataAt ? (v.fileSize - dataAt) / clusterBytes : 0;
  const uint64_t last = std::min<uint64_t>(uint64_t(v.clusterCount), held) + 1;
  freeClusters = 0;
  if (last < 2) return true;
  if (v.fatType != 32) {
    if (!LoadFat(v, f)) return false;
    for (uint32_t c = 2; c <= last; ++c) {
      uint32_t e = 0;
      FatEntry(v, c, e, f);
      if (e == 0) ++n;
    }
    freeClusters = n;
    return true;
  }
  // Entries 2 to last, 4 bytes each, in runs: a hole of the image file
  // reads as zeros, so all its entries are free.
  std::vector<uint8_t> buf(kFatPageBytes);
  uint64_t off = 8, end = (last + 1) * 4;
  while (off < end) {
    uint64_t dataAt = off, holeAt = end;
    off_t d = lseek(v.fd, off_t(v.base + v.fatStart + off), SEEK_DATA);
    if (d >= 0) {
      dataAt = std::min<uint64_t>(std::max<uint64_t>(uint64_t(d) - v.base - v.fatStart, off), end) & ~uint64_t(3);
      off_t h = lseek(v.fd, d, SEEK_HOLE);
      if (h >= 0) holeAt = std::min<uint64_t>((uint64_t(h) - v.base - v.fatStart + 3) & ~uint64_t(3), end);
    } else if (errno == ENXIO) {
      dataAt = end;  // nothing but holes to the end
    }
    if (dataAt < off) dataAt = off;
    n += (dataAt - off) / 4;
    for (off = dataAt; off < holeAt;) {
      size_t len = size_t(std::min<uint64_t>(buf.size(), holeAt - off));
      if (!FatRead(v, v.fatStart + off, buf.data(), len, 1, f)) return false;
      for (size_t i = 0; i + 4 <= len; i += 4)
        if ((Le32(&buf[i]) & 0x0FFFFFFF) == 0) ++n;
      off += len;
    }
  }
  freeClusters = n;
  return true;
}

bool FatFindLabel(FatVolume& v, bool& found, FatDirEntry& label, FatFault& f) {
  found = false;
  return ForEachSlot(v, 0, f, [&](const uint8_t* e, uint64_t off) {
    if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || !(e[11] & 0x08)) return true;
    ParseEntry(e, off, v.fatType, label);
    found = true;
    return false;
  });
}

bool FatWriteLabel(FatVolume& v, std::string_view label11, uint16_t dosTime, uint16_t dosDate,
                   FatFault& f) {
  // The directory blocks held are read afresh before and after the write.
  struct Fresh {
    FatVolume& v;
    explicit Fresh(FatVolume& vv) : v(vv) { v.dirBlocks.clear(); }
    ~Fresh() { v.dirBlocks.clear(); }
  } fresh{v};
  struct stat st;
  if (fstat(v.fd, &st) != 0 || (st.st_mode & 0222) == 0) {
    f = {0, 2, true};
    return false;
  }
  int wfd = open(v.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (wfd < 0) {
    f = {errno == ENOENT ? 2 : 0, 2, true};
    return false;
  }
  FileOps& ops = *v.ops;
  // Closed once at the end, where a failure counts; on the ways out before
  // it, the writes have already failed.
  struct Closer {
    FileOps& ops;
    int fd;
    ~Closer() { if (fd >= 0) ops.Close(fd); }
  } closer{ops, wfd};
  uint8_t name[11];
  for (int i = 0; i < 11; ++i) name[i] = i < int(label11.size()) ? uint8_t(label11[i]) : ' ';

  // Where the label entry goes: the existing one, else the first free slot.
  bool found = false;
  uint64_t slot = 0;
  bool haveFree = false;
  uint64_t freeSlot = 0;
  bool atEnd = false;
  bool ok = ForEachSlot(v, 0, f, [&](const uint8_t* e, uint64_t off) {
    if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || !(e[11] & 0x08)) {
      if (e[0] == 0xE5 && !haveFree) { haveFree = true; freeSlot = off; }
      return true;
    }
    found = true;
    slot = off;
    return false;
  });
  if (!ok) return false;
  if (!found && !haveFree) {
    // The first slot after the last entry, if the directory has room.
    uint64_t last = 0;
    size_t count = 0;
    bool any = ForEachSlot(v, 0, f, [&](const uint8_t*, uint64_t off) { last = off; ++count; return true; });
    if (!any) return false;
    uint64_t next = count ? last + 32 : 0;
    if (!count) {
      if (v.fatType != 32) next = v.base + v.rootStart;
      else {
        std::vector<uint32_t> chain;
        if (!FatChain(v, v.rootCluster, chain, f)) return false;
        if (chain.empty()) { f = {-1, 2, true}; return false; }
        next = v.base + ClusterOffset(v, chain[0]);
      }
    }
    // Is next still inside the root directory?
    bool inside = false;
    if (v.fatType != 32) {
      inside = next + 32 <= v.base + v.rootStart + uint64_t(v.rootEntries) * 32;
    } else {
      std::vector<uint32_t> chain;
      if (!FatChain(v, v.rootCluster, chain, f)) return false;
      for (uint32_t c : chain) {
        uint64_t s = v.base + ClusterOffset(v, c);
        if (next >= s && next + 32 <= s + ClusterBytes(v)) inside = true;
      }
    }
    if (!inside) { f = {-1, 2, true}; return false; }  // root directory full
    freeSlot = next;
    atEnd = true;
  }
  (void)atEnd;
  uint8_t ent[32];
  uint64_t at = found ? slot : freeSlot;
  {
    int err = 0;
    size_t got = 0;
    if (!PreadAll(v.fd, at, ent, 32, err, got)) { f = {err ? 11 : 8, 2, false}; return false; }
  }
  if (!found) {
    std::memset(ent, 0, 32);
    ent[11] = 0x08;
    ent[22] = dosTime & 0xFF; ent[23] = uint8_t(dosTime >> 8);
    ent[24] = dosDate & 0xFF; ent[25] = uint8_t(dosDate >> 8);
  }
  std::memcpy(ent, name, 11);
  if (ent[0] == 0xE5) ent[0] = 0x05;
  auto put = [&](uint64_t off, const uint8_t* p, size_t n, int area) {
    for (size_t done = 0; done < n;) {
      ssize_t r = ops.WriteAt(wfd, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        f = {errno == EROFS || errno == EACCES || errno == EPERM ? 0 : 10, area, true};
        return false;
      }
      done += static_cast<size_t>(r);
    }
    return true;
  };
  if (!put(at, ent, 32, 2)) return false;
  if (v.bootLabelOffset && !put(v.bootLabelOffset, name, 11, 0)) return false;
  if (v.backupLabelOffset && !put(v.backupLabelOffset, name, 11, 0)) return false;
  // The label counts as written once it is on the disk: a failed flush is
  // a write fault (an image on a file system that cannot flush has nothing
  // to do).
  if (ops.Sync(wfd) != 0 && errno != EINVAL) { f = {10, 2, true}; return false; }
  closer.fd = -1;
  if (ops.Close(wfd) != 0) { f = {10, 2, true}; return false; }
  return true;
}
