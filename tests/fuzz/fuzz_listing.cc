// Other tools' listings: the first byte picks the reader ('r' rclone, 'n'
// ncdu, anything else a hash list), the rest is the listing. A listing is
// taken whole, with entries in depth-first order whose names are UTF-8 and
// can be names (no '/', no NUL, not "." or ".."), each path once, digests
// in lower-case hex; or refused with no entries and at most a bounded number
// of faults, each on a line of the text with a reason.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "import/listing.h"
#include "import/listing_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char kind = static_cast<char>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ListingFormat format = kind == 'r' ? ListingFormat::Rclone : kind == 'n' ? ListingFormat::Ncdu : ListingFormat::Hashes;
  const Listing l = ParseListing(format, text);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!l.ok()) {
    if (!l.entries.empty() || l.errors.size() > kMaxListingErrors) __builtin_trap();
    for (const ListingError& e : l.errors)
      if (e.line < 1 || e.line > lines || e.reason.empty()) __builtin_trap();
    return 0;
  }
  std::set<std::string> paths;
  for (const std::string& p : ListingPaths(l))
    if (!paths.insert(p).second) __builtin_trap();
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const ImportedEntry& e = l.entries[i];
    if (BadEntryName(e.name) || !IsValidUtf8(e.name)) __builtin_trap();
    const uint32_t deepest = i == 0 ? 0 : l.entries[i - 1].depth + (l.entries[i - 1].isDir ? 1 : 0);
    if (e.depth > deepest) __builtin_trap();
    if (e.isDir && (e.size != 0 || !e.hashes.empty())) __builtin_trap();
    if (!e.listed && !e.isDir) __builtin_trap();
    for (const ImportedHash& h : e.hashes) {
      std::string hex;
      if (h.algorithm.empty() || !LowerHex(h.hex, hex) || hex != h.hex) __builtin_trap();
    }
  }
  return 0;
}
