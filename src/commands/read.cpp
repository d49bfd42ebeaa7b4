// read: one volume into the catalog as the Update screen reads it, then the
// catalog written as W writes it. The catalog file is held (store.h) from
// the moment it is read until it is written, so that runs in parallel each
// add their volume to what the one before them wrote.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "catalog/store.h"
#include "catalog/volume_register.h"
#include "commands/entries.h"
#include "commands/run.h"
#include "update/update.h"
#include "diskread/contents.h"
#include "diskread/volume.h"
#include "commands/progress.h"
#include "commands/reading.h"
#include "dos/dos.h"
#include "files/filelock.h"
#include "files/textfile.h"
#include "media/identity.h"
#include "run/kivol.h"
#include "cp437/text.h"

namespace {

// How long a run waits for another run that holds the catalog file.
constexpr std::chrono::seconds kLockWait{120};

struct Counts {
  uint64_t files = 0, dirs = 0;
  double bytes = 0;
};

// Directories as the catalog holds them (archives among them); files and
// archive members with their sizes.
Counts CountVolume(CatEntryPtr volume) {
  Counts c;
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

// The algorithms of --hash (xxh128 when none is named), in the order given.
bool HashesAsked(Session& s, const CommandLine& cl, std::vector<HashAlgorithm>& out) {
  for (const std::string& v : cl.Values("--hash")) {
    HashAlgorithm a = HashAlgorithm::Xxh128;
    if (!v.empty() && !AlgorithmNamed(v, a)) {
      s.Say("--hash takes xxh128 or sha256, not '" + v + "'");
      return false;
    }
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return true;
}

enum class HashEnd { Done, Stopped, Failed };

// The files of the volume just read, read again whole for their hashes,
// from the drive still in the directory it was read from.
HashEnd HashFiles(Session& s, CatEntryPtr volume, const std::vector<HashAlgorithm>& hashes) {
  VolumeFiles files = FilesToRead(volume);
  ContentProgress progress;
  ProgressLine line(s.io.err);
  StopKeys stop;
  const bool whole = ReadVolumeFiles(s.k, files, hashes, progress, [&] {
    line.Show(progress.files, files.jobs.size(), progress.bytes, files.bytes);
    return !stop.Asked();
  });
  line.Clear();
  if (!whole) return stop.Asked() ? HashEnd::Stopped : HashEnd::Failed;
  for (const ContentJob& j : files.jobs)
    if (j.failed) s.Say("cannot read " + j.path + ": " + FaultText(j.fault) + "; no hash kept for it");
  KeepHashes(files, hashes);
  return HashEnd::Done;
}

}  // namespace

int RunRead(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  if (cl.Given("--update") && cl.Given("--new")) {
    s.Say("--update and --new exclude each other");
    return kExitTrouble;
  }
  std::string asName, source;
  const std::string& given = cl.params[0];
  if (!AsName(s, cl, asName) || !TakeVolumeSource(s, given, source)) return kExitTrouble;
  // The catalog's place is where the main menu's W would write it.
  std::string host;
  if (!UserFileHostPath(k.dos, k.cat.CatalogFileName, true, host)) {
    s.Say("cannot write a catalog file " + k.cat.CatalogFileName);
    return kExitTrouble;
  }
  std::vector<HashAlgorithm> hashes;
  if (!HashesAsked(s, cl, hashes)) return kExitTrouble;
  if (!hashes.empty() && !CatalogKeepsFacts(host)) {
    s.Say("a text catalog keeps no hashes: kivol convert " + k.cat.CatalogFileName +
          " NAME.KDB makes a database catalog of it, which does");
    return kExitTrouble;
  }

  // The volume first: reading a disk can take long, and the catalog file
  // is not held meanwhile.
  const std::string saved = GetCurrentDir(k.dos);  // put back as the Update screen does on leaving
  CatEntryPtr volume = NewEntry(k.heap);
  struct Owned {  // the reader's until it joins the catalog
    Kivol& k;
    CatEntryPtr& v;
    ~Owned() {
      if (v) FreeSubtree(k.heap, v);
    }
  } owned{k, volume};
  s.deviceFailed = false;
  bool read = ReadVolume(k, s.reporter, volume, source);
  if (read && !hashes.empty()) {
    switch (HashFiles(s, volume, hashes)) {
      case HashEnd::Done: break;
      case HashEnd::Stopped:
        ChangeDir(k.dos, saved);
        s.Say("stopped; the catalog is left as it was");
        return kExitTrouble;
      case HashEnd::Failed: read = false; break;
    }
  }
  const int drive = CurrentDrive(k.dos);
  // A directory is named by itself, never by its path cut short.
  const std::string ownName = read && k.rd.PathMode ? PathVolumeName(k) : std::string();
  ChangeDir(k.dos, saved);
  if (!read) {
    if (!k.cat.OutOfMemory) s.Say("cannot read " + given);  // a shortage has been reported
    return kExitTrouble;
  }
  // A device error answered Fail left out what it stood in the way of: the
  // volume read is not the volume, and replaces or joins nothing.
  if (s.deviceFailed) {
    s.Say("cannot read " + given + " whole (a device error) -- the catalog is left as it was");
    return kExitTrouble;
  }

  LockResult held;
  std::unique_ptr<CatalogHold> hold = HoldCatalogFile(host, true, kLockWait, held);
  switch (held) {
    case LockResult::Held: break;
    case LockResult::TimedOut:
      s.Say("the catalog file " + k.cat.CatalogFileName + " stays in use by another run");
      return kExitTrouble;
    default:
      s.Say("cannot write the catalog file " + k.cat.CatalogFileName);
      return kExitTrouble;
  }
  // There was no file when it was held: the catalog is new.
  if (hold->created) s.Say("a new catalog file " + k.cat.CatalogFileName);
  switch (LoadCatalog(s, host, hold.get())) {  // the file held, whatever the walk did to the current directory
    case LoadResult::Loaded:
    case LoadResult::Missing: break;
    case LoadResult::Damaged:
      s.Say("the catalog file " + k.cat.CatalogFileName + " cannot be read; it is left as it is");
      return kExitTrouble;
    case LoadResult::Newer:
      s.Say("the catalog file " + k.cat.CatalogFileName + " is of a newer version of kivol; it is left as it is");
      return kExitTrouble;
    case LoadResult::OutOfMemory: return kExitTrouble;
  }

  // The name: given, the catalog's for a medium it knows, from the disk or
  // the directory, or generated; then the clash rule.
  const std::string key = IdentityKey(k.rd.Identity);
  const RecognisedVolume known = asName.empty() ? RecogniseVolume(k.cat, host, key) : RecognisedVolume{};
  if (!asName.empty()) volume->Name.assign(asName);
  else if (known.volume) volume->Name.assign(known.volume->Name.sv());
  else if (k.rd.PathMode) volume->Name.assign(ownName.empty() ? GeneratedLabel(k) : ownName);
  else if (volume->Name.sv() == ":") volume->Name.assign(GeneratedLabel(k));
  if (CatEntryPtr there = FindChild(volume->Name.sv(), k.cat.Root)) {
    const std::string thereKey = known.volume ? key : MediumKeyOf(k.cat, host, there);
    const bool another = !key.empty() && !thereKey.empty() && thereKey != key;
    if (cl.Given("--update")) {
      UpdateVolume(k, volume);
    } else if (cl.Given("--new") || another) {
      const std::string was = Utf8(volume->Name.sv());
      volume->Name.assign(GeneratedLabel(k));
      if (another)
        s.Say("volume " + std::string(WithoutColon(was)) + " of the catalog is another medium; this one is added as " +
              Utf8(volume->Name.sv()));
    } else if (known.volume) {
      s.Say("this is volume " + Utf8(WithoutColon(volume->Name.sv())) + ", read " + DateText(known.readAt) +
            " (--update reads it again keeping its comments, --new adds it under a new name)");
      return kExitTrouble;
    } else {
      s.Say("volume " + Utf8(volume->Name.sv()) + " is in the catalog already (--update reads it again " +
            "keeping its comments, --new adds this one under a new name)");
      return kExitTrouble;
    }
  }
  const Counts c = CountVolume(volume);
  const std::string name(volume->Name.sv());
  PrefixDirectoryPaths(k, volume);
  InsertSorted(volume, k.cat.Root);
  k.cat.CatalogChanged = true;
  volume = nullptr;  // the catalog's now
  VolumeJoined(k.dos, drive);

  if (!WriteCatalogFile(host, k.cat, *k.dos.files, hold.get())) {
    s.Say("error writing the catalog file " + k.cat.CatalogFileName + " -- not saved");
    return kExitTrouble;
  }
  k.cat.CatalogChanged = false;
  if (!CatalogKeepsFacts(host)) RegisterReadVolumes(k.cat, host);
  Output out(io.out);
  out.Cp437(name);
  char bytes[kWholeMax];
  out.Put(" " + std::to_string(c.files) + " files, " + std::to_string(c.dirs) + " directories, " +
          std::string(bytes, FormatWhole(c.bytes, bytes)) + " bytes\n");
  out.Flush();
  return kExitFound;
}
