/*
 * Opens a UDF disc image or block device and reads its nodes, directories and file data.
 * OpenUdfVolume goes from the anchor to a descriptor sequence, then to the partition maps, the
 * file set and the root address; the other calls need the block size and maps it leaves in
 * UdfVolume. UdfReadNode turns an address into a UdfNode, whose extents UdfReadData and UdfReadDir
 * then read. Block addresses pass through Run, which picks the image sector by the kind of
 * partition. Small reads share one block cache under a mutex. Failures are reported as false or
 * -1, with a MediumFault holding an error code and an area.
 */
#include "media/udf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "media/host_listing.h"
#include "cp437/cp437.h"

namespace {

// Fields are put together byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// Descriptor tag identifiers.
enum : uint16_t {
  kTagSparingTable = 0,
  kTagPrimary = 1,
  kTagAnchor = 2,
  kTagPointer = 3,
  kTagPartition = 5,
  kTagLogicalVolume = 6,
  kTagTerminating = 8,
  kTagFileSet = 256,
  kTagFileId = 257,
  kTagAllocationExtent = 258,
  kTagIndirect = 259,
  kTagFileEntry = 261,
  kTagExtendedFileEntry = 266,
};

constexpr int kMaxVdsDescriptors = 512;  // descriptors read of one sequence, pointers followed
constexpr int kMaxVdsPointers = 8;
constexpr int kMaxIndirections = 32;    // indirect entries followed to reach an entry
constexpr uint32_t kVatSearch = 32;      // sectors before the image's end searched for the table
// At four bytes an entry, 64 MiB of table maps about 16.7 million blocks; LoadVat passes over a
// larger candidate.
constexpr uint64_t kMaxVatBytes = 64u << 20;
constexpr size_t kMaxPartitionMaps = 64;

// CRC-ITU-T (polynomial 1021h, initial value 0), as descriptor tags use,
// eight bytes a step through tables of a byte followed by 0 to 7 zero
// bytes: every file entry of a listing has its CRC checked.
uint16_t Crc16(const uint8_t* p, size_t n) {
  // Built once, on the first call; the language makes the initialization of a function's static
  // variable safe between threads.
  static const auto tables = [] {
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 8;
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[0][i] = uint16_t(c);
    }
    // Table k takes the entry of table k-1 through one more zero byte, so tables[k][b] is the CRC
    // of byte b followed by k zero bytes.
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) {
        const uint16_t c = t[k - 1][i];
        t[k][i] = uint16_t((c << 8) ^ t[0][c >> 8]);
      }
    return t;
  }();
  uint16_t crc = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* q = p + i;
    // The first of eight bytes has seven after it and so uses table 7, the last uses table 0. The
    // CRC so far is 16 bits wide and therefore mixes only with the first two bytes.
    crc = uint16_t(tables[7][(crc >> 8) ^ q[0]] ^ tables[6][(crc & 0xFF) ^ q[1]] ^ tables[5][q[2]] ^
                   tables[4][q[3]] ^ tables[3][q[4]] ^ tables[2][q[5]] ^ tables[1][q[6]] ^ tables[0][q[7]]);
  }
  // The last n % 8 bytes go one at a time, through table 0 alone.
  for (; i < n; ++i) crc = uint16_t((crc << 8) ^ tables[0][(crc >> 8) ^ p[i]]);
  return crc;
}

// Whether the descriptor tag at d (have bytes of it at hand) is whole: 0,
// else the device error it is. An identifier other than `want`, or a
// location other than `location`, is a descriptor that is not there (8);
// a wrong checksum or CRC one that is damaged (4). The CRC is checked over
// the bytes at hand.
int CheckTag(const uint8_t* d, size_t have, int want, uint32_t location, bool checkLocation = true) {
  if (have < 16) return 8;
  // The identifier is compared before the checksum, so a sector that holds something else gives 8
  // and not 4. A negative want accepts whatever identifier is there.
  if (want >= 0 && Le16(d) != want) return 8;
  uint8_t sum = 0;
  // Byte 4 holds the checksum itself and stays out of the sum, which wraps at 256.
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + d[i]);
  if (sum != d[4]) return 4;
  if (checkLocation && Le32(d + 12) != location) return 8;
  const size_t crcLen = Le16(d + 10);
  // The CRC is compared only when the whole range it covers is at hand; a longer one leaves the
  // result to the checks above.
  if (16 + crcLen <= have && Crc16(d + 16, crcLen) != Le16(d + 8)) return 4;
  return 0;
}

// A d-string field of n bytes: its last byte gives the bytes used.
std::string DString(const uint8_t* p, size_t n) {
  // The length is held to n - 1, so that the length byte is never decoded as text.
  size_t used = std::min<size_t>(p[n - 1], n - 1);
  return UdfCs0ToUtf8(p, used);
}

// The top four bits of the first word are a type, the lower twelve a signed offset in minutes.
// 0x1FC4 has type 1 and offset 0xFC4 = 4036, which becomes 4036 - 4096 = -60, one hour behind UTC.
// With another type or an offset beyond a day, offsetKnown is false and the offset 0, so later
// code treats the time as UTC.
UdfTime Timestamp(const uint8_t* p) {
  UdfTime t;
  const uint16_t tz = Le16(p);
  int offset = tz & 0x0FFF;
  if (offset & 0x0800) offset -= 0x1000;
  t.offsetKnown = (tz >> 12) == 1 && offset >= -1440 && offset <= 1440;
  t.offsetMinutes = t.offsetKnown ? offset : 0;
  t.year = int16_t(Le16(p + 2));
  t.month = p[4];
  t.day = p[5];
  t.hour = p[6];
  t.minute = p[7];
  t.second = p[8];
  t.centiseconds = p[9];
  return t;
}

