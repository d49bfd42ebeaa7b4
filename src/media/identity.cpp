/*
 * Works out what identifies a medium, a mounted file system or a host directory, and turns that
 * identity into other forms. FileSystemIdentity and HostDirectoryIdentity fill a MediumIdentity
 * from libblkid or from statx. IdentityKey reduces one to a string for comparing, EncodeIdentity
 * and DecodeIdentity carry it through a line of text and back, and DescribeIdentity words it for
 * people. An empty kind stands for no identity throughout, and INT64_MIN in created for no
 * creation time.
 */
#include "media/identity.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "files/datafile.h"
#include "media/hostlabels.h"

namespace {

// Changes ASCII letters only, whatever the locale, so keys come out the same everywhere.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

bool IsFatType(std::string_view t) { return t == "vfat" || t == "msdos" || t == "fat"; }

// 0 gives "1970-01-01 00:00:00"; a time gmtime_r cannot convert gives an empty string.
std::string UtcText(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!gmtime_r(&tt, &tm)) return {};
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

struct ProbeFree {
  void operator()(blkid_probe p) const { blkid_free_probe(p); }
};
struct CacheFree {
  void operator()(blkid_cache c) const { blkid_put_cache(c); }
};

}  // namespace

// A FAT volume gets the same key whether it was identified as "fat" or as a file system of a FAT
// type: kind "fs", type "vfat" and serial "1a2b-3c4d" give "fat:1A2B-3C4D". The label is left out
// of the fat, fs and dir keys, so relabelling does not change them.
std::string IdentityKey(const MediumIdentity& id) {
  if (id.kind.empty()) return {};
  if (id.kind == "fat" || (id.kind == "fs" && IsFatType(id.fsType))) return "fat:" + Upper(id.serial);
  if (id.kind == "fs") return "fs:" + id.serial;
  if (id.kind == "dir") return "dir:" + id.serial;
  // A disc is known by everything its descriptors record of it.
  return id.kind + ":" + id.label + "/" + id.volumeSet + "/" +
         (id.created == INT64_MIN ? std::string() : std::to_string(id.created));
}

// Fields are name=value pairs parted by tabs, with kind first; empty ones are left out, and
// DecodeIdentity then leaves them at their defaults.
std::string EncodeIdentity(const MediumIdentity& id) {
  if (id.kind.empty()) return {};
  std::string r = "kind=" + EscapedField(id.kind);
  auto field = [&](const char* name, std::string_view v) {
    if (!v.empty()) r += std::string("\t") + name + "=" + EscapedField(v);
  };
  field("serial", id.serial);
  field("label", id.label);
  field("volset", id.volumeSet);
  if (id.created != INT64_MIN) field("created", std::to_string(id.created));
  field("fs", id.fsType);
  return r;
}

bool DecodeIdentity(std::string_view text, MediumIdentity& id) {
  id = {};
  size_t from = 0;
  // The last field has no tab, so tab becomes the text's size and from passes it, ending the loop.
  // For "kind=fs", tab, "serial=AB" (17 characters) from goes 0, 8, 18. Empty text makes one pass
  // without a field and ends in false.
  while (from <= text.size()) {
    size_t tab = text.find('\t', from);
    if (tab == std::string_view::npos) tab = text.size();
    const std::string_view f = text.substr(from, tab - from);
    // Split at the first "=", so a value may itself contain one. Unknown names are skipped.
    const size_t eq = f.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view name = f.substr(0, eq);
      std::string v = UnescapedField(f.substr(eq + 1));
      if (name == "kind") id.kind = std::move(v);
      else if (name == "serial") id.serial = std::move(v);
      else if (name == "label") id.label = std::move(v);
      else if (name == "volset") id.volumeSet = std::move(v);
      else if (name == "fs") id.fsType = std::move(v);
      else if (name == "created") {
        char* end = nullptr;
        const long long n = std::strtoll(v.c_str(), &end, 10);
        // Taken only when the whole value is a number: "12x" stops strtoll at the x and leaves
        // created at its default.
        if (!v.empty() && end && !*end) id.created = n;
      }
    }
    from = tab + 1;
  }
  return !id.kind.empty();
}

