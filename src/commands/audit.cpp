// audit: a medium read again and compared with its volume in the catalog,
// one line a difference and a summary; --content reads every byte of every
// file as well (which files can no longer be read) and compares hashes
// where the catalog has them. Nothing is written.
#include <algorithm>
#include <string>
#include <vector>

#include "catalog/facts.h"
#include "catalog/volume_register.h"
#include "checks/audit.h"
#include "commands/entries.h"
#include "commands/join.h"
#include "commands/progress.h"
#include "commands/reading.h"
#include "commands/run.h"
#include "cp437/cp437.h"
#include "diskread/contents.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "errors/handlers.h"
#include "media/identity.h"
#include "run/kivol.h"

namespace {

// The walk's reporter: messages as every command's, the progress line, and
// the stop keys asked now and then.
struct AuditReporter : ErrReporter {
  StopKeys* stop = nullptr;
  ProgressLine* line = nullptr;
  Kivol* k = nullptr;
  void Message(std::string_view text) override {
    line->Clear();
    ErrReporter::Message(text);
  }
  std::string lastDir;  // the path text of the directory the walk is in
  void Directory(std::string_view path) override {
    lastDir = path;
    line->Show(k->rd.EntriesRead, 0, 0, 0);
  }
  Stop StopAsked() override { return stop->Asked() ? Stop::GiveUp : Stop::NotAsked; }
};

std::string JsonString(std::string_view utf8) {
  std::string r = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

std::string TimeText(int64_t t, bool dateWord) {
  if (dateWord) {
    if (t == 0) return "-";
    const unsigned d = static_cast<uint16_t>(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + (d >> 9), (d >> 5) & 15, d & 31);
    return buf;
  }
  if (t == kNoTime) return "-";
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  char buf[32];
  if (!gmtime_r(&tt, &tm) || !strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return "-";
  return buf;
}

// "size 10 -> 12, time ... -> ..., xxh128 ab.. -> cd..": what changed.
std::string ChangeText(const AuditLine& l) {
  std::string r;
  auto add = [&](const std::string& t) { r += (r.empty() ? "" : ", ") + t; };
  if (l.size) add("size " + std::to_string(l.oldSize) + " -> " + std::to_string(l.newSize));
  if (l.time) add("time " + TimeText(l.oldTime, l.datesOnly) + " -> " + TimeText(l.newTime, l.datesOnly));
  if (l.hash) add(l.algorithm + " " + HexOf(l.oldHash) + " -> " + HexOf(l.newHash));
  return r;
}

void PutTsvLine(Output& out, const AuditLine& l) {
  out.Put(AuditStatusName(l.status));
  out.Put('\t');
  out.Put(l.path);
  if (l.status == AuditStatus::Moved) out.Put("\t" + l.to);
  if (l.status == AuditStatus::Changed) out.Put("\t" + ChangeText(l));
  if (l.status == AuditStatus::Unreadable) out.Put("\t" + l.error);
  out.Put('\n');
}

void PutJsonLine(Output& out, const AuditLine& l, bool first) {
  out.Put(first ? "\n" : ",\n");
  out.Put("{\"status\":\"" + std::string(AuditStatusName(l.status)) + "\",\"path\":" + JsonString(l.path));
  if (l.status == AuditStatus::Moved) out.Put(",\"to\":" + JsonString(l.to));
  if (l.size) out.Put(",\"size\":[" + std::to_string(l.oldSize) + "," + std::to_string(l.newSize) + "]");
  if (l.time)
    out.Put(std::string(l.datesOnly ? ",\"date\":[" : ",\"time\":[") + JsonString(TimeText(l.oldTime, l.datesOnly)) +
            "," + JsonString(TimeText(l.newTime, l.datesOnly)) + "]");
  if (l.hash)
    out.Put(",\"" + l.algorithm + "\":[" + JsonString(HexOf(l.oldHash)) + "," + JsonString(HexOf(l.newHash)) + "]");
  if (l.status == AuditStatus::Unreadable) out.Put(",\"error\":" + JsonString(l.error));
  out.Put("}");
}

}  // namespace

int RunAudit(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string format = cl.Last("--format", "tsv");
  if (format != "tsv" && format != "json") {
    s.Say("--format takes tsv or json, not '" + format + "'");
    return kExitTrouble;
  }
  std::string asName, source;
  const std::string& given = cl.params[0];
  if (!VolumeNameOption(s, cl, asName) || !TakeVolumeSource(s, given, source)) return kExitTrouble;
  if (!LoadCatalogOrSay(s)) return kExitTrouble;
  std::string host;
  UserFileHostPath(k.dos, k.cat.CatalogFileName, false, host);
  const bool real = static_cast<bool>(k.cat.Backing);  // the catalog keeps real names

  ProgressLine line(io.err);
  StopKeys stop;
  AuditReporter rep;
  rep.err = io.err;
  rep.who = s.who;
  rep.stop = &stop;
  rep.line = &line;
  rep.k = &k;
  // A directory the drive cannot read is unreadable, with the error; the
  // walk goes on without it.
  std::vector<AuditLine> unreadableDirs;
  k.err.criticalHandler = [&](Kivol& kk, const DeviceError& e) {
    AuditLine l;
    l.status = AuditStatus::Unreadable;
    // The directory as the report names it; what the catalog has below it
    // is not missing.
    if (real) {
      l.path = kk.rd.RealPath;
    } else {
      AppendCp437AsUtf8(l.path, rep.lastDir);
      if (l.path.empty()) l.path = "\\";
    }
    const CriticalErrorTexts t = CriticalErrorLines(kk, e);
    l.error = Utf8(t.message.substr(0, t.message.find_last_not_of(' ') + 1));
    l.error.erase(0, l.error.find_first_not_of(' '));
    unreadableDirs.push_back(std::move(l));
    return DevAnswer::Fail;
  };

  const std::string saved = GetCurrentDir(k.dos);
  CatEntryPtr fresh = NewEntry(k.heap);
  struct Owned {
    Kivol& k;
    CatEntryPtr v;
    ~Owned() { FreeSubtree(k.heap, v); }
  } owned{k, fresh};
  // Files are read by their real paths; a text catalog's volume is
  // compared by its 8.3 names alone.
  k.rd.FactsAlways = cl.Given("--content");
  const bool read = ReadVolume(k, rep, fresh, source);
  k.rd.FactsAlways = false;
  const std::string ownName = read && k.rd.PathMode ? PathVolumeName(k) : std::string();
  if (!read) {
    line.Clear();
    ChangeDir(k.dos, saved);
    if (stop.Asked()) s.Say("stopped before the medium was read whole; nothing compared");
    else if (!k.cat.OutOfMemory) s.Say("cannot read " + given);
    return kExitTrouble;
  }

  // The volume to compare with: named, known by its medium, or of its name.
  CatEntryPtr volume;
  if (!asName.empty()) volume = FindChild(asName, k.cat.Root);
  else if (RecognisedVolume known = RecogniseVolume(k.cat, host, IdentityKey(k.rd.Identity)); known.volume)
    volume = known.volume;
  else volume = FindChild(k.rd.PathMode ? ownName : std::string(fresh->Name.sv()), k.cat.Root);
  if (!volume) {
    line.Clear();
    ChangeDir(k.dos, saved);
    s.Say("the catalog " + k.cat.CatalogFileName + " has no volume of this medium (--as NAME names the one to compare with)");
    return kExitTrouble;
  }

  // The medium's volume as it would be in the catalog: its name, and its
  // directories' paths after it.
  fresh->Name.assign(volume->Name.sv());
  PrefixDirectoryPaths(k, fresh);
  AuditSides sides;
  sides.catalog = volume;
  sides.medium = fresh;
  sides.real = real;
  if (!real) {
    sides.skip = ArchiveNodes(volume);
    sides.skip.merge(ArchiveNodes(fresh));
  }
  bool stopped = false;
  if (cl.Given("--content")) {
    std::vector<HashAlgorithm> algorithms;
    for (const std::string& name : HashAlgorithmsOf(k.cat, volume, sides.skip))
      if (HashAlgorithm a; AlgorithmNamed(name, a)) algorithms.push_back(a);
    VolumeFiles files = FilesToRead(fresh);
    ContentProgress progress;
    stopped = !ReadVolumeFiles(k, files, algorithms, progress, [&] {
      line.Show(progress.files, files.jobs.size(), progress.bytes, files.bytes);
      return !stop.Asked();
    });
    KeepHashes(files, algorithms);
    // A file a device error ended is unreadable; one not read when the
    // user stopped is left out of the comparison.
    for (size_t i = 0; i < files.jobs.size(); ++i) {
      const ContentJob& j = files.jobs[i];
      if (j.failed) sides.reads[files.entries[i].Index()].error = FaultText(j.fault);
      else if (!j.done) sides.reads[files.entries[i].Index()].unread = true;
    }
  }
  line.Clear();
  ChangeDir(k.dos, saved);

  AuditReport report = AuditVolume(k.cat, sides);
  // What lies below a directory that could not be read is not missing.
  for (const AuditLine& d : unreadableDirs) {
    const std::string below = real ? (d.path.empty() ? "" : d.path + "/") : (d.path == "\\" ? d.path : d.path + "\\");
    std::erase_if(report.lines,
                  [&](const AuditLine& l) { return l.status == AuditStatus::Missing && l.path.rfind(below, 0) == 0; });
  }
  report.lines.insert(report.lines.begin(), unreadableDirs.begin(), unreadableDirs.end());

  Output out(io.out);
  const std::string volName = Utf8(WithoutColon(volume->Name.sv()));
  if (format == "tsv") {
    for (const AuditLine& l : report.lines) PutTsvLine(out, l);
  } else {
    out.Put('[');
    bool first = true;
    for (const AuditLine& l : report.lines) {
      PutJsonLine(out, l, first);
      first = false;
    }
  }
  const size_t differences = report.lines.size();
  std::string counts;
  for (AuditStatus st : {AuditStatus::Missing, AuditStatus::New, AuditStatus::Changed, AuditStatus::Moved,
                         AuditStatus::Unreadable})
    counts += (counts.empty() ? "" : ", ") + std::to_string(report.Count(st)) + " " + AuditStatusName(st);
  if (format == "tsv") {
    out.Put("summary\t" + volName + "\t" + std::to_string(report.checked) + " entries checked: " + counts +
            (stopped ? ", stopped before every file was read" : "") + "\n");
  } else {
    out.Put(std::string(report.lines.empty() ? "\n" : ",\n") + "{\"status\":\"summary\",\"volume\":" +
            JsonString(volName) + ",\"checked\":" + std::to_string(report.checked));
    for (AuditStatus st : {AuditStatus::Missing, AuditStatus::New, AuditStatus::Changed, AuditStatus::Moved,
                           AuditStatus::Unreadable})
      out.Put(",\"" + std::string(AuditStatusName(st)) + "\":" + std::to_string(report.Count(st)));
    out.Put(std::string(",\"stopped\":") + (stopped ? "true" : "false") + "}\n]\n");
  }
  out.Flush();
  if (out.failed) {
    s.Say("cannot write the output");
    return kExitTrouble;
  }
  return differences ? kExitNothing : (stopped ? kExitTrouble : kExitFound);
}
