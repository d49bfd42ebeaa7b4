#pragma once
struct Kivol;
void DeleteVolumes(Kivol& k);
