// The parts every listing reader shares, and reading a listing file.
#include "import/listing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <simdjson.h>

#include "import/listing_parts.h"
#include "cp437/cp437.h"

namespace {

// The character at s[i] if it is valid UTF-8 (shortest form, no surrogate,
// at most U+10FFFF): its length, else 0.
size_t ValidCharAt(std::string_view s, size_t i) {
  char32_t cp = 0;
  const size_t n = NextUtf8(s, i, cp);
  if (n <= 1) return n;
  // The smallest code point that needs n bytes. A two-byte form of a value below 0x80 is overlong
  // and counts as invalid, as do surrogates and values past the Unicode range.
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. The month and day must already be
// in range; ParseRfc3339 checks them first.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last, so January and February belong to
  // the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The adjustment for negative years makes the division
  // round down, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Exactly n decimal digits at the given place. The length is checked here, so callers may ask past
// the end; after a false, v may hold part of a number.
bool Digits(std::string_view s, size_t at, size_t n, unsigned& v) {
  if (at + n > s.size()) return false;
  v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

// A descriptor closed when it goes out of scope (standard input is left open).
struct Fd {
  int fd = -1;
  ~Fd() {
    // Skips both -1, for nothing opened, and 0, which is standard input.
    if (fd > 0) ::close(fd);
  }
};

}  // namespace

bool IsValidUtf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

std::string RepairedUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    const size_t n = ValidCharAt(s, i);
    // Only one byte is passed over, so a valid character straight after a stray byte is still
    // found, and a run of stray bytes gives one U+FFFD for each.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Returns the reason a name is refused, or null when it may be used as a single path component.
const char* BadEntryName(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "the name \".\" or \"..\"";
  if (name.find('\0') != std::string_view::npos) return "a NUL in a name";
  if (name.find('/') != std::string_view::npos) return "a '/' in a name";
  return nullptr;
}

// The names are views into the path, so its bytes must outlive them. A refusal found inside the
// loop leaves the names before it in the vector.
const char* SplitRelativePath(std::string_view path, std::vector<std::string_view>& names) {
  names.clear();
  if (path.empty()) return "an empty path";
  if (path.front() == '/') return "an absolute path (paths must be relative to the listed folder)";
  if (path.find('\0') != std::string_view::npos) return "a NUL in a path";
  size_t at = 0;
  for (;;) {
    const size_t slash = path.find('/', at);
    const std::string_view name = path.substr(at, slash == std::string_view::npos ? path.npos : slash - at);
    if (name == "..") return "a path leading out of the listed folder (\"..\")";
    // A trailing slash ends up here too: "a/" yields "a" and then an empty name, so it is refused,
    // as "a//b" is.
    if (name.empty() || name == ".") return "an empty or \".\" name inside a path";
    names.push_back(name);
    if (slash == std::string_view::npos) return nullptr;
    at = slash + 1;
  }
}

bool ParseRfc3339(std::string_view s, int64_t& seconds) {
  unsigned y, mo, d, h, mi, sec;
  // The size test comes before the first direct index. The shortest form, with a one-letter zone
  // as in "2024-01-02T03:04:05Z", has 20 characters, so s[19] exists as well.
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !Digits(s, 11, 2, h) ||
      s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, sec))
    return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  // The month is tested before it indexes kDays. Second 60 is let through for leap seconds and
  // counts as the first second of the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59 || sec > 60)
    return false;
  size_t at = 19;
  if (s[at] == '.') {
    const size_t first = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A point needs at least one digit after it. The fraction is checked but dropped, so times are
    // cut to whole seconds.
    if (at == first) return false;
  }
  int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    unsigned oh, om;
    if (!Digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !Digits(s, at + 4, 2, om) ||
        oh > 23 || om > 59)
      return false;
    // Local time runs ahead of UTC by this much, so it is subtracted below:
    // 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
    offset = (s[at] == '-' ? -1 : 1) * static_cast<int64_t>(oh * 3600 + om * 60);
    at += 6;
  } else {
    return false;
  }
  // Anything left after the zone refuses the whole string; seconds is written only when all of it
  // was good.
  if (at != s.size()) return false;
  seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
  return true;
}

bool LowerHex(std::string_view s, std::string& out) {
  // Each byte's lower-case digit, or 0 for a byte that is none.
  static const auto kDigit = [] {
    std::array<char, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<char>(c);
    // Fills the lower-case and upper-case entries together, both with the lower-case letter.
    for (int c = 'a'; c <= 'f'; ++c) t[c] = t[c - 'a' + 'A'] = static_cast<char>(c);
    return t;
  }();
  // Two digits make a byte, so an odd count cannot be a digest.
  if (s.empty() || s.size() % 2) return false;
  out.resize(s.size());
  char ok = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    const char d = kDigit[static_cast<unsigned char>(s[i])];
    out[i] = d;
    // Faults are gathered instead of ending the loop, so after a false, out has been overwritten
    // and holds zero bytes where the input had no digit.
    ok = static_cast<char>(ok & (d != 0));
  }
  return ok;
}

