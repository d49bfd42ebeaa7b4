// How the commands that add to the catalog (read, import) change its file:
// the volume made first, while the file is not held; then the file held
// from the moment it is read until it is written (store.h), so that runs in
// parallel each change what the one before them wrote; the name clash rule;
// the write as W writes; one summary line.
#pragma once
#include <memory>
#include <string>

#include "catalog/store.h"
#include "catalog/tree.h"
#include "commands/session.h"

// The --as name a command was given, as a volume name (with its colon);
// empty when none was given. false (said) for a name it cannot take, or
// for --update with --new.
bool VolumeNameOption(Session& s, const CommandLine& cl, std::string& asName);

// The host file of the catalog, where the main menu's W would write it;
// false (said) when there is none.
bool CatalogHostFile(Session& s, std::string& host);

// The catalog file held and read into the run's catalog.
struct HeldCatalog {
  std::string host;
  std::unique_ptr<CatalogHold> hold;
};
// Holds the file at held.host and loads it, a new catalog when there is no
// file and create; false (said) when there is none and not create, or the
// hold or the load fails.
bool HoldAndLoad(Session& s, HeldCatalog& held, bool create);
// Writes the catalog through the hold; false (said) when it fails.
bool WriteHeld(Session& s, HeldCatalog& held);

// Adds volume to the loaded catalog under asName, the catalog's name for
// the medium of identity key mediumKey (when the catalog knows it), its own
// name, or the next free DISKn: a name the catalog has already is refused
// (said; for a medium it knows, offered for update) unless --update (the
// old volume's comments kept) or --new (the next free DISKn); a name the
// catalog gives another medium takes the next free DISKn (said). Then
// writes the catalog (and a text catalog's media into the register) and
// prints the volume's name, files, directories and bytes. volume is the
// catalog's once joined (nullptr). false when refused or not written.
// drive: the drive it was read from, or -1.
bool JoinAndWrite(Session& s, const CommandLine& cl, HeldCatalog& held, CatEntryPtr& volume,
                  const std::string& asName, int drive, const std::string& mediumKey = {});

// Frees a volume being made unless it joined the catalog.
struct VolumeOwner {
  Heap& heap;
  CatEntryPtr& volume;
  ~VolumeOwner();
};
