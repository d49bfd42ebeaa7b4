// Synthetic catalogs of the media people keep: volumes of photo trees
// (camera names, dated trip folders, "(1)" copies, now and then a video of
// gigabytes), document trees (German, English, Japanese and Greek names of
// invoices, contracts, letters), zip archives with members, a comment on
// one file in sixty, and about one file in ten thousand named "Kopie von X"
// or "X - Kopie". Each volume is made from its number alone, so that a
// volume can be made again later, changed as a volume read a second time
// is, without the rest.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/shortname.h"

namespace catgen {

// Fills a Volume with invented folders and files and gives the paths of its folders. MakeVolume
// seeds an Rng from the volume's number and lets Maker add folders and files until an entry budget
// is spent. Only then does it settle duplicate names, derive the short names and sort the entries,
// in that order, because short names come from the final long names and sorting moves the entries
// that Dir::entry points at. Nodes and entries refer to each other by index, so the vectors can
// grow without breaking a link. ShortPath and RealPath climb those parent indices.
enum Kind : uint8_t { kFile, kDirectory, kArchive, kMember };

struct Entry {
  std::string name, shortName, comment;
  int64_t size = -1;  // -1 for a directory
  int64_t mtime = 0;  // seconds since 1970, UTC
  uint8_t attr = 0x20;
  Kind kind = kFile;
  // Index in Volume::dirs of the node holding the contents of a folder or archive. It stays -1 for
  // plain files and archive members, and the later passes tell the two groups apart by it.
  int childDir = -1;
};

struct Dir {
  // entry is the position of this node's own line in the parent's entries; both are -1 for the
  // root. The name is kept here and in that line, so a rename has to change both.
  int parent = -1, entry = -1;
  std::string name, shortName;
  Kind kind = kDirectory;
  std::vector<Entry> entries;  // in the tree's order (8.3 names ascending)
};

struct Volume {
  std::string label, shortLabel, source;
  int64_t readAt = 0;
  std::vector<Dir> dirs;  // walk order: every parent before its children
};

namespace detail {

struct Rng {
  uint64_t s;
  // SplitMix64: the state moves on by a fixed step and a scrambled copy of it is returned, so
  // neighbouring seeds still give unlike streams.
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above 0.
  int Int(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  template <size_t N>
  const char* Pick(const char* const (&a)[N]) {
    return a[Next() % N];
  }
};

inline const char* const kMonthsDe[] = {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli",
                                        "August", "September", "Oktober", "November", "Dezember"};
inline const char* const kMonthsEl[] = {"Ιανουάριος", "Φεβρουάριος", "Μάρτιος", "Απρίλιος", "Μάιος", "Ιούνιος"};
inline const char* const kDocDe[] = {"Rechnung", "Kontoauszug", "Vertrag", "Angebot", "Brief an Finanzamt",
                                     "Protokoll", "Steuererklärung", "Lohnabrechnung", "Übersicht Konten",
                                     "ÜBERSICHT Versicherungen", "Bewerbung", "Lebenslauf", "Präsentation",
                                     "Mietvertrag", "Nebenkosten", "Kündigung", "Gutschrift", "Mahnung",
                                     "Quittung", "Zeugnis"};
inline const char* const kDocEn[] = {"Invoice", "Report Q3", "Meeting notes", "Budget", "Resume", "Draft final v2",
                                     "Project plan", "Minutes", "Letter to bank", "Tax return", "Receipt", "Offer"};
inline const char* const kDocJa[] = {"請求書", "会議資料", "見積書", "議事録", "報告書", "契約書", "領収書"};
inline const char* const kDocEl[] = {"Τιμολόγιο", "Αναφορά", "Σύμβαση", "ΑΝΤΙΓΡΑΦΟ συμβολαίου", "Απόδειξη",
                                     "Επιστολή"};
// Pick gives each element the same chance, so repeats are weights: ".pdf" fills three of nine
// places and comes up a third of the time.
inline const char* const kDocExt[] = {".pdf", ".pdf", ".pdf", ".docx", ".xlsx", ".odt", ".txt", ".pptx", ".doc"};
inline const char* const kTrips[] = {"Urlaub Kreta", "Hochzeit Anna", "Geburtstag Oma", "Weihnachten", "Ostern",
                                     "Skiurlaub", "Summer holiday", "Trip to Rome", "Garten", "Kindergarten Fest",
                                     "夏休み", "家族旅行", "Διακοπές", "Πάσχα", "Baustelle", "Umzug"};
inline const char* const kCameras[] = {"100CANON", "101CANON", "100NIKON", "100APPLE", "100MSDCF", "100OLYMP"};
inline const char* const kComments[] = {"Original auf Festplatte 2", "nicht löschen", "checked 2020", "für Steuer",
                                        "scan from paper", "ausgedruckt", "master copy"};

// Turns seconds since 1970 into a UTC date. Years are counted from March, which puts the leap day
// last, and January and February are moved to the next year at the end. t must not be negative,
// since the division by 86400 rounds toward zero.
inline void Civil(int64_t t, int& y, int& m, int& d) {
  // For t = 1104537600: day 12784, z = 732252, era 5, doe 1767, yoe 4, doy 306, mp 10, which gives
  // 1 January 2005.
  int64_t z = t / 86400 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// fmt may use up to six ints, in the order year, month, day, hour, minute, second. A shorter one
// such as "%04d-%02d-%02d " is fine, as printf ignores arguments left over.
inline std::string Stamp(const char* fmt, int64_t t) {
  int y, m, d;
  Civil(t, y, m, d);
  int s = static_cast<int>(t % 86400);
  char b[96];
  std::snprintf(b, sizeof b, fmt, y, m, d, s / 3600, s / 60 % 60, s % 60);
  return b;
}

struct Maker {
  Volume& g;
  Rng rng;
  int budget;  // entries left to make
  int64_t kopieEvery;
  uint64_t salt;
  // Entries made so far, a replaced file not counted; Kopie hashes it as the number of the file
  // about to be added.
  int made = 0;

  // Hashes made with salt instead of drawing from rng, so asking does not move the random stream.
  // A hit does move it, through the extra draw in AddFile. kopieEvery must not be 0.
  bool Kopie() {
    uint64_t h = (static_cast<uint64_t>(made) * 0x9E3779B97F4A7C15ull) ^ salt;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h % static_cast<uint64_t>(kopieEvery) == 0;
  }

  // Gives the index of the new node, not a reference, because the next push_back on dirs may move
  // them all. A child costs two of the budget, its entry and its node; the root (parent -1) has no
  // entry and costs one.
  int NewDir(int parent, std::string name, Kind kind = kDirectory) {
    Dir d;
    d.parent = parent;
    d.name = std::move(name);
    d.kind = kind;
    g.dirs.push_back(std::move(d));
    const int id = static_cast<int>(g.dirs.size()) - 1;
    if (parent >= 0) {
      Entry e;
      e.name = g.dirs[static_cast<size_t>(id)].name;
      e.attr = kind == kArchive ? 0x20 : 0x10;
      e.kind = kind;
      e.size = kind == kArchive ? 20000 + rng.Int(5000000) : -1;
      e.mtime = 1104537600 + static_cast<int64_t>(rng.Next() % 600000000);
      e.childDir = id;
      // Taken before the push_back below, while size() is still the position the new entry will
      // get.
      g.dirs[static_cast<size_t>(id)].entry = static_cast<int>(g.dirs[static_cast<size_t>(parent)].entries.size());
      g.dirs[static_cast<size_t>(parent)].entries.push_back(std::move(e));
      --budget;
      ++made;
    }
    --budget;  // the node
    return id;
  }

  void AddFile(int dir, std::string name, int64_t size, int64_t mtime) {
    if (Kopie()) {
      const size_t dot = name.rfind('.');
      if (rng.Int(2)) name = "Kopie von " + name;
      else if (dot != std::string::npos) name = name.substr(0, dot) + " - Kopie" + name.substr(dot);
      else name += " - Kopie";
    }
    Entry e;
    e.name = std::move(name);
    e.size = size;
    e.mtime = mtime;
    e.attr = rng.Int(40) == 0 ? 0x21 : 0x20;
    if (rng.Int(60) == 0) e.comment = rng.Pick(kComments);
    g.dirs[static_cast<size_t>(dir)].entries.push_back(std::move(e));
    --budget;
    ++made;
    // Now and then a file is an archive, its members under a node of their own.
    if (rng.Int(300) == 0 && budget > 40) {
      // The file just added is taken out and put back through NewDir, which links entry and node.
      // "Vertrag Mai 2010.pdf" becomes "Vertrag Mai 2010 Archiv.zip", with a size and time of its
      // own.
      Entry& a = g.dirs[static_cast<size_t>(dir)].entries.back();
      const size_t dot = a.name.rfind('.');
      a.name = (dot == std::string::npos ? a.name : a.name.substr(0, dot)) + " Archiv.zip";
      // A copy, because pop_back destroys the entry a refers to.
      const std::string an = a.name;
      g.dirs[static_cast<size_t>(dir)].entries.pop_back();
      ++budget;
      --made;
      const int node = NewDir(dir, an, kArchive);
      // 5 to 34 members. With the budget at its least, 41, the file returns one, entry and node
      // take two, and 34 members leave 6, so an archive cannot overdraw it.
      const int n = 5 + rng.Int(30);
      for (int i = 0; i < n; ++i) {
        Entry m;
        m.name = std::string(rng.Pick(kDocDe)) + " " + std::to_string(2000 + rng.Int(24)) + rng.Pick(kDocExt);
        m.kind = kMember;
        m.size = 1000 + rng.Int(2000000);
        m.mtime = mtime - rng.Int(10000000);
        g.dirs[static_cast<size_t>(node)].entries.push_back(std::move(m));
        --budget;
        ++made;
      }
    }
  }

  void PhotoFolder(int dir, int64_t t0, int n) {
    // Drawn once, so that a folder keeps one camera's way of naming.
    const int style = rng.Int(6);
    int seq = 1 + rng.Int(8000);
    int64_t t = t0;
    for (int i = 0; i < n && budget > 0; ++i) {
      t += 5 + rng.Int(600);
      char b[96];
      const bool video = rng.Int(25) == 0;
      switch (style) {
        case 0: std::snprintf(b, sizeof b, "IMG_%04d.JPG", seq++ % 10000); break;
        case 1: std::snprintf(b, sizeof b, "DSC_%04d.JPG", seq++ % 10000); break;
        case 2: std::snprintf(b, sizeof b, "P%07d.JPG", 1000000 + seq++); break;
        case 3:
          std::snprintf(b, sizeof b, "%s",
                        Stamp(video ? "VID_%04d%02d%02d_%02d%02d%02d.mp4" : "IMG_%04d%02d%02d_%02d%02d%02d.jpg", t)
                            .c_str());
          break;
        case 4: std::snprintf(b, sizeof b, "%s", Stamp("PXL_%04d%02d%02d_%02d%02d%02d.jpg", t).c_str()); break;
        default:
          std::snprintf(b, sizeof b, "%s", Stamp("WhatsApp Image %04d-%02d-%02d at %02d.%02d.%02d.jpeg", t).c_str());
      }
      std::string name = b;
      // rfind, since the WhatsApp names have dots in the time as well; the mark belongs before the
      // last one.
      if (rng.Int(30) == 0) name.insert(name.rfind('.'), " (1)");
      // The video range is drawn with Next because 6000000000 does not fit the int that Int takes.
      const int64_t size =
          video ? 100000000 + static_cast<int64_t>(rng.Next() % 6000000000ull) : 1500000 + rng.Int(7000000);
      AddFile(dir, std::move(name), size, t);
    }
  }

  void DocFolder(int dir, int lang, int year, int n) {
    for (int i = 0; i < n && budget > 0; ++i) {
      std::string name;
      const int month = rng.Int(12);
      switch (lang) {
        case 0: name = std::string(rng.Pick(kDocDe)) + " " + kMonthsDe[month] + " " + std::to_string(year); break;
        case 1: name = std::string(rng.Pick(kDocEn)) + " " + std::to_string(year) + "-" + std::to_string(month + 1); break;
        case 2:
          name = std::string(rng.Pick(kDocJa)) + "_" + std::to_string(year) + "年" + std::to_string(month + 1) + "月";
          break;
        // The Greek table has six months, so the remainder keeps the index inside it.
        default: name = std::string(rng.Pick(kDocEl)) + " " + kMonthsEl[month % 6] + " " + std::to_string(year);
      }
      if (rng.Int(8) == 0) name += " (" + std::to_string(2 + rng.Int(5)) + ")";
      // Replaces the whole name, number included; the extension follows in either case.
      if (rng.Int(20) == 0) name = "Scan_" + std::to_string(1000 + rng.Int(9000));
      name += rng.Pick(kDocExt);
      // Uses the mean year of 365.2425 days and a twelfth of it, so a time near a month's edge can
      // fall a day or two outside the month drawn.
      const int64_t t = (static_cast<int64_t>(year) - 1970) * 31556952 + month * 2629746 + rng.Int(2629746);
      AddFile(dir, std::move(name), 8000 + rng.Int(3000000), t);
    }
  }
};

}  // namespace detail

// Volume v, of about entriesPerVolume entries; names with "kopie" about once
// every kopieEvery files. variant 0 is the volume as first read, 1 the same
// volume read again (some files gone, some new).
inline Volume MakeVolume(int v, int entriesPerVolume, int64_t kopieEvery, int variant = 0) {
  using namespace detail;
  Volume g;
  // The seed depends on v alone and the variant only enters the salt. Both readings thus start on
  // the same stream and part where a "Kopie" falls differently or the budget runs out.
  Maker mk{g, Rng{static_cast<uint64_t>(v) * 7919 + 17}, entriesPerVolume - 1, kopieEvery,
           static_cast<uint64_t>(v) * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(variant)};
  const int type = v % 4;
  char lab[64];
  const char* kinds[] = {"FOTOS", "DOKUMENTE", "ARCHIV", "BACKUP"};
  std::snprintf(lab, sizeof lab, "%s_%04d", kinds[type], v);
  // Cut to the 11 characters of a FAT volume label: "DOKUMENTE_0001" gives "DOKUMENTE_0:".
  g.shortLabel = std::string(lab).substr(0, 11) + ":";
  const char* real[] = {"Fotos Teil ", "Dokumente ", "Archiv ", "Sicherung "};
  g.label = real[type] + std::to_string(v);
  g.source = type == 0 ? "/media/cdrom" : type == 1 ? "/dev/sdb1" : "/mnt/backup";
  g.readAt = 1500000000 + static_cast<int64_t>(v) * 86400 + variant * 40000000;
  // The root must come first: the code below passes 0 as its index, and the path functions stop
  // there.
  mk.NewDir(-1, "");
  if (variant) mk.budget -= 30;
  while (mk.budget > 0) {
    const int kindOf = type == 0 ? 0 : type == 1 ? 1 : mk.rng.Int(2);
    if (kindOf == 0) {
      const int year = 2003 + mk.rng.Int(20);
      // Each draw is made only if the one before missed: DCIM gets 1/3, the Japanese name 1/6, the
      // Greek one 1/10 and "Fotos" the remaining 2/5.
      const char* top = mk.rng.Int(3) == 0   ? "DCIM"
                        : mk.rng.Int(4) == 0 ? "写真"
                        : mk.rng.Int(5) == 0 ? "Φωτογραφίες"
                                             : "Fotos";
      const int t = mk.NewDir(0, top);
      const int y = mk.NewDir(t, std::to_string(year));
      // The limit is drawn again at each test: the first folder always passes it, a second in 5 of
      // 6 cases, and a seventh never.
      for (int k = 0; k < 1 + mk.rng.Int(6) && mk.budget > 0; ++k) {
        const int64_t t0 = (static_cast<int64_t>(year) - 1970) * 31556952 + mk.rng.Int(31556952);
        const std::string folder =
            std::string(top) == "DCIM" ? mk.rng.Pick(kCameras) : Stamp("%04d-%02d-%02d ", t0) + mk.rng.Pick(kTrips);
        mk.PhotoFolder(mk.NewDir(y, folder), t0, 40 + mk.rng.Int(300));
      }
    } else {
      int lang = mk.rng.Int(10);
      // Half German, three tenths English, one tenth each Japanese and Greek. The number indexes
      // tops and subs and picks the case in DocFolder, so all three must keep one order.
      lang = lang < 5 ? 0 : lang < 8 ? 1 : lang < 9 ? 2 : 3;
      const char* tops[] = {"Dokumente", "Documents", "書類", "Έγγραφα"};
      const char* subs[][3] = {{"Rechnungen", "Steuer", "Versicherung"},
                               {"Work", "Bank", "Projects"},
                               {"仕事", "銀行", "学校"},
                               {"Εργασία", "Τράπεζα", "Σχολείο"}};
      const int t = mk.NewDir(0, tops[lang]);
      const int s = mk.NewDir(t, subs[lang][mk.rng.Int(3)]);
      for (int k = 0; k < 1 + mk.rng.Int(4) && mk.budget > 0; ++k) {
        const int year = 1998 + mk.rng.Int(25);
        mk.DocFolder(mk.NewDir(s, std::to_string(year)), lang, year, 10 + mk.rng.Int(150));
      }
    }
  }
  // Folders of one name under one parent are one folder on a medium.
  for (size_t i = 1; i < g.dirs.size(); ++i) {
    Dir& d = g.dirs[i];
    Dir& p = g.dirs[static_cast<size_t>(d.parent)];
    int n = 0;
    // Looks for another entry of the same name beside this one. An earlier folder gets its index
    // in dirs added and the last keeps the plain name: "Fotos" at 1 and 40 become "Fotos 1" and
    // "Fotos". This relies on d.entry, so it has to precede the sort.
    for (const Entry& e : p.entries)
      if (e.name == d.name && e.childDir != static_cast<int>(i)) ++n;
    if (n) {
      d.name += " " + std::to_string(i);
      p.entries[static_cast<size_t>(d.entry)].name = d.name;
    }
  }
  // Files of one name in a folder get a number, as a copy would.
  for (Dir& d : g.dirs) {
    // A copy of the names, because the entries are renamed while it is walked.
    std::vector<std::string> seen;
    for (Entry& e : d.entries) seen.push_back(e.name);
    std::sort(seen.begin(), seen.end());
    for (size_t i = 1; i < seen.size(); ++i)
      if (seen[i] == seen[i - 1]) {
        // The first equal pair renames all files of that name, so two become "(2)" and "(3)" and
        // none stays bare. For three files the second pair then finds nothing left to rename.
        // Folders and archives are passed over, as their nodes hold the name too.
        int n = 2;
        for (Entry& e : d.entries)
          if (e.name == seen[i] && e.childDir < 0) {
            const size_t dot = e.name.rfind('.');
            e.name.insert(dot == std::string::npos ? e.name.size() : dot, " (" + std::to_string(n++) + ")");
          }
      }
  }
  // Short names as a FAT medium gives them, then the tree's order.
  for (Dir& d : g.dirs) {
    std::vector<ShortNameInput> in;
    for (size_t i = 0; i < d.entries.size(); ++i) in.push_back({d.entries[i].name, i});
    std::vector<std::string> sn = MakeShortNames(in);
    // Relies on the short names coming back in the order of the input.
    for (size_t i = 0; i < d.entries.size(); ++i) d.entries[i].shortName = sn[i];
    std::vector<size_t> order(d.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, since the comparison reads d.entries; the entries are moved only once the
    // order is settled.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return d.entries[a].shortName < d.entries[b].shortName; });
    std::vector<Entry> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move(d.entries[i]));
    d.entries = std::move(sorted);
    // The sort has moved the entries, so each child node is told its new position.
    for (size_t i = 0; i < d.entries.size(); ++i)
      if (d.entries[i].childDir >= 0) g.dirs[static_cast<size_t>(d.entries[i].childDir)].entry = static_cast<int>(i);
  }
  // Needs the positions just renewed; an old one would fetch a neighbour's short name.
  for (Dir& d : g.dirs)
    if (d.parent >= 0)
      d.shortName = g.dirs[static_cast<size_t>(d.parent)].entries[static_cast<size_t>(d.entry)].shortName;
  return g;
}

// The 8.3 path the tree keeps as a node's comment ("LABEL:\A\B"), and the
// real path below the volume ("a/b").
inline std::string ShortPath(const Volume& g, int dir) {
  // The recursion ends here, since a parent always has a lower index than its child.
  if (dir <= 0) return g.shortLabel;
  const Dir& d = g.dirs[static_cast<size_t>(dir)];
  return ShortPath(g, d.parent) + "\\" + d.shortName;
}
inline std::string RealPath(const Volume& g, int dir) {
  if (dir <= 0) return "";
  const Dir& d = g.dirs[static_cast<size_t>(dir)];
  const std::string up = RealPath(g, d.parent);
  // The root gives an empty path, so a top folder gets no leading slash: "Fotos", then
  // "Fotos/2010".
  return up.empty() ? d.name : up + "/" + d.name;
}

}  // namespace catgen