// Digits are the digest's bits divided by four, so sha256 gives 64. Names match exactly, in lower
// case, and 0 means the algorithm is not known here.
size_t HexDigitsOf(std::string_view a) {
  static const struct {
    const char* name;
    size_t digits;
  } kKnown[] = {{"crc32", 8},    {"xxh32", 8},    {"xxh64", 16},   {"xxh3", 16},     {"md5", 32},
                {"xxh128", 32},  {"sha1", 40},    {"sha224", 56},  {"sha256", 64},   {"blake3", 64},
                {"sha384", 96},  {"sha512", 128}, {"blake2b", 128}, {"whirlpool", 128}, {"tiger", 48}};
  for (const auto& k : kKnown)
    if (a == k.name) return k.digits;
  return 0;
}

void LineCounter::At(size_t at, size_t& lineOut, size_t& columnOut) {
  if (at > text.size()) at = text.size();
  // Counting only goes forward from the last place asked for; an earlier place starts again from
  // the beginning of the text.
  if (at < offset) *this = LineCounter{text};
  // The search stops short of the place itself, so a line break belongs to the line it ends. In
  // "ab\ncd", offset 4 finds the break at 2, sets lineStart to 3 and gives column 2, counted in
  // bytes.
  for (const char* p; offset < at && (p = static_cast<const char*>(
                                           std::memchr(text.data() + offset, '\n', at - offset)));) {
    ++line;
    offset = lineStart = static_cast<size_t>(p - text.data()) + 1;
  }
  // The next call resumes here in mid-line; lineStart stays behind so that its column still comes
  // out right.
  offset = at;
  lineOut = line;
  columnOut = at - lineStart + 1;
}

// Walks the path from the root, node 0, which must already exist, adding the folders it lacks.
// Returns null with node set to the last name's node, or the reason for refusal. clashLine may be
// written on success too, so it means something only with a reason.
const char* AddPath(PathTree& tree, const std::vector<std::string_view>& names, bool isDir, size_t line,
                    bool mergeFiles, uint32_t& node, size_t& clashLine) {
  std::string path;
  uint32_t parent = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // By the names as they come out, so that two that only differ in bytes
    // that are not UTF-8 are one path, as they would be one name.
    std::string name = RepairedUtf8(names[i]);
    if (i) path += '/';
    path += name;
    const bool last = i + 1 == names.size();
    // The number offered is the index the new node will get, so the node must be pushed before
    // anything else is added to the tree.
    auto [it, added] = tree.byPath.try_emplace(path, static_cast<uint32_t>(tree.nodes.size()));
    if (added) {
      PathTree::Node n;
      n.entry.name = std::move(name);
      n.entry.isDir = !last || isDir;
      n.entry.listed = last;
      n.line = last ? line : 0;
      tree.nodes.push_back(std::move(n));
      // The parent is looked up after the push, which may have moved the nodes.
      tree.nodes[parent].children.push_back(it->second);
    } else {
      PathTree::Node& n = tree.nodes[it->second];
      clashLine = n.line;
      if (!last && !n.entry.isDir) return "a path through a file listed as a file";
      if (last) {
        if (n.entry.listed) {
          // With mergeFiles a second file entry for the same path shares the first one's node,
          // which keeps its line; a folder listed twice is refused even then.
          if (!(mergeFiles && !isDir && !n.entry.isDir)) return "a path listed twice";
        } else if (!isDir) {
          return "a file whose name the paths of other entries use as a folder";
        } else {
          // The folder was known only from paths below it, as "a" is after "a/b"; now its own
          // entry has come, so the order of the two does not matter.
          n.entry.listed = true;
          n.line = line;
        }
      }
    }
    parent = it->second;
  }
  node = parent;
  return nullptr;
}

