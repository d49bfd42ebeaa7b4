// What the listing readers share: names and paths checked the same way for
// every format, times, digests, lines, and the tree that listings of paths
// in any order (rclone, hash lists) are gathered into.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/listing.h"

// Text as UTF-8: every byte that begins no valid character (a Latin-1 name,
// a cut-short sequence, an overlong form, a surrogate) becomes U+FFFD, as
// rclone and b3sum show such names.
bool IsValidUtf8(std::string_view s);
std::string RepairedUtf8(std::string_view s);

// Why name cannot be one entry's name, or nullptr when it can.
const char* BadEntryName(std::string_view name);

// A relative path split at '/' into names; nullptr, or why it is refused
// (absolute, "." or ".." or an empty name in it, a NUL).
const char* SplitRelativePath(std::string_view path, std::vector<std::string_view>& names);

// An RFC 3339 time ("2024-05-06T07:08:09.123456789+02:00", 'Z' for UTC) as
// UTC seconds, any fraction dropped. false when it is not one.
bool ParseRfc3339(std::string_view text, int64_t& seconds);

// Hexadecimal digits in lower case into out; false when s is empty, of odd
// length or holds anything else.
bool LowerHex(std::string_view s, std::string& out);

// The number of hexadecimal digits a named digest has, 0 when the name is
// not one of the known ones.
size_t HexDigitsOf(std::string_view algorithm);

// Line and column of a byte offset in text, counted from 1. Asked in rising
// order it counts each line once.
struct LineCounter {
  std::string_view text;
  size_t offset = 0;
  size_t line = 1;
  size_t lineStart = 0;
  void At(size_t at, size_t& lineOut, size_t& columnOut);
};

// Entries gathered by path, in any order, into a tree; directories that only
// the paths below them name are implied (listed false) until listed.
struct PathTree {
  struct Node {
    ImportedEntry entry;
    size_t line = 0;  // where the listing names it (0: implied)
    std::vector<uint32_t> children;
  };
  std::vector<Node> nodes{Node{}};  // nodes[0]: the root
  std::unordered_map<std::string, uint32_t> byPath;
};

// The node for names (a path split by SplitRelativePath), made with the
// directories above it as needed; isDir says what the listing calls it.
// An entry already listed under that path is an error unless mergeFiles and
// both are files (a hash list naming a file again for another digest); then
// the same node. nullptr, or why the path cannot be added (reason and the
// line it clashes with in clashLine).
const char* AddPath(PathTree& tree, const std::vector<std::string_view>& names, bool isDir, size_t line,
                    bool mergeFiles, uint32_t& node, size_t& clashLine);

// The tree's entries in depth-first order, each directory before its entries.
std::vector<ImportedEntry> FlattenTree(PathTree& tree);

// A listing refused for one fault.
Listing RefusedListing(size_t line, size_t column, std::string reason);
