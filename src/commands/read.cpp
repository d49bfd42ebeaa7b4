// read: one volume into the catalog as the Update screen reads it, then the
// catalog written as W writes it. The catalog file is held (store.h) from
// the moment it is read until it is written, so that runs in parallel each
// add their volume to what the one before them wrote.
#include <string>

#include "commands/join.h"
#include "commands/run.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "run/kivol.h"
#include "cp437/text.h"

namespace {

bool IsDriveSource(std::string_view s) {
  return s.size() == 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

int RunRead(Kivol& k, const CommandLine& cl, CommandIo& io) {
  Session s(k, cl, io);
  std::string asName;
  if (!VolumeNameOption(s, cl, asName)) return kExitTrouble;
  const std::string& given = cl.params[0];
  std::string source;
  k.rd.PathMode = !IsDriveSource(given);
  if (k.rd.PathMode) {
    std::string typed;
    if (!ArgumentText(s, "the path", given, typed)) return kExitTrouble;
    source = TypedVolumePath(typed);
    k.rd.VolumePath = Cut(source, 12);  // the volume's name, as the Update screen takes the path
  } else {
    source = UpperCase(given.substr(0, 1));
  }
  HeldCatalog held;
  if (!CatalogHostFile(s, held.host)) return kExitTrouble;

  // The volume first: reading a disk can take long, and the catalog file
  // is not held meanwhile.
  const std::string saved = GetCurrentDir(k.dos);  // put back as the Update screen does on leaving
  CatEntryPtr volume = NewEntry(k.heap);
  VolumeOwner owned{k.heap, volume};  // the reader's until it joins the catalog
  s.deviceFailed = false;
  const bool read = ReadVolume(k, s.reporter, volume, source);
  const int drive = CurrentDrive(k.dos);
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
  return JoinAndWrite(s, cl, held, volume, asName, drive) ? kExitFound : kExitTrouble;
}