// Puts each folder straight before its contents, siblings in the order they were added. The
// entries are moved out, so the tree can't be flattened a second time. The root must exist and is
// left out of the result.
std::vector<ImportedEntry> FlattenTree(PathTree& tree) {
  std::vector<ImportedEntry> out;
  out.reserve(tree.nodes.size() - 1);
  struct Frame {
    uint32_t node;
    size_t next;
  };
  // A stack of its own, so that deeply nested folders do not use up the call stack.
  std::vector<Frame> stack{{0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<uint32_t>& kids = tree.nodes[f.node].children;
    if (f.next == kids.size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before the push below, which may move the frames and leave f
    // dangling.
    const uint32_t k = kids[f.next++];
    ImportedEntry& e = tree.nodes[k].entry;
    // With only the root's frame on the stack the depth is 0, and each open folder adds one.
    e.depth = static_cast<uint32_t>(stack.size() - 1);
    out.push_back(std::move(e));
    stack.push_back({k, 0});
  }
  return out;
}

Listing RefusedListing(size_t line, size_t column, std::string reason) {
  Listing l;
  l.errors.push_back({line, column, std::move(reason)});
  return l;
}

// On false the format is left as it was.
bool ListingFormatByName(std::string_view name, ListingFormat& format) {
  if (name == "rclone") format = ListingFormat::Rclone;
  else if (name == "ncdu" || name == "gdu") format = ListingFormat::Ncdu;
  else if (name == "hashes") format = ListingFormat::Hashes;
  else return false;
  return true;
}

namespace {

// What the open listing file fd gives, to its end, into text (path names it
// in the error), with kListingPadding bytes of capacity to spare.
bool ReadWhole(int fd, const std::string& path, std::string& text, std::string& error) {
  text.clear();
  struct stat st {};
  // A regular file in one read and one more that finds its end; anything
  // else in growing steps. The padding stays spare throughout.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<size_t>(st.st_size) + 1 + kListingPadding);
  for (;;) {
    const size_t have = text.size();
    // Grows once only the padding is left, at least doubling or adding 1 MiB, so long input from a
    // pipe is not copied again for each read.
    if (text.capacity() - have <= kListingPadding)
      text.reserve(std::max(have * 2, have + (size_t{1} << 20)) + kListingPadding);
    const size_t room = text.capacity() - have - kListingPadding;
    text.resize(have + room);
    const ssize_t got = ::read(fd, text.data() + have, room);
    // Cuts the string back to what really arrived, before the error checks, so a retry after EINTR
    // goes on from the right place.
    text.resize(have + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      text.clear();
      return false;
    }
    if (got == 0) break;
  }
  const size_t n = text.size();
  // The loop never fills the last kListingPadding bytes of capacity, so this does not reallocate,
  // and shrinking again keeps the capacity.
  text.resize(n + kListingPadding);  // the spare bytes the JSON reader may look at are zeros
  text.resize(n);
  return true;
}

// The listing file at path opened for reading ("-": standard input, which
// stays open); false with error set when it cannot be.
bool OpenListing(const std::string& path, Fd& in, std::string& error) {
  // O_CLOEXEC keeps the descriptor from being passed on to programs this process starts.
  in.fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd >= 0) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool ReadListingFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  Fd in;
  return OpenListing(path, in, error) && ReadWhole(in.fd, path, text, error);
}

ListingText::~ListingText() {
  // The length covers the whole reservation, padding pages included, and not just the file's size.
  if (mapped) ::munmap(mapped, mappedBytes);
}

ListingView ListingText::View() const {
  // The view borrows from this object and must not outlive it. The readable count reaches past the
  // text, which lets JsonListing::Open parse in place.
  if (mapped) return {std::string_view(mapped, size), mappedBytes};
  return ListingView(read);
}

bool ReadListingText(const std::string& path, ListingText& text, std::string& error) {
  Fd in;
  if (!OpenListing(path, in, error)) return false;
  struct stat st {};
  if (::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Zero pages after the file's own for the padding: room for both
    // reserved, the file mapped over its start.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = static_cast<size_t>(st.st_size);
    // Rounded up to whole pages: with 4096-byte pages, a file of 4090 bytes needs 4154 with its
    // padding and so gets 8192.
    const size_t bytes = (size + kListingPadding + page - 1) / page * page;
    void* room = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room != MAP_FAILED) {
      // MAP_FIXED replaces only the pages the file covers. The rest of its last page reads as
      // zeros, and a page beyond that stays anonymous, so reading the padding cannot fault.
      if (::mmap(room, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, in.fd, 0) != MAP_FAILED) {
        text.mapped = static_cast<char*>(room);
        text.size = size;
        text.mappedBytes = bytes;
        return true;
      }
      ::munmap(room, bytes);
    }
  }
  // A pipe, a terminal, an empty file: read from what is open, which a
  // named pipe's writer is connected to.
  return ReadWhole(in.fd, path, text.read, error);
}

Listing ParseListing(ListingFormat format, ListingView text, const HashListOptions& options) {
  switch (format) {
    case ListingFormat::Rclone: return ParseRcloneListing(text);
    case ListingFormat::Ncdu: return ParseNcduExport(text);
    case ListingFormat::Hashes: break;
  }
  // Only hash lists use the options; the two JSON formats ignore them.
  return ParseHashList(text.text, options);
}

std::vector<std::string> ListingPaths(const Listing& listing) {
  std::vector<std::string> out;
  out.reserve(listing.entries.size());
  std::vector<size_t> ends;  // where each open directory's path ends in the last path
  std::string path;
  for (const ImportedEntry& e : listing.entries) {
    // Drops the ends of folders already left. This relies on depth-first order, where an entry is
    // at most one level deeper than the one before.
    ends.resize(e.depth);
    // After "a/b", an entry "c" at depth 1 cuts the path back to "a" and makes "a/c"; at depth 0
    // the path is emptied first.
    path.resize(e.depth ? ends.back() : 0);
    if (e.depth) path += '/';
    path += e.name;
    out.push_back(path);
    ends.push_back(path.size());
  }
  return out;
}

std::string DescribeListingError(const ListingError& e) {
  std::string s = "line " + std::to_string(e.line);
  if (e.column) s += ", column " + std::to_string(e.column);
  return s + ": " + e.reason;
}
