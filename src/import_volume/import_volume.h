// The listing-volume room: another tool's listing (import/listing.h) made a
// catalog volume the way the walk makes one of a folder read from a drive:
// a directory node a folder with the walk's path texts, 8.3 short names by
// the host's generator, DOS dates from the listing's times in local time,
// the masks of the defaults, real names as comments with the long-name
// setting, and the facts (real names, exact sizes, UTC times, hashes) when
// the catalog keeps them; and the digests of a hash list given to the files
// of a catalogued volume by their real paths. It uses the listing readers,
// the volume reading's pieces, the catalog model and the run's state; the
// catalog file itself is the caller's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/facts.h"
#include "catalog/tree.h"
#include "import/listing.h"

struct Kivol;
struct Reporter;

// Where a volume made of a listing came from, for its facts.
struct ListingOrigin {
  std::string name;    // the name the user gave it, in UTF-8
  std::string source;  // the listing's file ("-": standard input)
};

// Makes volume (a new entry) of listing, named name (a volume name with its
// colon), as ReadVolume makes a volume of a folder: its directory nodes'
// paths not yet prefixed with the volume's name. false when memory ran
// short (k.cat.OutOfMemory set, the shortage reported to rep).
bool BuildListingVolume(Kivol& k, Reporter& rep, const Listing& listing, const ListingOrigin& origin,
                        std::string_view name, CatEntryPtr volume);

// A digest of a listing as the catalog keeps it; false when hex is not
// hexadecimal.
bool HashOfListing(const ImportedHash& h, ContentHash& out);

// What giving a hash list's digests to a volume's files came to.
struct HashesGiven {
  size_t files = 0;            // files that got the list's digests
  size_t sizeDiffers = 0;      // files the list gives another size: left as they were
  size_t notOnVolume = 0;      // paths of the list that name no file of the volume
  std::vector<std::string> firstMissing;  // the first few of those paths
};
inline constexpr size_t kMissingShown = 5;

// Gives the digests of a hash list to the files of volume whose real paths
// (their directories' real names and their own, joined by "/") the list
// names; a digest of an algorithm a file has already replaces it. Each file
// changed is noted (NoteChanged) for the store to write.
HashesGiven GiveHashes(CatalogState& cat, CatEntryPtr volume, const Listing& list);
