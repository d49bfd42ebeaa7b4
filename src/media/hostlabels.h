// Volume labels the user gave host directories, which have none of their
// own: kept in $XDG_DATA_HOME/kivol/labels (default ~/.local/share/kivol/
// labels), one line a directory, known by its device and inode and, as a
// fall-back, by its path.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What tells one directory from every other: its device and inode, and its
// birth time in ns (0 where the file system keeps none), which an inode
// number used again for a new directory does not have. false when there is
// no directory at hostPath.
bool HostDirectoryId(const std::string& hostPath, uint64_t& dev, uint64_t& ino, int64_t& born);
// The labels file; empty when neither XDG_DATA_HOME nor HOME is set.
std::string HostLabelsPath();
// The label remembered for the directory at hostPath (11 bytes, blank
// padded): the line of its device and inode, else the line of its path.
bool RememberedHostLabel(const std::string& hostPath, std::string& label11);
// Remembers label (up to 11 bytes) for the directory at hostPath, in place
// of what was remembered for it. The file is replaced safely, under a lock;
// false when it cannot be written, with the reason in why when given.
bool RememberHostLabel(const std::string& hostPath, std::string_view label, std::string* why = nullptr);
