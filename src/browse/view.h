#pragma once
struct Kivol;
void ViewCatalog(Kivol& k);
