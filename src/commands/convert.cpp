// convert and volumes: a catalog written anew in the other format, and the
// catalog's volumes one a line.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "catalog/db_query.h"
#include "catalog/facts.h"
#include "catalog/real_names.h"
#include "catalog/store.h"
#include "commands/entries.h"
#include "commands/run.h"
#include "cp437/cp437.h"
#include "dos/dos.h"
#include "files/textfile.h"
#include "run/kivol.h"

namespace {

// What a text catalog cannot keep of a catalog that keeps facts, counted.
struct Dropped {
  // One entry can raise several of these counters, so their sum is not a number of files.
  uint64_t names = 0, times = 0, sizes = 0, comments = 0, hashes = 0, volumes = 0;
  // Joins the counts above zero in the order of the add calls: names 2 and hashes 1 give "2 real
  // names, 1 files' hashes". With nothing counted the text is empty, and RunConvert then says
  // nothing about losses.
  std::string Text() const {
    std::string t;
    auto add = [&](uint64_t n, const char* what) {
      if (n) t += (t.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(names, "real names");
    add(times, "times of day");
    add(sizes, "sizes beyond 2^53 bytes (rounded)");
    add(comments, "comments longer than 80 characters or beyond code page 437 (cut)");
    add(hashes, "files' hashes");
    add(volumes, "volumes' sources, times read or identities");
    return t;
  }
};

// The facts of the catalog in memory that a text catalog will not keep; the
// facts are let go folder by folder once counted.
Dropped CountDropped(Kivol& k) {
  Dropped d;
  const CatalogState& cat = k.cat;
  auto entry = [&](CatEntryPtr e) {
    const EntryFacts* f = FactsOf(cat, e);
    if (!f) return;
    if (!f->name.empty()) {
      // The fact's name is UTF-8 and the tree's is code page 437, so the tree's is converted
      // before they are compared. A real name the tree already spells in full is no loss.
      std::string tree;
      AppendCp437AsUtf8(tree, RealNameInTree(*e));
      if (f->name != tree) ++d.names;
    }
    if (f->mtime != kNoTime) ++d.times;
    if (f->size >= 0 && static_cast<double>(f->size) != e->Size) ++d.sizes;
    if (!f->comment.empty() && CommentUtf8(cat, e) == f->comment) ++d.comments;
    if (!f->hashes.empty()) ++d.hashes;
  };
  for (CatEntryPtr v = cat.Root->FirstChild; v; v = v->Next) {
    // A volume counts once, whether one or all three of these facts are present.
    if (const VolumeFacts* vf = VolumeFactsOf(v); vf && (!vf->source.empty() || vf->readAt != kNoTime ||
                                                           !vf->identity.empty()))
      ++d.volumes;
    for (CatEntryPtr n = v->FirstChild; n; n = n->Next) {
      for (CatEntryPtr e = n->FirstChild; e; e = e->Next) entry(e);
      // Runs only after the whole folder has been counted, since entry() reads the facts that go
      // here. A database target would still need them, so this function may run only when the
      // target is text.
      for (CatEntryPtr e = n->FirstChild; e; e = e->Next) DropFacts(e);
    }
  }
  return d;
}

// lstat looks at the path itself, so a symbolic link whose target is gone still counts as existing
// and RunConvert refuses to write there.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes one field and the separator before it, so first must be true for the first field of a row
// and for no other. With text false the value goes out bare; an empty one becomes null in JSON and
// an empty field in CSV.
void PutField(Output& out, RecordFormat rf, std::string_view key, const std::string& utf8, bool first, bool text) {
  if (rf == RecordFormat::Csv) {
    if (!first) out.Put(',');
    // Quotes are added only where a comma, quote or line break would split the field: a"b becomes
    // "a""b".
    const bool quote = text && utf8.find_first_of(",\"\r\n") != std::string::npos;
    if (quote) out.Put('"');
    for (char c : utf8) {
      if (quote && c == '"') out.Put('"');
      out.Put(c);
    }
    if (quote) out.Put('"');
    return;
  }
  // The first field also opens the object; the caller writes the closing brace after the last one.
  out.Put(first ? "{\"" : ",\"");
  out.Put(key);
  out.Put("\":");
  if (!text) {
    out.Put(utf8.empty() ? "null" : utf8);
    return;
  }
  out.Put('"');
  // Read as unsigned, or bytes of UTF-8 sequences could be negative where char is signed and pass
  // the test for control characters below.
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
    } else if (c < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out.Put(e);
    } else {
      out.Put(static_cast<char>(c));
    }
  }
  out.Put('"');
}

// The result is empty for a time that is not known or cannot be converted; RunVolumes turns that
// into null in JSON.
std::string LocalTime(int64_t t) {
  if (t == kNoTime) return {};
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) return {};
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

std::string Whole(double v) {
  char n[kWholeMax];
  return std::string(n, FormatWhole(v, n));
}

}  // namespace

