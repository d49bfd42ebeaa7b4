#include "commands/entries.h"

#include <cstdio>
#include <unordered_map>

#include "platform/term_cp437.h"
#include "platform/textfile.h"

namespace {

void PutWhole(Output& out, double v) {
  char n[kWholeMax];
  out.Put(std::string_view(n, FormatWhole(v, n)));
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
  if (cp437.find_first_of(",\"") == std::string_view::npos) {
    out.Cp437(cp437);
    return;
  }
  out.Put('"');
  for (size_t from = 0;;) {
    size_t q = cp437.find('"', from);
    out.Cp437(cp437.substr(from, q == std::string_view::npos ? q : q - from));
    if (q == std::string_view::npos) break;
    out.Put("\"\"");
    from = q + 1;
  }
  out.Put('"');
}

// Every byte becomes its glyph, so no control character needs an escape.
void PutJsonText(Output& out, std::string_view cp437) {
  out.Put('"');
  for (size_t from = 0;;) {
    size_t q = cp437.find_first_of("\"\\", from);
    out.Cp437(cp437.substr(from, q == std::string_view::npos ? q : q - from));
    if (q == std::string_view::npos) break;
    out.Put('\\');
    out.Put(cp437[q]);
    from = q + 1;
  }
  out.Put('"');
}

}  // namespace

std::unordered_set<uint32_t> ArchiveNodes(CatEntryPtr volume) {
  std::unordered_set<uint32_t> archives;
  std::unordered_map<std::string_view, CatEntryPtr> nodes;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) nodes.emplace(CommentText(*d), d);
  const size_t volLen = volume->Name.len;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next) {
    const std::string_view path = CommentText(*d);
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
  return archives;
}

std::string IsoDate(int16_t date) {
  if (date == 0) return {};
  const unsigned d = static_cast<uint16_t>(date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + (d >> 9), (d >> 5) & 15, d & 31);
  return buf;
}

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::Volume: return "volume";
    case EntryKind::Directory: return "directory";
    case EntryKind::File: return "file";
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
  out.Put(IsoDate(e.Date));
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
  const std::string date = IsoDate(e.Date);
  if (f == RecordFormat::Csv) {
    PutCsvText(out, VolumeLabel(*r.volume));
    out.Put(',');
    PutCsvText(out, PathInVolume(r));
    out.Put(',');
    PutCsvText(out, e.Name.sv());
    out.Put(',');
    out.Put(KindName(r.kind));
    out.Put(',');
    out.Put(std::to_string(e.Attr));
    out.Put(',');
    PutWhole(out, e.Size);
    out.Put(',');
    out.Put(date);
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
  out.Put(std::to_string(e.Attr));
  out.Put(",\"size\":");
  PutWhole(out, e.Size);
  out.Put(",\"date\":");
  if (date.empty()) out.Put("null");
  else out.Put("\"" + date + "\"");
  out.Put(",\"comment\":");
  if (e.Comment) PutJsonText(out, CommentText(e));
  else out.Put("null");
  out.Put('}');
  if (f == RecordFormat::Jsonl) out.Put('\n');
}

void EndRecords(Output& out, RecordFormat f, bool any) {
  if (f == RecordFormat::Json) out.Put(any ? "\n]\n" : "]\n");
}
