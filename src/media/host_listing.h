// A host directory seen as a DOS directory: entries with 8.3 short names,
// DOS attributes, sizes and DOS dates.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "media/medium.h"

// A host directory's entries: realName is the name in the host directory,
// name the 8.3 short name DOS shows; entries in byte order of realName.
using HostEntry = MediumEntry;
using HostListing = MediumListing;

// Hands out the work of reading entries [0, n) in ranges to readers
// beside the caller, and returns when all is read.
using ShareWork = std::function<void(size_t n, const std::function<void(size_t from, size_t to)>& read)>;
// Directories of at least this many entries are read with the work shared.
constexpr size_t kShareFrom = 2048;

// Reads a host directory, sharing the reading of a large one's entries
// when share is given. 0, or the errno that stopped it.
int ListHostDir(const std::string& hostPath, HostListing& out, const ShareWork& share = {});
// The same for the directory open on dfd (at hostPath), which it closes
// unless keepOpen; known, if given, is its state as it was opened a moment
// ago, not asked for again.
int ListHostDirFd(int dfd, const std::string& hostPath, HostListing& out, const ShareWork& share = {},
                  bool keepOpen = false, const DirState* known = nullptr);
// Whether the directory at hostPath is still the one that was listed, unchanged.
bool HostListingCurrent(const std::string& hostPath, const HostListing& l);
// The same for the directory open on dfd.
bool HostListingCurrentFd(int dfd, const HostListing& l);

// What looking a name up in host directories cost: the directories whose
// names were read, the names looked for by each spelling of their letters'
// cases, and the directories listed whole as a walk lists them.
struct HostLookupCost {
  uint64_t nameScans = 0, spellingSearches = 0, listings = 0;
};

// How a name that is not there as spelt is looked for in a directory: by
// reading the directory's names, or by looking each spelling of it up (a
// number bounded by its letters, whatever the directory holds); Cheaper
// takes the cheaper one for the directory's size.
enum class NameSearch { Cheaper, ByNames, BySpellings };

// The host name in the directory dir of the entry a DOS path component
// names, as a listing's lookup finds it: the name itself, else the first
// name in byte order that is it in another case, else the entry whose 8.3
// short name it is. A name that is there costs one lookup; otherwise it is
// searched for (nothing is read about the entries), and only a short name
// that may carry a numeric tail has the directory listed whole. 0, ENOENT
// when there is none, or the errno that stopped the search.
int FindHostName(const std::string& dir, std::string_view name, std::string& realName, HostLookupCost& cost,
                 NameSearch search = NameSearch::Cheaper);

// The 8.3 short name a listing of dir gives its entry host; the directory's
// names alone tell it unless host's short name has a numeric tail, and an
// upper-case 8.3 name needs nothing. The host name's upper-cased form when
// dir does not list it.
std::string HostShortName(const std::string& dir, const std::string& host, HostLookupCost& cost);

// DOS date and time words of a host time, in local time, kept within
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
void DosDateTime(time_t t, uint16_t& date, uint16_t& time);
// The local days met by the conversions of many times of many days (the
// files of a listing), each kept in the slot of the UTC day of a time it
// holds; made fresh for the work, so that it is of the zone of that time.
struct LocalDays {
  struct Day {
    time_t dayStart = 1, dayEnd = 0;  // [dayStart, dayEnd) in local time
    uint16_t date = 0;
  };
  std::vector<Day> days = std::vector<Day>(4096);  // eleven years
};
void DosDateTime(time_t t, uint16_t& date, uint16_t& time, LocalDays& days);
// The host time of DOS date and time words read as local time; INT64_MIN for
// a date that is none (0) or impossible.
int64_t DosWordsToTime(uint16_t date, uint16_t time);

// The read-only, hidden, system and archive bits a file's user.DOSATTRIB
// holds (the value begins with the attribute in hex, "0x20"); -1 if none.
int ParseDosAttrib(const char* value, size_t len);

// The file system label of the device mounted on dir, when dir is a mount
// point: found among udev's links by label, readable without privileges.
bool HostMountLabel(const std::string& dir, std::string& label,
                    const char* byLabel = "/dev/disk/by-label");
