/*
 * Writes catalog entries as tab-separated lines, CSV or JSON from two sources: the view of a
 * Found, or an entry of the tree itself. PutTsv and PutRecord wrap the source in ViewFields or
 * TreeFields, and the templates Tsv and Record write both through the same accessors. Text in code
 * page 437 goes through Output::Cp437, while UTF-8 from the facts goes through PutUtf8, which
 * deals with bad bytes and control characters. A run of records is framed by BeginRecords and
 * EndRecords, which must get the same format as the PutRecord calls between them. No state is kept
 * here between calls, so the caller tracks which record is the first and whether there was one.
 */
#include "commands/entries.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <type_traits>

#include "cp437/cp437.h"
#include "files/textfile.h"

namespace {

// The range is tested before the cast, as converting a double outside int64_t is undefined. Values
// with a fraction, large ones and NaN fall through to FormatWhole.
void PutWhole(Output& out, double v) {
  char n[kWholeMax];
  // Sizes are whole numbers well below 2^53: the integer is the text.
  if (v > -1e15 && v < 1e15 && static_cast<double>(static_cast<int64_t>(v)) == v) {
    // Below 1e15 there are at most 15 digits and a sign. The end pointer n + 24 requires kWholeMax
    // to be at least 24.
    out.Put(std::string_view(n, static_cast<size_t>(std::to_chars(n, n + 24, static_cast<int64_t>(v)).ptr - n)));
    return;
  }
  out.Put(std::string_view(n, FormatWhole(v, n)));
}

// The bytes of text, as they are, up to the first one of stop.
size_t Upto(std::string_view text, size_t from, char stop1, char stop2) {
  while (from < text.size() && text[from] != stop1 && text[from] != stop2) ++from;
  // Equals text.size() when neither stop occurs, which the callers use as their end test. A caller
  // with a single stop passes it twice.
  return from;
}

// Takes off one closing colon, so "DISK1:" gives "DISK1". The empty test comes first because
// back() on an empty view is undefined.
std::string_view VolumeLabel(std::string_view n) {
  if (!n.empty() && n.back() == ':') n.remove_suffix(1);
  return n;
}

// What the writers read of an entry: a Found's view (real: with its real
// name, path, exact size, time and full comment), or the tree's own fields
// with nothing copied (never real).
struct ViewFields {
  // A reference, so these fields may not outlive the view they were made from; the writers build
  // them for a single call.
  const FoundView& v;
  bool real;
  EntryKind Kind() const { return v.kind; }
  uint8_t Attr() const { return v.attr; }
  double TreeSize() const { return v.treeSize; }
  int16_t Date() const { return v.date; }
  bool HasComment() const { return v.hasComment; }
  std::string_view ShortName() const { return v.shortName; }
  std::string_view DirShort() const { return v.dirShort; }
  std::string_view VolumeShort() const { return v.volumeShort; }
  std::string_view Comment() const { return v.comment; }
};
// Has no member v, so shared code may touch f.v only inside an if constexpr on kMayBeReal. A plain
// if on real would still have to compile for this type and fail.
struct TreeFields {
  const EntryRef& r;
  static constexpr bool real = false;
  EntryKind Kind() const { return r.kind; }
  uint8_t Attr() const { return r.e->Attr; }
  double TreeSize() const { return r.e->Size; }
  int16_t Date() const { return r.e->Date; }
  bool HasComment() const { return static_cast<bool>(r.e->Comment); }
  std::string_view ShortName() const { return r.e->Name.sv(); }
  std::string_view DirShort() const { return r.dirPath; }
  std::string_view VolumeShort() const { return r.volume->Name.sv(); }
  std::string_view Comment() const { return CommentText(*r.e); }
};
template <class F>
constexpr bool kMayBeReal = std::is_same_v<F, ViewFields>;

// "/" and the path of the directory below the volume; none for a volume.
std::string RealPath(const FoundView& v) {
  // A path of "docs/old" gives "/docs/old", and an empty one, the starting directory, gives "/".
  return v.kind == EntryKind::Volume ? std::string() : "/" + std::string(v.dirPath);
}

// The path inside the volume: "\\" for its starting directory.
template <class F>
std::string_view PathInVolume(const F& r) {
  // The directory's path starts with the volume's name, which is cut off here: volume "DISK1:" and
  // path "DISK1:\DOS" leave "\DOS". A path without that prefix is returned whole.
  if (r.Kind() == EntryKind::Volume) return {};
  std::string_view vol = r.VolumeShort(), p = r.DirShort();
  if (p.substr(0, vol.size()) == vol) p.remove_prefix(vol.size());
  return p.empty() ? std::string_view("\\") : p;
}

// Quotes the field only if it holds a comma or a quote, doubling each inner quote: 5" becomes
// "5""". Line breaks need no test, since Cp437 writes control bytes as glyphs.
void PutCsvText(Output& out, std::string_view cp437) {
  if (Upto(cp437, 0, ',', '"') == cp437.size()) {
    out.Cp437(cp437);
    return;
  }
  out.Put('"');
  for (size_t from = 0;;) {
    size_t q = Upto(cp437, from, '"', '"');
    out.Cp437(cp437.substr(from, q - from));
    if (q == cp437.size()) break;
    out.Put("\"\"");
    from = q + 1;
  }
  out.Put('"');
}

// UTF-8 text with what is not UTF-8 as U+FFFD; control characters as
// escapes (JSON), as "?" (the tab-separated lines, where they would end a
// field or a line), or as they are (CSV, inside quotes).
enum class Controls { Escape, Mark, Keep };
void PutUtf8(Output& out, std::string_view s, Controls c) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = NextUtf8(s, i, cp);
    // A length of 0 marks a byte that starts no valid sequence. Stepping over just that byte keeps
    // the loop moving and lets decoding pick up again at the next one.
    if (n == 0) {
      out.Put("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    // DEL (0x7F) is handled with the control characters below 0x20.
    if (cp < 0x20 || cp == 0x7F) {
      if (c == Controls::Mark) {
        out.Put('?');
      } else if (c == Controls::Escape) {
        char e[8];
        std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(cp));
        out.Put(e);
      } else {
        out.Put(static_cast<char>(cp));
      }
    } else if (c == Controls::Escape && (cp == '"' || cp == '\\')) {
      out.Put('\\');
      out.Put(static_cast<char>(cp));
    } else {
      out.Put(s.substr(i, n));
    }
    i += n;
  }
}

