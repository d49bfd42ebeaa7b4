#include "commands/entries.h"

#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "cp437/cp437.h"
#include "files/textfile.h"

namespace {

void PutWhole(Output& out, double v) {
  char n[kWholeMax];
  // Sizes are whole numbers well below 2^53: the integer is the text.
  if (v > -1e15 && v < 1e15 && static_cast<double>(static_cast<int64_t>(v)) == v) {
    out.Put(std::string_view(n, static_cast<size_t>(std::to_chars(n, n + 24, static_cast<int64_t>(v)).ptr - n)));
    return;
  }
  out.Put(std::string_view(n, FormatWhole(v, n)));
}

// The bytes of text, as they are, up to the first one of stop.
size_t Upto(std::string_view text, size_t from, char stop1, char stop2) {
  while (from < text.size() && text[from] != stop1 && text[from] != stop2) ++from;
  return from;
}

std::string_view VolumeLabel(const CatEntry& vol) {
  std::string_view n = vol.Name.sv();
  if (!n.empty() && n.back() == ':') n.remove_suffix(1);
  return n;
}

// The path inside the volume: "\" for its starting directory.
std::string_view PathInVolume(const EntryRef& r) {
  if (r.kind == EntryKind::Volume) return {};
  std::string_view vol = r.volume->Name.sv(), p = r.dirPath;
  if (p.substr(0, vol.size()) == vol) p.remove_prefix(vol.size());
  return p.empty() ? std::string_view("\\") : p;
}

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

// Every byte becomes its glyph, so no control character needs an escape.
void PutJsonText(Output& out, std::string_view cp437) {
  out.Put('"');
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
  const unsigned d = static_cast<uint16_t>(date);
  const unsigned y = 1980 + (d >> 9), m = (d >> 5) & 15, day = d & 31;
  static constexpr unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || day < 1 || day > kDays[m - 1]) return false;
  return m != 2 || day < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

// ISO 8601, or nothing for a date word that is no date.
void PutDate(Output& out, int16_t date) {
  if (!IsDate(date)) return;
  const unsigned d = static_cast<uint16_t>(date);
  const unsigned y = 1980 + (d >> 9), m = (d >> 5) & 15, day = d & 31;
  const char t[10] = {static_cast<char>('0' + y / 1000),      static_cast<char>('0' + y / 100 % 10),
                      static_cast<char>('0' + y / 10 % 10),   static_cast<char>('0' + y % 10),
                      '-',
                      static_cast<char>('0' + m / 10),        static_cast<char>('0' + m % 10),
                      '-',
                      static_cast<char>('0' + day / 10),      static_cast<char>('0' + day % 10)};
  out.Put(std::string_view(t, 10));
}

}  // namespace

std::unordered_set<uint32_t> ArchiveNodes(CatEntryPtr volume) {
  std::unordered_set<uint32_t> archives;
  std::unordered_map<std::string_view, CatEntryPtr> nodes;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) nodes.emplace(CommentText(*d), d);
  const size_t volLen = volume->Name.len;
  bool anyCut = false;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    const std::string_view path = CommentText(*d);
    if (IsCutPathText(path)) {
      anyCut = true;
      continue;
    }
    const size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos || cut < volLen) continue;  // the starting directory
    auto above = nodes.find(path.substr(0, cut));
    if (above == nodes.end()) continue;
    const std::string_view last = path.substr(cut + 1);
    for (CatEntryPtr e = above->second->FirstChild; e; e = e->Next)
      if (e->Name.sv() == last) {
        if (!(e->Attr & kAttrDirectory)) archives.insert(d.Index());
        break;
      }
  }
  // A cut text names no node above it: those are found from the files of
  // the nodes whose entries' texts are cut.
  for (CatEntryPtr d = volume->FirstChild; d && anyCut; d = d->Next) {
    const std::string_view path = CommentText(*d);
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) {
      if ((e->Attr & kAttrDirectory) || path.size() + 1 + e->Name.len <= 80) continue;
      auto node = nodes.find(ChildPathText(path, e->Name.sv()));
      if (node != nodes.end()) archives.insert(node->second.Index());
    }
  }
  return archives;
}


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

void PutTsv(Output& out, const EntryRef& r) {
  const CatEntry& e = *r.e;
  if (r.kind != EntryKind::Volume) {
    out.Cp437(r.dirPath);
    out.Put('\\');
  }
  out.Cp437(e.Name.sv());
  out.Put('\t');
  PutWhole(out, e.Size);
  out.Put('\t');
  PutDate(out, e.Date);
  out.Put('\t');
  out.Cp437(CommentText(e));
  out.Put('\n');
}

void BeginRecords(Output& out, RecordFormat f) {
  if (f == RecordFormat::Csv) out.Put("volume,path,name,kind,attr,size,date,comment\r\n");
  if (f == RecordFormat::Json) out.Put('[');
}

void PutRecord(Output& out, RecordFormat f, const EntryRef& r, bool first) {
  const CatEntry& e = *r.e;
  if (f == RecordFormat::Csv) {
    PutCsvText(out, VolumeLabel(*r.volume));
    out.Put(',');
    PutCsvText(out, PathInVolume(r));
    out.Put(',');
    PutCsvText(out, e.Name.sv());
    out.Put(',');
    out.Put(KindName(r.kind));
    out.Put(',');
    PutWhole(out, e.Attr);
    out.Put(',');
    PutWhole(out, e.Size);
    out.Put(',');
    PutDate(out, e.Date);
    out.Put(',');
    PutCsvText(out, CommentText(e));
    out.Put("\r\n");  // CSV records end in CR LF
    return;
  }
  if (f == RecordFormat::Json) out.Put(first ? "\n" : ",\n");
  out.Put("{\"volume\":");
  PutJsonText(out, VolumeLabel(*r.volume));
  out.Put(",\"path\":");
  PutJsonText(out, PathInVolume(r));
  out.Put(",\"name\":");
  PutJsonText(out, e.Name.sv());
  out.Put(",\"kind\":\"");
  out.Put(KindName(r.kind));
  out.Put("\",\"attr\":");
  PutWhole(out, e.Attr);
  out.Put(",\"size\":");
  PutWhole(out, e.Size);
  out.Put(",\"date\":");
  if (!IsDate(e.Date)) {
    out.Put("null");
  } else {
    out.Put('"');
    PutDate(out, e.Date);
    out.Put('"');
  }
  out.Put(",\"comment\":");
  if (e.Comment) PutJsonText(out, CommentText(e));
  else out.Put("null");
  out.Put('}');
  if (f == RecordFormat::Jsonl) out.Put('\n');
}

void EndRecords(Output& out, RecordFormat f, bool any) {
  if (f == RecordFormat::Json) out.Put(any ? "\n]\n" : "]\n");
}
