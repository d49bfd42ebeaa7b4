// The catalog file: the tree written depth first, one line an entry.
#pragma once
#include <string>
struct Kivol;
// Writes the whole catalog to a host file, never destroying an existing file
// when the write fails. false on failure.
bool WriteCatalogFile(Kivol& k, const std::string& hostPath);