// Whether a regid's identifier (23 bytes after its flags) begins with id.
bool RegidIs(const uint8_t* regid, const char* id) {
  // Only as many bytes as id has are compared; what follows in the field does not matter.
  return std::memcmp(regid + 1, id, std::strlen(id)) == 0;
}

bool PRead(int fd, uint64_t off, uint8_t* p, size_t n, int area, MediumFault& f) {
  // pread may return less than asked, so the loop goes on from what it has; a signal that
  // interrupts it only repeats the call.
  for (size_t got = 0; got < n;) {
    ssize_t r = pread(fd, p + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      f = {r < 0 ? 11 : 8, area, false, 0};  // an I/O error, or cut short under us
      return false;
    }
    got += size_t(r);
  }
  return true;
}

// Bytes of the image; small reads through the block cache.
bool ReadBytes(const UdfVolume& v, uint64_t off, void* buf, size_t n, int area, MediumFault& f) {
  // Written as a subtraction so that off + n cannot overflow; off is known to be within the file
  // by then.
  if (off > v.fileSize || n > v.fileSize - off) {
    f = {8, area, false, 0};
    return false;
  }
  auto* out = static_cast<uint8_t*>(buf);
  // A read of a whole line or more goes straight to the caller's buffer, takes no lock and leaves
  // the cached lines alone.
  if (n >= UdfBlockCache::kLineBytes) return PRead(v.fd, off, out, n, area, f);
  UdfBlockCache& c = v.cache;
  // The lock is held through the disk read as well, since the line being filled must not be
  // searched or replaced by another thread.
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.lines.empty()) c.lines.resize(UdfBlockCache::kLines);
  while (n > 0) {
    const uint64_t no = off / UdfBlockCache::kLineBytes;
    UdfBlockCache::Line* line = nullptr;
    for (UdfBlockCache::Line& l : c.lines)
      if (l.no == no) {
        line = &l;
        break;
      }
    if (!line) {
      // The line with the lowest clock value, the one used longest ago, gives way.
      line = &*std::min_element(c.lines.begin(), c.lines.end(),
                                [](const auto& a, const auto& b) { return a.used < b.used; });
      // The number is taken off before the bytes are overwritten and set only after the read
      // succeeds. Otherwise a failed read would leave a line that claims its old block with partly
      // new contents.
      line->no = UINT64_MAX;
      const uint64_t start = no * UdfBlockCache::kLineBytes;
      // The last line of the image may be shorter than kLineBytes; valid says how much of it is
      // real.
      line->valid = size_t(std::min<uint64_t>(UdfBlockCache::kLineBytes, v.fileSize - start));
      line->bytes.resize(UdfBlockCache::kLineBytes);
      if (!PRead(v.fd, start, line->bytes.data(), line->valid, area, f)) return false;
      line->no = no;
    }
    line->used = ++c.clock;
    const size_t at = size_t(off % UdfBlockCache::kLineBytes);
    const size_t take = std::min(n, UdfBlockCache::kLineBytes - at);
    if (at + take > line->valid) {
      f = {8, area, false, 0};
      return false;
    }
    std::memcpy(out, line->bytes.data() + at, take);
    out += take;
    off += take;
    n -= take;
  }
  return true;
}

bool ReadSector(const UdfVolume& v, uint64_t sector, uint8_t* buf, int area, MediumFault& f) {
  // Addresses come from the medium, so the product of sector and block size is checked for
  // overflow before it is formed.
  if (sector > UINT64_MAX / v.blockSize) {
    f = {8, area, false, 0};
    return false;
  }
  return ReadBytes(v, sector * v.blockSize, buf, v.blockSize, area, f);
}

// The sector of a logical block and how many blocks from it on lie one
// after the other in the image (at most `want`).
bool Run(const UdfVolume& v, UdfAddr a, uint64_t want, uint64_t& sector, uint64_t& count, int area,
         MediumFault& f, int depth = 0) {
  // Set beforehand, so that each plain return false below reports 8. It stays set on success too:
  // callers must go by the return value, not by f.
  f = {8, area, false, 0};
  if (a.part >= v.maps.size() || want == 0) return false;
  const UdfPartitionMap& m = v.maps[a.part];
  switch (m.kind) {
    case UdfPartitionMap::Physical:
      if (a.block >= m.length) return false;
      sector = m.start + a.block;
      count = std::min<uint64_t>(want, m.length - a.block);
      return true;
    case UdfPartitionMap::Sparable: {
      if (a.block >= m.length) return false;
      // Sparing moves whole packets. With packets of 32, block 70 lies in packet 64 at offset 6;
      // if 64 is listed, the sector is the replacement's start plus 6. The run ends with the
      // packet, here after 64 + 32 - 70 = 26 blocks, as the next packet may lie elsewhere.
      const uint32_t packet = a.block - a.block % m.packet;
      // Pairing the packet with 0 finds the first entry for that packet whatever its replacement
      // is; this needs spared sorted, as ReadSparingTable leaves it.
      auto it = std::lower_bound(m.spared.begin(), m.spared.end(), std::make_pair(packet, uint32_t(0)));
      if (it != m.spared.end() && it->first == packet)
        sector = uint64_t(it->second) + (a.block - packet);
      else
        sector = m.start + a.block;
      count = std::min<uint64_t>({want, uint64_t(packet) + m.packet - a.block, m.length - a.block});
      return true;
    }
    case UdfPartitionMap::Virtual: {
      // The table gives each virtual block its place in the partition, so neighbours need not be
      // adjacent. The run grows while the entries count up by one: entries 10, 11, 12, 40 give a
      // run of 3 from the first. It stops at 256 blocks, and the caller asks again for the rest.
      if (a.block >= m.vat.size()) return false;
      const uint32_t b = m.vat[a.block];
      if (b >= m.length) return false;
      sector = m.start + b;
      count = 1;
      while (count < want && count < 256 && a.block + count < m.vat.size() &&
             m.vat[a.block + count] == b + count && b + count < m.length)
        ++count;
      return true;
    }
    case UdfPartitionMap::Metadata: {
      // A metadata partition may lie on another kind but not on a metadata partition, which bounds
      // the recursion to one step.
      if (depth > 0) return false;
      const uint64_t off = uint64_t(a.block) * v.blockSize;
      // The last extent starting at or before off holds the block. metaStarts ascends from 0 in
      // whole blocks, so the division for inner has no remainder.
      auto it = std::upper_bound(m.metaStarts.begin(), m.metaStarts.end(), off);
      if (it == m.metaStarts.begin()) return false;
      const size_t i = size_t(it - m.metaStarts.begin()) - 1;
      const UdfExtent& e = m.meta[i];
      const uint64_t inner = (off - m.metaStarts[i]) / v.blockSize;
      const uint64_t blocks = e.length / v.blockSize;
      if (!e.recorded || inner >= blocks || e.at.block + inner > UINT32_MAX) return false;
      UdfAddr phys{uint32_t(e.at.block + inner), e.at.part};
      // The address within the extent is translated again by the partition beneath, which may
      // shorten the run further.
      return Run(v, phys, std::min(want, blocks - inner), sector, count, area, f, depth + 1);
    }
  }
  return false;
}