void PutCsvUtf8(Output& out, std::string_view s) {
  // Unlike PutCsvText, this must also quote for CR and LF, because Controls::Keep writes them
  // unchanged.
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
    PutUtf8(out, s, Controls::Keep);
    return;
  }
  out.Put('"');
  for (size_t from = 0;;) {
    // Cutting at a quote cannot split a character: in UTF-8 the byte 0x22 never occurs inside a
    // longer sequence.
    const size_t q = s.find('"', from);
    PutUtf8(out, s.substr(from, q == std::string_view::npos ? std::string_view::npos : q - from), Controls::Keep);
    if (q == std::string_view::npos) break;
    out.Put("\"\"");
    from = q + 1;
  }
  out.Put('"');
}

void PutJsonUtf8(Output& out, std::string_view s) {
  out.Put('"');
  PutUtf8(out, s, Controls::Escape);
  out.Put('"');
}

// The local time of day, HH:MM:SS.
void PutTime(Output& out, int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return;
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  out.Put(b);
}

// The size a record gives: exact where known.
template <class F>
void PutSize(Output& out, const F& f) {
  // A size below zero in the view means no exact one is known, and the tree's double is written
  // instead. The integer matters above 2^53: 9007199254740993 is written exactly here but has no
  // double of its own.
  if constexpr (kMayBeReal<F>)
    if (f.real && f.v.size >= 0) {
      out.Put(std::to_string(f.v.size));
      return;
    }
  PutWhole(out, f.TreeSize());
}

// Every byte becomes its glyph, so no control character needs an escape.
void PutJsonText(Output& out, std::string_view cp437) {
  out.Put('"');
  // Copies the runs between quotes and backslashes and puts a backslash before each of those: A"B
  // becomes "A\"B".
  for (size_t from = 0;;) {
    size_t q = Upto(cp437, from, '"', '\\');
    out.Cp437(cp437.substr(from, q - from));
    if (q == cp437.size()) break;
    out.Put('\\');
    out.Put(cp437[q]);
    from = q + 1;
  }
  out.Put('"');
}

