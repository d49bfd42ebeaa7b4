#include "catalog/store.h"

#include "catalog/text_store.h"

std::unique_ptr<CatalogStore> StoreFor(const std::string& hostPath) { return std::make_unique<TextStore>(); }

std::unique_ptr<CatalogSource> OpenCatalogFile(const std::string& hostPath) {
  return StoreFor(hostPath)->Open(hostPath);
}

bool WriteCatalogFile(const std::string& hostPath, CatalogState& cat, FileOps& ops, CatalogHold* hold) {
  return StoreFor(hostPath)->Write(hostPath, cat, ops, hold);
}

FileStamp CatalogFileStamp(const std::string& hostPath) { return StoreFor(hostPath)->Stamp(hostPath); }

bool CatalogChangedSince(const FileStamp& stamp, const std::string& hostPath) {
  if (!stamp.known || stamp.hostPath != hostPath) return false;
  const FileStamp now = CatalogFileStamp(hostPath);
  return now.exists && !SameStamp(stamp, now);
}

std::unique_ptr<CatalogHold> HoldCatalogFile(const std::string& hostPath, bool create,
                                             std::chrono::milliseconds wait, LockResult& result) {
  return StoreFor(hostPath)->Hold(hostPath, create, wait, result);
}

bool CatalogKeepsFacts(const std::string& hostPath) { return StoreFor(hostPath)->KeepsFacts(); }