// The target is checked before the source is loaded, so a refused run does no work and an existing
// file is left as it is.
int RunConvert(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  const std::string& from = cl.params[0];
  const std::string& to = cl.params[1];
  if (Exists(to)) {
    s.Say(to + " exists already: convert writes a new catalog file");
    return kExitTrouble;
  }
  switch (LoadCatalog(s, from)) {
    case LoadResult::Loaded: break;
    case LoadResult::Missing: s.Say("cannot open the catalog file " + from); return kExitTrouble;
    case LoadResult::Damaged: s.Say("the catalog file " + from + " cannot be read"); return kExitTrouble;
    case LoadResult::Newer: s.Say(NewerCatalogText(from)); return kExitTrouble;
    case LoadResult::OutOfMemory: return kExitTrouble;
  }
  const bool fromFacts = k.cat.Backing != nullptr, toFacts = CatalogKeepsFacts(to);
  Dropped dropped;
  // Has to come before the write, and only for a text target: counting lets the entries' facts go,
  // which a database target would still take from the tree.
  if (fromFacts && !toFacts) dropped = CountDropped(k);
  if (!WriteCatalogFile(to, k.cat, *k.dos.files)) {
    s.Say("error writing the catalog file " + to + " -- not written");
    return kExitTrouble;
  }
  uint64_t volumes = 0, entries = 0;
  // Entries are the third level of the tree: the directory nodes between them and the volume are
  // walked but not counted.
  for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next, ++volumes)
    for (CatEntryPtr n = v->FirstChild; n; n = n->Next)
      for (CatEntryPtr e = n->FirstChild; e; e = e->Next) ++entries;
  s.Say(from + (fromFacts ? " (database)" : " (text)") + " to " + to + (toFacts ? " (database)" : " (text)") + ": " +
        std::to_string(volumes) + " volumes, " + std::to_string(entries) + " entries");
  if (const std::string t = dropped.Text(); !t.empty()) s.Say("left out, as the text format cannot hold them: " + t);
  return kExitFound;
}

int RunVolumes(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string format = cl.Last("--format", "tsv");
  if (format != "tsv" && format != "csv" && format != "json") {
    s.Say("--format takes tsv, csv, json, not '" + format + "'");
    return kExitTrouble;
  }
  std::vector<DbVolumeRow> rows;
  std::string host;
  // A catalog file that keeps facts is asked for its volumes directly, without loading the tree.
  // If the path cannot be resolved or the file keeps no facts, the catalog is loaded and the rows
  // are built from its volumes.
  if (UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host) && CatalogKeepsFacts(host)) {
    switch (DatabaseVolumes(host, rows)) {
      case DbSearchResult::Done: break;
      case DbSearchResult::Missing: s.Say("cannot open the catalog file " + k.cat.CatalogFileName); return kExitTrouble;
      case DbSearchResult::Newer: s.Say(NewerCatalogText(k.cat.CatalogFileName)); return kExitTrouble;
      case DbSearchResult::Damaged:
        s.Say("the catalog file " + k.cat.CatalogFileName + " cannot be read");
        return kExitTrouble;
    }
  } else {
    if (!LoadCatalogOrSay(s)) return kExitTrouble;
    for (CatEntryPtr v = k.cat.Root->FirstChild; v; v = v->Next) {
      const VolumeCounts c = CountVolume(v);
      DbVolumeRow r;
      r.shortName.assign(v->Name.sv());
      r.name = RealNameOf(k.cat, v);
      r.comment = CommentUtf8(k.cat, v);
      r.freeSpace = v->Size;
      r.files = static_cast<int64_t>(c.files);
      r.dirs = static_cast<int64_t>(c.dirs);
      r.bytes = static_cast<int64_t>(c.bytes);
      rows.push_back(std::move(r));
    }
  }
  Output out(io.out);
  // For tsv this value is never used: the loop below leaves each tsv row before the first
  // PutField.
  const RecordFormat rf = format == "csv" ? RecordFormat::Csv : RecordFormat::Json;
  // The column names must stay in the order of the PutField calls below. Only CSV has a header;
  // JSON repeats the keys in each object.
  if (format == "csv") out.Put("name,label,files,directories,bytes,free,read,source,comment\r\n");
  if (format == "json") out.Put('[');
  for (size_t i = 0; i < rows.size(); ++i) {
    const DbVolumeRow& r = rows[i];
    std::string name;
    std::string_view n = r.shortName;
    // The label is shown without its closing colon: "DISK1:" gives "DISK1".
    if (!n.empty() && n.back() == ':') n.remove_suffix(1);
    AppendCp437AsUtf8(name, n);
    if (format == "tsv") {
      out.Put(name + "\t" + std::to_string(r.files) + "\t" + std::to_string(r.dirs) + "\t" +
              std::to_string(r.bytes) + "\t" + Whole(r.freeSpace) + "\t" + LocalTime(r.readAt) + "\t" + r.source +
              "\n");
      continue;
    }
    // The separator goes before each object, so no comma follows the last one. With no rows, the
    // bracket above and the one after the loop make "[]".
    if (format == "json") out.Put(i ? ",\n" : "\n");
    PutField(out, rf, "name", name, true, true);
    PutField(out, rf, "label", r.name, false, true);
    PutField(out, rf, "files", std::to_string(r.files), false, false);
    PutField(out, rf, "directories", std::to_string(r.dirs), false, false);
    PutField(out, rf, "bytes", std::to_string(r.bytes), false, false);
    PutField(out, rf, "free", Whole(r.freeSpace), false, false);
    const std::string read = LocalTime(r.readAt);
    // Passing text as false turns the empty time into null rather than an empty string.
    if (format == "json" && read.empty()) PutField(out, rf, "read", "", false, false);
    else PutField(out, rf, "read", read, false, true);
    PutField(out, rf, "source", r.source, false, true);
    PutField(out, rf, "comment", r.comment, false, true);
    out.Put(format == "csv" ? "\r\n" : "}");
  }
  if (format == "json") out.Put(rows.empty() ? "]\n" : "\n]\n");
  // Flushed before failed is tested, so that an error in writing the last buffered bytes also
  // changes the exit code.
  out.Flush();
  if (out.failed) {
    s.Say("cannot write the output");
    return kExitTrouble;
  }
  return kExitFound;
}
