/*
 * Keeps a text file that ties a medium's identity key to a volume name in a catalog file, and
 * searches it in both directions. RegisterReadVolumes gathers the volumes whose identity is in
 * memory and hands them to RegisterVolumes for a single rewrite. Lookups try the identity in
 * memory first and scan the file only when that gives nothing. Catalog paths are compared as plain
 * strings, so writer and readers alike put them through RegisterCatalogPath first.
 */
#include "catalog/volume_register.h"

#include <sys/stat.h>

#include <filesystem>

#include "catalog/facts.h"
#include "files/datafile.h"
#include "files/places.h"
#include "files/textfile.h"
#include "media/identity.h"

namespace {

constexpr char kHeader[] = "# kivol: volumes of text catalogs by their media - key read-at volume catalog";

// The fields in the file run key, time, volume, catalog, which is not the order of the struct. l
// is filled only after the checks pass; an empty volume name is let through, an empty key or
// catalog is not.
bool ParseLine(const std::string& line, RegisterLine& l) {
  std::vector<std::string> f = SplitFields(line);
  int64_t t = 0;
  if (f.size() != 4 || f[0].empty() || f[3].empty() || !ParseIntegerToken(f[1], t)) return false;
  l.key = std::move(f[0]);
  l.readAt = t;
  l.volume = std::move(f[2]);
  l.catalog = std::move(f[3]);
  return true;
}

std::string LineOf(const RegisterLine& l) {
  return JoinFields({l.key, std::to_string(l.readAt), l.volume, l.catalog});
}

std::string KeyOf(CatEntryPtr volume) {
  const VolumeFacts* v = VolumeFactsOf(volume);
  MediumIdentity id;
  if (!v || v->identity.empty() || !DecodeIdentity(v->identity, id)) return {};
  return IdentityKey(id);
}

}  // namespace

std::string VolumeRegisterPath() {
  const std::string dir = DataDir();
  return dir.empty() ? dir : dir + "/volumes";
}

std::string RegisterCatalogPath(const std::string& hostPath) {
  std::error_code ec;
  // A path that does not exist yet is accepted too: weakly_canonical resolves the part that
  // exists. On an error the path is only tidied as text and may stay relative.
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(hostPath, ec), ec);
  if (ec) p = std::filesystem::path(hostPath).lexically_normal();
  return p.string();
}

bool RegisteredVolume(std::string_view key, const std::string& catalogHostPath, RegisterLine& out) {
  const std::string file = VolumeRegisterPath();
  if (file.empty() || key.empty()) return false;
  const std::string catalog = RegisterCatalogPath(catalogHostPath);
  bool found = false;
  for (const std::string& line : ReadDataLines(file)) {
    RegisterLine l;
    if (ParseLine(line, l) && l.key == key && l.catalog == catalog) {
      out = std::move(l);
      found = true;  // the last line of a medium wins
    }
  }
  return found;
}

bool RegisterVolumes(const std::vector<RegisterLine>& lines) {
  if (lines.empty()) return true;
  return RewriteDataFile(VolumeRegisterPath(), kHeader, [&](std::vector<std::string>& file) {
    std::vector<std::string> kept;
    for (std::string& line : file) {
      RegisterLine l;
      struct stat st;
      // Lines of catalog files that are gone go with them.
      if (!ParseLine(line, l) || stat(l.catalog.c_str(), &st) != 0) continue;
      bool replaced = false;
      // If catalog C lists K1 as A:, a new line K2 as A: drops it because the name passed to
      // another medium, and K1 as B: drops it because the medium bears a new name. Lines of other
      // catalogs stay.
      for (const RegisterLine& n : lines)
        replaced = replaced || (l.catalog == n.catalog && (l.key == n.key || l.volume == n.volume));
      if (!replaced) kept.push_back(std::move(line));
    }
    for (const RegisterLine& n : lines) kept.push_back(LineOf(n));
    if (kept == file) return false;  // registered so already
    file = std::move(kept);
    return true;
  });
}

RecognisedVolume RecogniseVolume(const CatalogState& cat, const std::string& catalogHostPath, std::string_view key) {
  RecognisedVolume r;
  if (key.empty() || !cat.Root) return r;
  for (CatEntryPtr vol = cat.Root->FirstChild; vol; vol = vol->Next)
    if (KeyOf(vol) == key) {
      r.volume = vol;
      r.readAt = VolumeFactsOf(vol)->readAt;
      return r;
    }
  RegisterLine l;
  if (catalogHostPath.empty() || !RegisteredVolume(key, catalogHostPath, l)) return r;
  // The register is believed only for a volume without an identity of its own. One that has an
  // identity failed to match in the loop above, so its name now belongs to another medium.
  if (CatEntryPtr vol = FindChild(l.volume, cat.Root); vol && KeyOf(vol).empty()) {
    r.volume = vol;
    r.readAt = l.readAt;
  }
  return r;
}

std::string MediumKeyOf(const CatalogState& cat, const std::string& catalogHostPath, CatEntryPtr volume) {
  if (std::string key = KeyOf(volume); !key.empty()) return key;
  const std::string file = VolumeRegisterPath();
  if (file.empty() || catalogHostPath.empty()) return {};
  const std::string catalog = RegisterCatalogPath(catalogHostPath);
  std::string key;
  for (const std::string& line : ReadDataLines(file)) {
    RegisterLine l;
    if (ParseLine(line, l) && l.catalog == catalog && l.volume == volume->Name.sv()) key = l.key;
  }
  return key;
}

void RegisterReadVolumes(const CatalogState& cat, const std::string& catalogHostPath) {
  if (!cat.Root) return;
  std::vector<RegisterLine> lines;
  const std::string catalog = RegisterCatalogPath(catalogHostPath);
  for (CatEntryPtr vol = cat.Root->FirstChild; vol; vol = vol->Next) {
    std::string key = KeyOf(vol);
    if (key.empty()) continue;
    // KeyOf gives a key only when the volume has facts, so the dereference holds.
    lines.push_back({std::move(key), catalog, std::string(vol->Name.sv()), VolumeFactsOf(vol)->readAt});
  }
  RegisterVolumes(lines);
}