// The descriptors of a volume descriptor sequence that a volume is made of.
struct Sequence {
  std::vector<uint8_t> pvd, lvd;
  uint32_t pvdSeq = 0, lvdSeq = 0;
  // Each descriptor is kept with its sequence number, so that a later one for the same partition
  // can replace it.
  std::map<uint16_t, std::pair<uint32_t, std::vector<uint8_t>>> pds;  // by partition number
  bool Complete() const { return !pvd.empty() && !lvd.empty() && !pds.empty(); }
};

// Reads a sequence from its extent, through pointers to its continuations;
// it ends at a terminating descriptor, at the end of its extent or at
// anything that is no descriptor of it.
void ReadSequence(const UdfVolume& v, uint32_t loc, uint32_t len, Sequence& s, MediumFault& f) {
  const uint32_t bs = v.blockSize;
  std::vector<uint8_t> d(bs);
  int read = 0, pointers = 0;
  uint64_t count = len / bs;
  // read goes on counting across continuations, unlike i, so pointers that lead back to an earlier
  // extent still end the loop.
  for (uint64_t i = 0; i < count && read < kMaxVdsDescriptors; ++i, ++read) {
    const uint64_t sector = uint64_t(loc) + i;
    if (!ReadSector(v, sector, d.data(), 0, f)) return;
    // A descriptor records its own sector, so stale or foreign data that does not match it ends
    // the sequence. What was collected stays in s, and the caller judges it by Complete().
    if (sector > UINT32_MAX || CheckTag(d.data(), bs, -1, uint32_t(sector)) != 0) return;
    const uint32_t seq = Le32(d.data() + 16);
    switch (Le16(d.data())) {
      case kTagPrimary:
        // The highest sequence number prevails; between equal ones, the descriptor read later
        // does.
        if (s.pvd.empty() || seq >= s.pvdSeq) s.pvd = d, s.pvdSeq = seq;
        break;
      case kTagLogicalVolume:
        if (s.lvd.empty() || seq >= s.lvdSeq) s.lvd = d, s.lvdSeq = seq;
        break;
      case kTagPartition: {
        auto& slot = s.pds[Le16(d.data() + 22)];
        if (slot.second.empty() || seq >= slot.first) slot = {seq, d};
        break;
      }
      case kTagPointer:
        if (++pointers > kMaxVdsPointers) return;
        len = Le32(d.data() + 20);
        loc = Le32(d.data() + 24);
        count = len / bs;
        // The loop's increment wraps this to 0, the first sector of the new extent.
        i = uint64_t(-1);  // the loop's step begins the continuation
        break;
      case kTagTerminating:
        return;
      default:
        break;  // implementation use and unallocated space descriptors
    }
  }
}

// The sparing table at a sector: the packets it moves.
bool ReadSparingTable(const UdfVolume& v, uint32_t sector, uint32_t bytes, UdfPartitionMap& m) {
  MediumFault quiet;
  // The table has 56 bytes of header and 8 per entry, with a 16-bit count; the clamp keeps a
  // stated size within what that format can fill.
  bytes = std::clamp<uint32_t>(bytes, 56, 56 + 8 * 65535);
  const uint64_t blocks = (bytes + v.blockSize - 1) / v.blockSize;
  std::vector<uint8_t> t(blocks * v.blockSize);
  for (uint64_t i = 0; i < blocks; ++i)
    if (!ReadSector(v, uint64_t(sector) + i, t.data() + i * v.blockSize, 0, quiet)) return false;
  if (CheckTag(t.data(), t.size(), kTagSparingTable, sector) != 0 || !RegidIs(t.data() + 16, "*UDF Sparing Table"))
    return false;
  const size_t n = Le16(t.data() + 48);
  if (56 + 8 * n > t.size()) return false;
  m.spared.clear();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = t.data() + 56 + 8 * i;
    const uint32_t original = Le32(e);
    // Originals from 0xFFFFFFF0 up are entries that move no packet, and one that is no multiple of
    // the packet length could never match in Run. The modulo relies on ReadMaps having refused a
    // packet length of 0.
    if (original < 0xFFFFFFF0u && original % m.packet == 0) m.spared.emplace_back(original, Le32(e + 4));
  }
  // Run searches by packet, so the list is sorted and each packet keeps a single entry, the one
  // with the lowest replacement.
  std::sort(m.spared.begin(), m.spared.end());
  m.spared.erase(std::unique(m.spared.begin(), m.spared.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 m.spared.end());
  return true;
}

