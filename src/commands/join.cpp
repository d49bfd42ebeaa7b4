/*
 * Takes a finished volume into the catalog file: the file's host path is found, the file is held
 * and loaded, the volume is named and inserted, and the catalog is written back through the same
 * hold. CatalogHostFile fills held.host, which HoldAndLoad needs; JoinAndWrite and WriteHeld in
 * turn need the hold and the loaded catalog that HoldAndLoad leaves behind. A step that fails
 * returns false, and the caller is expected to stop there.
 */
#include "commands/join.h"

#include <chrono>

#include "catalog/volume_register.h"
#include "commands/entries.h"
#include "commands/reading.h"
#include "cp437/text.h"
#include "diskread/volume.h"
#include "dos/dos.h"
#include "files/filelock.h"
#include "files/textfile.h"
#include "run/kivol.h"

namespace {

// How long a run waits for another run that holds the catalog file.
constexpr std::chrono::seconds kLockWait{120};

}  // namespace

// volume is a reference to the caller's pointer, so JoinAndWrite setting it to nullptr turns this
// into a no-op. Without that, the entries would be freed while the catalog's tree still links
// them.
VolumeOwner::~VolumeOwner() {
  if (volume) FreeSubtree(heap, volume);
}

bool VolumeNameOption(Session& s, const CommandLine& cl, std::string& asName) {
  if (cl.Given("--update") && cl.Given("--new")) {
    s.Say("--update and --new exclude each other");
    return false;
  }
  // Left empty when --as is absent, which JoinAndWrite reads as leave to choose a name.
  asName.clear();
  if (!cl.Given("--as")) return true;
  std::string typed;
  if (!ArgumentText(s, "--as", cl.Last("--as"), typed)) return false;
  asName = LabelName(typed);
  if (asName == ":") {
    s.Say("--as needs a volume name");
    return false;
  }
  return true;
}

bool CatalogHostFile(Session& s, std::string& host) {
  if (UserFileHostPath(s.k.dos, s.k.cat.CatalogFileName, true, host)) return true;
  s.Say("cannot write a catalog file " + s.k.cat.CatalogFileName);
  return false;
}

bool HoldAndLoad(Session& s, HeldCatalog& held, bool create) {
  const std::string& name = s.k.cat.CatalogFileName;
  if (!create && !StampOf(held.host).exists) {
    s.Say("cannot open the catalog file " + name);
    return false;
  }
  LockResult result;
  held.hold = HoldCatalogFile(held.host, create, kLockWait, result);
  switch (result) {
    case LockResult::Held: break;
    case LockResult::TimedOut: s.Say("the catalog file " + name + " stays in use by another run"); return false;
    default: s.Say("cannot write the catalog file " + name); return false;
  }
  // There was no file when it was held: the catalog is new (unless it was
  // to be there, and went meanwhile).
  if (held.hold->created && !create) {
    s.Say("cannot open the catalog file " + name);
    return false;
  }
  if (held.hold->created) s.Say("a new catalog file " + name);
  // Missing counts as success, since a catalog just created has nothing to load. On failure the
  // hold stays in held and ends with it.
  switch (LoadCatalog(s, held.host, held.hold.get())) {
    case LoadResult::Loaded:
    case LoadResult::Missing: return true;
    case LoadResult::Damaged: s.Say("the catalog file " + name + " cannot be read; it is left as it is"); break;
    case LoadResult::Newer: s.Say(NewerCatalogText(name)); break;
    case LoadResult::OutOfMemory: break;  // the reader has said so
  }
  return false;
}

bool WriteHeld(Session& s, HeldCatalog& held) {
  if (!WriteCatalogFile(held.host, s.k.cat, *s.k.dos.files, held.hold.get())) {
    s.Say("error writing the catalog file " + s.k.cat.CatalogFileName + " -- not saved");
    return false;
  }
  // Cleared only after a successful write, so a failed one leaves the catalog marked as changed.
  s.k.cat.CatalogChanged = false;
  return true;
}

bool JoinAndWrite(Session& s, const CommandLine& cl, HeldCatalog& held, CatEntryPtr& volume,
                  const std::string& asName, int drive, const std::string& mediumKey) {
  Kivol& k = s.k;
  // The name: given, the catalog's for a medium it knows, from the disk, or
  // generated; then the clash rule.
  const RecognisedVolume known =
      asName.empty() ? RecogniseVolume(k.cat, held.host, mediumKey) : RecognisedVolume{};
  if (!asName.empty()) volume->Name.assign(asName);
  else if (known.volume) volume->Name.assign(known.volume->Name.sv());
  else if (volume->Name.sv() == ":") volume->Name.assign(GeneratedLabel(k));
  if (CatEntryPtr there = FindChild(volume->Name.sv(), k.cat.Root)) {
    // Two media differ only when both keys are known and unequal. An import passes no key, so
    // another is false and a clash needs --update or --new. A recognised volume gets its own key
    // here, so it never counts as another.
    const std::string thereKey = known.volume ? mediumKey : MediumKeyOf(k.cat, held.host, there);
    const bool another = !mediumKey.empty() && !thereKey.empty() && thereKey != mediumKey;
    // Tested before another, so --update applies even when the keys differ.
    if (cl.Given("--update")) {
      UpdateVolume(k, volume);
    } else if (cl.Given("--new") || another) {
      // Kept before the new label overwrites it, for the message.
      const std::string was = Utf8(WithoutColon(volume->Name.sv()));
      volume->Name.assign(GeneratedLabel(k));
      if (another)
        s.Say("volume " + was + " of the catalog is another medium; this one is added as " +
              Utf8(volume->Name.sv()));
    } else if (known.volume) {
      s.Say("this is volume " + Utf8(WithoutColon(volume->Name.sv())) + ", read " + DateText(known.readAt) +
            " (--update reads it again keeping its comments, --new adds it under a new name)");
      return false;
    } else {
      s.Say("volume " + Utf8(volume->Name.sv()) + " is in the catalog already (--update reads it again " +
            "keeping its comments, --new adds this one under a new name)");
      return false;
    }
  }
  // Counts and name are taken now because volume is nullptr by the time the summary line is
  // printed.
  const VolumeCounts c = CountVolume(volume);
  const std::string name(volume->Name.sv());
  PrefixDirectoryPaths(k, volume);
  InsertSorted(volume, k.cat.Root);
  k.cat.CatalogChanged = true;
  volume = nullptr;  // the catalog's now
  if (drive >= 0) VolumeJoined(k.dos, drive);

  if (!WriteHeld(s, held)) return false;
  if (!CatalogKeepsFacts(held.host)) RegisterReadVolumes(k.cat, held.host);
  Output out(s.io.out);
  out.Cp437(name);
  char bytes[kWholeMax];
  out.Put(" " + std::to_string(c.files) + " files, " + std::to_string(c.dirs) + " directories, " +
          std::string(bytes, FormatWhole(c.bytes, bytes)) + " bytes\n");
  out.Flush();
  return true;
}
