// DOS 8.3 short names for the entries of a host directory.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when name is a valid stored 8.3 name: a base of 1-8 and an optional
// extension of 1-3 characters DOS accepts, in upper case.
bool IsValidShortName(std::string_view name);

// The upper-cased form a host name would have as a short name before any
// tail is added (the leading dot of a hidden name dropped); valid is set when
// that form is itself a valid 8.3 name.
std::string ShortNameCandidate(std::string_view hostName, bool& valid);

// One host name of a directory, with the key that orders the assignment of
// numeric tails: entries with older keys keep their tails when others come.
struct ShortNameInput {
  std::string_view host;
  uint64_t age = 0;  // birth time (ns) where known, else the inode number
};

// The short name of a host name with numeric tail t (t > 0), as
// MakeShortNames builds one: into out (12 bytes), its length; 0 when the
// tail does not fit.
size_t TailedShortName(std::string_view host, unsigned long tail, char* out);

// Short names for all entries of one directory, in the order given. The
// result depends only on the set of (host, age) pairs, not on their order.
std::vector<std::string> MakeShortNames(const std::vector<ShortNameInput>& in);

// The first twelve bytes of a name and its length as two words that order
// as the bytes, unsigned, then the lengths do (std::string's order): names
// of up to twelve bytes, every 8.3 name among them, compare as their keys.
struct NameOrderKey {
  uint64_t hi = 0, lo = 0;
  auto operator<=>(const NameOrderKey&) const = default;
};
NameOrderKey NameOrderKeyOf(std::string_view name);
