// import: another tool's listing into the catalog. rclone's and ncdu's (or
// gdu's) listings add a volume as read adds one, the clash rule and the
// held catalog file the same; a hash list gives its digests to the files
// of a volume already catalogued. The listing is read and checked whole
// before the catalog file is held: a malformed one adds nothing.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "catalog/store.h"
#include "commands/join.h"
#include "commands/run.h"
#include "cp437/text.h"
#include "import/listing.h"
#include "import_volume/import_volume.h"
#include "run/kivol.h"

namespace {

std::string ListingLabel(const std::string& file) { return file == "-" ? "standard input" : file; }

// The listing's file as the volume's facts keep it: a full path.
std::string ListingSource(const std::string& file) {
  if (file == "-") return file;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  return ec ? file : full.lexically_normal().string();
}

// Reads and parses the listing; false (said, each fault with its line)
// when it cannot be read or is malformed.
bool TakeListing(Session& s, ListingFormat format, const std::string& file, const HashListOptions& options,
                 Listing& listing) {
  ListingText text;
  std::string error;
  if (!ReadListingText(file, text, error)) {
    s.Say("cannot read the listing " + error);
    return false;
  }
  listing = ParseListing(format, text.View(), options);
  if (listing.ok()) return true;
  for (const ListingError& e : listing.errors) s.Say(ListingLabel(file) + ": " + DescribeListingError(e));
  s.Say("the listing is refused: nothing is added to the catalog");
  return false;
}

int GiveListedHashes(Session& s, HeldCatalog& held, const std::string& asName, const Listing& listing) {
  Kivol& k = s.k;
  if (!HoldAndLoad(s, held, false)) return kExitTrouble;
  const CatEntryPtr volume = k.cat.Root ? FindChild(asName, k.cat.Root) : CatEntryPtr();
  const std::string name = Utf8(asName);
  if (!volume) {
    s.Say("no volume " + name + " in the catalog file " + k.cat.CatalogFileName);
    return kExitTrouble;
  }
  const HashesGiven given = GiveHashes(k.cat, volume, listing);
  for (const std::string& path : given.firstMissing) s.Say(name + " has no file " + path);
  if (given.notOnVolume > given.firstMissing.size())
    s.Say("and " + std::to_string(given.notOnVolume - given.firstMissing.size()) + " more paths that name no file of " +
          name);
  if (given.sizeDiffers)
    s.Say(std::to_string(given.sizeDiffers) + " files of another size than the list gives keep the hashes they had");
  if (given.files == 0) {
    s.Say("no file of the list is on volume " + name + "; the catalog is left as it is");
    return kExitTrouble;
  }
  k.cat.CatalogChanged = true;
  if (!WriteHeld(s, held)) return kExitTrouble;
  Output out(s.io.out);
  out.Cp437(asName);
  out.Put(" " + std::to_string(given.files) + " files given hashes\n");
  out.Flush();
  return kExitFound;
}

}  // namespace

int RunImport(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  ListingFormat format;
  if (!ListingFormatByName(cl.params[0], format)) {
    s.Say("no listing format '" + cl.params[0] + "' (rclone, ncdu, gdu or hashes)");
    return kExitTrouble;
  }
  const std::string& file = cl.params[1];
  std::string asName;
  if (!VolumeNameOption(s, cl, asName)) return kExitTrouble;
  if (asName.empty()) {
    s.Say("--as NAME names the volume (a listing has no label)");
    return kExitTrouble;
  }
  const bool hashes = format == ListingFormat::Hashes;
  HashListOptions options;
  if (cl.Given("--algorithm")) {
    if (!hashes) {
      s.Say("--algorithm is for a hash list (rclone's and ncdu's listings name their own)");
      return kExitTrouble;
    }
    options.algorithm = cl.Last("--algorithm");
    for (char& c : options.algorithm) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (options.algorithm.empty() ||
        options.algorithm.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
      s.Say("--algorithm needs the name of a digest (sha256, blake3, xxh128...)");
      return kExitTrouble;
    }
  }
  if (hashes && (cl.Given("--update") || cl.Given("--new"))) {
    s.Say("--update and --new are for the listings that add a volume; a hash list adds to one");
    return kExitTrouble;
  }
  HeldCatalog held;
  if (!CatalogHostFile(s, held.host)) return kExitTrouble;
  if (hashes && !CatalogKeepsFacts(held.host)) {
    s.Say("the catalog file " + k.cat.CatalogFileName + " is a text catalog, which keeps no hashes: kivol convert " +
          k.cat.CatalogFileName + " NAME.KDB makes a database catalog of it that does");
    return kExitTrouble;
  }

  Listing listing;
  if (!TakeListing(s, format, file, options, listing)) return kExitTrouble;
  if (hashes) return GiveListedHashes(s, held, asName, listing);

  // The volume first, while the catalog file is not held.
  CatEntryPtr volume = NewEntry(k.heap);
  VolumeOwner owned{k.heap, volume};
  const ListingOrigin origin{cl.Last("--as"), ListingSource(file)};
  if (!BuildListingVolume(k, s.reporter, listing, origin, asName, volume)) {
    if (!k.cat.OutOfMemory) s.Say("cannot make a volume of the listing");  // a shortage has been reported
    return kExitTrouble;
  }
  listing = {};  // what the catalog holds of it is in the volume now
  if (!HoldAndLoad(s, held, true)) return kExitTrouble;
  return JoinAndWrite(s, cl, held, volume, asName, -1) ? kExitFound : kExitTrouble;
}
