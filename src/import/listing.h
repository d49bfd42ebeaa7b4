// Listings that other tools made of a tree of files, read into one neutral
// form: the JSON of `rclone lsjson -R --hash` (any remote rclone reaches),
// the JSON export of `ncdu -o` (and of `gdu -o`, which writes the same
// format), and hash lists (the lines of sha256sum, b3sum and xxhsum, BSD
// tagged lines, hashdeep's CSV). A listing comes out whole or not at all:
// the first faults, each with its line, are all a malformed one gives. This
// room stands alone: it uses the JSON reader (simdjson) and the UTF-8
// helpers, nothing of the screens, the drives or the run state (no Kivol);
// turning a listing into a catalog volume is the caller's work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One digest of a file's contents as the listing gives it.
struct ImportedHash {
  std::string algorithm;  // lower case: "md5", "sha1", "sha256", "blake3", "xxh64", "quickxor"...
  std::string hex;        // lower-case hexadecimal digits
};

// One file or directory of a listing. Entries come in depth-first order: a
// directory's entries follow it, one level deeper, before its next sibling.
struct ImportedEntry {
  std::string name;      // one real name in UTF-8: never "", "." or "..", no '/' and no NUL
  uint32_t depth = 0;    // 0: in the listing's root
  bool isDir = false;
  bool listed = true;    // false: a directory the listing names only in the paths below it
  bool hasSize = false;
  bool hasTime = false;
  bool special = false;  // neither a regular file nor a directory (ncdu's "notreg": a link, a device)
  bool excluded = false; // left out by the tool (another file system, a pattern): a directory's contents unknown
  bool readError = false;  // the tool could not read it (a directory's contents may be incomplete)
  uint64_t size = 0;     // bytes (ncdu's apparent size); 0 for a directory
  int64_t mtime = 0;     // modification time, UTC seconds since 1970 (when hasTime)
  std::vector<ImportedHash> hashes;
};

// Where a listing is malformed and why: lines and columns count from 1
// (column 0: not known).
struct ListingError {
  size_t line = 0;
  size_t column = 0;
  std::string reason;
};

struct Listing {
  std::string root;  // the folder the listing names as its own (ncdu's scanned path); may be empty
  std::string producer;  // the program that wrote it and its version, where it says ("gdu 5.22.0")
  std::vector<ImportedEntry> entries;
  std::vector<ListingError> errors;  // not empty: the listing is refused and holds no entries
  bool ok() const { return errors.empty(); }
};

// The faults a line-by-line listing reports before it stops looking.
constexpr size_t kMaxListingErrors = 10;

enum class ListingFormat : uint8_t { Rclone, Ncdu, Hashes };
// The format a command line names: "rclone", "ncdu" (or "gdu"), "hashes".
bool ListingFormatByName(std::string_view name, ListingFormat& format);

// Bytes the JSON reader may read past the end of a listing's text: a text
// with that much capacity to spare is read in place, any other is copied.
constexpr size_t kListingPadding = 64;

// A listing's text and how many bytes from its start may be read (a string's
// capacity); the readers take a string, a literal or a file's text as one.
struct ListingView {
  std::string_view text;
  size_t readable = 0;
  ListingView(const std::string& s) : text(s), readable(s.capacity()) {}
  ListingView(const char* s) : text(s), readable(text.size()) {}
  ListingView(std::string_view t, size_t bytes) : text(t), readable(bytes) {}
};

// Reads a listing file whole ("-": standard input), with kListingPadding
// bytes of capacity to spare. false with error set when it cannot be read.
bool ReadListingFile(const std::string& path, std::string& text, std::string& error);

// A listing file's text, held while it is parsed: a regular file mapped
// (read in place from the system's cache of it, never copied), anything
// else read whole (ReadListingFile); kListingPadding readable bytes follow
// its end either way.
struct ListingText {
  ListingText() = default;
  ~ListingText();
  ListingText(const ListingText&) = delete;
  ListingText& operator=(const ListingText&) = delete;
  ListingView View() const;

  std::string read;  // the text when it is not mapped
  char* mapped = nullptr;
  size_t size = 0, mappedBytes = 0;
};
// The listing file at path ("-": standard input) into text; false with
// error set when it cannot be read.
bool ReadListingText(const std::string& path, ListingText& text, std::string& error);

// The output of `rclone lsjson -R` (with --hash: the hashes too): a JSON
// array of objects with Path, Name, Size, ModTime, IsDir and Hashes, in any
// order; directories only named in the paths below them are implied.
Listing ParseRcloneListing(ListingView text);

// An `ncdu -o` or `gdu -o` export: [1, minor, {metadata}, [{root}, ...]],
// a directory an array of its own information and its entries. Times only
// where the export has them (ncdu -e; gdu always, a folder's the newest of
// its own and everything below it).
Listing ParseNcduExport(ListingView text);

// Which digest the lines of a hash list hold when they do not say (a BSD
// tagged line names its own): empty to go by the number of digits (8 xxh32,
// 16 xxh64, 32 md5, 40 sha1, 56 sha224, 64 sha256, 96 sha384, 128 sha512),
// else one name for every line ("blake3" for b3sum, "xxh128" for xxhsum -H2).
struct HashListOptions {
  std::string algorithm;
};

// The files of a hash list with their digests: lines of "HEX  path" (or
// "HEX *path"), "ALGO (path) = HEX", either with a leading '\' for an
// escaped path, or hashdeep's CSV; paths relative, '/' between folders (a
// leading "./" is dropped). hashdeep's size column gives sizes too.
Listing ParseHashList(std::string_view text, const HashListOptions& options = {});

// Whichever of the three the format names.
Listing ParseListing(ListingFormat format, ListingView text, const HashListOptions& options = {});

// The path of every entry, in order: its directories' names and its own,
// joined by '/'.
std::vector<std::string> ListingPaths(const Listing& listing);

// A listing's first fault as one line: "line L, column C: reason".
std::string DescribeListingError(const ListingError& error);
