// read: one volume into the catalog as the Update screen reads it, then the
// catalog written as W writes it. The catalog file is held (store.h) from
// the moment it is read until it is written, so that runs in parallel each
// add their volume to what the one before them wrote.
#include <algorithm>
#include <string>
#include <vector>

#include "catalog/store.h"
#include "commands/join.h"
#include "commands/progress.h"
#include "commands/reading.h"
#include "commands/run.h"
#include "diskread/contents.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "media/identity.h"
#include "run/kivol.h"
#include "cp437/text.h"

namespace {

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
  std::string asName;
  if (!VolumeNameOption(s, cl, asName)) return kExitTrouble;
  const std::string& given = cl.params[0];
  std::string source;
  if (!TakeVolumeSource(s, given, source)) return kExitTrouble;
  HeldCatalog held;
  if (!CatalogHostFile(s, held.host)) return kExitTrouble;
  std::vector<HashAlgorithm> hashes;
  if (!HashesAsked(s, cl, hashes)) return kExitTrouble;
  if (!hashes.empty() && !CatalogKeepsFacts(held.host)) {
    s.Say("a text catalog keeps no hashes: kivol convert " + k.cat.CatalogFileName +
          " NAME.KDB makes a database catalog of it, which does");
    return kExitTrouble;
  }

  // The volume first: reading a disk can take long, and the catalog file
  // is not held meanwhile.
  const std::string saved = GetCurrentDir(k.dos);  // put back as the Update screen does on leaving
  CatEntryPtr volume = NewEntry(k.heap);
  VolumeOwner owned{k.heap, volume};  // the reader's until it joins the catalog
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
  if (read && k.rd.PathMode) {
    const std::string own = PathVolumeName(k);
    volume->Name.assign(own.empty() ? std::string(":") : own);
  }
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
  // The file held, whatever the walk did to the current directory.
  if (!HoldAndLoad(s, held, true)) return kExitTrouble;
  return JoinAndWrite(s, cl, held, volume, asName, drive, IdentityKey(k.rd.Identity)) ? kExitFound : kExitTrouble;
}
