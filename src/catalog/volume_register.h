// Which volume of which text catalog each medium is: a register beside the
// labels file ($XDG_DATA_HOME/kivol/volumes), one line a medium and
// catalog, from the medium's identity key (media/identity.h) to the
// catalog file and the volume's name, with the time it was read. A
// database catalog keeps the identity in the volume's own row; a text
// catalog has no room for it, so its volumes are found through here. The
// file is replaced safely, under a lock, as the labels file is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tree.h"

struct RegisterLine {
  std::string key;      // the medium's identity key
  std::string catalog;  // the catalog file, its absolute host path
  std::string volume;   // the volume's name in the catalog ("NAME:"), code page 437
  int64_t readAt = INT64_MIN;  // when it was read, seconds since 1970 UTC
};

// The register file; empty when neither XDG_DATA_HOME nor HOME is set.
std::string VolumeRegisterPath();
// A catalog file's host path as the register names it: absolute, its
// folders' links resolved.
std::string RegisterCatalogPath(const std::string& hostPath);
// The line of a medium for the catalog; false when there is none.
bool RegisteredVolume(std::string_view key, const std::string& catalogHostPath, RegisterLine& out);
// Records lines (of one catalog) in place of the lines of the same medium
// and catalog, and of the same catalog and volume name (a name another
// medium now bears). false when the file cannot be written.
bool RegisterVolumes(const std::vector<RegisterLine>& lines);

// The volume of cat that is the medium of identity key, and when it was
// read: by the identity kept with the volume (a database catalog, or a
// volume read this run), else through the register for the catalog file at
// catalogHostPath. volume is none when the catalog does not know it.
struct RecognisedVolume {
  CatEntryPtr volume;
  int64_t readAt = INT64_MIN;
};
RecognisedVolume RecogniseVolume(const CatalogState& cat, const std::string& catalogHostPath, std::string_view key);
// The identity key of the medium a volume of cat was read from, where it
// is known (kept with the volume, or in the register); empty otherwise.
std::string MediumKeyOf(const CatalogState& cat, const std::string& catalogHostPath, CatEntryPtr volume);
// After the text catalog cat was written to catalogHostPath: the media of
// the volumes that have their identity in memory (read this run) go into
// the register under their names.
void RegisterReadVolumes(const CatalogState& cat, const std::string& catalogHostPath);