// Reads all of a node's data (at most `limit` bytes).
bool ReadWhole(const UdfVolume& v, const UdfNode& n, uint64_t limit, std::vector<uint8_t>& out, int area,
               MediumFault& f) {
  // Data beyond limit is cut off without a fault; a caller that must have everything compares the
  // size first, as LoadVat does.
  out.resize(size_t(std::min(n.size, limit)));
  for (size_t done = 0; done < out.size();) {
    // One call returns at most one contiguous stretch, so the data is gathered piece by piece.
    int64_t got = UdfReadData(v, n, done, out.data() + done, out.size() - done, area, f);
    if (got < 0) return false;
    if (got == 0) {
      f = {8, area, false, 0};
      return false;
    }
    done += size_t(got);
  }
  return true;
}

// The virtual allocation table of a write-once disc: a file whose entry is
// the last one recorded, near the end of the image.
bool LoadVat(UdfVolume& v, size_t mapIndex, uint16_t physRef, MediumFault& f) {
  UdfPartitionMap& m = v.maps[mapIndex];
  const UdfPartitionMap& phys = v.maps[physRef];
  const uint64_t last = v.fileSize / v.blockSize;
  // Goes backwards, so that the latest table is met first: with 1000 sectors it tries 999 down to
  // 968. Candidates that cannot be read or do not fit are passed over with their faults dropped,
  // and only finding none is an error.
  for (uint64_t s = last; s-- > 0 && last - s <= kVatSearch;) {
    if (s < phys.start || s - phys.start >= phys.length) continue;
    UdfNode n;
    MediumFault quiet;
    // Read through the physical partition, since the virtual one cannot translate anything until
    // this table is loaded.
    if (!UdfReadNode(v, {uint32_t(s - phys.start), physRef}, n, 0, quiet)) continue;
    // The current form has its own file type and a header; the old one looks like a file of type 0
    // and is told only by the identifier in its last 36 bytes.
    const bool current = n.fileType == 248, old = n.fileType == 0 && n.size >= 36;
    if ((!current && !old) || n.size > kMaxVatBytes) continue;
    std::vector<uint8_t> t;
    if (!ReadWhole(v, n, kMaxVatBytes, t, 0, quiet)) continue;
    size_t from = 0, to = t.size();
    if (current) {
      if (t.size() < 152) continue;
      // The header gives its own length, at least 152 bytes, and the entries follow it.
      from = Le16(t.data());
      if (from < 152 || from > t.size()) continue;
      std::string lvid = DString(t.data() + 4, 128);
      // The name in the table replaces the one from the logical volume descriptor, so
      // OpenUdfVolume must fill in the names before it calls ReadMaps.
      if (!lvid.empty()) v.id.logicalVolumeId = lvid;
    } else {
      if (!RegidIs(t.data() + t.size() - 36, "*UDF Virtual Alloc Tbl")) continue;
      to = t.size() - 36;
    }
    m.vat.resize((to - from) / 4);
    for (size_t i = 0; i < m.vat.size(); ++i) m.vat[i] = Le32(t.data() + from + 4 * i);
    return true;
  }
  f = {7, 0, false, 0};
  return false;
}

// The metadata file (or its mirror) of a metadata partition: its extents,
// which must lie in the physical partition beneath.
bool LoadMetadata(UdfVolume& v, size_t mapIndex, uint16_t physRef, uint32_t fileLoc, uint8_t type,
                  MediumFault& f) {
  UdfNode n;
  if (!UdfReadNode(v, {fileLoc, physRef}, n, 0, f)) return false;
  f = {8, 0, false, 0};
  // The file needs real extents to be mapped; one whose data sits inside its entry has none.
  if (n.fileType != type || n.inIcb) return false;
  UdfPartitionMap& m = v.maps[mapIndex];
  // The main file may have failed halfway through its extents; the mirror must begin with empty
  // lists.
  m.meta.clear();
  m.metaStarts.clear();
  uint64_t at = 0;
  for (const UdfExtent& e : n.extents) {
    if (e.at.part >= v.maps.size() || v.maps[e.at.part].kind == UdfPartitionMap::Metadata) return false;
    m.meta.push_back(e);
    m.metaStarts.push_back(at);
    // Rounded down to whole blocks, as Run counts them: an extent of 5000 bytes with 2048-byte
    // blocks adds 4096.
    at += e.length / v.blockSize * v.blockSize;
  }
  return true;
}

