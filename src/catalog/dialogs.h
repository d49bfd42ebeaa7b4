// The Read and Write boxes and the save question.
#pragma once
struct Kivol;
bool SaveChangesQuestion(Kivol& k, int x, int y);
void WriteCatalogDialog(Kivol& k, int x, int y);
void ReadCatalogDialog(Kivol& k, int x, int y);