std::string DescribeIdentity(const MediumIdentity& id) {
  if (id.kind.empty()) return {};
  std::string r;
  if (id.kind == "fat") r = "FAT serial " + id.serial;
  else if (id.kind == "fs") r = (id.fsType.empty() ? std::string("file system") : id.fsType) + " UUID " + id.serial;
  else if (id.kind == "dir") r = "directory " + id.serial;
  else r = Upper(id.kind) + " " + id.label + (id.volumeSet.empty() ? "" : " set " + id.volumeSet);
  if (id.created != INT64_MIN) r += " created " + UtcText(id.created) + " UTC";
  // For cd and udf the label already stands in the head of the text.
  if (!id.label.empty() && id.kind != "cd" && id.kind != "udf") r += " label \"" + id.label + "\"";
  return r;
}

// Fills id only on success; until then the results gather in found, so a caller's id survives a
// false return.
bool FileSystemIdentity(dev_t dev, MediumIdentity& id) {
  if (major(dev) == 0) return false;  // no block device: tmpfs, overlay, a network file system
  std::unique_ptr<char, decltype(&std::free)> name(blkid_devno_to_devname(dev), &std::free);
  if (!name) return false;
  MediumIdentity found;
  found.kind = "fs";
  std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe_from_filename(name.get()));
  if (probe) {
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // Anything but 0 means nothing was found, the signatures conflict or reading failed; found
    // then has no serial and the function returns false, without turning to the cache.
    if (blkid_do_safeprobe(probe.get()) == 0) {
      const char* v = nullptr;
      size_t n = 0;
      // The value belongs to the probe, so it is copied into the string before the probe is freed.
      if (blkid_probe_lookup_value(probe.get(), "UUID", &v, &n) == 0 && v) found.serial = v;
      if (blkid_probe_lookup_value(probe.get(), "LABEL", &v, &n) == 0 && v) found.label = v;
      if (blkid_probe_lookup_value(probe.get(), "TYPE", &v, &n) == 0 && v) found.fsType = v;
    }
  } else {
    // The device cannot be read by this user: what libblkid last saw of it.
    blkid_cache raw = nullptr;
    if (blkid_get_cache(&raw, nullptr) == 0) {
      std::unique_ptr<blkid_struct_cache, CacheFree> cache(raw);
      auto tag = [&](const char* t) {
        // libblkid allocates this string for the caller, hence the free.
        std::unique_ptr<char, decltype(&std::free)> v(blkid_get_tag_value(cache.get(), t, name.get()), &std::free);
        return v ? std::string(v.get()) : std::string();
      };
      found.serial = tag("UUID");
      found.label = tag("LABEL");
      found.fsType = tag("TYPE");
    }
  }
  // Without a UUID there is nothing to tell this file system from another, so a label or type
  // alone is not enough.
  if (found.serial.empty()) return false;
  if (IsFatType(found.fsType)) found.serial = Upper(found.serial);
  id = std::move(found);
  return true;
}

// The serial joins device, inode and birth time, as in "2049:131:0" where no birth time is kept.
bool HostDirectoryIdentity(const std::string& hostPath, MediumIdentity& id) {
  uint64_t dev = 0, ino = 0;
  int64_t born = 0;
  if (!HostDirectoryId(hostPath, dev, ino, born)) return false;
  id = {};
  id.kind = "dir";
  id.serial = std::to_string(dev) + ":" + std::to_string(ino) + ":" + std::to_string(born);
  return true;
}

bool IsMountRoot(const std::string& dir) {
  struct statx self, up;
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BASIC_STATS, &self) != 0) return false;
  // The mask says whether the kernel reports this attribute at all; where it does, its answer also
  // covers a bind mount from the same device, which the comparison of device numbers with the
  // parent below cannot see.
  if (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  const std::string parent = dir == "/" ? "/" : dir + "/..";
  return statx(AT_FDCWD, parent.c_str(), 0, STATX_BASIC_STATS, &up) == 0 &&
         (up.stx_dev_major != self.stx_dev_major || up.stx_dev_minor != self.stx_dev_minor);
}
