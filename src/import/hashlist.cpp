// Hash lists: the lines that sha256sum, md5sum, b3sum and xxhsum write
// ("HEX  path", "HEX *path" in binary mode), the BSD tagged lines of --tag
// and of xxhsum ("ALGO (path) = HEX"), either with a leading '\' when the
// path is escaped ("\\" for '\', "\n" for a newline), and hashdeep's CSV
// ("%%%% HASHDEEP-1.0", "%%%% size,md5,...,filename", "## " comments).
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "import/listing_parts.h"

namespace {

// The digest a number of hex digits usually is, when the list does not say.
const char* AlgorithmByDigits(size_t digits) {
  // A hex digit holds four bits, so 64 digits are 256 bits. Algorithms share lengths: a b3sum
  // digest also has 64 and is taken as sha256 unless options.algorithm names it.
  switch (digits) {
    case 8: return "xxh32";
    case 16: return "xxh64";
    case 32: return "md5";
    case 40: return "sha1";
    case 56: return "sha224";
    case 64: return "sha256";
    case 96: return "sha384";
    case 128: return "sha512";
    default: return nullptr;
  }
}

// Changes ASCII letters only, whatever the locale, so that "SHA256" from a tagged line and
// "sha256" compare equal as algorithm names.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An escaped path ("\\" and "\n", "\r" as coreutils writes them) as it is.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Steps onto the character after the backslash, so each pair is used up whole: an escaped
    // backslash followed by the letter n gives a backslash and an n, not a newline. A backslash
    // ending the path has no partner and is refused.
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// The state of one list while it is read. HashdeepLine or SumLine takes a line apart, Digest
// checks each digest, and Record files the result in the tree. A bad line adds an error and is
// left there, so that one pass reports many lines. ParseHashList fills the fields by position:
// keep their order and its initializer in step.
struct HashListReader {
  const HashListOptions& options;
  PathTree tree;
  std::vector<ListingError> errors;
  std::vector<std::string_view> names;
  // Lines filed without an error; zero at the end means that the list held no digest.
  size_t records = 0;
  // hashdeep: the columns its header names (the last is the file's name).
  bool hashdeep = false;
  // Empty until a usable header has been read, which is how HashdeepLine knows that it cannot yet
  // read data lines.
  std::vector<std::string> columns;

  void Error(size_t line, std::string reason) {
    if (errors.size() < kMaxListingErrors) errors.push_back({line, 0, std::move(reason)});
  }

  // One digest for path: algorithm empty to name it by its digits.
  bool Digest(size_t line, std::string_view algorithm, std::string_view hexText, ImportedHash& h) {
    if (!LowerHex(hexText, h.hex)) {
      Error(line, "a digest that is not hexadecimal digits");
      return false;
    }
    // The name on the line or in the header comes first, then the caller's option, and only then
    // the guess by length.
    if (algorithm.empty()) algorithm = options.algorithm;
    if (algorithm.empty()) {
      const char* guess = AlgorithmByDigits(h.hex.size());
      if (!guess) {
        Error(line, "a digest of " + std::to_string(h.hex.size()) + " digits, which names no known algorithm");
        return false;
      }
      algorithm = guess;
    }
    h.algorithm = Lower(algorithm);
    const size_t want = HexDigitsOf(h.algorithm);
    // A length of 0 from HexDigitsOf sets no expectation, so a digest under such a name passes
    // with whatever length it has.
    if (want && want != h.hex.size()) {
      Error(line, "a " + h.algorithm + " digest of " + std::to_string(h.hex.size()) + " digits (it has " +
                      std::to_string(want) + ")");
      return false;
    }
    return true;
  }

