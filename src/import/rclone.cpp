// The output of `rclone lsjson -R [--hash]`: one JSON array of objects,
// one an entry, in whatever order the remote lists them. Path is the
// entry's path below the listed folder; Size is -1 where the remote does not
// know it (and for folders); ModTime is RFC 3339 with a fraction and a zone.
#include <string_view>
#include <utility>
#include <vector>

#include "import/json_listing.h"

namespace {

namespace od = simdjson::ondemand;

// What one object of the listing says.
struct RcloneItem {
  // These views point into strings the parser holds, so an item is used up while json is still
  // alive.
  std::string_view path, name;
  // Without "IsDir" the entry is refused; without "Name" only the comparison with "Path" is
  // skipped.
  bool hasName = false, hasIsDir = false;
  bool isDir = false;
  // A missing "Size" thus counts as unknown, just like a written -1.
  int64_t size = -1;
  std::string_view modTime;
  std::vector<ImportedHash> hashes;
};

// Appends to hashes. On false the fault is already recorded in json, so callers just pass the
// false on.
bool ReadHashes(JsonListing& json, od::value v, std::vector<ImportedHash>& hashes) {
  od::object object;
  if (auto err = v.get_object().get(object)) return json.Fail(err, "\"Hashes\" as an object");
  for (auto fieldResult : object) {
    od::field field;
    std::string_view algorithm, value;
    if (auto err = std::move(fieldResult).get(field)) return json.Fail(err, "the fields of \"Hashes\"");
    if (auto err = field.unescaped_key().get(algorithm)) return json.Fail(err, "a digest's name");
    if (auto err = field.value().get_string().get(value)) return json.Fail(err, "a digest as a string");
    if (value.empty()) continue;  // the remote could not give this one
    ImportedHash h;
    // Only ASCII letters are folded, whatever the locale: "SHA1" becomes "sha1".
    for (char c : algorithm) h.algorithm += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!LowerHex(value, h.hex)) return json.Fail("a " + h.algorithm + " digest that is not hexadecimal digits");
    hashes.push_back(std::move(h));
  }
  return true;
}

// Fields may come in any order and unknown ones are passed over. Whether the required ones were
// there is left to the caller, which knows the entry's line.
bool ReadItem(JsonListing& json, od::object object, RcloneItem& item) {
  for (auto fieldResult : object) {
    od::field field;
    if (auto err = std::move(fieldResult).get(field)) return json.Fail(err, "an entry's fields");
    // The key is compared as written, without unescaping, since it is not kept; a digest's name is
    // kept and so is unescaped.
    const od::raw_json_string key = field.key();
    od::value v = field.value();
    if (key == "Path") {
      if (!json.Take(v, item.path, "\"Path\" as a string")) return false;
    } else if (key == "Name") {
      if (!json.Take(v, item.name, "\"Name\" as a string")) return false;
      item.hasName = true;
    } else if (key == "IsDir") {
      if (!json.Take(v, item.isDir, "\"IsDir\" as true or false")) return false;
      item.hasIsDir = true;
    } else if (key == "Size") {
      if (!json.Take(v, item.size, "\"Size\" as a whole number")) return false;
      // -1 passes as "unknown"; -2 and below are refused.
      if (item.size < -1) return json.Fail("a negative \"Size\"");
    } else if (key == "ModTime") {
      if (!json.Take(v, item.modTime, "\"ModTime\" as a string")) return false;
    } else if (key == "Hashes") {
      if (!ReadHashes(json, v, item.hashes)) return false;
    }
  }
  return true;
}

}  // namespace

// Each object is read, checked and added to the tree before the next, and one fault refuses the
// whole listing. Faults met while parsing are recorded in json and returned by Refused(); those
// found in an entry's finished values go through RefusedListing.
Listing ParseRcloneListing(ListingView text) {
  JsonListing json;
  if (!json.Open(text)) return json.Refused();
  od::array top;
  if (auto err = json.doc.get_array().get(top)) {
    json.Fail(err, "a JSON array of entries");
    return json.Refused();
  }
  PathTree tree;
  std::vector<std::string_view> names;
  for (auto itemResult : top) {
    od::value value;
    od::object object;
    if (auto err = std::move(itemResult).get(value)) json.Fail(err, "the array's entries");
    else if (auto err2 = value.get_object().get(object)) json.Fail(err2, "an entry as an object");
    // Catches both failures above, as Fail only records the fault.
    if (!json.fault.empty()) return json.Refused();
    // The position is taken before ReadItem moves the parser on. If there is none, line and column
    // stay 0.
    const char* at = nullptr;
    size_t line = 0, column = 0;
    if (json.doc.current_location().get(at) == simdjson::SUCCESS)
      json.lines.At(static_cast<size_t>(at - json.text.data()), line, column);
    RcloneItem item;
    if (!ReadItem(json, object, item)) return json.Refused();
    if (item.path.empty()) return RefusedListing(line, column, "an entry without a \"Path\"");
    if (!item.hasIsDir) return RefusedListing(line, column, "an entry without \"IsDir\"");
    if (const char* bad = SplitRelativePath(item.path, names)) return RefusedListing(line, 0, bad);
    if (item.hasName && item.name != names.back())
      return RefusedListing(line, 0, "\"Name\" is not the last name of \"Path\"");
    int64_t seconds = 0;
    // Only the start is compared, so "0001-01-01T00:00:00Z" leaves the entry without a time
    // instead of giving it one in year 1.
    const bool hasTime = !item.modTime.empty() && item.modTime.rfind("0001-01-01T", 0) != 0;  // Go's zero time
    if (hasTime && !ParseRfc3339(item.modTime, seconds))
      return RefusedListing(line, 0, "\"ModTime\" is not an RFC 3339 time");
    uint32_t node = 0;
    size_t clash = 0;
    // With mergeFiles false, a path listed twice is refused, files included.
    if (const char* bad = AddPath(tree, names, item.isDir, line, false, node, clash))
      return RefusedListing(line, 0, std::string(bad) + (clash ? " (see line " + std::to_string(clash) + ")" : ""));
    // The node may have been made earlier as an implied folder: "a/b" before "a". The reference
    // holds only until the next AddPath, which may grow nodes and move them.
    ImportedEntry& e = tree.nodes[node].entry;
    e.hasTime = hasTime;
    e.mtime = seconds;
    if (!item.isDir) {
      e.hasSize = item.size >= 0;
      // Cast unguarded, -1 would become 18446744073709551615.
      e.size = e.hasSize ? static_cast<uint64_t>(item.size) : 0;
      e.hashes = std::move(item.hashes);
    }
  }
  if (!json.fault.empty()) return json.Refused();
  // The parser reads on demand, so text after the closing bracket is noticed only here.
  if (!json.AtEnd()) {
    json.Fail("more after the end of the listing");
    return json.Refused();
  }
  Listing out;
  // Flattened only now, because a folder may be listed after its entries. The root's name stays
  // empty, and BuildListingVolume then uses the origin's.
  out.entries = FlattenTree(tree);
  return out;
}