// Whether a date word names a day of the calendar: month 1 to 12, and a
// day that month has (a FAT entry may hold any 16 bits).
bool IsDate(int16_t date) {
  // Made unsigned before the shifts, because years from 2044 on set the top bit and would come out
  // negative. The word is 7 bits of years since 1980, 4 of month and 5 of day: 0x5A21 gives 45, 1
  // and 1, which is 2025-01-01.
  const unsigned d = static_cast<uint16_t>(date);
  const unsigned y = 1980 + (d >> 9), m = (d >> 5) & 15, day = d & 31;
  static constexpr unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || day < 1 || day > kDays[m - 1]) return false;
  // The table allows 29 days in February, so leap years are settled here. The years run to 2107,
  // so the century rule has a case: 2100 is no leap year.
  return m != 2 || day < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

// ISO 8601, or nothing for a date word that is no date.
void PutDate(Output& out, int16_t date) {
  if (!IsDate(date)) return;
  const unsigned d = static_cast<uint16_t>(date);
  const unsigned y = 1980 + (d >> 9), m = (d >> 5) & 15, day = d & 31;
  // Years from 1980 to 2107 always have four digits, so ten characters suffice. The array has no
  // terminating zero, hence the explicit length below.
  const char t[10] = {static_cast<char>('0' + y / 1000),      static_cast<char>('0' + y / 100 % 10),
                      static_cast<char>('0' + y / 10 % 10),   static_cast<char>('0' + y % 10),
                      '-',
                      static_cast<char>('0' + m / 10),        static_cast<char>('0' + m % 10),
                      '-',
                      static_cast<char>('0' + day / 10),      static_cast<char>('0' + day % 10)};
  out.Put(std::string_view(t, 10));
}

}  // namespace

// Each child of the volume counts as a directory. An entry below it with the directory attribute
// adds neither to the files nor to the bytes.
VolumeCounts CountVolume(CatEntryPtr volume) {
  VolumeCounts c;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    ++c.dirs;
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
      if (!(e->Attr & kAttrDirectory)) {
        ++c.files;
        c.bytes += e->Size;
      }
  }
  return c;
}

// An archive is reported as a plain file; only what lies inside it gets a kind of its own.
const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Volume: return "volume";
    case EntryKind::Directory: return "directory";
    case EntryKind::File:
    case EntryKind::Archive: return "file";
    case EntryKind::Member: return "archive member";
  }
  return "";
}

// Keep f alive for as long as the view is used. RunCopies makes both within one call expression,
// so its temporary Found lasts until PutTsv has returned.
FoundView ViewOf(const Found& f) {
  FoundView v;
  v.kind = f.kind;
  v.attr = f.attr;
  v.treeSize = f.treeSize;
  v.size = f.size;
  v.date = f.date;
  v.mtime = f.mtime;
  v.hasComment = f.hasComment;
  v.shortName = f.shortName;
  v.dirShort = f.dirShort;
  v.volumeShort = f.volumeShort;
  v.comment = f.comment;
  v.realName = f.realName;
  v.dirPath = f.dirPath;
  v.commentUtf8 = f.commentUtf8;
  return v;
}

namespace {

// The columns are path, size, date and comment. The real form joins volume, directory and real
// name with "/", the tree form joins its short path and name with "\".
template <class F>
void Tsv(Output& out, const F& f) {
  if constexpr (kMayBeReal<F>) {
    if (f.real) {
      out.Cp437(f.v.volumeShort);
      if (f.v.kind != EntryKind::Volume) {
        out.Put('/');
        // An empty path is the starting directory; without this test its files would get two
        // slashes in a row.
        if (!f.v.dirPath.empty()) {
          PutUtf8(out, f.v.dirPath, Controls::Mark);
          out.Put('/');
        }
        PutUtf8(out, f.v.realName, Controls::Mark);
      }
    }
  }
  // A separate test instead of an else, since the branch above is compiled only for ViewFields.
  // For TreeFields real is constantly false, so this one always runs.
  if (!f.real) {
    if (f.Kind() != EntryKind::Volume) {
      out.Cp437(f.DirShort());
      out.Put('\\');
    }
    out.Cp437(f.ShortName());
  }
  out.Put('\t');
  PutSize(out, f);
  out.Put('\t');
  PutDate(out, f.Date());
  out.Put('\t');
  if constexpr (kMayBeReal<F>)
    if (f.real) PutUtf8(out, f.v.commentUtf8, Controls::Mark);
  if (!f.real) out.Cp437(f.Comment());
  out.Put('\n');
}

}  // namespace

// The real flag must match the one given to PutRecord, or the header and the rows differ in their
// number of columns. Jsonl gets no opening at all.
void BeginRecords(Output& out, RecordFormat f, bool real) {
  if (f == RecordFormat::Csv)
    out.Put(real ? "volume,path,name,kind,attr,size,date,comment,realname,realpath,time\r\n"
                 : "volume,path,name,kind,attr,size,date,comment\r\n");
  if (f == RecordFormat::Json) out.Put('[');
}

