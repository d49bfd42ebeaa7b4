// The JSON export of ncdu (`ncdu -o`) and of gdu (`gdu -o`): a header of
// major version 1, then the scanned folder as an array whose first item is
// its own information and whose other items are its files (objects) and
// folders (arrays of the same shape). gdu writes a time for every entry and
// no size for folders; ncdu writes times only when asked (-e).
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "import/json_listing.h"

namespace {

namespace od = simdjson::ondemand;

// The names of one folder's entries, to find one given twice: open
// addressing over views, emptied by clearing only the slots used, so that
// the many small folders of a large export cost no allocations.
struct NameSet {
  std::vector<std::string_view> slots = std::vector<std::string_view>(16);  // an empty view: free
  std::vector<size_t> used;

  bool Insert(std::string_view name) {
    if ((used.size() + 1) * 2 > slots.size()) Grow();
    const size_t mask = slots.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
      if (slots[i].empty()) {
        slots[i] = name;
        used.push_back(i);
        return true;
      }
      if (slots[i] == name) return false;
    }
  }
  void Clear() {
    for (size_t i : used) slots[i] = {};
    used.clear();
  }
  void Grow() {
    std::vector<std::string_view> names;
    names.reserve(used.size());
    for (size_t i : used) names.push_back(slots[i]);
    slots.assign(slots.size() * 2, {});
    used.clear();
    for (std::string_view n : names) Insert(n);
  }
};

struct NcduReader {
  JsonListing& json;
  Listing out;
  // The names met so far in each open folder, by depth: a name seen twice
  // in one folder refuses the listing. The views point into the parser's
  // own copies of the strings, which last until the parser is done.
  std::vector<NameSet> seen;
  size_t infoStart = 0;  // where the last information object read begins

  // One entry's information object into e: true when it was well formed.
  bool Info(od::object object, ImportedEntry& e, std::string* rootName, std::string_view& name) {
    const size_t start = infoStart = json.Offset();  // faults found after the object are told here
    bool hasName = false;
    for (auto fieldResult : object) {
      od::field field;
      if (auto err = std::move(fieldResult).get(field)) return json.Fail(err, "an entry's fields");
      const od::raw_json_string key = field.key();
      od::value v = field.value();
      if (key == "name") {
        if (!json.Take(v, name, "\"name\" as a string")) return false;
        hasName = true;
      } else if (key == "asize") {
        if (!json.Take(v, e.size, "\"asize\" as a size in bytes")) return false;
        e.hasSize = true;
      } else if (key == "mtime") {
        if (!json.Take(v, e.mtime, "\"mtime\" as seconds since 1970")) return false;
        e.hasTime = true;
      } else if (key == "notreg") {
        if (!json.Take(v, e.special, "\"notreg\" as true or false")) return false;
      } else if (key == "read_error") {
        if (!json.Take(v, e.readError, "\"read_error\" as true or false")) return false;
      } else if (key == "excluded") {
        // A reason ("pattern", "otherfs", "kernfs"...); older exports wrote true.
        od::json_type type;
        if (auto err = v.type().get(type)) return json.Fail(err, "\"excluded\"");
        if (type == od::json_type::string) e.excluded = true;
        else if (!json.Take(v, e.excluded, "\"excluded\" as a reason or true")) return false;
      }
    }
    if (!hasName) return json.FailAt(start, "an entry without a \"name\"");
    if (rootName) {
      if (name.empty()) return json.FailAt(start, "the scanned folder without a name");
      *rootName = name;
      return true;
    }
    if (const char* bad = BadEntryName(name)) return json.FailAt(start, bad);
    e.name = name;
    return true;
  }

