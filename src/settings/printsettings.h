// The print settings dialog: the listing's fields, their columns and widths,
// and the page length.
#pragma once
#include <string_view>
struct Kivol;
void PrintSettingsDialog(Kivol& k);
void DrawPrintSettings(Kivol& k);
void DrawPrintItem(Kivol& k, int n);
void ShowPrintOrder(Kivol& k);
void EditPrintItem(Kivol& k, int n);
void CheckOverlap(Kivol& k);
// A typed number: decimal after leading blanks; anything else gives 0.
int ConvertNumber(std::string_view text);