// The partition maps of a logical volume descriptor, each with the
// partition it names.
bool ReadMaps(UdfVolume& v, const Sequence& s, MediumFault& f) {
  const uint8_t* d = s.lvd.data();
  const uint32_t bs = v.blockSize;
  const uint32_t tableLen = Le32(d + 264), count = Le32(d + 268);
  f = {7, 0, false, 0};
  // The table is read from the one block of the descriptor, so it must end within it. The sum is
  // made in 64 bits because tableLen is any 32-bit value.
  if (count == 0 || count > kMaxPartitionMaps || uint64_t(440) + tableLen > bs) return false;
  struct Pending {
    size_t index;
    uint32_t a, b;  // metadata: file and mirror; sparable: table bytes
    std::vector<uint32_t> tables;
  };
  std::vector<Pending> later;
  size_t pos = 440;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 2 > 440 + tableLen) return false;
    const uint8_t* p = d + pos;
    const uint8_t type = p[0], len = p[1];
    if (len < 6 || pos + len > 440 + tableLen) return false;
    UdfPartitionMap m;
    // Taken before the push below, so the index is the position this map will have.
    Pending pend{v.maps.size(), 0, 0, {}};
    if (type == 1) {
      m.number = Le16(p + 4);
    } else if (type == 2 && len >= 64) {
      m.number = Le16(p + 38);
      if (RegidIs(p + 4, "*UDF Virtual Partition")) {
        m.kind = UdfPartitionMap::Virtual;
      } else if (RegidIs(p + 4, "*UDF Sparable Partition")) {
        m.kind = UdfPartitionMap::Sparable;
        m.packet = Le16(p + 40);
        if (m.packet == 0) return false;
        pend.b = Le32(p + 44);
        for (int t = 0; t < std::min<int>(p[42], 4); ++t) pend.tables.push_back(Le32(p + 48 + 4 * t));
      } else if (RegidIs(p + 4, "*UDF Metadata Partition")) {
        m.kind = UdfPartitionMap::Metadata;
        pend.a = Le32(p + 40);
        pend.b = Le32(p + 44);  // the mirror serves whether or not it is a copy of its own
      } else {
        return false;  // a kind of partition this reader does not know
      }
    } else {
      return false;
    }
    auto pd = s.pds.find(m.number);
    // Each map needs the partition descriptor with its number, which tells where the partition
    // starts and how long it is.
    if (pd == s.pds.end()) return false;
    m.start = Le32(pd->second.second.data() + 188);
    m.length = Le32(pd->second.second.data() + 192);
    if (m.kind != UdfPartitionMap::Physical) later.push_back(std::move(pend));
    v.maps.push_back(std::move(m));
    pos += len;
  }
  // The partitions built on a physical one, once all maps are known.
  for (Pending& p : later) {
    UdfPartitionMap& m = v.maps[p.index];
    if (m.kind == UdfPartitionMap::Sparable) {
      // The tables are copies of one another, so the first that can be read is enough.
      for (uint32_t t : p.tables)
        if (ReadSparingTable(v, t, p.b, m)) break;
      continue;
    }
    size_t phys = SIZE_MAX;
    // The table of a virtual partition is read through the map of the same partition number that
    // reaches the sectors without it.
    for (size_t i = 0; i < v.maps.size() && phys == SIZE_MAX; ++i)
      if (v.maps[i].number == m.number &&
          (v.maps[i].kind == UdfPartitionMap::Physical || v.maps[i].kind == UdfPartitionMap::Sparable))
        phys = i;
    if (phys == SIZE_MAX) {
      f = {7, 0, false, 0};
      return false;
    }
    if (m.kind == UdfPartitionMap::Virtual) {
      if (!LoadVat(v, p.index, uint16_t(phys), f)) return false;
    }
  }
  // Metadata partitions last: they may lie on a virtual one.
  for (Pending& p : later) {
    UdfPartitionMap& m = v.maps[p.index];
    if (m.kind != UdfPartitionMap::Metadata) continue;
    size_t under = SIZE_MAX;
    // Goes through all maps instead of stopping at the first match, so that a virtual partition of
    // the same number is preferred to the physical one under it.
    for (size_t i = 0; i < v.maps.size(); ++i)
      if (v.maps[i].number == m.number && v.maps[i].kind != UdfPartitionMap::Metadata &&
          (under == SIZE_MAX || v.maps[i].kind == UdfPartitionMap::Virtual))
        under = i;
    if (under == SIZE_MAX) {
      f = {7, 0, false, 0};
      return false;
    }
    MediumFault first;
    if (!LoadMetadata(v, p.index, uint16_t(under), p.a, 250, first) &&
        !LoadMetadata(v, p.index, uint16_t(under), p.b, 251, f)) {
      // When both fail, the fault of the main file is the one reported.
      f = first;
      return false;
    }
  }
  return true;
}

// The anchor volume descriptor pointer, which also tells the block size:
// at sector 256, else at the last sector or 256 before it.
bool FindAnchor(UdfVolume& v, std::vector<uint8_t>& anchor) {
  for (uint32_t bs : {2048u, 512u, 1024u, 4096u, 8192u, 16384u, 32768u}) {
    const uint64_t sectors = v.fileSize / bs;
    // In an image of few sectors the subtractions wrap to huge values, which the test against
    // sectors then drops.
    for (uint64_t loc : {uint64_t(256), sectors - 1, sectors - 257}) {
      if (loc < 256 || loc >= sectors || loc > UINT32_MAX) continue;
      anchor.assign(bs, 0);
      MediumFault quiet;
      // ReadSector multiplies by v.blockSize, so each size tried must be set first. A wrong size
      // is found out by the tag: at byte 524288 lies sector 256 of 2048 bytes, and the tag there
      // must say 256.
      v.blockSize = bs;
      if (ReadSector(v, loc, anchor.data(), 0, quiet) && CheckTag(anchor.data(), bs, kTagAnchor, uint32_t(loc)) == 0)
        return true;
    }
  }
  v.blockSize = 2048;
  return false;
}

}  // namespace

// The volume owns its descriptor; a negative fd means that none was opened.
UdfVolume::~UdfVolume() {
  if (fd >= 0) close(fd);
}