  // A folder's array: its information, then its entries. dir indexes its
  // entry in out (none for the scanned folder, the listing's root).
  bool Folder(od::array array, bool root, size_t dir, uint32_t depth) {
    if (seen.size() <= depth) seen.resize(depth + 1);
    seen[depth].Clear();
    bool first = true;
    for (auto itemResult : array) {
      od::value item;
      if (auto err = std::move(itemResult).get(item)) return json.Fail(err, "a folder's entries");
      if (first) {
        first = false;
        od::object info;
        if (!json.Take(item, info, "a folder's information as an object")) return false;
        std::string_view name;
        if (root) {
          ImportedEntry scanned;
          if (!Info(info, scanned, &out.root, name)) return false;
        } else {
          ImportedEntry& e = out.entries[dir];
          if (!Info(info, e, nullptr, name) || !Unique(name, depth - 1)) return false;
          e.size = 0;  // what the folder itself takes up on disk, not a file's size
          e.hasSize = false;
        }
        continue;
      }
      od::json_type type;
      if (auto err = item.type().get(type)) return json.Fail(err, "an entry");
      if (type == od::json_type::object) {
        const size_t at = out.entries.size();
        ImportedEntry& e = out.entries.emplace_back();
        e.depth = depth;
        e.hasSize = true;  // "asize" is left out when it is 0
        od::object info;
        std::string_view name;
        if (!json.Take(item, info, "an entry as an object")) return false;
        if (!Info(info, out.entries[at], nullptr, name) || !Unique(name, depth)) return false;
      } else if (type == od::json_type::array) {
        const size_t at = out.entries.size();
        ImportedEntry& dirEntry = out.entries.emplace_back();
        dirEntry.depth = depth;
        dirEntry.isDir = true;
        od::array sub;
        if (!json.Take(item, sub, "a folder as an array")) return false;
        if (!Folder(sub, false, at, depth + 1)) return false;
      } else {
        return json.Fail("an entry that is neither a file's object nor a folder's array");
      }
    }
    if (first) return json.Fail("a folder's array without its information");
    return true;
  }

  // The name of the entry whose information was read last.
  bool Unique(std::string_view name, uint32_t depth) {
    if (seen[depth].Insert(name)) return true;
    const bool repaired = name.find("\xEF\xBF\xBD") != std::string_view::npos;
    return json.FailAt(infoStart, "the name \"" + std::string(name) + "\" twice in one folder" +
                                      (repaired ? " (bytes that are not UTF-8 read as U+FFFD)" : ""));
  }

  // "progname" and "progver" of the export's information, when strings.
  bool Producer(od::object meta) {
    std::string_view name, version;
    for (auto fieldResult : meta) {
      od::field field;
      if (auto err = std::move(fieldResult).get(field)) return json.Fail(err, "the export's information");
      const od::raw_json_string key = field.key();
      std::string_view* into = key == "progname" ? &name : key == "progver" ? &version : nullptr;
      if (into && field.value().get_string().get(*into)) return json.Fail("expected \"progname\" and \"progver\" as strings");
    }
    out.producer = std::string(name) + (version.empty() ? "" : " ") + std::string(version);
    return true;
  }

  bool Document() {
    od::array top;
    if (auto err = json.doc.get_array().get(top)) return json.Fail(err, "an export: an array [1, 2, {...}, [...]]");
    size_t index = 0;
    bool rootRead = false;
    for (auto itemResult : top) {
      od::value item;
      if (auto err = std::move(itemResult).get(item)) return json.Fail(err, "the export's header");
      if (index == 0) {
        uint64_t major = 0;
        if (!json.Take(item, major, "the export's major version, 1")) return false;
        if (major != 1)
          return json.Fail("an export of major version " + std::to_string(major) + " (version 1 is read)");
      } else if (index == 1) {
        uint64_t minor = 0;
        if (!json.Take(item, minor, "the export's minor version")) return false;
      } else if (index == 2) {
        od::object meta;
        if (!json.Take(item, meta, "the export's information as an object") || !Producer(meta)) return false;
      } else if (index == 3) {
        od::array root;
        if (!json.Take(item, root, "the scanned folder as an array") || !Folder(root, true, 0, 0)) return false;
        rootRead = true;
      } else {
        return json.Fail("more than the scanned folder in the export");
      }
      ++index;
    }
    if (!rootRead) return json.Fail("an export without the scanned folder");
    if (!json.AtEnd()) return json.Fail("more after the end of the export");
    return true;
  }
};

}  // namespace

Listing ParseNcduExport(ListingView text) {
  // ncdu 2's binary export begins so; it is not JSON.
  if (text.text.compare(0, 8, "\xBF" "ncduEX1") == 0)
    return RefusedListing(1, 1, "a binary ncdu export: export it as JSON (ncdu -o) to import it");
  JsonListing json;
  if (!json.Open(text)) return json.Refused();
  NcduReader reader{json, {}, {}};
  // About one entry in 64 bytes of an export (ncdu -e writes some 100 per
  // entry, plain ncdu 50): room that is never used is never touched.
  reader.out.entries.reserve(json.text.size() / 64);
  if (!reader.Document()) return json.Refused();
  return std::move(reader.out);
}
