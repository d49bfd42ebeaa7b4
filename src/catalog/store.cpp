#include "catalog/store.h"

#include "catalog/text_store.h"

std::unique_ptr<CatalogStore> StoreFor(const std::string& hostPath) {
  return std::make_unique<TextStore>();
}

std::unique_ptr<CatalogSource> OpenCatalogFile(const std::string& hostPath) {
  return StoreFor(hostPath)->Open(hostPath);
}

bool WriteCatalogFile(const std::string& hostPath, CatalogState& cat, FileOps& ops) {
  return StoreFor(hostPath)->Write(hostPath, cat, ops);
}