std::string UdfCs0ToUtf8(const uint8_t* p, size_t n) {
  std::string out;
  if (n == 0) return out;
  auto put = [&](char32_t c) {
    // Bytes no path or DOS name can hold.
    AppendUtf8(out, c == 0 || c == '/' ? U'_' : c);
  };
  // The first byte tells the width of the characters: 16 and 255 mean two bytes each, high byte
  // first, and other values one byte each. An odd byte at the end of two-byte text is ignored.
  if (p[0] == 16 || p[0] == 255) {
    for (size_t i = 1; i + 1 < n; i += 2) {
      char32_t c = char32_t(p[i] << 8 | p[i + 1]);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
        char32_t lo = char32_t(p[i + 2] << 8 | p[i + 3]);
        if (lo >= 0xDC00 && lo < 0xE000) {
          // A surrogate pair becomes one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
          // = 0x1F600. The second unit is skipped here, and a surrogate without its partner
          // becomes U+FFFD below.
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      put(c >= 0xD800 && c < 0xE000 ? U'\uFFFD' : c);
    }
  } else {
    for (size_t i = 1; i < n; ++i) put(p[i]);
  }
  return out;
}

bool IsUdfImage(int fd) {
  // The sequence begins at byte 32768; its descriptors stand one to a
  // sector, and a sector is at least 2048 bytes long here.
  for (uint32_t step = 2048; step <= 32768; step *= 2) {
    bool begun = false;
    for (int i = 0; i < 64; ++i) {
      uint8_t b[6];
      if (pread(fd, b, sizeof b, off_t(32768 + uint64_t(i) * step)) != ssize_t(sizeof b)) break;
      auto is = [&](const char* id) { return std::memcmp(b + 1, id, 5) == 0; };
      if (is("BEA01")) {
        begun = true;
      } else if (is("NSR02") || is("NSR03")) {
        // The NSR descriptor counts only between BEA01 and TEA01; outside such an area it is
        // passed over.
        if (begun) return true;
      } else if (is("TEA01")) {
        begun = false;
      } else if (!is("CD001") && !is("BOOT2") && !is("CDW02")) {
        break;
      }
    }
  }
  return false;
}

bool OpenUdfVolume(const std::string& path, UdfVolume& v, MediumFault& f) {
  v.path = path;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the type
  // check below then refuses.
  v.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (v.fd < 0) {
    f = {errno == EIO ? 11 : errno == ENOENT || errno == ENXIO || errno == ENOMEDIUM ? 2 : 12, 0, false, 0};
    return false;
  }
  struct stat st;
  if (fstat(v.fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
    f = {S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? 12 : 2, 0, false, 0};
    return false;
  }
  v.fileSize = uint64_t(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    // A block device reports no size in st_size, so the position of its end is used.
    off_t end = lseek(v.fd, 0, SEEK_END);
    v.fileSize = end > 0 ? uint64_t(end) : 0;
  }
  f = {7, 0, false, 0};
  std::vector<uint8_t> anchor;
  if (!IsUdfImage(v.fd) || !FindAnchor(v, anchor)) return false;
  const uint32_t bs = v.blockSize;
  Sequence s;
  MediumFault rf;
  ReadSequence(v, Le32(anchor.data() + 20), Le32(anchor.data() + 16), s, rf);
  if (!s.Complete()) {
    // The reserve sequence starts from nothing, so that descriptors of the two sequences are never
    // mixed.
    s = Sequence();
    ReadSequence(v, Le32(anchor.data() + 28), Le32(anchor.data() + 24), s, rf);
  }
  // The block size found by way of the anchor must be the one the volume states, as every later
  // address is multiplied by it.
  if (!s.Complete() || Le32(s.lvd.data() + 212) != bs) {
    f = {7, 0, false, 0};
    return false;
  }
  const uint8_t* pvd = s.pvd.data();
  const uint8_t* lvd = s.lvd.data();
  v.id.volumeId = DString(pvd + 24, 32);
  v.id.volumeSetId = DString(pvd + 72, 128);
  v.id.recorded = Timestamp(pvd + 376);
  v.id.logicalVolumeId = DString(lvd + 84, 128);
  v.id.revision = Le16(lvd + 216 + 24);
  // The maps must be ready before the next step: the file set is given as a partition and a block,
  // which Run can only translate through them.
  if (!ReadMaps(v, s, f)) return false;
  // The file set, and the root directory it names.
  v.fileSet = {Le32(lvd + 252), Le16(lvd + 256)};
  std::vector<uint8_t> d(bs);
  uint64_t sector = 0, count = 0;
  if (!Run(v, v.fileSet, 1, sector, count, 0, f) || !ReadSector(v, sector, d.data(), 0, f)) return false;
  if (int code = CheckTag(d.data(), bs, kTagFileSet, v.fileSet.block)) {
    f = {code, 0, false, 0};
    return false;
  }
  v.id.fileSetId = DString(d.data() + 304, 32);
  v.root = {Le32(d.data() + 404), Le16(d.data() + 408)};
  return true;
}

bool UdfSector(const UdfVolume& v, UdfAddr a, uint64_t& sector, int area, MediumFault& f) {
  uint64_t count = 0;
  return Run(v, a, 1, sector, count, area, f);
}

namespace {

// The allocation descriptors of an area, onto the node's extents, through
// allocation extent descriptors; visited: the extents of descriptors met.
bool ReadAllocation(const UdfVolume& v, const uint8_t* p, size_t len, int adType, uint16_t icbPart, UdfNode& n,
                    int area, MediumFault& f) {
  // The three forms take 8, 16 and 20 bytes. The shortest names no partition, so its blocks lie in
  // the partition of the entry itself.
  const size_t step = adType == 0 ? 8 : adType == 1 ? 16 : 20;
  std::vector<UdfAddr> visited;
  std::vector<uint8_t> block(v.blockSize);
  f = {8, area, false, 0};
  for (;;) {
    UdfAddr next;
    bool more = false;
    for (size_t at = 0; at + step <= len; at += step) {
      const uint8_t* d = p + at;
      const uint32_t raw = Le32(d);
      UdfAddr a;
      if (adType == 0) a = {Le32(d + 4), icbPart};
      else if (adType == 1) a = {Le32(d + 4), Le16(d + 8)};
      else a = {Le32(d + 12), Le16(d + 16)};
      // The low 30 bits are the length, the top two the type: 0x40000800 is 2048 bytes of type 1,
      // and 0xC0000800 is type 3, a link to more descriptors.
      const uint32_t bytes = raw & 0x3FFFFFFF, type = raw >> 30;
      if (bytes == 0) break;  // the list ends
      if (type == 3) {
        next = a;
        more = true;
        break;
      }
      if (n.extents.size() >= kUdfMaxExtents) return false;
      // Extents other than type 0 are kept although nothing is recorded in them, as they take up
      // room in the file and read as zeros.
      n.extents.push_back({bytes, a, type == 0});
    }
    if (!more) return true;
    // The list goes on in an allocation extent descriptor.
    if (std::find(visited.begin(), visited.end(), next) != visited.end() ||
        visited.size() >= kUdfMaxAllocationExtents) {
      f = {8, area, false, 0};
      return false;
    }
    visited.push_back(next);
    uint64_t sector = 0;
    if (!UdfSector(v, next, sector, area, f) || !ReadSector(v, sector, block.data(), area, f)) return false;
    if (int code = CheckTag(block.data(), v.blockSize, kTagAllocationExtent, next.block)) {
      f = {code, area, false, 0};
      return false;
    }
    len = Le32(block.data() + 20);
    if (len > v.blockSize - 24) {
      f = {8, area, false, 0};
      return false;
    }
    // From here p points into block, which the next continuation overwrites; next is therefore a
    // copy, taken before that read.
    p = block.data() + 24;
  }
}

}  // namespace

// With allocation false, out gets the type, size, time and place but neither extents nor inline
// data, which is enough for a listing but not for UdfReadData. out is left as it was when the
// entry itself cannot be read or its lengths do not fit.
bool UdfReadNode(const UdfVolume& v, UdfAddr icb, UdfNode& out, int area, MediumFault& f, bool allocation) {
  const uint32_t bs = v.blockSize;
  std::vector<uint8_t> d(bs);
  std::vector<UdfAddr> visited;
  UdfAddr a = icb;
  uint64_t sector = 0;
  for (;;) {
    if (std::find(visited.begin(), visited.end(), a) != visited.end() || visited.size() > kMaxIndirections) {
      f = {8, area, false, 0};  // indirect entries that lead round in a circle
      return false;
    }
    visited.push_back(a);
    if (!UdfSector(v, a, sector, area, f) || !ReadSector(v, sector, d.data(), area, f)) return false;
    const uint16_t id = Le16(d.data());
    if (id == kTagIndirect) {
      if (int code = CheckTag(d.data(), bs, kTagIndirect, a.block)) {
        f = {code, area, false, 0};
        return false;
      }
      a = {Le32(d.data() + 40), Le16(d.data() + 44)};
      continue;
    }
    if (id != kTagFileEntry && id != kTagExtendedFileEntry) {
      f = {8, area, false, 0};
      return false;
    }
    if (int code = CheckTag(d.data(), bs, id, a.block)) {
      f = {code, area, false, 0};
      return false;
    }
    // Strategy 4096: the entry's next block may hold an indirect entry to
    // a newer one.
    if (Le16(d.data() + 20) == 4096 && a.block < UINT32_MAX) {
      UdfAddr b{a.block + 1, a.part};
      uint64_t s2 = 0;
      std::vector<uint8_t> ie(bs);
      MediumFault quiet;
      // The newer entry is optional: if this block is unreadable, is no indirect entry or names an
      // empty extent, the current entry stands.
      if (UdfSector(v, b, s2, area, quiet) && ReadSector(v, s2, ie.data(), area, quiet) &&
          CheckTag(ie.data(), bs, kTagIndirect, b.block) == 0 && Le32(ie.data() + 36) != 0) {
        visited.push_back(b);
        a = {Le32(ie.data() + 40), Le16(ie.data() + 44)};
        continue;
      }
    }
    break;
  }
  const uint8_t* p = d.data();
  const bool ext = Le16(p) == kTagExtendedFileEntry;
  const size_t base = ext ? 216 : 176;
  // Held in 64 bits so that the sum of two 32-bit lengths from the medium cannot wrap past the
  // check against the block.
  const uint64_t lea = Le32(p + (ext ? 208 : 168)), lad = Le32(p + (ext ? 212 : 172));
  if (base + lea + lad > bs) {
    f = {8, area, false, 0};
    return false;
  }
  out = UdfNode();
  out.fileType = p[27];
  out.size = Le64(p + 56);
  out.modified = Timestamp(p + (ext ? 92 : 84));
  out.sector = sector;
  // The address where the search ended, which differs from icb when indirect entries were
  // followed.
  out.addr = a;
  const int adType = p[34] & 7;
  const uint8_t* ads = p + base + lea;
  // Counted from the start of the entry's sector; UdfDataOffset uses it to place data held in the
  // entry.
  out.dataOffset = uint32_t(base + lea);
  if (adType == 3) {
    out.inIcb = true;
    if (allocation) out.inlineData.assign(reinterpret_cast<const char*>(ads), size_t(lad));
    return true;
  }
  if (!allocation) return true;
  if (adType > 2) {
    f = {8, area, false, 0};
    return false;
  }
  if (!ReadAllocation(v, ads, size_t(lad), adType, a.part, out, area, f)) return false;
  out.starts.reserve(out.extents.size());
  uint64_t at = 0;
  for (const UdfExtent& e : out.extents) {
    // Running sums of the lengths, which ExtentAt searches: extents of 4096 and 1000 bytes start
    // at 0 and 4096.
    out.starts.push_back(at);
    at += e.length;
  }
  return true;
}

namespace {

// The extent a byte of a node's data lies in, or SIZE_MAX.
size_t ExtentAt(const UdfNode& n, uint64_t pos) {
  auto it = std::upper_bound(n.starts.begin(), n.starts.end(), pos);
  if (it == n.starts.begin()) return SIZE_MAX;
  const size_t i = size_t(it - n.starts.begin()) - 1;
  // With starts 0 and 4096 and lengths 4096 and 1000, byte 4096 lies in extent 1, while byte 5096
  // is past the end and gives SIZE_MAX.
  return pos - n.starts[i] < n.extents[i].length ? i : SIZE_MAX;
}

}  // namespace

bool UdfDataOffset(const UdfVolume& v, const UdfNode& n, uint64_t pos, uint64_t& imageOffset, MediumFault& f) {
  f = {8, 3, false, 0};
  if (n.inIcb) {
    imageOffset = n.sector * v.blockSize + n.dataOffset + pos;
    // imageOffset is already written here, and means something only when the result is true.
    return pos < n.inlineData.size();
  }
  const size_t i = ExtentAt(n, pos);
  // An extent that is not recorded has no bytes in the image to point at, although UdfReadData can
  // read it as zeros.
  if (i == SIZE_MAX || !n.extents[i].recorded) return false;
  const uint64_t off = pos - n.starts[i];
  uint64_t sector = 0;
  if (!UdfSector(v, {uint32_t(n.extents[i].at.block + off / v.blockSize), n.extents[i].at.part}, sector, 3, f))
    return false;
  imageOffset = sector * v.blockSize + off % v.blockSize;
  return true;
}

// Returns the bytes read, which may be fewer than len because a call stops at the end of an extent
// or of a contiguous run; callers repeat it from the new position. 0 means the end of the data or
// an empty request, -1 a fault.
int64_t UdfReadData(const UdfVolume& v, const UdfNode& n, uint64_t pos, void* buf, size_t len, int area,
                    MediumFault& f) {
  if (pos >= n.size || len == 0) return 0;
  len = size_t(std::min<uint64_t>(len, n.size - pos));
  if (n.inIcb) {
    if (pos >= n.inlineData.size()) {
      f = {8, area, false, 0};  // more than the entry holds
      return -1;
    }
    len = std::min(len, n.inlineData.size() - size_t(pos));
    std::memcpy(buf, n.inlineData.data() + pos, len);
    return int64_t(len);
  }
  if (const size_t i = ExtentAt(n, pos); i != SIZE_MAX) {
    const UdfExtent& e = n.extents[i];
    const uint64_t off = pos - n.starts[i];
    size_t chunk = size_t(std::min<uint64_t>(len, e.length - off));
    if (!e.recorded) {
      std::memset(buf, 0, chunk);
      return int64_t(chunk);
    }
    const uint64_t block = e.at.block + off / v.blockSize, inBlock = off % v.blockSize;
    if (block > UINT32_MAX) {
      f = {8, area, false, 0};
      return -1;
    }
    uint64_t sector = 0, count = 0;
    // Rounded up to the blocks touched. With 2048-byte blocks, 5000 bytes from 952 within a block
    // need (952 + 5000 + 2047) / 2048 = 3; if only 2 lie together, the chunk shrinks to 4096 - 952
    // = 3144.
    const uint64_t want = (inBlock + chunk + v.blockSize - 1) / v.blockSize;
    if (!Run(v, {uint32_t(block), e.at.part}, want, sector, count, area, f)) return -1;
    chunk = size_t(std::min<uint64_t>(chunk, count * v.blockSize - inBlock));
    if (sector > (UINT64_MAX - inBlock) / v.blockSize) {
      f = {8, area, false, 0};
      return -1;
    }
    if (!ReadBytes(v, sector * v.blockSize + inBlock, buf, chunk, area, f)) return -1;
    return int64_t(chunk);
  }
  f = {8, area, false, 0};  // the size claims more than the extents record
  return -1;
}

bool UdfReadDir(const UdfVolume& v, const UdfNode& dir, std::vector<UdfName>& out, MediumFault& f) {
  out.clear();
  std::vector<uint8_t> data;
  if (!ReadWhole(v, dir, kUdfMaxDirBytes, data, 2, f)) return false;
  const size_t n = data.size();
  size_t entries = 0;
  for (size_t pos = 0; pos + 38 <= n;) {
    const uint8_t* d = data.data() + pos;
    // Zeros up to the end are padding after the last entry. A zero tag followed by other data is
    // not, and fails the identifier test below.
    if (Le16(d) == 0 && std::all_of(d, static_cast<const uint8_t*>(data.data() + n), [](uint8_t b) { return b == 0; })) break;
    const size_t lfi = d[19], liu = Le16(d + 36);
    // An entry is 38 fixed bytes, implementation data of liu bytes and the name of lfi bytes. A
    // 9-byte name without implementation data gives 47, padded to 48, where the next entry begins.
    const size_t used = 38 + liu + lfi;
    if (Le16(d) != kTagFileId || pos + used > n) {
      f = {8, 2, false, 0};
      return false;
    }
    const size_t padded = (used + 3) & ~size_t(3);
    // The last entry may lack its padding, so no more than the remaining bytes are checked. The
    // location in the tag is not compared.
    if (int code = CheckTag(d, std::min(padded, n - pos), kTagFileId, 0, false)) {
      f = {code, 2, false, 0};
      return false;
    }
    // A directory with more entries is cut here and still succeeds; deleted and parent entries
    // count too.
    if (++entries > kUdfMaxDirEntries) return true;
    const uint8_t ch = d[18];
    // Bit 0x04 marks a deleted entry and 0x08 the link to the parent, neither of which belongs in
    // a listing.
    if (!(ch & 0x0C) && lfi > 0) {
      UdfName e;
      e.name = UdfCs0ToUtf8(d + 38 + liu, lfi);
      e.characteristics = ch;
      e.icb = {Le32(d + 24), Le16(d + 28)};
      e.offset = pos;
      if (!e.name.empty() && e.name != "." && e.name != "..") out.push_back(std::move(e));
    }
    pos += padded;
  }
  return true;
}

// Gives seconds since 1970 in UTC, or false when a field is out of range, as in a time that was
// never set; hundredths are dropped. Noon at offset +120 becomes 10:00 UTC.
bool UdfUtcTime(const UdfTime& t, int64_t& utc) {
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59)
    return false;
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // The recorded time is local to its zone, offset in minutes from UTC.
  utc = int64_t(timegm(&tm)) - int64_t(t.offsetMinutes) * 60;
  return true;
}

// Goes by way of UTC, so that times recorded in different zones are converted on the same footing.
void UdfDosDateTime(const UdfTime& t, uint16_t& date, uint16_t& time) {
  int64_t utc = 0;
  if (!UdfUtcTime(t, utc)) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    time = 0;
    return;
  }
  DosDateTime(time_t(utc), date, time);
}
