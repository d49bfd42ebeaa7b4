#include "run/kivol.h"

#include "catalog/volume_register.h"
#include "dos/dos.h"
#include "media/identity.h"

Kivol::Kivol() {
  // Device errors of the DOS services reach whichever handler the run has
  // in place when they happen: the critical-error box, a command's Fail.
  dos.deviceError = [this](const DeviceError& e) {
    return err.criticalHandler ? err.criticalHandler(*this, e) : DevAnswer::Fail;
  };
  // The medium just read is known by what identifies it: kept with the
  // catalog's volumes (a database catalog, or read this run), else in the
  // register of a text catalog's media.
  rd.recogniseMedium = [this](CatEntryPtr) {
    std::string host;
    if (!UserFileHostPath(dos, cat.CatalogFileName, true, host)) host.clear();
    const RecognisedVolume known = RecogniseVolume(cat, host, IdentityKey(rd.Identity));
    return DiskReadState::KnownVolume{known.volume, known.readAt};
  };
}

Kivol::~Kivol() {
  if (cat.Root) FreeSubtree(heap, cat.Root);
}