namespace {

// The order of the CSV fields is fixed by the header in BeginRecords, so a column has to be
// changed in both places.
template <class F>
void Record(Output& out, RecordFormat f, const F& e, bool first) {
  if (f == RecordFormat::Csv) {
    PutCsvText(out, VolumeLabel(e.VolumeShort()));
    out.Put(',');
    PutCsvText(out, PathInVolume(e));
    out.Put(',');
    PutCsvText(out, e.ShortName());
    out.Put(',');
    out.Put(KindName(e.Kind()));
    out.Put(',');
    // Attr goes through PutWhole to come out as a decimal number rather than as a character.
    PutWhole(out, e.Attr());
    out.Put(',');
    PutSize(out, e);
    out.Put(',');
    PutDate(out, e.Date());
    out.Put(',');
    // A real record gives its comment in UTF-8 and adds three columns. The last stays empty if the
    // time is not known.
    if constexpr (kMayBeReal<F>) {
      if (e.real) {
        PutCsvUtf8(out, e.v.commentUtf8);
        out.Put(',');
        PutCsvUtf8(out, e.v.realName);
        out.Put(',');
        PutCsvUtf8(out, RealPath(e.v));
        out.Put(',');
        if (e.v.mtime != kNoTime) PutTime(out, e.v.mtime);
      }
    }
    if (!e.real) PutCsvText(out, e.Comment());
    out.Put("\r\n");  // CSV records end in CR LF
    return;
  }
  // Only the JSON array needs separators; a Jsonl record ends its own line at the bottom of this
  // function.
  if (f == RecordFormat::Json) out.Put(first ? "\n" : ",\n");
  out.Put("{\"volume\":");
  PutJsonText(out, VolumeLabel(e.VolumeShort()));
  out.Put(",\"path\":");
  PutJsonText(out, PathInVolume(e));
  out.Put(",\"name\":");
  PutJsonText(out, e.ShortName());
  out.Put(",\"kind\":\"");
  out.Put(KindName(e.Kind()));
  out.Put("\",\"attr\":");
  PutWhole(out, e.Attr());
  out.Put(",\"size\":");
  PutSize(out, e);
  out.Put(",\"date\":");
  // A date word such as 0, with month 0, becomes null, since PutDate would write nothing and leave
  // an empty string.
  if (!IsDate(e.Date())) {
    out.Put("null");
  } else {
    out.Put('"');
    PutDate(out, e.Date());
    out.Put('"');
  }
  out.Put(",\"comment\":");
  // HasComment separates an entry without a comment, null, from one whose comment is an empty
  // text, "".
  if (!e.HasComment()) {
    out.Put("null");
  } else {
    if constexpr (kMayBeReal<F>)
      if (e.real) PutJsonUtf8(out, e.v.commentUtf8);
    if (!e.real) PutJsonText(out, e.Comment());
  }
  if constexpr (kMayBeReal<F>) {
    if (e.real) {
      out.Put(",\"realname\":");
      PutJsonUtf8(out, e.v.realName);
      out.Put(",\"realpath\":");
      PutJsonUtf8(out, RealPath(e.v));
      out.Put(",\"time\":");
      if (e.v.mtime == kNoTime) {
        out.Put("null");
      } else {
        out.Put('"');
        PutTime(out, e.v.mtime);
        out.Put('"');
      }
    }
  }
  out.Put('}');
  if (f == RecordFormat::Jsonl) out.Put('\n');
}

}  // namespace

void PutTsv(Output& out, const FoundView& f, bool real) { Tsv(out, ViewFields{f, real}); }
void PutTsv(Output& out, const EntryRef& r) { Tsv(out, TreeFields{r}); }
void PutRecord(Output& out, RecordFormat f, const FoundView& r, bool real, bool first) {
  Record(out, f, ViewFields{r, real}, first);
}
void PutRecord(Output& out, RecordFormat f, const EntryRef& r, bool first) { Record(out, f, TreeFields{r}, first); }

// Pass any as true if a record was written: the last one left its line open. With none, the
// bracket closes directly behind the opening one, giving "[]".
void EndRecords(Output& out, RecordFormat f, bool any) {
  if (f == RecordFormat::Json) out.Put(any ? "\n]\n" : "]\n");
}