  // Files the digests of one path and moves them out of hashes. A null size means that the list
  // gave none, and the entry's size is then left alone.
  void Record(size_t line, std::string_view path, std::vector<ImportedHash>& hashes, const uint64_t* size) {
    while (path.size() > 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
    if (const char* bad = SplitRelativePath(path, names)) {
      Error(line, std::string(bad) + (hashdeep && !path.empty() && path.front() == '/' ? " (hashdeep -l writes relative paths)" : ""));
      return;
    }
    uint32_t node = 0;
    size_t clash = 0;
    if (const char* bad = AddPath(tree, names, false, line, true, node, clash)) {
      Error(line, std::string(bad) + (clash ? " (see line " + std::to_string(clash) + ")" : ""));
      return;
    }
    ImportedEntry& e = tree.nodes[node].entry;
    for (ImportedHash& h : hashes) {
      // The node may hold digests from an earlier line, and those of this line join them one at a
      // time. So this also catches a hashdeep header that names the same algorithm twice.
      for (const ImportedHash& had : e.hashes)
        if (had.algorithm == h.algorithm) {
          Error(line, "a second " + h.algorithm + " digest for the file (see line " +
                          std::to_string(tree.nodes[node].line) + ")");
          return;
        }
      e.hashes.push_back(std::move(h));
    }
    if (size) {
      e.size = *size;
      e.hasSize = true;
    }
    ++records;
  }

  void HashdeepLine(size_t line, std::string_view l) {
    if (l.rfind("##", 0) == 0) return;
    if (l.rfind("%%%% ", 0) == 0) {
      // Tested before the columns are read, because the version line starts with the same "%%%% "
      // and would otherwise be taken for a list of column names.
      if (l.rfind("%%%% HASHDEEP-", 0) == 0) return;
      columns.clear();
      for (std::string_view rest = l.substr(5);;) {
        const size_t comma = rest.find(',');
        columns.push_back(Lower(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      if (columns.back() != "filename") {
        Error(line, "a hashdeep header whose last column is not \"filename\"");
        // With the columns cleared, data lines after a refused header are reported too, instead of
        // being read by an earlier header's columns.
        columns.clear();
      } else if (columns.size() < 2 || (columns.size() == 2 && columns[0] == "size")) {
        Error(line, "a hashdeep header that names no digest");
        columns.clear();
      }
      return;
    }
    if (columns.empty()) {
      Error(line, "a hashdeep line before the header naming its columns");
      return;
    }
    std::vector<ImportedHash> hashes;
    uint64_t size = 0;
    bool hasSize = false;
    // Stops before the last column, so commas in a file name survive: under "size,md5,filename"
    // the line "5,HEX,a,b.txt" leaves "a,b.txt" in l as the path.
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
      const size_t comma = l.find(',');
      if (comma == std::string_view::npos) {
        Error(line, "fewer columns than the hashdeep header names");
        return;
      }
      const std::string_view cell = l.substr(0, comma);
      l.remove_prefix(comma + 1);
      if (columns[c] == "size") {
        auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), size);
        // from_chars stops at the first character that is not a digit, so the end is compared as
        // well: "12x" is refused, as is a number too large for 64 bits.
        if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty()) {
          Error(line, "a size that is not a number of bytes");
          return;
        }
        hasSize = true;
      } else if (!Digest(line, columns[c], cell, hashes.emplace_back())) {
        return;
      }
    }
    Record(line, l, hashes, hasSize ? &size : nullptr);
  }

  // The line must not be empty, since its first character is read at once; ParseHashList skips
  // blank lines before it calls this.
  void SumLine(size_t line, std::string_view l) {
    const bool escaped = l.front() == '\\';
    if (escaped) l.remove_prefix(1);
    const size_t space = l.find(' ');
    if (space == 0 || space == std::string_view::npos || space + 2 > l.size()) {
      Error(line, "not a line of digest and path");
      return;
    }
    std::vector<ImportedHash> hashes(1);
    std::string_view path;
    if (l[space + 1] == '(') {  // ALGO (path) = HEX
      // Searched from the right, since the path may itself contain ") = " while a hexadecimal
      // digest cannot.
      const size_t close = l.rfind(") = ");
      if (close == std::string_view::npos || close < space + 2) {
        Error(line, "a tagged line without \") = \" before its digest");
        return;
      }
      for (char c : l.substr(0, space))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
          Error(line, "a tagged line whose algorithm is not a name");
          return;
        }
      if (!Digest(line, l.substr(0, space), l.substr(close + 4), hashes[0])) return;
      // In "MD5 (a) = HEX" space is 3 and close is 6: the path is the one character at 5, and the
      // digest starts at 10.
      path = l.substr(space + 2, close - space - 2);
    } else if (l[space + 1] == ' ' || l[space + 1] == '*') {  // HEX  path, HEX *path
      if (!Digest(line, "", l.substr(0, space), hashes[0])) return;
      path = l.substr(space + 2);
    } else {
      Error(line, "not a line of digest and path (two spaces, or a space and '*', between them)");
      return;
    }
    // Declared outside the block because path becomes a view of it and must stay valid until
    // Record returns.
    std::string unescaped;
    if (escaped) {
      if (!Unescape(path, unescaped)) {
        Error(line, "an escaped path with an escape other than \\\\, \\n or \\r");
        return;
      }
      path = unescaped;
    }
    Record(line, path, hashes, nullptr);
  }
};

}  // namespace

Listing ParseHashList(std::string_view text, const HashListOptions& options) {
  HashListReader r{options, {}, {}, {}, 0, false, {}};
  size_t lineNo = 0;
  bool first = true;
  // Stops once the error limit is reached, since further errors would not be kept. A last line
  // without a newline is read too: at then passes the text's size and ends the loop.
  for (size_t at = 0; at < text.size() && r.errors.size() < kMaxListingErrors;) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);  // a list made on DOS or Windows
    if (l.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (l.find('\0') != std::string_view::npos) {
      r.Error(lineNo, "a NUL in the line");
      continue;
    }
    // The first line that is neither blank nor holds a NUL settles the format for the whole list.
    if (first) r.hashdeep = l.rfind("%%%% HASHDEEP-", 0) == 0;
    first = false;
    if (r.hashdeep) r.HashdeepLine(lineNo, l);
    else r.SumLine(lineNo, l);
  }
  Listing out;
  // One error refuses the whole list: the entries already in the tree are not handed out beside
  // the errors.
  if (!r.errors.empty()) {
    out.errors = std::move(r.errors);
    return out;
  }
  if (r.records == 0) return RefusedListing(lineNo ? lineNo : 1, 0, "no digests in the list");
  out.entries = FlattenTree(r.tree);
  return out;
}
